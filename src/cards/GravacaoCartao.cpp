// IdentFid card registers: writing one card, deleting one, deleting all.
#include "core/Automacao.h"
#include "cards/RegrasCartao.h"
#include "common/EntradaSegura.h"
#include "common/Erros.h"
#include "common/PegaCampo.h"

namespace RCt = RegrasCartao;
namespace ES = EntradaSegura;

// Returns the register position the concentrator chose, followed by SeparadorCampo. An invalid
// number, an answer InclusaoRespondida does not accept, or an ErroExecucao returns an empty text;
// of these, only the refusal and the error are logged.
QString Automacao::AutoIncluiCartaoIdentFid(const QString& pNumeroCartao)
{
    QString resultado;
    try {
        // An empty card (a bare number without its separator in a request)
        // would be written as a card of nothing; anything else out of shape
        // would change the frame.
        if (!ES::NumeroCartaoValido(pNumeroCartao)) {
            RegistraEvento(ES::LinhaRecusa(QStringLiteral("AutoIncluiCartaoIdentFid"), ES::Recusa::NumeroCartao, pNumeroCartao));
            return resultado;
        }
        // The input buffer is cleared before sending, so a stale reply, such as the one delete-all
        // leaves waiting, is not read as this answer.
        Porta().setInBufferCount(0);
        lTimerAutoString = RCt::ComandoIncluiCartao(pNumeroCartao);
        EnviaComando(lTimerAutoString);
        RegistraEvento(QStringLiteral("Grava Cartao: - lTimerAutoString=") + lTimerAutoString);
        // The reply overwrites the command in lTimerAutoString, so an error line logged in the
        // catch carries whichever of the two was set last.
        lTimerAutoString = AguardaResposta({2000, 500}, RCt::RespostaCartaoInteira);

        // The concentrator picks the register; the card it echoes is not
        // compared with the one sent.
        if (RCt::InclusaoRespondida(lTimerAutoString)) {
            const RCt::RespostaCartao r = RCt::LeRespostaCartao(lTimerAutoString);
            RegistraEvento(QStringLiteral("Resultado da possível Gravação de Cartão: - lTimerAutoString=") + lTimerAutoString);
            RegistraEvento(QStringLiteral("Numero do Cartão Gravado: Input=") + r.NumeroCartao);
            RegistraEvento(QStringLiteral("Posicao Gravado no IdentFid=") + r.Posicao);
            RegistraEvento(QStringLiteral("Quantidade de Cartao Armazenado=") + r.Quantidade);
            resultado = r.Posicao + SeparadorCampo;
        }
    } catch (const ErroExecucao& e) {
        RegistraEvento(RCt::LinhaErroCartao(QStringLiteral("AutoIncluiCartaoIdentFid"), e.Descricao(), e.Numero(),
                                            lPassoDebugarErroAbastAndam, lTimerAutoString));
    }
    return resultado;
}

// Returns the asked position plus SeparadorCampo when the deletion is confirmed, "0" plus
// SeparadorCampo when the answer is for another register, and an empty text for refused input, no
// recognisable answer or an ErroExecucao.
QString Automacao::AutoExcluiCartaoIdentFid(const QString& pNumeroCartao, const QString& pPosicaoRegistro)
{
    const QString rotina = QStringLiteral("AutoExcluiCartaoIdentFid");
    QString resultado;
    try {
        if (!ES::NumeroCartaoValido(pNumeroCartao)) {
            RegistraEvento(ES::LinhaRecusa(rotina, ES::Recusa::NumeroCartao, pNumeroCartao));
            return resultado;
        }
        if (!ES::PosicaoRegistroValida(pPosicaoRegistro)) {
            RegistraEvento(ES::LinhaRecusa(rotina, ES::Recusa::PosicaoRegistro, pPosicaoRegistro));
            return resultado;
        }
        lTimerAutoString = RCt::ComandoExcluiCartao(pNumeroCartao, pPosicaoRegistro);
        RegistraEvento(QStringLiteral("Apaga Cartao: - lTimerAutoString=") + lTimerAutoString);
        // Here the buffer is cleared after the command is logged, but still before it is sent.
        Porta().setInBufferCount(0);
        EnviaComando(lTimerAutoString);
        lTimerAutoString = AguardaResposta({1000}, RCt::RespostaExclusaoInteira);

        const RCt::RespostaExclusao r = RCt::LeRespostaExclusao(lTimerAutoString, pPosicaoRegistro);
        // An answer of no known form returns empty without logging the reply.
        if (r.Forma == RCt::FormaRespostaExclusao::Nenhuma) return resultado;

        const QString linhaResultado = QStringLiteral("Resultado da possível Exclusão de Cartão: - lTimerAutoString=") + lTimerAutoString;
        RegistraEvento(linhaResultado);
        if (!r.Confirmada) {
            // An answer that names another register: the caller learns that
            // the concentrator answered, but not for this card.
            resultado = QStringLiteral("0") + SeparadorCampo;
            return resultado;
        }
        resultado = pPosicaoRegistro + SeparadorCampo;
        RegistraEvento(linhaResultado);
        RegistraEvento(QStringLiteral("Numero do Cartão Excluído: Input=") + r.NumeroCartao);
        RegistraEvento(QStringLiteral("Posicao que foi Excluído no IdentFid=") + r.Posicao);
        // Only the complete answer form carries the stored-card count, so it alone is logged.
        if (r.Forma == RCt::FormaRespostaExclusao::Completa) {
            RegistraEvento(QStringLiteral("Quantidade de Cartão Armazenado=") + r.Quantidade);
        }
    } catch (const ErroExecucao& e) {
        RegistraEvento(RCt::LinhaErroCartao(rotina, e.Descricao(), e.Numero(), lPassoDebugarErroAbastAndam, lTimerAutoString));
    }
    return resultado;
}

// Takes no arguments to check and reads no reply, so "OK" plus SeparadorCampo means only that the
// command was sent and the wait ended without an ErroExecucao, not that the concentrator confirmed
// it.
QString Automacao::AutoExcluiTodosCartaoIdentFid()
{
    QString resultado;
    try {
        lTimerAutoString = RCt::ComandoExcluiTodos;
        RegistraEvento(QStringLiteral("Apaga Todos os Cartões: - lTimerAutoString=") + lTimerAutoString);
        Porta().setInBufferCount(0);
        EnviaComando(lTimerAutoString);
        // The answer is left waiting: the next command discards it.
        EsperaSegundos(amb_.relogio, 2);
        RegistraEvento(QStringLiteral("Foi executado o comando de Apagar todos os Cartões"));
        resultado = QStringLiteral("OK") + SeparadorCampo;
    } catch (const ErroExecucao& e) {
        RegistraEvento(RCt::LinhaErroCartao(QStringLiteral("AutoExcluiTodosCartaoIdentFid"), e.Descricao(), e.Numero(),
                                            lPassoDebugarErroAbastAndam, lTimerAutoString));
    }
    return resultado;
}
