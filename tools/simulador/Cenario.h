#pragma once
// The one line language of the simulator: a scenario file is a list of these
// lines run at start, and the control commands (stdin or the control FIFO)
// are the same lines typed while it runs.
#include "EstadoConcentrador.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace Cenario {

enum class Acao { Nenhuma, Sair, MostraEstado };

struct ResultadoLinha {
    QString erro;  // empty when the line was taken
    Acao acao = Acao::Nenhuma;
};

// Applies one line. Blank lines and lines starting with "#" do nothing.
ResultadoLinha AplicaLinha(const QByteArray& linha, EstadoConcentrador& estado, qint64 agoraMs,
                           const QDateTime& agora);

// One line that sums up the state, for the "estado" command.
QByteArray Resumo(const EstadoConcentrador& estado);

}
