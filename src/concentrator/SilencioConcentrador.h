#pragma once
// A concentrator that stopped answering while its serial device is there: it
// lost power, its cable was pulled at its end, or another device is now under
// the path. The bridge says so once, keeps passes at a quiet pass's pace with
// the requests served, and tells the maintainers once if it lasts. Pure rules
// over the times and answers the caller gives; no I/O here.
#include <QDateTime>
#include <QString>
#include <cstdint>

class SilencioConcentrador {
public:
    // Passes in a row without a single valid answer before the state is entered.
    static constexpr int PassesSemResposta = 5;
    // Silent this long, the maintainers get one e-mail notice.
    static constexpr int64_t PrazoAvisoMs = 10 * 60 * 1000;

    enum class Mudanca { Nenhuma, Entrou, Saiu };

    bool SemResposta() const { return semResposta_; }
    // When the concentrator was last heard of: the first unanswered pass, or
    // the loss of the device when it came back with nothing behind it.
    const QDateTime& Desde() const { return desde_; }

    // The end of a pass that talked to the concentrator, and whether any
    // valid answer came in it. Says when the state begins or ends.
    Mudanca Passe(const QDateTime& agora, bool respondeu);
    // The device came back after an outage that began at `desde` (its notice
    // already filed or not): until the concentrator answers it is the same
    // outage for whoever waits for the sales.
    void ContinuaInterrupcao(const QDateTime& desde, bool avisada);
    // Passes no longer talk to the concentrator (device lost, automation
    // paused): whatever was counted no longer says anything about it.
    void Interrompe();
    // True once per outage, `prazoMs` after Desde().
    bool AvisoDevido(const QDateTime& agora, int64_t prazoMs);

    // The concentrator's identity (one verbose status) is logged when it
    // next answers with a complete status line: after a reopened device or a
    // silence, it may have been switched or exchanged meanwhile.
    void PedeStatusDetalhado() { statusDetalhado_ = true; }
    bool StatusDetalhadoPendente() const { return statusDetalhado_; }
    void StatusDetalhadoRegistrado() { statusDetalhado_ = false; }

private:
    bool semResposta_ = false;
    bool avisada_ = false;
    int seguidos_ = 0;
    QDateTime primeiroSemResposta_;
    QDateTime desde_;
    bool herdada_ = false;
    bool herdadaAvisada_ = false;
    QDateTime herdadaDesde_;
    bool statusDetalhado_ = false;
};

// Whether an answer is the concentrator's at all, as the cycle's two queries
// see it: a sale record or the short "nothing here" for the sale query, a
// status line for the status query. An empty line, or what another device
// sends, is not.
namespace RespostaConcentrador {
bool DeVenda(const QString& resposta);
bool DeStatus(const QString& resposta);
}
