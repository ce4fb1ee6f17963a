#pragma once
// The service manager's side of NOTIFY_SOCKET, as tests of the real program
// see it: the datagrams the bridge sends, each line stamped with the time the
// kernel took its datagram (not when the test got round to reading it).
#include "PonteTeste.h"
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

class OuvinteNotificacao {
public:
    struct Mensagem {
        qint64 ms;  // since the listener was made, by the kernel's stamp
        QByteArray texto;
    };

    // `abstrato`: a name in the abstract namespace ("@..."), else a file path.
    explicit OuvinteNotificacao(bool abstrato = true)
    {
        static std::atomic<int> contador {0};
        soquete_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        socklen_t tamanho;
        if (abstrato) {
            nome_ = QStringLiteral("@autotarvelo-teste-%1-%2").arg(::getpid()).arg(contador++).toUtf8();
            std::memcpy(a.sun_path, nome_.constData(), size_t(nome_.size()));
            a.sun_path[0] = '\0';
            tamanho = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(nome_.size()));
        } else {
            nome_ = QFile::encodeName(dir_.filePath(QStringLiteral("notify.sock")));
            std::memcpy(a.sun_path, nome_.constData(), size_t(nome_.size()));
            tamanho = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(nome_.size()) + 1);
        }
        const int sim = 1;
        ligado_ = ::bind(soquete_, reinterpret_cast<sockaddr*>(&a), tamanho) == 0
            && ::setsockopt(soquete_, SOL_SOCKET, SO_TIMESTAMPNS, &sim, sizeof sim) == 0;
        inicio_ = AgoraNs();
    }
    ~OuvinteNotificacao() { ::close(soquete_); }
    OuvinteNotificacao(const OuvinteNotificacao&) = delete;
    OuvinteNotificacao& operator=(const OuvinteNotificacao&) = delete;

    bool Ligado() const { return ligado_; }
    QString Nome() const { return QString::fromUtf8(nome_); }

    // The bridge talks to this listener, with a watchdog of `vigiaMs` (none: 0).
    void Prepara(PonteTeste& t, int vigiaMs) const
    {
        t.ambiente.insert(QStringLiteral("NOTIFY_SOCKET"), Nome());
        if (vigiaMs > 0) t.ambiente.insert(QStringLiteral("WATCHDOG_USEC"), QString::number(qint64(vigiaMs) * 1000));
        else t.ambiente.remove(QStringLiteral("WATCHDOG_USEC"));
        t.ambiente.remove(QStringLiteral("WATCHDOG_PID"));
        t.ambiente.remove(QStringLiteral("JOURNAL_STREAM"));
    }

    // Takes whatever arrived; each datagram may carry several lines, all
    // stamped with the datagram's arrival time.
    void Le()
    {
        char buf[4096];
        alignas(cmsghdr) char controle[CMSG_SPACE(sizeof(timespec))];
        for (;;) {
            iovec v {buf, sizeof buf};
            msghdr m {};
            m.msg_iov = &v;
            m.msg_iovlen = 1;
            m.msg_control = controle;
            m.msg_controllen = sizeof controle;
            const ssize_t n = ::recvmsg(soquete_, &m, 0);
            if (n <= 0) return;
            qint64 chegada = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts;
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    chegada = (qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec - inicio_) / 1000000;
                }
            }
            for (const QByteArray& linha : QByteArray(buf, n).split('\n'))
                if (!linha.isEmpty()) mensagens_.push_back({chegada, linha});
        }
    }
    const std::vector<Mensagem>& Mensagens() { Le(); return mensagens_; }
    // Every line so far ("READY=1", "STATUS=...").
    QList<QByteArray> Linhas()
    {
        QList<QByteArray> l;
        for (const auto& m : Mensagens()) l << m.texto;
        return l;
    }
    int Conta(const QByteArray& texto) { int n = 0; for (const auto& m : Mensagens()) n += m.texto == texto; return n; }
    QList<QByteArray> Estados()
    {
        QList<QByteArray> e;
        for (const auto& m : Mensagens())
            if (m.texto.startsWith("STATUS=")) e << m.texto.mid(7);
        return e;
    }
    // Watchdog messages sent after the first state that begins with `estado`.
    int VigiasDepoisDe(const QByteArray& estado)
    {
        const auto& m = Mensagens();
        const auto inicio = std::find_if(m.begin(), m.end(), [&](const Mensagem& x) { return x.texto.startsWith("STATUS=" + estado); });
        return int(std::count_if(inicio, m.end(), [](const Mensagem& x) { return x.texto == "WATCHDOG=1"; }));
    }
    QString Todas()
    {
        QStringList l;
        for (const auto& m : Mensagens()) l << QString::number(m.ms) + u' ' + QString::fromUtf8(m.texto);
        return l.join(u'\n');
    }

private:
    // The clock the kernel stamps datagrams with.
    static qint64 AgoraNs()
    {
        timespec ts;
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

    QTemporaryDir dir_;
    QByteArray nome_;
    int soquete_ = -1;
    bool ligado_ = false;
    qint64 inicio_ = 0;
    std::vector<Mensagem> mensagens_;
};
