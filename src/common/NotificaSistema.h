#pragma once
// Telling a service manager how the bridge is doing: ready, alive (the
// watchdog) and a one-line state. The core calls the seam at start-up and
// from the polling cycle; outside a service manager nothing is sent.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class Notificador {
public:
    virtual ~Notificador() = default;
    // Start-up has reached the polling cycle or its idle state.
    virtual void Pronto() {}
    // The cycle went through one of its event points: it is not stuck.
    virtual void Vivo() {}
    // One line for the manager's status display.
    virtual void Estado(const QString&) {}
    // The same with what goes after the state ("em operação: 37 vendas,
    // última 14:02"); a notifier that shows no details takes the state alone.
    virtual void EstadoDetalhado(const QString& estado, const QString& detalhe)
    {
        (void)detalhe;
        Estado(estado);
    }
    // Idle for good (demonstration mode, a start-up error): nothing can hang
    // any more, so the watchdog is fed on a timer of its own.
    virtual void MantemVivoEmRepouso() {}

    // The one that does nothing, for tests and runs without a manager.
    static Notificador& Nulo();
};

// The states the bridge reports.
namespace EstadoServico {
inline const QString AguardandoRelogio = QStringLiteral("aguardando relógio");
inline const QString EmOperacao = QStringLiteral("em operação");
inline const QString EmPausa = QStringLiteral("em pausa");
inline const QString PortaPerdida = QStringLiteral("porta perdida");
// The device is there, but nothing answers behind it.
inline const QString ConcentradorSemResposta = QStringLiteral("concentrador sem resposta");
inline const QString Demonstracao = QStringLiteral("demonstração");
// The sale in hand waits for a busy database; no sale is read until the last
// released one's mark is cleared.
inline const QString BancoOcupado = QStringLiteral("banco de dados ocupado");
inline const QString MarcaNaoApagada = QStringLiteral("marca de liberação não apagada");
// Another bridge of the same company holds the station database (PostgreSQL).
inline const QString OutraAutomacao = QStringLiteral("aguardando outra automação da empresa");
}

// The service manager's notification protocol: datagrams "KEY=value" on the
// Unix socket named by NOTIFY_SOCKET ('@' first: the abstract namespace).
// Without NOTIFY_SOCKET every call does nothing. With WATCHDOG_USEC set
// (and WATCHDOG_PID absent or ours) "WATCHDOG=1" goes out at most every half
// of that interval; otherwise it is not sent at all.
class NotificaSistema : public Notificador {
public:
    // Reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID from the environment.
    NotificaSistema();
    ~NotificaSistema() override;
    NotificaSistema(const NotificaSistema&) = delete;
    NotificaSistema& operator=(const NotificaSistema&) = delete;

    bool Ativo() const { return !endereco_.isEmpty(); }

    void Pronto() override;
    void Vivo() override;
    // Sent only when it changed since the last one.
    void Estado(const QString& estado) override;
    // "estado: detalhe" (the state alone when there is no detail).
    void EstadoDetalhado(const QString& estado, const QString& detalhe) override;
    void MantemVivoEmRepouso() override;

    // One datagram; false when it could not be sent (the manager went away:
    // nothing the bridge can do about it, and nothing to stop for).
    bool Envia(const QByteArray& mensagem);

private:
    QByteArray endereco_;
    std::chrono::microseconds vigia_ {0};
    std::mutex mutex_;
    std::chrono::steady_clock::time_point ultimoVivo_ {};
    bool vivoEnviado_ = false;
    QString ultimoEstado_;
    int soquete_ = -1;
    std::atomic<bool> encerrando_ {false};
    std::thread repouso_;
};
