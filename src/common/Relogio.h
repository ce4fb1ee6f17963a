#pragma once
// Today's date and time and the blocking waits go through this seam, so tests
// can run a ten-second clock retry in microseconds.
#include <QDateTime>
#include <functional>

class Relogio {
public:
    virtual ~Relogio() = default;
    virtual QDateTime Agora() = 0;
    // Blocks the one thread for `ms` milliseconds; window events do not run.
    virtual void Espera(int ms) = 0;
    // Set while a long command runs (a card walk, a re-registration, the
    // reconciliation): the program's waits call it before and after waiting,
    // so the service manager's watchdog hears from a command that outlasts
    // it. Outside those commands only the polling cycle tells it.
    std::function<void()> AoEsperarComandoLongo;
};

class RelogioSistema : public Relogio {
public:
    // `escala` shortens every wait (test runs only; 1.0 in service).
    explicit RelogioSistema(double escala = 1.0) : escala_(escala) {}
    QDateTime Agora() override;
    void Espera(int ms) override;
    // With a window, called over and over while a wait lasts, so the window
    // stays alive; it must not run the operator's commands (menus, clicks):
    // those wait for the cycle's own event points. Without it the wait is one
    // plain sleep.
    std::function<void()> AoEsperar;

private:
    double escala_;
};

// The program's two waits. EsperaSegundos computes n x 1000 in 16 bits, so
// 33 s or more raises the overflow error instead of waiting.
void EsperaSegundos(Relogio& relogio, int n);
void EsperaMilissegundos(Relogio& relogio, int ms);
