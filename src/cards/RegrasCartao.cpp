/*
 * Builds the IdentFid card commands and cuts the concentrator's fixed-width answers into fields,
 * with no port, log or database involved. Commands are text wrapped by MontaQuadro. Answers are
 * read with Trecho at 1-based positions that match the field tables in the header, so a short
 * answer gives short fields instead of failing. The classifiers steer the reading routines:
 * ClassificaRegistro decides a register walk's next step, LeRespostaExclusao checks that a delete
 * names the position asked for, and the Inteira functions let a wait end once a whole answer has
 * arrived.
 */
#include "cards/RegrasCartao.h"
#include "common/Padrao.h"
#include "common/PegaCampo.h"
#include "concentrator/Quadro.h"

namespace RegrasCartao {

// Positions count from 1, and any start below 1 or past the last character gives an empty text;
// mid clips the width, so Trecho("ABCDEFG", 6, 6) gives "FG".
QString Trecho(const QString& texto, qsizetype posicao, qsizetype largura)
{
    if (posicao < 1 || posicao > texto.size()) return {};
    return texto.mid(posicao - 1, largura);
}

QString ComandoIncluiCartao(const QString& numeroCartao)
{
    return MontaQuadro(QStringLiteral("(?F27G") + numeroCartao + QStringLiteral("0000000000000000"));
}

QString ComandoExcluiCartao(const QString& numeroCartao, const QString& posicaoRegistro)
{
    return MontaQuadro(QStringLiteral("(?FFFA") + numeroCartao + QStringLiteral("00") + posicaoRegistro
                       + QStringLiteral("00000000"));
}

QString ComandoLeRegistro(const QString& posicaoRegistro)
{
    return MontaQuadro(QStringLiteral("(?LF") + posicaoRegistro);
}

QString ComandoCartaoInexistente()
{
    return MontaQuadro(QStringLiteral("(?A"));
}

QString PosicaoDoRegistro(int registro)
{
    // Width 6 in base 10, padded with '0': register 42 becomes "000042" and register 100 becomes
    // "000100".
    return QStringLiteral("%1").arg(registro, 6, 10, QLatin1Char('0'));
}

RespostaCartao LeRespostaCartao(const QString& resposta)
{
    // Cuts characters 4-9 (position), 10-15 (quantity) and 16-31 (card) in one pass; a register
    // answer is never checked for its length here.
    return {Trecho(resposta, 4, 6), Trecho(resposta, 10, 6), Trecho(resposta, 16, 16)};
}

LeituraAntecipada::Forma RespostaCartaoInteira(const QString& recebido)
{
    return LeituraAntecipada::InteiraSe(LeituraAntecipada::Emoldurada(recebido, {TamanhoRespostaCartao}));
}

LeituraAntecipada::Forma RespostaExclusaoInteira(const QString& recebido)
{
    return LeituraAntecipada::InteiraSe(
        LeituraAntecipada::Emoldurada(recebido, {TamanhoRespostaCartao, TamanhoRespostaExclusaoCurta}));
}

LeituraAntecipada::Forma RespostaCartaoInexistenteInteira(const QString& recebido)
{
    return LeituraAntecipada::InteiraSe(LeituraAntecipada::Emoldurada(recebido, {TamanhoRespostaCartaoInexistente}));
}

bool InclusaoRespondida(const QString& resposta)
{
    return resposta.size() >= TamanhoRespostaCartao;
}

RespostaExclusao LeRespostaExclusao(const QString& resposta, const QString& posicaoRegistro)
{
    RespostaExclusao r;
    // The 52-character form reuses the register-answer layout, and it is confirmed only when its
    // position field equals the position that was requested.
    if (resposta.size() == TamanhoRespostaCartao) {
        const RespostaCartao campos = LeRespostaCartao(resposta);
        r.Forma = FormaRespostaExclusao::Completa;
        r.Posicao = campos.Posicao;
        r.Quantidade = campos.Quantidade;
        r.NumeroCartao = campos.NumeroCartao;
        r.Confirmada = r.Posicao == posicaoRegistro;
    } else if (resposta.size() == TamanhoRespostaExclusaoCurta) {
        r.Forma = FormaRespostaExclusao::Curta;
        r.Posicao = Trecho(resposta, 2, 6);
        r.NumeroCartao = Trecho(resposta, 16, 16);
        r.Confirmada = r.Posicao == posicaoRegistro && Trecho(resposta, 8, 6) == posicaoRegistro;
    }
    return r;
}

ConteudoRegistro ClassificaRegistro(const QString& cartaoLido, const QString& numeroProcurado)
{
    // The sought number is checked first, so it wins over the two marker values; with an empty
    // number sought, an empty card field also counts as found.
    if (cartaoLido == numeroProcurado) return ConteudoRegistro::CartaoProcurado;
    if (cartaoLido == CartaoFimDaLista) return ConteudoRegistro::FimDaLista;
    if (cartaoLido == CartaoRegistroVazio) return ConteudoRegistro::RegistroVazio;
    return ConteudoRegistro::OutroCartao;
}

QString ResultadoCartaoEncontrado(const RespostaCartao& resposta)
{
    return resposta.Posicao + SeparadorCampo + resposta.NumeroCartao + SeparadorCampo;
}

bool RegistroForaDoPadrao(const QString& nomeEmpresa, const QString& resposta)
{
    if (!Padrao::NomeMaiusculoCorresponde(nomeEmpresa, QStringLiteral("*DORE RUZEV OD*"))) return false;
    // A short answer has no 52nd character, Trecho returns empty, and the answer counts as out of
    // standard even if it begins with "(".
    return Trecho(resposta, 1, 1) != QStringLiteral("(") || Trecho(resposta, TamanhoRespostaCartao, 1) != QStringLiteral(")");
}

std::optional<RespostaCartaoInexistente> LeRespostaCartaoInexistente(const QString& resposta)
{
    // Any other length, partial answers included, gives no fields at all rather than misaligned
    // ones.
    if (resposta.size() != TamanhoRespostaCartaoInexistente) return std::nullopt;
    return RespostaCartaoInexistente {Trecho(resposta, 3, 16),  Trecho(resposta, 19, 2), Trecho(resposta, 21, 2),
                                      Trecho(resposta, 23, 2),  Trecho(resposta, 25, 2), Trecho(resposta, 27, 2),
                                      Trecho(resposta, 29, 4),  Trecho(resposta, 33, 2)};
}

QString LinhaErroCartao(const QString& rotina, const QString& descricao, int numero, const QString& passo,
                        const QString& timerAutoString)
{
    return QStringLiteral("** ERRO ") + rotina + QStringLiteral(": ") + descricao
        + QStringLiteral(" - lPassoDebugarErroAbastAndam:") + passo + QStringLiteral(" - Err: ") + QString::number(numero)
        + QStringLiteral(" lTimerAutoString:") + timerAutoString;
}

}  // namespace RegrasCartao
