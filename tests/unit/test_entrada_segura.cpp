// Shapes of the outside values that go into concentrator commands.
#include "common/EntradaSegura.h"
#include "common/Erros.h"

#include <gtest/gtest.h>
#include <functional>
#include <vector>

namespace {

using namespace EntradaSegura;

// The literals are decoded as UTF-8 so that cases such as "É" reach the validators intact.
QString S(const char* t) { return QString::fromUtf8(t); }

// Each row holds a label, the validator under test, the input and whether that input must be
// accepted.
struct CasoForma {
    const char* nome;
    std::function<bool(const QString&)> valida;
    QString texto;
    bool aceito;
};

TEST(EntradaSegura, CadaCampoSoAceitaSuaForma)
{
    const auto cartao = NumeroCartaoValido;
    const auto posicao = PosicaoRegistroValida;
    const auto codigo = CodigoBicoValido;
    const auto preco = PrecoValido;
    // The rules these cases pin down are as follows. A card number has exactly 16 ASCII letters or
    // digits, in any case and not limited to hex; the Arabic-Indic digit U+0663 is refused. A
    // position has exactly 6 ASCII digits with no sign. A code has exactly 2 letters or digits.
    // Prices of 1, 4 and 6 digits pass, while empty input, commas, spaces and parentheses do not.
    const std::vector<CasoForma> casos = {
        {"cartao hexadecimal", cartao, S("0123456789ABCDEF"), true},
        {"cartao letras minusculas", cartao, S("abcdefghijklmnop"), true},
        {"cartao vazio", cartao, S(""), false},
        {"cartao 15", cartao, S("0123456789ABCDE"), false},
        {"cartao 17", cartao, S("0123456789ABCDEF0"), false},
        {"cartao com parentese", cartao, S("0123456789ABCDE)"), false},
        {"cartao com comando", cartao, S("0123456789AB(&I)"), false},
        {"cartao com separador", cartao, S("0123456789AB|@|0"), false},
        {"cartao com espaco", cartao, S("0123456789ABCDE "), false},
        {"cartao com acento", cartao, S("0123456789ABCDEÉ"), false},
        {"cartao digito arabe", cartao, QString(15, u'0') + QChar(0x0663), false},
        {"posicao", posicao, S("000007"), true},
        {"posicao 100", posicao, S("000100"), true},
        {"posicao 5 digitos", posicao, S("00007"), false},
        {"posicao 7 digitos", posicao, S("0000007"), false},
        {"posicao com letra", posicao, S("00000A"), false},
        {"posicao com sinal", posicao, S("-00007"), false},
        {"posicao vazia", posicao, S(""), false},
        {"codigo digitos", codigo, S("03"), true},
        {"codigo letras", codigo, S("A1"), true},
        {"codigo vazio", codigo, S(""), false},
        {"codigo 1", codigo, S("3"), false},
        {"codigo 3", codigo, S("003"), false},
        {"codigo com parentese", codigo, S("3)"), false},
        {"preco 4 digitos", preco, S("2759"), true},
        {"preco 1 digito", preco, S("0"), true},
        {"preco 6 digitos", preco, S("002759"), true},
        {"preco vazio", preco, S(""), false},
        {"preco com comando", preco, S("12)(&I"), false},
        {"preco com virgula", preco, S("2,759"), false},
        {"preco com espaco", preco, S(" 2759"), false},
    };
    // EXPECT rather than ASSERT lets every case run and report its own label.
    for (const CasoForma& c : casos) EXPECT_EQ(c.valida(c.texto), c.aceito) << c.nome;
}

TEST(EntradaSegura, BicoDoTextoComoInteiroDe16Bits)
{
    struct Caso { const char* texto; int bico; };
    // Surrounding spaces are trimmed, and halves round to even: 2.5 gives 2 and 3.5 gives 4. The
    // upper limit of 32767 is accepted.
    for (const Caso& c : std::vector<Caso> {{"3", 3}, {" 12 ", 12}, {"2.5", 2}, {"3.5", 4}, {"-1", -1}, {"32767", 32767}}) {
        EXPECT_EQ(BicoDoTexto(S(c.texto)), c.bico) << c.texto;
    }
    struct Falha { const char* texto; int numero; };
    // Empty or non-numeric text fails with TiposIncompativeis. 32768 and -32769 lie outside the
    // 16-bit range and fail with Estouro.
    for (const Falha& f : std::vector<Falha> {{"", Erro::TiposIncompativeis}, {"3A", Erro::TiposIncompativeis},
                                              {"32768", Erro::Estouro}, {"-32769", Erro::Estouro}}) {
        try {
            BicoDoTexto(S(f.texto));
            // This line is reached only when no exception was thrown. An exception of another type
            // escapes the catch and fails the test.
            ADD_FAILURE() << "accepted: " << f.texto;
        } catch (const ErroExecucao& e) {
            EXPECT_EQ(e.Numero(), f.numero) << f.texto;
        }
    }
}

TEST(EntradaSegura, ValorRecusadoNaoAbreLinhaNovaNoLog)
{
    // A refusal line reads: routine name, the reason, then the value in quotes, with an empty
    // value shown as "".
    EXPECT_EQ(LinhaRecusa(S("AutoIncluiCartaoIdentFid"), Recusa::NumeroCartao, S("12)(&I)")),
              S("AutoIncluiCartaoIdentFid: número de cartão recusado: \"12)(&I)\""));
    EXPECT_EQ(LinhaRecusa(S("AutoExcluiCartaoIdentFid"), Recusa::PosicaoRegistro, QString()),
              S("AutoExcluiCartaoIdentFid: posição de registro recusada: \"\""));
    EXPECT_EQ(LinhaRecusaBico(S("AutoAlteraPrecoBombas"), 7, QString()),
              S("AutoAlteraPrecoBombas: bico recusado: 7 - código no concentrador: \"\""));

    // CR, LF, DEL (0x7F) and U+0085 are each written as their hex code in angle brackets, so a
    // refused value can never start a new log line.
    const QString comQuebra = S("0123\r\n10:00:00 - Abastecimento com IdentFID: Input=(") + QChar(0x7F) + QChar(0x85);
    const QString mostrado = ValorParaLog(comQuebra);
    EXPECT_EQ(mostrado, S("\"0123<0D><0A>10:00:00 - Abastecimento com IdentFID: Input=(<7F><85>\""));

    const QString longo = QString(200, u'A');
    // Beyond 64 characters, only the first 64 are kept, then the closing quote, then the full
    // length: 200 'A's become 64 'A's followed by "... (200 caracteres)".
    EXPECT_EQ(ValorParaLog(longo), u'"' + QString(64, u'A') + S("\"... (200 caracteres)"));
}

}  // namespace
