// Common rules: INI semantics, field splitter, conversions, waits, paths, text.
#include "Fakes.h"
#include "common/Caminhos.h"
#include "common/Conversao.h"
#include "common/Erros.h"
#include "common/Ini.h"
#include "common/Moeda.h"
#include "common/PegaCampo.h"
#include "common/Texto1252.h"
#include "concentrator/Quadro.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The sample has CRLF lines, a comment line, padded key and section names, a duplicated key, an
// unclosed quote and a second [OUTRAS] section. Its %1 is filled with a 300-character value so
// that the length cut can be checked.
const QString IniExemplo = QStringLiteral(
    "; station settings\r\n"
    "[OUTRAS]\r\n"
    "Quantidade de Bicos=12abc\r\n"
    "  Codigo da Empresa  =   7  \r\n"
    "Nome da Empresa=\"AUTO POSTO ; CENTRAL\"\r\n"
    "Nome da Empresa=SEGUNDO\r\n"
    "Vazia=\r\n"
    "Aspas soltas=\"abc\r\n"
    "Aspas simples='x y'\r\n"
    "Longa=%1\r\n"
    "[ automacao ]\r\n"
    "Usar IdentFID=sim\r\n"
    "[OUTRAS]\r\n"
    "Criar Log Timer=SIM\r\n");

// One lookup: the section and key passed to LeIniTexto and the text it must return. An empty
// string stands for both an empty value and a missing one.
struct CasoIni { const char* secao; const char* chave; QString esperado; };

TEST(LeIni, SegueOLeitorDoWindows)
{
    const QString longa(300, u'x');
    // arg replaces the %1 placeholder in the sample with the long value before any lookup runs.
    const QString ini = IniExemplo.arg(longa);
    const std::vector<CasoIni> casos = {
        {"OUTRAS", "Quantidade de Bicos", "12abc"},
        {"outras", "CODIGO DA EMPRESA", "7"},                       // case and blanks ignored
        {"OUTRAS", "Nome da Empresa", "AUTO POSTO ; CENTRAL"},        // quotes dropped, ';' kept, first key wins
        {"OUTRAS", "Vazia", ""},
        {"OUTRAS", "Ausente", ""},
        {"NENHUMA", "Vazia", ""},
        {"OUTRAS", "Aspas soltas", "\"abc"},                          // unmatched quote stays
        {"OUTRAS", "Aspas simples", "x y"},
        {"OUTRAS", "Longa", QString(254, u'x')},                      // cut to 254
        {"AUTOMACAO", "Usar IdentFID", "sim"},                        // section name trimmed
        {"OUTRAS", "Criar Log Timer", ""},                            // a repeated section is not searched
    };
    // Every case reads the same text, so together the expectations describe one reader. The
    // streamed section and key identify the case that fails.
    for (const auto& c : casos) {
        EXPECT_EQ(LeIniTexto(ini, QString::fromLatin1(c.secao), QString::fromLatin1(c.chave)), c.esperado)
            << c.secao << " / " << c.chave;
    }
}

TEST(LeIni, ArquivoEmCodePage1252EArquivoAusente)
{
    // QTemporaryDir removes the folder and t.ini when the test ends, so no file outlives the test.
    QTemporaryDir dir;
    const QString caminho = dir.filePath(QStringLiteral("t.ini"));
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[OUTRAS]\r\nNome da Empresa=POSTO S\xC3O JO\xC3O \x80\r\n");  // 1252 bytes, euro sign at the end
    f.close();
    // The expected text shows that the file's bytes are read as code page 1252, since its final
    // byte must come back as the euro sign.
    EXPECT_EQ(LeIni(QStringLiteral("OUTRAS"), QStringLiteral("Nome da Empresa"), caminho), QStringLiteral("POSTO SÃO JOÃO €"));
    // x.ini is never created, so a missing file reads as an empty QString instead of raising an
    // error.
    EXPECT_EQ(LeIni(QStringLiteral("OUTRAS"), QStringLiteral("Nome da Empresa"), dir.filePath(QStringLiteral("x.ini"))), QString());
}

TEST(PegaCampo, CamposFechadosPeloSeparador)
{
    // n counts fields from 1. A field counts only when the three-character separator "|@|" closes
    // it.
    struct Caso { const char* texto; int n; const char* esperado; };
    // n of 0, or n beyond the last closed field, gives an empty string. An empty field between two
    // separators still counts, so X is field 3 in the ninth case. "|@" alone is not a separator.
    const std::vector<Caso> casos = {
        {"OK|@|", 1, "OK"},
        {"A|@|B|@|", 2, "B"},
        {"A|@|B", 2, ""},          // unclosed last field never comes back
        {"A|@|B|@|", 0, ""},
        {"A|@|B|@|", 3, ""},
        {"sem separador", 1, ""},
        {"|@|", 1, ""},
        {"", 1, ""},
        {"|@||@|X|@|", 3, "X"},
        {"a|@b|@|", 1, "a|@b"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(PegaCampo(QString::fromLatin1(c.texto), c.n), QString::fromLatin1(c.esperado)) << c.texto << " n=" << c.n;
    }
}

TEST(Conversao, NumeroInicialEEstrito)
{
    // InteiroInicial reads the leading number, ignores what follows and rounds a fraction half to
    // even: 2.5 gives 2 and 3.5 gives 4. Text with no leading number gives 0 instead of raising.
    EXPECT_EQ(Conversao::InteiroInicial(QStringLiteral("12 bicos")), 12);
    EXPECT_EQ(Conversao::InteiroInicial(QStringLiteral("  7")), 7);
    EXPECT_EQ(Conversao::InteiroInicial(QString()), 0);
    EXPECT_EQ(Conversao::InteiroInicial(QStringLiteral("abc")), 0);
    EXPECT_EQ(Conversao::InteiroInicial(QStringLiteral("2.5")), 2);   // half to even
    EXPECT_EQ(Conversao::InteiroInicial(QStringLiteral("3.5x")), 4);
    EXPECT_EQ(Conversao::InteiroInicial(QStringLiteral("-4")), -4);
    // InteiroEstrito accepts surrounding blanks. Empty input or trailing characters raise
    // TiposIncompativeis.
    EXPECT_EQ(Conversao::InteiroEstrito(QStringLiteral(" 42 ")), 42);
    // Returns the number of the thrown ErroExecucao, or 0 when the conversion returns normally.
    auto numeroDoErro = [](const QString& t) {
        try { Conversao::InteiroEstrito(t); } catch (const ErroExecucao& e) { return e.Numero(); }
        return 0;
    };
    EXPECT_EQ(numeroDoErro(QString()), Erro::TiposIncompativeis);
    EXPECT_EQ(numeroDoErro(QStringLiteral("12a")), Erro::TiposIncompativeis);
    // Eleven nines lie outside the range InteiroEstrito accepts, so it reports Estouro rather than
    // a type error.
    EXPECT_EQ(numeroDoErro(QStringLiteral("99999999999")), Erro::Estouro);
}

// What each conversion gives for a text: the value, or the error number it
// raises. 0 in `erro` means no error.
TEST(Conversao, InteirosDeDezesseisBitsEstouramEmVezDeDarAVolta)
{
    // Each row applies the lenient and the strict 16-bit conversion to the same text and gives
    // each one's result and error number.
    struct Caso {
        const char* texto;
        int inicial;        // Inteiro16Inicial
        int erroInicial;
        int estrito;        // Inteiro16Estrito
        int erroEstrito;
    };
    // Rounding happens before the range check. 32767.5 rounds to 32768 and overflows, while
    // -32768.5 rounds half to even to -32768 and fits. In the last row the strict form reports the
    // trailing character, not the overflow.
    const Caso casos[] = {
        {"1", 1, 0, 1, 0},
        {"32767", 32767, 0, 32767, 0},
        {"-32768", -32768, 0, -32768, 0},
        {"32767.4", 32767, 0, 32767, 0},
        {"32767.5", 0, Erro::Estouro, 0, Erro::Estouro},      // rounds to 32768
        {"-32768.5", -32768, 0, -32768, 0},                    // half to even stays in range
        {"-32769", 0, Erro::Estouro, 0, Erro::Estouro},
        {"32768", 0, Erro::Estouro, 0, Erro::Estouro},
        {"70000", 0, Erro::Estouro, 0, Erro::Estouro},         // would wrap to 4464
        {"65537", 0, Erro::Estouro, 0, Erro::Estouro},         // would wrap to 1
        {"12 bicos", 12, 0, 0, Erro::TiposIncompativeis},
        {"", 0, 0, 0, Erro::TiposIncompativeis},
        {"abc", 0, 0, 0, Erro::TiposIncompativeis},
        {"99999999999999999999", 0, Erro::Estouro, 0, Erro::Estouro},
        {"-99999999999999999999x", 0, Erro::Estouro, 0, Erro::TiposIncompativeis},
    };
    // erro is cleared first so that one call's error cannot carry into the next. int() widens
    // whatever the conversion returns so it can be compared with the int columns.
    auto avalia = [](auto conversao, const QString& t, int& erro) {
        erro = 0;
        try { return int(conversao(t)); } catch (const ErroExecucao& e) { erro = e.Numero(); }
        return 0;
    };
    for (const Caso& c : casos) {
        const QString t = QString::fromLatin1(c.texto);
        int erro = 0;
        // The same erro variable serves both conversions, because each avalia call clears it.
        EXPECT_EQ(avalia(Conversao::Inteiro16Inicial, t, erro), c.inicial) << c.texto;
        EXPECT_EQ(erro, c.erroInicial) << c.texto;
        EXPECT_EQ(avalia(Conversao::Inteiro16Estrito, t, erro), c.estrito) << c.texto;
        EXPECT_EQ(erro, c.erroEstrito) << c.texto;
    }
}

// Texts far beyond 64 bits reach no undefined cast: they raise the overflow.
TEST(Conversao, TextosEnormesEstouramNosSessentaEQuatroBits)
{
    // 2^63 is one above the largest int64_t, and -9.3e18 is below the smallest. 400 nines are
    // beyond the range of a double.
    const QString enormes[] = {
        QStringLiteral("99999999999999999999"),
        QStringLiteral("9223372036854775808"),  // 2^63
        QStringLiteral("-9300000000000000000.0"),
        QString(400, u'9'),                     // reads as infinity
    };
    for (const QString& t : enormes) {
        try {
            Conversao::InteiroInicial(t);
            ADD_FAILURE() << qPrintable(t.left(30)) << " did not overflow";
        } catch (const ErroExecucao& e) {
            EXPECT_EQ(e.Numero(), Erro::Estouro) << qPrintable(t.left(30));
            // Descricao carries the error's text alongside its number.
            EXPECT_EQ(e.Descricao(), QStringLiteral("Estouro"));
        }
        // The strict form must also throw for each text. Its error number is not checked here.
        EXPECT_THROW(Conversao::InteiroEstrito(t), ErroExecucao);
    }
    // The smallest int64_t itself is accepted, so the negative bound is exact.
    EXPECT_EQ(Conversao::InteiroInicial(QStringLiteral("-9223372036854775808")), std::numeric_limits<int64_t>::min());
}

TEST(Esperas, SegundosEstouramEm33)
{
    // RelogioFalso records each requested wait in milliseconds in esperas instead of sleeping.
    RelogioFalso r;
    EsperaSegundos(r, 2);
    EsperaSegundos(r, 32);
    EsperaMilissegundos(r, 500);
    EXPECT_EQ(r.esperas, (std::vector<int> {2000, 32000, 500}));
    try {
        // Seconds are converted to milliseconds. 32 seconds passed above as 32000, while 33 raises
        // before any wait is recorded.
        EsperaSegundos(r, 33);
        FAIL() << "33 s must overflow";
    } catch (const ErroExecucao& e) {
        EXPECT_EQ(e.Numero(), Erro::Estouro);
    }
    EXPECT_EQ(r.esperas.size(), 3u);  // the overflow waits nothing
}

TEST(Caminhos, MapeiaDriveERede)
{
    MapaCaminhos m(QStringLiteral("/r"), QStringLiteral("/n"));
    EXPECT_EQ(m.Local(QStringLiteral("C:\\Tarvelo\\AutoTarveloCompany\\Logs\\")), QStringLiteral("/r/Tarvelo/AutoTarveloCompany/Logs/"));
    EXPECT_EQ(m.Local(QStringLiteral("C:\\vb5\\vrk\\vrk_cadastro.ini")), QStringLiteral("/r/vb5/vrk/vrk_cadastro.ini"));
    EXPECT_EQ(m.Local(QStringLiteral("\\\\PDV01\\Automacao\\Retorno_1.AUT")), QStringLiteral("/n/PDV01/Automacao/Retorno_1.AUT"));
    // Both checks reject every text here: parent or current directory names, either separator, a
    // bare drive and the empty string.
    for (const char* ruim : {"..", "../x", "a/b", "", "a\\b", "C:", "."}) {
        EXPECT_FALSE(ParteSeguraDeCaminho(QString::fromLatin1(ruim))) << ruim;
        EXPECT_FALSE(NomeComputadorValido(QString::fromLatin1(ruim))) << ruim;
    }
    // Hyphen, dot and underscore are allowed in a computer name, but 300 characters are too long.
    EXPECT_TRUE(NomeComputadorValido(QStringLiteral("PDV-01.loja_2")));
    EXPECT_FALSE(NomeComputadorValido(QString(300, u'A')));
}

TEST(Texto1252, IdaEVoltaSemPerda)
{
    QByteArray todos;
    for (int b = 0; b < 256; ++b) todos.append(char(b));
    // Decoding and then encoding all 256 byte values must give back every byte, so no two bytes
    // decode to the same character.
    EXPECT_EQ(Texto1252::Codifica(Texto1252::Decodifica(todos)), todos);
    EXPECT_EQ(Texto1252::Codifica(QStringLiteral("Não €")), QByteArray("N\xE3o \x80"));
    // LinhasCRLF ends every line, the last one included, with CR LF and keeps blank content as it
    // is.
    EXPECT_EQ(Texto1252::LinhasCRLF({QStringLiteral("a"), QStringLiteral(" ")}), QByteArray("a\r\n \r\n"));
}

TEST(Quadro, SomaDosCaracteresAposOParentese)
{
    struct Caso { QString inicio; QString esperado; };
    // MontaQuadro adds two uppercase hex digits of the low byte of the sum of the characters after
    // '(' and then closes with ')'. For example, '?' 0x3F plus 'V' 0x56 is 0x95, giving "(?V95)",
    // and '&' 0x26 plus 'A' 0x41 gives 67.
    const std::vector<Caso> casos = {
        {QStringLiteral("(?V"), QStringLiteral("(?V95)")},
        {QStringLiteral("(?A"), QStringLiteral("(?A80)")},
        {QStringLiteral("(?LF000000"), QStringLiteral("(?LF000000F1)")},
        {QStringLiteral("(?F00L00000000000000000000000100000000"), QStringLiteral("(?F00L0000000000000000000000010000000032)")},
        {QString::fromLatin1("(\x01\x02"), QString::fromLatin1("(\x01\x02" "03)")},  // below 16: leading zero
        {QString::fromLatin1("(\xFF\x01"), QString::fromLatin1("(\xFF\x01" "00)")},  // exactly 256: "00"
        {QString::fromLatin1("(\xFF\xFF\x02"), QString::fromLatin1("(\xFF\xFF\x02" "00)")},  // 512
        {QStringLiteral("(&A"), QStringLiteral("(&A67)")},
    };
    // qPrintable turns the QString into text the gtest failure message can stream.
    for (const auto& c : casos) EXPECT_EQ(MontaQuadro(c.inicio), c.esperado) << qPrintable(c.inicio);
}

TEST(Moeda, ExataEArredondaAoPar)
{
    // Moeda keeps exactly four decimal places. DeTexto returns an empty optional for a fifth
    // decimal or for any non-numeric character.
    EXPECT_EQ(Moeda::DeTexto(QStringLiteral("1234567.8912"))->Texto(), QStringLiteral("1234567.8912"));
    // DezMilesimos gives the value in ten-thousandths, so -0.5 is -5000.
    EXPECT_EQ(Moeda::DeTexto(QStringLiteral("-0.5"))->DezMilesimos(), -5000);
    EXPECT_FALSE(Moeda::DeTexto(QStringLiteral("1.23456")).has_value());
    EXPECT_FALSE(Moeda::DeTexto(QStringLiteral("12x")).has_value());
    // DeDigitos(n, d) reads n as a number with d decimal digits and shows four places: 123456 with
    // 2 is 1234.56, and 1234565 with 6 is 1.234565, cut to 1.2346.
    EXPECT_EQ(Moeda::DeDigitos(123456, 2).Texto(), QStringLiteral("1234.5600"));
    EXPECT_EQ(Moeda::DeDigitos(1234565, 6).Texto(), QStringLiteral("1.2346"));   // 1.234565 -> even
    EXPECT_EQ(Moeda::DeDigitos(1234575, 6).Texto(), QStringLiteral("1.2346"));
    // operator* multiplies two Moeda values and yields a Moeda, rounded back to four places.
    EXPECT_EQ((Moeda::DeTexto(QStringLiteral("2.759"))->operator*(*Moeda::DeTexto(QStringLiteral("10.005")))).Texto(),
              QStringLiteral("27.6038"));  // 27.603795 -> 27.6038
}

}
