// Answers of the card registers: write, delete, register read and the
// unregistered-card answer, as received.
#include "Propriedade.h"
#include "cards/RegrasCartao.h"
#include "common/PegaCampo.h"

namespace RK = RegrasCartao;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho)
{
    Entrada e{dados, tamanho};
    const QString nome = (e.Byte() & 1) ? QStringLiteral("Dore Ruzev Od") : QStringLiteral("POSTO");
    // The byte modulo 101 gives register numbers 0 to 100, and each must come out as a
    // six-character position, whatever its number of digits.
    const QString posicao = RK::PosicaoDoRegistro(e.Byte() % 101);
    EXIGE(posicao.size() == 6);
    const QString resposta = e.Resto();

    // The read answer's position, quantity and card number are each a fixed stretch of the answer
    // as received; a short answer gives short or empty fields rather than a failure.
    const auto r = RK::LeRespostaCartao(resposta);
    EXIGE(TrechoDe(r.Posicao, resposta, 4, 6));
    EXIGE(TrechoDe(r.Quantidade, resposta, 10, 6));
    EXIGE(TrechoDe(r.NumeroCartao, resposta, 16, 16));
    // The inclusion counts as answered on length alone: 52 characters or more, whatever they hold.
    EXIGE(RK::InclusaoRespondida(resposta) == (resposta.size() >= 52));

    // The deletion answer's form is chosen by length only: 52 characters is the complete form, 50
    // the short one, any other length gives no fields at all.
    const auto x = RK::LeRespostaExclusao(resposta, posicao);
    switch (x.Forma) {
    case RK::FormaRespostaExclusao::Nenhuma:
        EXIGE(resposta.size() != 52 && resposta.size() != 50);
        EXIGE(!x.Confirmada && x.NumeroCartao.isEmpty() && x.Posicao.isEmpty() && x.Quantidade.isEmpty());
        break;
    case RK::FormaRespostaExclusao::Completa:
        EXIGE(resposta.size() == 52);
        EXIGE(x.Posicao == resposta.mid(3, 6) && x.Quantidade == resposta.mid(9, 6));
        EXIGE(x.NumeroCartao == resposta.mid(15, 16));
        // A complete answer may only confirm the deletion when its position is the one asked for.
        EXIGE(!x.Confirmada || x.Posicao == posicao);
        break;
    case RK::FormaRespostaExclusao::Curta:
        EXIGE(resposta.size() == 50);
        // The short form's position starts one character in and it carries no quantity, yet its
        // card number sits where the complete form has it.
        EXIGE(x.Posicao == resposta.mid(1, 6) && x.Quantidade.isEmpty());
        EXIGE(x.NumeroCartao == resposta.mid(15, 16));
        break;
    }

    // The register's card decides a walk's next step, the searched card first.
    const auto conteudo = RK::ClassificaRegistro(r.NumeroCartao, QStringLiteral("0123456789ABCDEF"));
    if (r.NumeroCartao == QStringLiteral("0123456789ABCDEF")) EXIGE(conteudo == RK::ConteudoRegistro::CartaoProcurado);
    else if (r.NumeroCartao == RK::CartaoFimDaLista) EXIGE(conteudo == RK::ConteudoRegistro::FimDaLista);
    else if (r.NumeroCartao == RK::CartaoRegistroVazio) EXIGE(conteudo == RK::ConteudoRegistro::RegistroVazio);
    else EXIGE(conteudo == RK::ConteudoRegistro::OutroCartao);

    // The found card goes out as two fields; a field may not swallow the next.
    const QString achado = RK::ResultadoCartaoEncontrado(r);
    // Only when neither field holds the separator or a '|' can the two fields be expected to come
    // back intact from the joined result.
    if (!r.Posicao.contains(SeparadorCampo) && !r.NumeroCartao.contains(SeparadorCampo)
        && !(r.Posicao + r.NumeroCartao).contains(u'|')) {
        EXIGE(PegaCampo(achado, 1) == r.Posicao && PegaCampo(achado, 2) == r.NumeroCartao);
    }

    // A register in the standard shape opens with "(" and has ")" as its 52nd character; a shorter
    // answer has no 52nd character, so it is always out of the standard.
    const bool foraDoPadrao = !resposta.startsWith(u'(') || resposta.mid(51, 1) != QStringLiteral(")");
    // Only a name starting with 'D' turns the shape check on; with "POSTO" no answer is ever out
    // of the standard.
    EXIGE(RK::RegistroForaDoPadrao(nome, resposta) == (nome.startsWith(u'D') && foraDoPadrao));

    const auto inexistente = RK::LeRespostaCartaoInexistente(resposta);
    // The unregistered-card answer is recognised by length alone: exactly 37 characters.
    EXIGE(inexistente.has_value() == (resposta.size() == 37));
    if (inexistente) {
        // For example, in a 37-character answer the card is characters 3 to 18, the nozzle code 19
        // and 20, and the integrity 33 and 34.
        EXIGE(inexistente->NumeroCartao == resposta.mid(2, 16) && inexistente->CodigoBico == resposta.mid(18, 2));
        EXIGE(inexistente->Integridade == resposta.mid(32, 2));
    }
    // The error line ends with the answer as received, whole: it is what the
    // log keeps of a garbled exchange.
    EXIGE(RK::LinhaErroCartao(QStringLiteral("AutoLerCartaoIdentFid"), QStringLiteral("Tipos incompatíveis"), 13,
                              QStringLiteral("1"), resposta)
          == QStringLiteral("** ERRO AutoLerCartaoIdentFid: Tipos incompatíveis - lPassoDebugarErroAbastAndam:1 - Err: 13"
                            " lTimerAutoString:")
              + resposta);
    return 0;
}
