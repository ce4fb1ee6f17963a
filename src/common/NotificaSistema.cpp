#include "common/NotificaSistema.h"
#include <QByteArray>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

Notificador& Notificador::Nulo()
{
    static Notificador nulo;
    return nulo;
}

NotificaSistema::NotificaSistema()
{
    endereco_ = qgetenv("NOTIFY_SOCKET");
    // Only a path or an abstract name can be reached; anything else is not
    // a manager this program knows how to talk to.
    if (!endereco_.startsWith('/') && !endereco_.startsWith('@')) endereco_.clear();
    if (endereco_.size() >= qsizetype(sizeof(sockaddr_un::sun_path))) endereco_.clear();
    if (endereco_.isEmpty()) return;

    bool ok = false;
    const qulonglong usec = qgetenv("WATCHDOG_USEC").toULongLong(&ok);
    const QByteArray pid = qgetenv("WATCHDOG_PID");
    const bool nosso = pid.isEmpty() || pid.toLongLong() == qlonglong(::getpid());
    if (ok && usec > 0 && nosso) vigia_ = std::chrono::microseconds(usec);

    soquete_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

NotificaSistema::~NotificaSistema()
{
    encerrando_.store(true);
    if (repouso_.joinable()) repouso_.join();
    if (soquete_ >= 0) ::close(soquete_);
}

bool NotificaSistema::Envia(const QByteArray& mensagem)
{
    if (endereco_.isEmpty() || soquete_ < 0) return false;
    sockaddr_un destino {};
    destino.sun_family = AF_UNIX;
    std::memcpy(destino.sun_path, endereco_.constData(), size_t(endereco_.size()));
    socklen_t tamanho = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(endereco_.size()));
    if (endereco_.startsWith('@')) {
        destino.sun_path[0] = '\0';  // abstract: no terminating NUL counts
    } else {
        tamanho += 1;
    }
    ssize_t n;
    do {
        // Never blocking: a manager that stopped reading must not stop the pumps.
        n = ::sendto(soquete_, mensagem.constData(), size_t(mensagem.size()), MSG_NOSIGNAL | MSG_DONTWAIT,
                     reinterpret_cast<const sockaddr*>(&destino), tamanho);
    } while (n < 0 && errno == EINTR);
    return n == mensagem.size();
}

void NotificaSistema::Pronto()
{
    std::lock_guard trava(mutex_);
    Envia("READY=1");
}

void NotificaSistema::Vivo()
{
    if (vigia_.count() == 0) return;
    std::lock_guard trava(mutex_);
    const auto agora = std::chrono::steady_clock::now();
    // Every half interval is enough for the manager and keeps the datagrams few.
    if (vivoEnviado_ && agora - ultimoVivo_ < vigia_ / 2) return;
    if (Envia("WATCHDOG=1")) {
        ultimoVivo_ = agora;
        vivoEnviado_ = true;
    }
}

void NotificaSistema::Estado(const QString& estado)
{
    EstadoDetalhado(estado, QString());
}

void NotificaSistema::EstadoDetalhado(const QString& estado, const QString& detalhe)
{
    if (!Ativo()) return;
    const QString texto = detalhe.isEmpty() ? estado : estado + QStringLiteral(": ") + detalhe;
    std::lock_guard trava(mutex_);
    if (texto == ultimoEstado_) return;
    // One line: the manager shows it as it comes.
    QString linha = texto;
    linha.replace(u'\n', u' ').replace(u'\r', u' ');
    if (Envia("STATUS=" + linha.toUtf8())) ultimoEstado_ = texto;
}

void NotificaSistema::MantemVivoEmRepouso()
{
    if (vigia_.count() == 0 || repouso_.joinable()) return;
    repouso_ = std::thread([this] {
        while (!encerrando_.load()) {
            Vivo();
            // Short steps, so the program's end is never held up.
            for (auto esperado = std::chrono::microseconds(0); esperado < vigia_ / 4 && !encerrando_.load();
                 esperado += std::chrono::milliseconds(50)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    });
}
