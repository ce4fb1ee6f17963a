/*
 * Implements the serial port on a terminal device through termios: the device is opened
 * non-blocking, locked against other programs, and put in raw mode from the settings text. Writes
 * encode the text to code page 1252 and loop until every byte is sent, and reads drain whatever
 * waits and decode it. Every operation first requires an open descriptor. A hang-up error or a
 * vanished device node goes through Perde, which closes the descriptor, keeps the reason in
 * motivoPerda_ and throws, so afterwards PortOpen is false and MotivoPerda explains why. Opening
 * or closing through setPortOpen clears that reason.
 */
#include "concentrator/PortaSerialTermios.h"
#include "common/ErroSistema.h"
#include "common/Erros.h"
#include "common/Texto1252.h"
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

QString DispositivoDaPorta(int numero)
{
    // Port numbers count from 1 and ttyS devices from 0, so port 3 gives /dev/ttyS2.
    return QStringLiteral("/dev/ttyS%1").arg(numero - 1);
}

namespace {
speed_t Velocidade(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

[[noreturn]] void FalhaSistema(int numero, const QString& oque)
{
    // errno is read here, so it must still hold the failing call's code when this runs.
    throw ErroExecucao(numero, oque + QStringLiteral(": ") + DescricaoErroSistema(errno));
}

// "9600,n,8,1" into the line's termios settings; false when not understood.
bool AplicaSettings(const QString& settings, termios& t)
{
    // For example, "9600,N,8,1" has four parts: speed B9600, parity lowered to n, 8 bits and 1
    // stop bit, so it is accepted. A non-numeric speed reads as 0 through toInt, falls to B0 and
    // is refused.
    const QStringList p = settings.split(u',');
    if (p.size() != 4) return false;
    const speed_t v = Velocidade(p[0].toInt());
    const QString paridade = p[1].toLower();
    const int bits = p[2].toInt();
    const int paradas = p[3].toInt();
    if (v == B0 || (paridade != u"n" && paridade != u"e" && paridade != u"o") || bits < 5 || bits > 8
        || (paradas != 1 && paradas != 2)) {
        return false;
    }
    // cfmakeraw turns off echo, line editing and character translation, so bytes pass exactly as
    // sent.
    cfmakeraw(&t);
    cfsetispeed(&t, v);
    cfsetospeed(&t, v);
    // Clearing these masks first lets the lines below set size, parity and stops from scratch,
    // whatever the device held before. Hardware flow control stays off.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag |= bits == 5 ? CS5 : bits == 6 ? CS6 : bits == 7 ? CS7 : CS8;
    if (paridade != u"n") t.c_cflag |= PARENB;
    if (paridade == u"o") t.c_cflag |= PARODD;
    if (paradas == 2) t.c_cflag |= CSTOPB;
    // Software flow control is off, so bytes equal to XON or XOFF in the data reach the reader.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN and VTIME at zero and the descriptor non-blocking, read returns at once with what
    // waits. Input relies on this to drain the buffer.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return true;
}
}

bool SettingsValidos(const QString& settings)
{
    // Parses into a scratch termios that is thrown away; no device is touched.
    termios t {};
    return AplicaSettings(settings, t);
}

PortaSerialTermios::~PortaSerialTermios()
{
    Fecha();
}

void PortaSerialTermios::setCommPort(int numero)
{
    if (PortOpen()) throw ErroExecucao(Erro::PortaJaAberta, QStringLiteral("A porta já está aberta"));
    if (numero < 1 || numero > 255) throw ErroExecucao(Erro::NumeroPortaInvalido, QStringLiteral("Número de porta inválido"));
    commPort_ = numero;
    // Setting a number drops any path, because Caminho uses the path whenever one is set.
    dispositivo_.clear();
}

void PortaSerialTermios::setDispositivo(const QString& caminho)
{
    if (PortOpen()) throw ErroExecucao(Erro::PortaJaAberta, QStringLiteral("A porta já está aberta"));
    dispositivo_ = caminho;
}

void PortaSerialTermios::setSettings(const QString& settings)
{
    termios t {};
    if (!AplicaSettings(settings, t)) throw ErroExecucao(Erro::ValorRecusado, QStringLiteral("Valor de propriedade inválido"));
    settings_ = settings;
    // On an open port the new settings apply at once. On a closed one, Abre applies them at the
    // next open.
    if (PortOpen() && tcsetattr(fd_, TCSANOW, &t) != 0) FalhaSistema(Erro::EstadoComunicacao, Caminho());
}

QString PortaSerialTermios::Caminho() const
{
    return dispositivo_.isEmpty() ? DispositivoDaPorta(commPort_) : dispositivo_;
}

void PortaSerialTermios::setPortOpen(bool aberta)
{
    if (aberta && PortOpen()) throw ErroExecucao(Erro::PortaJaAberta, QStringLiteral("A porta já está aberta"));
    if (aberta) Abre(); else Fecha();
    // Both opening and closing clear the reason, so it only ever describes the latest hang-up.
    motivoPerda_.clear();
}

bool PortaSerialTermios::Desligamento(int codigo)
{
    return codigo == EIO || codigo == ENXIO || codigo == ENODEV;
}

void PortaSerialTermios::Perde(int codigo)
{
    // Holding the dead descriptor would make the kernel give the returning
    // adapter another name (ttyUSB1), which the configured path never finds.
    Fecha();
    motivoPerda_ = DescricaoErroSistema(codigo);
    throw ErroExecucao(Erro::PortaPerdida, Caminho() + QStringLiteral(": ") + motivoPerda_);
}

void PortaSerialTermios::VerificaDesligamento()
{
    pollfd p {fd_, POLLIN, 0};
    // A zero timeout only inspects the descriptor's state; POLLHUP, POLLERR or POLLNVAL count as a
    // lost device.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) Perde(EIO);
    struct stat info {};
    // A missing device node counts as lost even when poll shows nothing. Other stat failures are
    // not treated as a loss.
    if (::stat(QFile::encodeName(Caminho()).constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) Perde(ENOENT);
}

void PortaSerialTermios::Abre()
{
    const QByteArray caminho = QFile::encodeName(Caminho());
    // O_NOCTTY keeps the line from becoming the process's controlling terminal. O_NONBLOCK keeps
    // open from waiting on modem lines.
    const int fd = ::open(caminho.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) FalhaSistema(Erro::NumeroPortaInvalido, Caminho());
    // One program on the line at a time, as the serial control guarantees on Windows.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        // LOCK_NB makes a second opener fail at once instead of waiting for the lock.
        throw ErroExecucao(Erro::HardwareIndisponivel, QStringLiteral("O hardware não está disponível (bloqueado por outro dispositivo)"));
    }
    termios t {};
    if (tcgetattr(fd, &t) != 0 || !AplicaSettings(settings_, t) || tcsetattr(fd, TCSANOW, &t) != 0) {
        // close may overwrite errno, so the failing call's code is saved and restored for
        // FalhaSistema.
        const int e = errno;
        ::close(fd);
        errno = e;
        FalhaSistema(Erro::EstadoComunicacao, Caminho());
    }
    // fd_ is set only after every step succeeded, so a failed open leaves PortOpen false.
    fd_ = fd;
}

void PortaSerialTermios::Fecha()
{
    // Safe to reach repeatedly from the destructor, Perde and setPortOpen(false), since a closed
    // port is skipped.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void PortaSerialTermios::ExigeAberta() const
{
    if (!PortOpen()) throw ErroExecucao(Erro::PortaFechada, QStringLiteral("Operação válida somente com a porta aberta"));
}

void PortaSerialTermios::Output(const QString& texto)
{
    ExigeAberta();
    const QByteArray bytes = Texto1252::Codifica(texto);
    qsizetype enviados = 0;
    while (enviados < bytes.size()) {
        // A partial write advances enviados, and the loop sends the remainder.
        const ssize_t n = ::write(fd_, bytes.constData() + enviados, size_t(bytes.size() - enviados));
        if (n > 0) { enviados += n; continue; }
        if (n < 0 && Desligamento(errno)) Perde(errno);
        // EAGAIN and EINTR fall through to the wait below; any other error ends the write.
        if (n < 0 && errno != EAGAIN && errno != EINTR) FalhaSistema(Erro::FalhaEscritaSerial, Caminho());
        pollfd p {fd_, POLLOUT, 0};
        // Waits up to 100 ms for room to write. Hang-up flags here mean the device is lost;
        // otherwise the loop retries.
        if (::poll(&p, 1, 100) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) Perde(EIO);
    }
}

QString PortaSerialTermios::Input()
{
    ExigeAberta();
    QByteArray bytes;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) { bytes.append(buffer, n); continue; }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && Desligamento(errno)) Perde(errno);
        // EAGAIN or 0: nothing more waits.
        if (n < 0 && errno != EAGAIN) FalhaSistema(Erro::FalhaLeituraSerial, Caminho());
        break;
    }
    // A hung-up line reads as empty as a silent concentrator; only poll() and
    // the device node tell them apart, and only a silent answer needs asking.
    if (bytes.isEmpty()) VerificaDesligamento();
    return Texto1252::Decodifica(bytes);
}

int PortaSerialTermios::InBufferCount()
{
    ExigeAberta();
    int n = 0;
    // FIONREAD gives the byte count waiting in the kernel receive buffer.
    if (::ioctl(fd_, FIONREAD, &n) != 0) {
        if (Desligamento(errno)) Perde(errno);
        FalhaSistema(Erro::FalhaLeituraSerial, Caminho());
    }
    return n;
}

void PortaSerialTermios::setInBufferCount(int quantidade)
{
    ExigeAberta();
    // Any count other than 0 is accepted and does nothing.
    if (quantidade == 0 && ::tcflush(fd_, TCIFLUSH) != 0) {
        if (Desligamento(errno)) Perde(errno);
        FalhaSistema(Erro::FalhaLeituraSerial, Caminho());
    }
}
