#include "common/ArquivoMetricas.h"
#include "common/ErroSistema.h"
#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <cerrno>
#include <sys/stat.h>

ArquivoMetricas::ArquivoMetricas(QString caminho) : caminho_(std::move(caminho))
{
    trabalho_ = std::thread([this] { Trabalha(); });
}

ArquivoMetricas::~ArquivoMetricas()
{
    {
        std::lock_guard trava(mutex_);
        encerrando_ = true;
    }
    mudou_.notify_all();
    trabalho_.join();
}

void ArquivoMetricas::Grava(const QByteArray& texto)
{
    {
        std::lock_guard trava(mutex_);
        pendente_ = texto;
    }
    mudou_.notify_all();
}

DestinoMetricas::Resultado ArquivoMetricas::UltimoResultado() const
{
    std::lock_guard trava(mutex_);
    return resultado_;
}

void ArquivoMetricas::AguardaGravacoes()
{
    std::unique_lock trava(mutex_);
    mudou_.wait(trava, [this] { return !pendente_ && !gravando_; });
}

void ArquivoMetricas::Trabalha()
{
    std::unique_lock trava(mutex_);
    for (;;) {
        mudou_.wait(trava, [this] { return pendente_ || encerrando_; });
        if (!pendente_) return;  // closing, nothing left to write
        const QByteArray texto = *std::exchange(pendente_, std::nullopt);
        gravando_ = true;
        trava.unlock();
        const QString falha = GravaAgora(caminho_, texto);
        trava.lock();
        gravando_ = false;
        ++resultado_.concluidas;
        resultado_.falha = falha;
        mudou_.notify_all();
    }
}

QString ArquivoMetricas::GravaAgora(const QString& caminho, const QByteArray& texto)
{
    // Beside the file, under a name of this process that the collector skips
    // (it reads "*.prom" only), then renamed over it. No flush to the disk:
    // after a power cut the next write, 15 s on, puts it right, and a flush
    // would make the station database's own commits wait behind it.
    const QByteArray destino = QFile::encodeName(caminho);
    const QByteArray temporario = destino + '.' + QByteArray::number(qint64(::getpid())) + ".tmp";
    // The collector runs as another user: the file is for anyone to read,
    // whatever the service's umask (it holds nothing of the station's data).
    const int fd = ::open(temporario.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (fd < 0) return DescricaoErroSistema(errno);
    int erro = ::fchmod(fd, 0664) == 0 ? 0 : errno;
    for (qsizetype feito = 0; erro == 0 && feito < texto.size();) {
        const ssize_t n = ::write(fd, texto.constData() + feito, size_t(texto.size() - feito));
        if (n > 0) feito += n;
        else if (n < 0 && errno != EINTR) erro = errno;
    }
    if (::close(fd) != 0 && erro == 0 && errno != EINTR) erro = errno;
    if (erro == 0 && ::rename(temporario.constData(), destino.constData()) != 0) erro = errno;
    if (erro == 0) return QString();
    ::unlink(temporario.constData());
    return DescricaoErroSistema(erro);
}
