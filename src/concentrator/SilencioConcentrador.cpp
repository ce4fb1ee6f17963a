/*
 * Decides, pass by pass, when a concentrator has gone silent and when it answers again. An outage
 * handed over by ContinuaInterrupcao supplies the silence's start time and notice flag, but only
 * once the silence is entered. AvisoDevido then allows one notice per silence. Also judges whether
 * an answer came from the concentrator.
 */
#include "concentrator/SilencioConcentrador.h"
#include "sales/RegrasVenda.h"

SilencioConcentrador::Mudanca SilencioConcentrador::Passe(const QDateTime& agora, bool respondeu)
{
    if (respondeu) {
        seguidos_ = 0;
        herdada_ = false;
        if (!semResposta_) return Mudanca::Nenhuma;
        semResposta_ = false;
        avisada_ = false;
        return Mudanca::Saiu;
    }
    if (seguidos_ == 0) primeiroSemResposta_ = agora;
    // Capped at the threshold, so a long silence never overflows the count. With the threshold at
    // 5, the fifth unanswered pass in a row enters the state.
    if (seguidos_ < PassesSemResposta) ++seguidos_;
    if (semResposta_ || seguidos_ < PassesSemResposta) return Mudanca::Nenhuma;
    semResposta_ = true;
    // An inherited outage keeps its older start, so the device loss and this silence count as one
    // outage.
    desde_ = herdada_ ? herdadaDesde_ : primeiroSemResposta_;
    avisada_ = herdada_ && herdadaAvisada_;
    herdada_ = false;
    return Mudanca::Entrou;
}

void SilencioConcentrador::ContinuaInterrupcao(const QDateTime& desde, bool avisada)
{
    herdada_ = true;
    herdadaDesde_ = desde;
    herdadaAvisada_ = avisada;
}

void SilencioConcentrador::Interrompe()
{
    semResposta_ = false;
    avisada_ = false;
    seguidos_ = 0;
    herdada_ = false;
}

bool SilencioConcentrador::AvisoDevido(const QDateTime& agora, int64_t prazoMs)
{
    if (!semResposta_ || avisada_) return false;
    // A clock set back counts from now, instead of waiting for the old time again.
    if (desde_.msecsTo(agora) < 0) desde_ = agora;
    if (desde_.msecsTo(agora) < prazoMs) return false;
    avisada_ = true;
    return true;
}

namespace RespostaConcentrador {

bool DeVenda(const QString& resposta)
{
    if (RegrasVenda::EhRegistro(RegrasVenda::ClassificaRespostaAbastecimento(resposta))) return true;
    // Any three-character line in parentheses also counts as a sale answer.
    return resposta.size() == 3 && resposta.startsWith(u'(') && resposta.endsWith(u')');
}

bool DeStatus(const QString& resposta)
{
    return resposta.startsWith(QStringLiteral("(S"));
}

}  // namespace RespostaConcentrador
