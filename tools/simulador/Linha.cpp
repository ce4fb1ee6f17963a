/*
 * Opens the line the simulator answers on and writes answers to it. Both openers fill a Linha and
 * report failure only through its erro text, leaving the other fields as far as they got. A pty
 * has its own slave opened and set raw, while a device is set raw directly. EscreveTudo then
 * pushes answers through the non-blocking descriptor either opener leaves.
 */
#include "Linha.h"

#include <QByteArray>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

// cfmakeraw drops echo and line editing; the flags then force 8 data bits, no parity, one stop bit
// and no hardware flow control, and VMIN 1 with VTIME 0 makes a blocking read return as soon as
// one byte has arrived.
bool ModoCru(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

QString ErroSistema(const char* onde) {
    return QStringLiteral("%1: %2").arg(QLatin1String(onde), QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

Linha AbrePseudoTerminal() {
    Linha l;
    l.fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (l.fd < 0) return {-1, -1, {}, ErroSistema("posix_openpt")};
    if (grantpt(l.fd) != 0 || unlockpt(l.fd) != 0) {
        l.erro = ErroSistema("grantpt/unlockpt");
        return l;
    }
    const char* nome = ptsname(l.fd);
    if (!nome) {
        l.erro = ErroSistema("ptsname");
        return l;
    }
    l.caminho = QString::fromLocal8Bit(nome);
    // Opening the slave here and setting it raw is what lets the raw settings outlive the bridge
    // closing its own side.
    l.escravoAberto = open(nome, O_RDWR | O_NOCTTY);
    if (l.escravoAberto < 0 || !ModoCru(l.escravoAberto)) {
        l.erro = ErroSistema("escravo do pty");
        return l;
    }
    // Non-blocking is set only once everything else worked, so a caller reading in a loop gets an
    // error instead of hanging when the line is empty.
    fcntl(l.fd, F_SETFL, fcntl(l.fd, F_GETFL) | O_NONBLOCK);
    return l;
}

Linha AbreDispositivo(const QString& caminho) {
    Linha l;
    l.caminho = caminho;
    l.fd = open(caminho.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (l.fd < 0 || !ModoCru(l.fd)) l.erro = ErroSistema("dispositivo");
    return l;
}

// A short write resumes from the offset reached, EINTR retries at once, and a full line waits up
// to 100 ms for POLLOUT; waits are counted over the whole call and never reset by progress, so the
// eleventh one gives up after roughly a second.
bool EscreveTudo(int fd, const QByteArray& bytes) {
    qsizetype enviado = 0;
    int esperas = 0;
    while (enviado < bytes.size()) {
        const ssize_t n = write(fd, bytes.constData() + enviado, bytes.size() - enviado);
        if (n > 0) {
            enviado += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (++esperas > 10) return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
    }
    return true;
}
