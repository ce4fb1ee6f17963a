/*
 * Appends one line per event; until Abre succeeds, Registra does nothing.
 */
#include "Transcricao.h"

#include <QDateTime>
#include <fcntl.h>
#include <unistd.h>

Transcricao::~Transcricao() {
    if (fd_ >= 0) close(fd_);
}

bool Transcricao::Abre(const QString& caminho) {
    // O_TRUNC empties an earlier transcript; O_APPEND puts every write at the end.
    fd_ = open(caminho.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

void Transcricao::Registra(const char* tipo, const QByteArray& texto) {
    if (fd_ < 0) return;
    const QByteArray linha =
        QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ' ' + tipo + ' ' + texto + '\n';
    [[maybe_unused]] const ssize_t n = write(fd_, linha.constData(), linha.size());
}
