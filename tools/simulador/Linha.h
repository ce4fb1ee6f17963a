#pragma once
// The serial line the simulator answers on: a pseudo-terminal of its own, or
// a real device. Both are put in raw 9600 8N1, the way the bridge talks.
#include <QString>

struct Linha {
    int fd = -1;            // where commands are read and answers written
    int escravoAberto = -1; // our own slave descriptor, kept open (pty only)
    QString caminho;        // what the bridge opens
    QString erro;           // empty when it worked
};

// A new pseudo-terminal; the slave stays open in escravoAberto so that the
// pty keeps raw mode when the bridge closes its side.
Linha AbrePseudoTerminal();
// An existing serial device.
Linha AbreDispositivo(const QString& caminho);
// Writes everything, waiting a little if the line is full. False when the
// bytes could not all be written within about a second.
bool EscreveTudo(int fd, const QByteArray& bytes);
