/*
 * Checks the concentrator's text-protocol rules against hand-built answer strings. Status answers
 * are cut into fields by fixed position, and the pump field is turned into fuelling or waiting
 * signals. The model digit, the clock command and its confirmation are covered. So are in-progress
 * fuelling answers, whose size alone sets the nozzle count, card authorisation answers and a frame
 * check that applies only to some company names. Most tests chain functions the way callers do:
 * the answer goes to a parser, whose result goes to the signal or log-line builders. Each
 * parameterised suite lists one answer per case with its expected outcome.
 */
#include "common/Erros.h"
#include "concentrator/RegrasConcentrador.h"

#include <gtest/gtest.h>
#include <ostream>

// Gives googletest a readable printout of QString and Moeda values in failure messages, with
// strings in quotes and amounts in their own text form.
static void PrintTo(const QString& texto, std::ostream* os) { *os << '"' << texto.toStdString() << '"'; }
static void PrintTo(const Moeda& m, std::ostream* os) { *os << m.Texto().toStdString(); }

namespace {

using namespace RegrasConcentrador;

// Converts UTF-8 literals to QString, so expected values read as plain text in the assertions.
QString S(const char* texto) { return QString::fromUtf8(texto); }

// A status answer written out field by field: 2 unread, 32 pump states,
// 2 unread, DIP 2, model 1, firmware 4, AC 4, others 10, then ")".
QString Status(const char* bombas, const char* modelo = "5")
{
    // With the defaults the answer is 58 characters long. Pump states sit at 1-based positions
    // 3-34, the DIP switch at 37-38, the model digit at 39, firmware at 40-43, AC at 44-47 and
    // others at 48-57.
    return S("(0") + S(bombas) + S("00") + S("A1") + S(modelo) + S("V123") + S("AC01") + S("0123456789") + S(")");
}
// Thirty-two "L" states, one per pump, none of them fuelling or waiting.
const char* const BombasLivres = "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL";

// ---- Status ----

TEST(RegraStatus, ExtraiCadaCampoPelaPosicao)
{
    const QString resposta = Status("LLLLAPLLLLLLLLLLLLLLLLLLLLLLLLLB");
    // 2+32+2+2+1+4+4+10+1 = 58. If this fails, every positional expectation below would be
    // checking the wrong characters.
    ASSERT_EQ(resposta.size(), 58);
    const StatusBombas s = ExtraiStatus(resposta);
    EXPECT_EQ(s.SituacaoBombas, S("LLLLAPLLLLLLLLLLLLLLLLLLLLLLLLLB"));
    EXPECT_EQ(s.DipSwitch, S("A1"));
    EXPECT_EQ(s.TipoCBC, S("5"));
    EXPECT_EQ(s.VersaoFirmware, S("V123"));
    EXPECT_EQ(s.StatusRedeAC, S("AC01"));
    EXPECT_EQ(s.Outras, S("0123456789"));
    EXPECT_EQ(LinhasIdentidadeStatus(s),
              (QStringList{S("DIP-SWITCHs=A1"), S("Tipo do CBC(3=CBC03, 4=CBC04, 5=CBC05, 6=CBC06)=5"),
                           S("Versao de Firmware=V123"), S("Status da rede AC=AC01"), S("Outras=0123456789")}));
    EXPECT_EQ(LinhaSituacaoBombas(s), S("Situacao das bombas=LLLLAPLLLLLLLLLLLLLLLLLLLLLLLLLB"));
}

TEST(RegraStatus, CamposAlemDeUmaRespostaCurtaFicamVaziosOuMenores)
{
    // Keeping 45 characters leaves the firmware (40-43) whole, cuts the AC field to positions
    // 44-45 and drops the others field entirely.
    const QString resposta = Status(BombasLivres).left(45);
    const StatusBombas s = ExtraiStatus(resposta);
    EXPECT_EQ(s.VersaoFirmware, S("V123"));
    EXPECT_EQ(s.StatusRedeAC, S("AC"));
    EXPECT_TRUE(s.Outras.isEmpty());

    // Only three pump characters follow "(0", so the pump field shrinks to them. Every field
    // starting beyond the text comes back empty rather than failing.
    const StatusBombas curta = ExtraiStatus(S("(0LLL"));
    EXPECT_EQ(curta.SituacaoBombas, S("LLL"));
    EXPECT_TRUE(curta.DipSwitch.isEmpty());
    EXPECT_TRUE(curta.TipoCBC.isEmpty());

    const StatusBombas vazia = ExtraiStatus(QString());
    EXPECT_TRUE(vazia.SituacaoBombas.isEmpty());
    EXPECT_TRUE(vazia.Outras.isEmpty());
}

// One pump string with the two flags SinaisDasBombas must raise for it.
struct CasoSinais {
    const char* bombas;
    bool abastecendo;
    bool aguardando;
};
class SinaisDasBombasTeste : public ::testing::TestWithParam<CasoSinais> {};

// An "A" state sets fuelling and a "P" state sets waiting. When both appear, only fuelling is
// reported, and lower-case "a" or "p" set neither flag.
TEST_P(SinaisDasBombasTeste, AbastecendoVenceAguardando)
{
    const CasoSinais& c = GetParam();
    const SinaisBombas sinais = SinaisDasBombas(ExtraiStatus(Status(c.bombas)).SituacaoBombas);
    EXPECT_EQ(sinais.lBombaAbastecendo, c.abastecendo) << c.bombas;
    EXPECT_EQ(sinais.lBombaAguardando, c.aguardando) << c.bombas;
}

INSTANTIATE_TEST_SUITE_P(
    Casos, SinaisDasBombasTeste,
    ::testing::Values(
        // The DIP field of every answer here holds an "A": outside 3-34 it never counts.
        CasoSinais{"LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL", false, false},
        CasoSinais{"LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLA", true, false},
        CasoSinais{"ALLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL", true, false},
        CasoSinais{"LLLLLLLLPLLLLLLLLLLLLLLLLLLLLLLL", false, true},
        CasoSinais{"LLLPLLLLLLLLLLLLLLLLLLLLLLLLLLAL", true, false},
        CasoSinais{"LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLaL", false, false},
        CasoSinais{"LLLLLLLLLLLLLLLLpLLLLLLLLLLLLLLL", false, false}));

TEST(RegraStatus, BombaEmAFora3a34NaoConta)
{
    // "A" at position 2 and at 35.
    QString resposta = Status(BombasLivres);
    // Indices are zero-based, so these are positions 2 and 35: one is the unread character just
    // before the pump field and the other is just after it.
    resposta[1] = u'A';
    resposta[34] = u'A';
    const SinaisBombas sinais = SinaisDasBombas(ExtraiStatus(resposta).SituacaoBombas);
    EXPECT_FALSE(sinais.lBombaAbastecendo);
    EXPECT_FALSE(sinais.lBombaAguardando);
}

// One answer and company name with the model number TipoCBC must return.
struct CasoModelo {
    QString resposta;
    const char* nomeEmpresa;
    int16_t esperado;
};
class TipoCBCTeste : public ::testing::TestWithParam<CasoModelo> {};

TEST_P(TipoCBCTeste, DigitoDaPosicao39)
{
    const CasoModelo& c = GetParam();
    // The digit at zero-based index 38 becomes the model. A non-digit there, or an answer shorter
    // than 39 characters, gives 0.
    EXPECT_EQ(TipoCBC(c.resposta, S(c.nomeEmpresa)), c.esperado) << c.resposta.toStdString() << " / " << c.nomeEmpresa;
}

// The two upper-case names in these cases yield 6 whatever the answer holds, even an empty one.
// The same name in mixed case falls back to the digit.
INSTANTIATE_TEST_SUITE_P(
    Casos, TipoCBCTeste,
    ::testing::Values(
        CasoModelo{Status(BombasLivres, "5"), "POSTO CENTRAL", 5},
        CasoModelo{Status(BombasLivres, "3"), "POSTO CENTRAL", 3},
        CasoModelo{Status(BombasLivres, "6"), "POSTO CENTRAL", 6},
        CasoModelo{Status(BombasLivres, "X"), "POSTO CENTRAL", 0},
        CasoModelo{Status(BombasLivres, " "), "POSTO CENTRAL", 0},
        CasoModelo{Status(BombasLivres).left(38), "POSTO CENTRAL", 0},
        CasoModelo{QString(), "POSTO CENTRAL", 0},
        CasoModelo{Status(BombasLivres, "4"), "POSTO ZEDOD LTDA ME", 6},
        CasoModelo{QString(), "ZEDOD LTDA", 6},
        // The name is matched as typed.
        CasoModelo{Status(BombasLivres, "4"), "Posto Zedod Ltda", 4}));

TEST(RegraStatus, CompletoCom48CaracteresOuMais)
{
    const QString longa = Status(BombasLivres);
    // At 47 characters the answer ends with the AC field, and character 48 is the first of the
    // others field. That is where StatusCompleto starts returning true.
    EXPECT_FALSE(StatusCompleto(longa.left(47)));
    EXPECT_TRUE(StatusCompleto(longa.left(48)));
    EXPECT_TRUE(StatusCompleto(longa));
    EXPECT_FALSE(StatusCompleto(QString()));
}

// ---- Clock ----

TEST(RegraRelogio, ComandoLevaDiaHoraMinuto)
{
    // Only day, hour and minute go out, each as two zero-padded digits between "(&H" and ")".
    // Year, month and seconds are dropped: 5 March 08:07:59 becomes "050807".
    EXPECT_EQ(ComandoRelogio(QDateTime(QDate(2024, 3, 5), QTime(8, 7, 59))), S("(&H050807)"));
    EXPECT_EQ(ComandoRelogio(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 0))), S("(&H312359)"));
    EXPECT_EQ(ComandoRelogio(QDateTime(QDate(2024, 1, 10), QTime(0, 0, 0))), S("(&H100000)"));
}

struct CasoConfirmacao {
    QString resposta;
    bool aceita;
};
class RelogioConfirmadoTeste : public ::testing::TestWithParam<CasoConfirmacao> {};

TEST_P(RelogioConfirmadoTeste, SoAsTresConfirmacoesExatas)
{
    // Exactly three texts count as confirmation: "(&H)", "(0)(&H)" and one NUL followed by "(&H)".
    // Any extra character, a second NUL, other case or an empty answer is refused.
    EXPECT_EQ(RelogioConfirmado(GetParam().resposta), GetParam().aceita);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, RelogioConfirmadoTeste,
    ::testing::Values(CasoConfirmacao{S("(&H)"), true},
                      CasoConfirmacao{S("(0)(&H)"), true},
                      CasoConfirmacao{QString(QChar(0)) + S("(&H)"), true},
                      CasoConfirmacao{S("(&H))"), false},
                      CasoConfirmacao{S("(&H) "), false},
                      CasoConfirmacao{S(" (&H)"), false},
                      CasoConfirmacao{S("(1)(&H)"), false},
                      CasoConfirmacao{S("(0)(&H)0"), false},
                      CasoConfirmacao{QString(2, QChar(0)) + S("(&H)"), false},
                      CasoConfirmacao{S("(&h)"), false},
                      CasoConfirmacao{QString(), false}));

// ---- Fuellings in progress ----

struct CasoEmAndamento {
    QString resposta;
    TipoRespostaEmAndamento tipo;
    QStringList codigos;
    QStringList litragens;
    // Expected flag telling whether the caller still has to run the frame check on this answer.
    bool testaMoldura;
};
class EmAndamentoTeste : public ::testing::TestWithParam<CasoEmAndamento> {};

TEST_P(EmAndamentoTeste, QuantidadeDeBicosPeloTamanho)
{
    const CasoEmAndamento& c = GetParam();
    // The length decides the type: 2+8n characters for n = 1 to 5 gives n nozzle blocks. Each
    // block is a 2-character code and a 6-digit quantity, both kept as text.
    const RespostaEmAndamento r = LeRespostaEmAndamento(c.resposta);
    EXPECT_EQ(r.Tipo, c.tipo);
    QStringList codigos;
    QStringList litragens;
    for (const BicoEmAndamento& b : r.Bicos) {
        codigos << b.CodigoBico;
        litragens << b.LitragemRecebida;
    }
    EXPECT_EQ(codigos, c.codigos);
    EXPECT_EQ(litragens, c.litragens);
    EXPECT_EQ(r.TestaMoldura, c.testaMoldura);
}

// The lengths with blocks are 10, 18, 26, 34 and 42. The 43- and 80-character cases come back as
// more than five nozzles. Any other length in between, such as 11, 17 or 9, is ignored with no
// nozzles. TestaMoldura is set only for one or two nozzles.
INSTANTIATE_TEST_SUITE_P(
    Casos, EmAndamentoTeste,
    ::testing::Values(
        CasoEmAndamento{S("(" "01123456" ")"), TipoRespostaEmAndamento::Bicos, {S("01")}, {S("123456")}, true},
        CasoEmAndamento{S("(" "01000100" "07002050" ")"), TipoRespostaEmAndamento::Bicos,
                        {S("01"), S("07")}, {S("000100"), S("002050")}, true},
        CasoEmAndamento{S("(" "01000100" "07002050" "12999999" ")"), TipoRespostaEmAndamento::Bicos,
                        {S("01"), S("07"), S("12")}, {S("000100"), S("002050"), S("999999")}, false},
        CasoEmAndamento{S("(" "01000100" "07002050" "12999999" "0A000001" ")"), TipoRespostaEmAndamento::Bicos,
                        {S("01"), S("07"), S("12"), S("0A")}, {S("000100"), S("002050"), S("999999"), S("000001")},
                        false},
        CasoEmAndamento{S("(" "05000001" "04000002" "03000003" "02000004" "01000005" ")"),
                        TipoRespostaEmAndamento::Bicos, {S("05"), S("04"), S("03"), S("02"), S("01")},
                        {S("000001"), S("000002"), S("000003"), S("000004"), S("000005")}, false},
        // The length alone decides: no frame is checked here.
        CasoEmAndamento{S("X" "01123456" "X"), TipoRespostaEmAndamento::Bicos, {S("01")}, {S("123456")}, true},
        CasoEmAndamento{S("(" "05000001" "04000002" "03000003" "02000004" "01000005" "0)"),
                        TipoRespostaEmAndamento::MaisDeCincoBicos, {}, {}, false},
        CasoEmAndamento{QString(80, u'0'), TipoRespostaEmAndamento::MaisDeCincoBicos, {}, {}, false},
        CasoEmAndamento{S("(" "01123456" "0)"), TipoRespostaEmAndamento::Ignorada, {}, {}, false},
        CasoEmAndamento{S("(" "01000100" "0700205)"), TipoRespostaEmAndamento::Ignorada, {}, {}, false},
        CasoEmAndamento{S("(" "0112345)"), TipoRespostaEmAndamento::Ignorada, {}, {}, false},
        CasoEmAndamento{S("()"), TipoRespostaEmAndamento::Ignorada, {}, {}, false},
        CasoEmAndamento{QString(), TipoRespostaEmAndamento::Ignorada, {}, {}, false}));

TEST(RegraEmAndamento, LitragemEmCentesimosSempre)
{
    // The six digits are read as hundredths of a litre and Moeda counts ten-thousandths. So
    // "123456" is 1234.56 litres, or 12345600, and "000005" is 500.
    EXPECT_EQ(LitragemEmAndamento(S("123456")), Moeda::DeDezMilesimos(12345600));
    EXPECT_EQ(LitragemEmAndamento(S("000005")), Moeda::DeDezMilesimos(500));
    EXPECT_EQ(LitragemEmAndamento(S("000000")), Moeda());
}

TEST(RegraEmAndamento, LitragemQueNaoENumeroEErroDeTipo)
{
    // Any non-digit text, including an empty one, must throw ErroExecucao numbered
    // TiposIncompativeis. Returning normally is recorded as a failure.
    for (const QString& texto : {S("12A456"), S("ABCDEF"), QString()}) {
        try {
            LitragemEmAndamento(texto);
            ADD_FAILURE() << "sem erro para " << texto.toStdString();
        } catch (const ErroExecucao& e) {
            EXPECT_EQ(e.Numero(), Erro::TiposIncompativeis) << texto.toStdString();
        }
    }
}

TEST(RegraEmAndamento, LinhasDoLog)
{
    const QString um = S("(" "01123456" ")");
    // One nozzle is written as "bico" and several as "bicos". The raw answer is appended after
    // "lTimerAutoString=".
    EXPECT_EQ(LinhaBicosEmAndamento(LeRespostaEmAndamento(um), um),
              S("Em processo de 1 bico abastecendo: lTimerAutoString=(01123456)"));
    const QString dois = S("(" "01000100" "07002050" ")");
    EXPECT_EQ(LinhaBicosEmAndamento(LeRespostaEmAndamento(dois), dois),
              S("Em processo de 2 bicos abastecendo: lTimerAutoString=(0100010007002050)"));
    const QString cinco = S("(" "05000001" "04000002" "03000003" "02000004" "01000005" ")");
    EXPECT_EQ(LinhaBicosEmAndamento(LeRespostaEmAndamento(cinco), cinco),
              S("Em processo de 5 bicos abastecendo: lTimerAutoString=") + cinco);
    // The more-than-five line takes the answer as given, with no parsing, so any text, even one
    // with "%1", is copied unchanged.
    EXPECT_EQ(LinhaBicosEmAndamentoDemais(S("(%1X)")),
              S("Em processo mais de 5 bicos abastecendo: lTimerAutoString=(%1X)"));
    EXPECT_EQ(LinhaBicoEmAndamento(12, S("001234")), S("Bico: 12 litragem: 001234"));
}

// ---- Card authorisation ----

TEST(RegraAutorizacao, ComandoEnquadrado)
{
    // The request is sent framed in parentheses, just like the answers.
    EXPECT_EQ(ComandoAutorizacao(), S("(?V95)"));
}

TEST(RegraAutorizacao, RespostaDeExatos20Caracteres)
{
    const QString resposta = S("(" "03" "1234567890ABCDEF" ")");
    // 1 + 2-character nozzle code + 16-character card + 1 = 20.
    ASSERT_EQ(resposta.size(), 20);
    const auto a = LeRespostaAutorizacao(resposta);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->CodigoBico, S("03"));
    EXPECT_EQ(a->NumeroCartao, S("1234567890ABCDEF"));
    EXPECT_EQ(LinhaAutorizacao(resposta), S("Autorizacao de Abastecimento: lTimerAutoString=(031234567890ABCDEF)"));
    EXPECT_EQ(LinhaBicoAutorizado(3, *a), S("Autorizado bico: 3 pelo cartao: 1234567890ABCDEF"));

    // Only exactly 20 characters parse: one fewer, one more or none gives no value.
    EXPECT_FALSE(LeRespostaAutorizacao(resposta.left(19)).has_value());
    EXPECT_FALSE(LeRespostaAutorizacao(resposta + u')').has_value());
    EXPECT_FALSE(LeRespostaAutorizacao(QString()).has_value());
}

// ---- Frame test ----

struct CasoMoldura {
    const char* nomeEmpresa;
    QString resposta;
    bool foraDoPadrao;
};
class MolduraTeste : public ::testing::TestWithParam<CasoMoldura> {};

// Only some company names turn on the frame check. For them an answer is out of pattern when it
// does not start with "(" or does not end with ")".
TEST_P(MolduraTeste, SoOsPostosQueTestamFecham)
{
    const CasoMoldura& c = GetParam();
    EXPECT_EQ(RespostaForaDoPadrao(S(c.nomeEmpresa), c.resposta), c.foraDoPadrao)
        << c.nomeEmpresa << " / " << c.resposta.toStdString();
}

// The name match ignores case and accepts the name inside a longer one, unlike TipoCBC. The same
// words without the space do not match, so even a badly framed answer passes.
INSTANTIATE_TEST_SUITE_P(
    Casos, MolduraTeste,
    ::testing::Values(CasoMoldura{"POSTO DORE RUZEV OD", S("(01123456X"), true},
                      CasoMoldura{"posto dore ruzev od ltda", S("(01123456X"), true},
                      CasoMoldura{"POSTO DORE RUZEV OD", S("X01123456)"), true},
                      CasoMoldura{"POSTO DORE RUZEV OD", S("(01123456)"), false},
                      CasoMoldura{"POSTO DORE RUZEV OD", S("(031234567890ABCDEF)"), false},
                      CasoMoldura{"POSTO DORE RUZEV OD", S("(031234567890ABCDEF "), true},
                      CasoMoldura{"POSTO CENTRAL", S("(01123456X"), false},
                      CasoMoldura{"POSTO DORE RUZEVOD", S("X01123456X"), false}));

TEST(RegraMudaSituacao, LinhaDeErro)
{
    // The nozzle number and the situation both appear in the text after fixed labels.
    EXPECT_EQ(LinhaErroMudaSituacaoBico(7, SituacaoBico::Abastecendo),
              S("** ERRO na rotin MudaSituacaoBico - pBico=7 - pSituacao=ABASTECEND"));
}

}  // namespace
