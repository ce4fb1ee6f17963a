// IdentFid card registers: reading one register, walking them all, and the
// last card the concentrator read without holding it.
#include "core/Automacao.h"
#include "cards/RegrasCartao.h"
#include "common/EntradaSegura.h"
#include "common/Erros.h"
#include "common/PegaCampo.h"
#include "concentrator/RegrasConcentrador.h"
#include "core/ComandoLongo.h"
#include "core/ObjetosDados.h"

namespace RCt = RegrasCartao;
namespace ES = EntradaSegura;

namespace {
// An empty card number is how the walks that collect every card read the
// registers, so only a card that is there and out of shape is refused.
bool CartaoProcuradoAceito(const QString& numeroCartao)
{
    return numeroCartao.isEmpty() || ES::NumeroCartaoValido(numeroCartao);
}

// Appends one card to two parallel lists: the number goes to lCartaoLido and its six-digit
// position to lPosicaoCartaoLido, both at the same index.
void GuardaCartaoLido(Automacao& a, const RCt::RespostaCartao& r)
{
    // The lists have room for 100 cards; a further card raises the index
    // error, so the register's read ends in its error line and the walk goes on.
    if (a.lQuantCartaoLido >= Automacao::MaximoCartoesLidos) {
        throw ErroExecucao(RCt::ErroIndiceForaDoIntervalo, RCt::DescricaoIndiceForaDoIntervalo);
    }
    // The count rises before the write, so with a count of 0 the first card lands at index 0, and
    // the check above keeps the index below MaximoCartoesLidos.
    a.lQuantCartaoLido += 1;
    a.lCartaoLido[a.lQuantCartaoLido - 1] = r.NumeroCartao;
    a.lPosicaoCartaoLido[a.lQuantCartaoLido - 1] = r.Posicao;
}
}

// Sends one register-read command, waits for a whole 52-character card answer and sorts what the
// register holds. It returns position|@|card|@| for the card sought and ResultadoFim at the end of
// the list, on no answer or on refused input. Otherwise it returns SeparadorCampo, which tells
// PesquisaPosicaoCartao to read the next register. With pSomenteMostraCartoesLidos set, most of
// the detail log lines are left out.
QString Automacao::AutoLerCartaoIdentFid(const QString& pNumeroCartao, const QString& pPosicaoRegistro,
                                         bool pSomenteMostraCartoesLidos)
{
    const QString rotina = QStringLiteral("AutoLerCartaoIdentFid");
    const bool quieto = pSomenteMostraCartoesLidos;
    // SeparadorCampo stays the result for an empty register, for another card and for a caught
    // ErroExecucao, so in each of these cases the walk continues.
    QString resultado = SeparadorCampo;
    try {
        // Refused like a register that did not answer: a walk stops there.
        if (!CartaoProcuradoAceito(pNumeroCartao)) {
            RegistraEvento(ES::LinhaRecusa(rotina, ES::Recusa::NumeroCartao, pNumeroCartao));
            return RCt::ResultadoFim;
        }
        if (!ES::PosicaoRegistroValida(pPosicaoRegistro)) {
            RegistraEvento(ES::LinhaRecusa(rotina, ES::Recusa::PosicaoRegistro, pPosicaoRegistro));
            return RCt::ResultadoFim;
        }
        lTimerAutoString = RCt::ComandoLeRegistro(pPosicaoRegistro);
        // The port's input count is set to zero before the command goes out, so the answer awaited
        // below is read after it.
        Porta().setInBufferCount(0);
        EnviaComando(lTimerAutoString);
        if (!quieto) RegistraEvento(QStringLiteral("AutoLerCartaoIdentFid Cartao: - lTimerAutoString=") + lTimerAutoString);
        // The wait lasts up to 200 ms and may end early once RespostaCartaoInteira sees a whole
        // framed answer; an empty text means nothing arrived.
        lTimerAutoString = AguardaResposta({200}, RCt::RespostaCartaoInteira);
        if (!quieto) RegistraEvento(QStringLiteral("Apos comando de Gravar Cartao: - lAutoQuant=") + QString::number(lAutoQuant));

        // No answer is taken as the end, so a walk stops at the first silent register instead of
        // waiting on each of the remaining ones.
        if (lTimerAutoString.isEmpty()) {
            resultado = RCt::ResultadoFim;
            RegistraEvento(QStringLiteral("Não foi possível ler cartões cadastrados no IdentFid"));
            return resultado;
        }

        // A short answer gives short or empty fields here rather than an error.
        const RCt::RespostaCartao r = RCt::LeRespostaCartao(lTimerAutoString);
        if (CriarLogTimer) {
            if (quieto) {
                RegistraEvento(QStringLiteral("Numero do Cartao: Input=") + r.NumeroCartao + QStringLiteral(" - Posicao no IdentFid=")
                               + r.Posicao + QStringLiteral(" - Quantidade de Cartao Armazenado=") + r.Quantidade);
            } else {
                RegistraEvento(QStringLiteral("Resultado da leitura de Cartão: - lTimerAutoString=") + lTimerAutoString);
                RegistraEvento(QStringLiteral("Numero do Cartao: Input=") + r.NumeroCartao);
                RegistraEvento(QStringLiteral("Posicao Gravado no IdentFid=") + r.Posicao);
                RegistraEvento(QStringLiteral("Quantidade de Cartao Armazenado=") + r.Quantidade);
                // This check runs only when logging is on and the quiet flag is off; on a match,
                // the program ends from inside the read.
                if (RCt::RegistroForaDoPadrao(NomeEmpresa, lTimerAutoString)) {
                    GravaArquivoLog(RegrasConcentrador::MensagemForaDoPadrao);
                    EncerraJa(CodigoSaida::DadosForaDoPadrao);
                }
            }
        }

        // Example from a walk with an empty number: a register holding "FFFFFFFFFFFFFFFF" ends the
        // walk, one of sixteen zeros is skipped, and any other card is collected.
        switch (RCt::ClassificaRegistro(r.NumeroCartao, pNumeroCartao)) {
        case RCt::ConteudoRegistro::CartaoProcurado:
            resultado = RCt::ResultadoCartaoEncontrado(r);
            RegistraEvento(QStringLiteral("Cartao Lido é igual ao ser testado"));
            break;
        case RCt::ConteudoRegistro::FimDaLista:
            resultado = RCt::ResultadoFim;
            RegistraEvento(QStringLiteral("Não tem Cartão além desta posição"));
            break;
        case RCt::ConteudoRegistro::OutroCartao:
            // At the 101st card this throws; the catch below logs it and the result stays
            // SeparadorCampo, so the walk goes on to the next register.
            GuardaCartaoLido(*this, r);
            [[fallthrough]];
        case RCt::ConteudoRegistro::RegistroVazio:
            if (!quieto) RegistraEvento(QStringLiteral("Cartao Lido é diferente ao ser testado"));
            break;
        }
    } catch (const ErroExecucao& e) {
        // The error is logged as one line with the routine, description, number, step and last
        // link text, and it is not passed on.
        RegistraEvento(RCt::LinhaErroCartao(rotina, e.Descricao(), e.Numero(), lPassoDebugarErroAbastAndam, lTimerAutoString));
    }
    return resultado;
}

// Reads registers 000000 to 000100 in order and stops at the first one whose read is not
// SeparadorCampo. It returns that read (the found card, or ResultadoFim), or SeparadorCampo if
// none of the 101 registers stopped the walk. With an empty number, every other card is collected
// into the lists, and RegravaCartoesLidos relies on this.
QString Automacao::PesquisaPosicaoCartao(const QString& pNumeroCartao, bool pMostraMensagem, bool pSomenteMostraCartoesLidos)
{
    QString resultado = SeparadorCampo;
    // The lists are reset on every call, so they hold only this walk's cards, in register order.
    lQuantCartaoLido = 0;
    lCartaoLido.fill(QString());
    lPosicaoCartaoLido.fill(QString());

    // Refused once for the whole walk, with the lists emptied as for a walk
    // whose first register did not answer.
    if (!CartaoProcuradoAceito(pNumeroCartao)) {
        RegistraEvento(ES::LinhaRecusa(QStringLiteral("PesquisaPosicaoCartao"), ES::Recusa::NumeroCartao, pNumeroCartao));
        return RCt::ResultadoFim;
    }

    // Up to 101 registers at 200 ms each, inside one pass of the cycle.
    ComandoLongo comando(*this);
    for (int registro = 0; registro < RCt::RegistrosPesquisados; ++registro) {
        // For example, registro 7 becomes "000007".
        const QString posicao = RCt::PosicaoDoRegistro(registro);
        const QString leitura = AutoLerCartaoIdentFid(pNumeroCartao, posicao, pSomenteMostraCartoesLidos);
        if (leitura == SeparadorCampo) continue;
        resultado = leitura;
        // Only a found card shows the message; ResultadoFim ends the walk with no message.
        if (pMostraMensagem && leitura != RCt::ResultadoFim) {
            OperadorSistema().CaixaMensagem(QStringLiteral("O Registro do cartão: ") + pNumeroCartao
                                                + QStringLiteral(" está na posição=") + posicao,
                                            QStringLiteral("Posição de Cartão Identificada!"), Icone::Informacao);
        }
        break;
    }
    return resultado;
}

// Asks the concentrator for the last card it read but does not hold, waiting up to 1 s for the
// 37-character answer. It returns nozzle|@|card|@|, with the nozzle mapped from the concentrator's
// code. It returns an empty string when IdentFid is off, when the answer is not exactly 37
// characters, or when an ErroExecucao is caught.
QString Automacao::AutoLeCartaoInexistente()
{
    QString resultado;
    try {
        // The input count is reset even when IdentFid is not in use.
        Porta().setInBufferCount(0);
        if (!UsarIdentFid) return resultado;
        lTimerAutoString = RCt::ComandoCartaoInexistente();
        if (CriarLogTimer) RegistraEvento(QStringLiteral("AutoLeCartaoInexistente: Output=") + lTimerAutoString);
        EnviaComando(lTimerAutoString);
        lTimerAutoString = AguardaResposta({1000}, RCt::RespostaCartaoInexistenteInteira);

        if (const auto r = RCt::LeRespostaCartaoInexistente(lTimerAutoString)) {
            // lBico is set on the object and stays set after this returns.
            lBico = Dados().conversaoBico().ObtemBicoPorCodigo(r->CodigoBico);
            if (CriarLogTimer) {
                RegistraEvento(QStringLiteral("AutoLeCartaoInexistente: Input=") + lTimerAutoString);
                RegistraEvento(QStringLiteral("Numero do Cartao=") + r->NumeroCartao);
                RegistraEvento(QStringLiteral("Bico=") + QString::number(lBico));
                RegistraEvento(QStringLiteral("Dia/Mes=") + r->Dia + u'/' + r->Mes);
                RegistraEvento(QStringLiteral("Hora e Minuto=") + r->Hora + u':' + r->Minuto);
                RegistraEvento(QStringLiteral("Numero do Registro da Leitura=") + r->NumeroRegistro);
                RegistraEvento(QStringLiteral("Integridade (00=OK)=") + r->Integridade);
            }
            // For example, nozzle 3 and card "0123456789ABCDEF" give "3|@|0123456789ABCDEF|@|".
            resultado = QString::number(lBico) + SeparadorCampo + r->NumeroCartao + SeparadorCampo;
        }
    } catch (const ErroExecucao& e) {
        RegistraEvento(RCt::LinhaErroCartao(QStringLiteral("AutoLeCartaoInexistente"), e.Descricao(), e.Numero(),
                                            lPassoDebugarErroAbastAndam, lTimerAutoString));
    }
    return resultado;
}
