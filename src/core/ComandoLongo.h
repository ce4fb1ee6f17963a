#pragma once
// A command that may outlast the service manager's watchdog: a card walk
// (101 registers, 200 ms each), the re-registration (about 2.5 s a card), a
// reading of every nozzle's totalizer, the reconciliation of an hour's sales.
// While one runs, the program's waits tell the manager it is alive, instead
// of only the polling cycle, which does not turn meanwhile. Commands nest:
// the outermost one's end restores the waits as they were.
#include "core/Automacao.h"
#include <functional>
#include <utility>

class ComandoLongo {
public:
    explicit ComandoLongo(Automacao& a)
        : relogio_(a.RelogioSistema()), notificador_(a.NotificadorServico()), anterior_(relogio_.AoEsperarComandoLongo)
    {
        Notificador& n = notificador_;
        relogio_.AoEsperarComandoLongo = [&n] { n.Vivo(); };
        n.Vivo();
    }
    ~ComandoLongo() { relogio_.AoEsperarComandoLongo = std::move(anterior_); }
    ComandoLongo(const ComandoLongo&) = delete;
    ComandoLongo& operator=(const ComandoLongo&) = delete;

    // One step of a command whose time goes into something other than the
    // waits (the database, the operator's boxes).
    void Passo() { notificador_.Vivo(); }

private:
    Relogio& relogio_;
    Notificador& notificador_;
    std::function<void()> anterior_;
};
