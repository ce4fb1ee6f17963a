#pragma once
// Cuts the byte stream from the bridge into "(" ... ")" commands. Bytes
// outside a command, and a command cut short by a new "(", come out as
// garbage so the transcript shows them instead of losing them.
#include <QByteArray>
#include <QList>

struct Pedaco {
    enum class Tipo { Comando, Lixo };
    Tipo tipo;
    QByteArray bytes;
};

class SeparadorComandos {
public:
    // Pieces completed by these bytes, in arrival order. An unfinished command
    // waits for the next call.
    QList<Pedaco> Recebe(const QByteArray& bytes);

private:
    // No command of the bridge comes near this; anything longer is noise.
    static constexpr qsizetype kMaximoComando = 256;
    QByteArray pendente_;
};
