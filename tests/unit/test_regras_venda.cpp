/*
 * Exercises the sale rules with GoogleTest: sorting concentrator answers by length, the read and
 * pointer-advance commands, decoding 34-, 52- and 75-character records into price, litres, amount,
 * totalizer and card, the log lines built from a record, the row properties written for a sale and
 * the per-million totalizer correction. Records are assembled from the Campos defaults by
 * Registro34, Registro52 and Registro75, so a case overrides only the fields it cares about. Most
 * rules run as value-parameterised suites, one struct per case and one INSTANTIATE call listing
 * the rows, all decoding against the fixed date Hoje.
 */
#include "common/Erros.h"
#include "sales/RegrasVenda.h"

#include <gtest/gtest.h>
#include <ostream>

// Printers for these types so that failure messages show the text, the money's own text, and dates
// and times in ISO form.
static void PrintTo(const QString& texto, std::ostream* os) { *os << '"' << texto.toStdString() << '"'; }
static void PrintTo(const Moeda& m, std::ostream* os) { *os << m.Texto().toStdString(); }
static void PrintTo(const QDate& d, std::ostream* os) { *os << d.toString(Qt::ISODate).toStdString(); }
static void PrintTo(const QTime& t, std::ostream* os) { *os << t.toString(Qt::ISODate).toStdString(); }

namespace {

using namespace RegrasVenda;

// Literals go through UTF-8 so accented expected texts such as "Concluído" and "incompatíveis"
// compare equal.
QString S(const char* texto) { return QString::fromUtf8(texto); }
// Money is given in ten-thousandths: M(45990) is 4.599 and M(1234500) is 123.45.
Moeda M(int64_t dezMilesimos) { return Moeda::DeDezMilesimos(dezMilesimos); }

// Fields of a sale record, as the concentrator's layout table names them.
struct Campos {
    // Each default has exactly its field's width; an override of another width shifts every later
    // field and changes the record's length, which changes how the record is classified.
    const char* T = "012345";  // amount
    const char* L = "012345";  // litres
    const char* P = "4599";    // unit price
    const char* C = "0130";    // fuelling time
    const char* B = "01";      // nozzle code
    const char* D = "15";      // day
    const char* H = "08";      // hour
    const char* Mi = "07";     // minute
    const char* N = "05";      // month
    // Read with two places this is 123456.78, the value Enc holds in ten-thousandths.
    const char* E = "0012345678";          // end totalizer
    // Only Registro75 places this field.
    const char* K = "1234567890ABCDEF";    // card number
};

// ( TTTTTT LLLLLL PPPP VV CCCC BB DD HH MM NN RRRR EEEEEEEEEE SS KK )
QString Registro52(const Campos& c = {})
{
    // Widths 1+6+6+4+2+4+2+2+2+2+2+4+10+2+2+1 add up to 52; the VV, RRRR, SS and KK slots are
    // filled with zeros.
    return S("(") + S(c.T) + S(c.L) + S(c.P) + S("00") + S(c.C) + S(c.B) + S(c.D) + S(c.H) + S(c.Mi) + S(c.N)
        + S("0000") + S(c.E) + S("00") + S("00") + S(")");
}
// ( TTTTTT LLLLLL PPPP VV CCCC BB DD HH MM, then three characters not read
QString Registro34(const Campos& c = {})
{
    // 31 characters of fields plus "00)" make 34; with no month or totalizer here, the detail
    // lines take the month from the given date and decoding leaves the totalizer empty.
    return S("(") + S(c.T) + S(c.L) + S(c.P) + S("00") + S(c.C) + S(c.B) + S(c.D) + S(c.H) + S(c.Mi) + S("00)");
}
// ( x TTTTTT LLLLLL PPPP VV CCCC BB DD HH MM NN RRRR EEEEEEEEEE SS card(16), then nine not read
QString Registro75(const Campos& c = {})
{
    // The leading "1" fills the x slot and moves every field one place right;
    // 2+6+6+4+2+4+2+2+2+2+2+4+10+2+16+9 gives 75.
    return S("(") + S("1") + S(c.T) + S(c.L) + S(c.P) + S("00") + S(c.C) + S(c.B) + S(c.D) + S(c.H) + S(c.Mi)
        + S(c.N) + S("0000") + S(c.E) + S("00") + S(c.K) + S("00000000)");
}

// A fixed date keeps results independent of the clock: decoding takes month and year from it, so
// the default day "15" becomes 15 July 2024.
const QDate Hoje(2024, 7, 20);

// Defaults: a name that triggers none of the station rules, the default decimals (3 for price and
// litres, 2 for amount), card numbers kept, and Hoje.
ParametrosDecodificacao Parametros(const char* nome = "POSTO CENTRAL", CasasDecimais casas = {}, bool usarIdentFid = true,
                                   QDate hoje = Hoje)
{
    return ParametrosDecodificacao{S(nome), casas, usarIdentFid, hoje};
}

// Guards the builders themselves, since every other test relies on classification by length.
TEST(RegraRegistros, TamanhosDasMontagensDoTeste)
{
    EXPECT_EQ(Registro52().size(), 52);
    EXPECT_EQ(Registro34().size(), 34);
    EXPECT_EQ(Registro75().size(), 75);
}

// ---- Sale reading ----

struct CasoResposta {
    int tamanho;
    TipoRespostaAbastecimento tipo;
    const char* inicioDaLinha;  // nullptr: no line
};
class RespostaAbastecimentoTeste : public ::testing::TestWithParam<CasoResposta> {};

// The answer is all zeros because classification and the log line depend only on its length; the
// expected line is the case's prefix followed by the whole answer.
TEST_P(RespostaAbastecimentoTeste, ClassificaPeloTamanho)
{
    const CasoResposta& c = GetParam();
    const QString resposta(c.tamanho, u'0');
    EXPECT_EQ(ClassificaRespostaAbastecimento(resposta), c.tipo) << c.tamanho;
    const QString linha = LinhaRespostaAbastecimento(resposta);
    // A null prefix means no log line is produced, which shows as an empty string.
    if (c.inicioDaLinha == nullptr) {
        EXPECT_TRUE(linha.isEmpty()) << c.tamanho;
    } else {
        EXPECT_EQ(linha, S(c.inicioDaLinha) + resposta) << c.tamanho;
    }
}

const char* const Desconhecido = "** ERRO Tamanho de retorno do abastecimento desconhecido: Input=";
// Lengths 0 and 3 mean no sale, the three record lengths are decoded, and each neighbour one above
// or below a known length tried here is unknown; a 75-character answer gets its own card prefix.
INSTANTIATE_TEST_SUITE_P(
    Casos, RespostaAbastecimentoTeste,
    ::testing::Values(CasoResposta{0, TipoRespostaAbastecimento::SemAbastecimento, nullptr},
                      CasoResposta{3, TipoRespostaAbastecimento::SemAbastecimento, nullptr},
                      CasoResposta{34, TipoRespostaAbastecimento::RegistroCurto, "AutoPedeAbastecimento: Input="},
                      CasoResposta{52, TipoRespostaAbastecimento::RegistroPadrao, "AutoPedeAbastecimento: Input="},
                      CasoResposta{75, TipoRespostaAbastecimento::RegistroCartao, "Abastecimento com IdentFID: Input="},
                      CasoResposta{1, TipoRespostaAbastecimento::TamanhoDesconhecido, Desconhecido},
                      CasoResposta{4, TipoRespostaAbastecimento::TamanhoDesconhecido, Desconhecido},
                      CasoResposta{33, TipoRespostaAbastecimento::TamanhoDesconhecido, Desconhecido},
                      CasoResposta{51, TipoRespostaAbastecimento::TamanhoDesconhecido, Desconhecido},
                      CasoResposta{53, TipoRespostaAbastecimento::TamanhoDesconhecido, Desconhecido},
                      CasoResposta{74, TipoRespostaAbastecimento::TamanhoDesconhecido, Desconhecido},
                      CasoResposta{76, TipoRespostaAbastecimento::TamanhoDesconhecido, Desconhecido}));

// Only the three record kinds go on to decoding; an empty or unknown answer does not.
TEST(RegraLeituraAbastecimento, SoRegistrosSaoDecodificados)
{
    EXPECT_TRUE(EhRegistro(TipoRespostaAbastecimento::RegistroCurto));
    EXPECT_TRUE(EhRegistro(TipoRespostaAbastecimento::RegistroPadrao));
    EXPECT_TRUE(EhRegistro(TipoRespostaAbastecimento::RegistroCartao));
    EXPECT_FALSE(EhRegistro(TipoRespostaAbastecimento::SemAbastecimento));
    EXPECT_FALSE(EhRegistro(TipoRespostaAbastecimento::TamanhoDesconhecido));
}

TEST(RegraLeituraAbastecimento, ComandoPeloModelo)
{
    // "&" 38 + "A" 65 = 103 = 0x67.
    EXPECT_EQ(ComandoLeituraAbastecimento(6), S("(&A67)"));
    // Each other model tried, including 0, gets the plain command without the checksum pair.
    for (int16_t modelo : {3, 4, 5, 0}) EXPECT_EQ(ComandoLeituraAbastecimento(modelo), S("(&A)")) << modelo;
    // The advance command is a constant, and its log line is fixed text followed by that command.
    EXPECT_EQ(ComandoProximoPonteiro, S("(&I)"));
    EXPECT_EQ(LinhaProximoPonteiro(), S("Passa para o proximo ponteiro: Output=(&I)"));
}

// The longer waits come from finding "V8" in the company name whatever its case; "V 8", with a
// space, falls back to no wait before and 500 ms after.
TEST(RegraLeituraAbastecimento, EsperasEmVoltaDoAvanco)
{
    const auto v8 = EsperasAvancoPonteiro(S("Posto v8 Ltda"));
    EXPECT_EQ(v8.AntesMs, 1000);
    EXPECT_EQ(v8.DepoisMs, 1000);
    const auto outro = EsperasAvancoPonteiro(S("POSTO V 8"));
    EXPECT_EQ(outro.AntesMs, 0);
    EXPECT_EQ(outro.DepoisMs, 500);
}

struct CasoDetalhe {
    const char* nome;
    QString registro;
    const char* nomeEmpresa;
    int16_t bico;
    CasasDecimais casas;
    QStringList linhas;
};
// Printers for the case structs print only the case name, keeping failure output short.
void PrintTo(const CasoDetalhe& c, std::ostream* os) { *os << c.nome; }
class LinhasDetalhadasTeste : public ::testing::TestWithParam<CasoDetalhe> {};

TEST_P(LinhasDetalhadasTeste, DigitosDoRegistroComVirgula)
{
    const CasoDetalhe& c = GetParam();
    // The lines show the record's digits with a comma placed by the decimal settings; unlike
    // decoding, the date keeps the record's own month when it has one ("05"), and the Bico line
    // shows the nozzle passed in, not the record's code.
    EXPECT_EQ(LinhasDetalhadasAbastecimento(c.registro, S(c.nomeEmpresa), c.bico, c.casas, Hoje), c.linhas);
}

// Every expected line carries the same prefix.
QStringList Linhas(std::initializer_list<const char*> sufixos)
{
    QStringList l;
    for (const char* s : sufixos) l << S("Abast. Concluído ") + S(s);
    return l;
}

// Cases trace the comma: "4599" with three places is 4,599 and with two 45,99. The Total line
// stays at two places even when ValorTotal is 3, price and litre lines are left out when their
// setting is 4, nozzle 9 of a V8 name and nozzle 5 of the different-decimals name change the litre
// places, and the VUDURIV case simply follows its settings.
INSTANTIATE_TEST_SUITE_P(
    Casos, LinhasDetalhadasTeste,
    ::testing::Values(
        CasoDetalhe{"padrao", Registro52(), "POSTO CENTRAL", 1, {},
                    Linhas({"Bico..: 1", "Data..: 15/05/2024", "Hora..: 08:07", "V.Unit: 4,599", "Quant.: 012,345",
                            "Total.: 0123,45", "Encerr: 00123456,78"})},
        CasoDetalhe{"curto_mes_de_hoje", Registro34(), "POSTO CENTRAL", 1, {},
                    Linhas({"Bico..: 1", "Data..: 15/07/2024", "Hora..: 08:07", "V.Unit: 4,599", "Quant.: 012,345",
                            "Total.: 0123,45"})},
        CasoDetalhe{"cartao", Registro75({.B = "12", .D = "03", .N = "06"}), "POSTO CENTRAL", 12, {},
                    Linhas({"Bico..: 12", "Data..: 03/06/2024", "Hora..: 08:07", "V.Unit: 4,599",
                            "Quant.: 012,345", "Total.: 0123,45", "Encerr: 00123456,78",
                            "Cartao: 1234567890ABCDEF"})},
        CasoDetalhe{"duas_casas", Registro52(), "POSTO CENTRAL", 1, {.Litragem = 2, .Valor = 2, .ValorTotal = 3},
                    Linhas({"Bico..: 1", "Data..: 15/05/2024", "Hora..: 08:07", "V.Unit: 45,99", "Quant.: 0123,45",
                            "Total.: 0123,45", "Encerr: 00123456,78"})},
        CasoDetalhe{"outras_casas_sem_linha", Registro52(), "POSTO CENTRAL", 1, {.Litragem = 4, .Valor = 4},
                    Linhas({"Bico..: 1", "Data..: 15/05/2024", "Hora..: 08:07", "Total.: 0123,45",
                            "Encerr: 00123456,78"})},
        CasoDetalhe{"v8_bico_9", Registro52(), "POSTO V8", 9, {.Litragem = 2},
                    Linhas({"Bico..: 9", "Data..: 15/05/2024", "Hora..: 08:07", "V.Unit: 4,599", "Quant.: 012,345",
                            "Total.: 0123,45", "Encerr: 00123456,78"})},
        CasoDetalhe{"casas_diferentes_bico_5", Registro52(),
                    "NOME DO POSTO COM BOMBAS COM CASAS DECIMAIS DIFERENTES", 5, {},
                    Linhas({"Bico..: 5", "Data..: 15/05/2024", "Hora..: 08:07", "V.Unit: 4,599", "Quant.: 0123,45",
                            "Total.: 0123,45", "Encerr: 00123456,78"})},
        // These lines have no rule for the "*VUDURIV*" nozzles.
        CasoDetalhe{"vuduriv_bico_5", Registro52(), "POSTO VUDURIV", 5, {.Litragem = 3, .Valor = 2},
                    Linhas({"Bico..: 5", "Data..: 15/05/2024", "Hora..: 08:07", "V.Unit: 45,99", "Quant.: 012,345",
                            "Total.: 0123,45", "Encerr: 00123456,78"})}));

// ---- Decoding ----

TEST(RegraDecodificacao, RegistroPadraoCompleto)
{
    // Nozzle code "07" and month "05" sit in the record, but the decoded nozzle is the 3 passed in
    // and the month and year come from Hoje.
    const QString registro =
        S("(" "012345" "012345" "4599" "00" "0130" "07" "15" "08" "07" "05" "0000" "0012345678" "00" "00" ")");
    ASSERT_EQ(registro.size(), 52);
    EXPECT_EQ(CodigoBicoRegistro(registro), S("07"));
    const ResultadoDecodificacao r = DecodificaAbastecimento(registro, 3, Parametros());
    ASSERT_TRUE(r.Ok());
    const AbastecimentoDecodificado& a = *r.Abastecimento;
    EXPECT_EQ(a.lBico, 3);
    EXPECT_EQ(a.lAutomacaoData, QDate(2024, 7, 15));
    EXPECT_EQ(a.lAutomacaoHora, QTime(8, 7, 0));
    EXPECT_EQ(a.lAutomacaoTempoAbastecimento, S("0130"));
    // With the defaults, price "4599" at three places is 4.599, litres "012345" at three are
    // 12.345, amount "012345" at two is 123.45 and the totalizer at two is 123456.78.
    EXPECT_EQ(a.lAutomacaoValorUnitario, M(45990));
    EXPECT_EQ(a.lAutomacaoLitragem, M(123450));
    EXPECT_EQ(a.lAutomacaoValorTotal, M(1234500));
    EXPECT_EQ(a.lAutomacaoEncerrante, std::optional<Moeda>(M(1234567800)));
    EXPECT_TRUE(a.lAutomacaoCartao.isEmpty());
    // The litre setting comes back unchanged when no station rule applies.
    EXPECT_EQ(r.CasasDecimaisLitragem, 3);
}

TEST(RegraDecodificacao, RegistroCartaoCompleto)
{
    // Card values: amount "000990" is 9.90, litres "005500" 5.500, price "1800" 1.800 and
    // totalizer "9876543210" 98765432.10.
    const QString registro = S("(" "1" "000990" "005500" "1800" "00" "0245" "12" "28" "23" "59" "02" "0000"
                               "9876543210" "00" "ABCDEF0123456789" "00000000)");
    ASSERT_EQ(registro.size(), 75);
    EXPECT_EQ(CodigoBicoRegistro(registro), S("12"));
    const ResultadoDecodificacao r = DecodificaAbastecimento(registro, 12, Parametros());
    ASSERT_TRUE(r.Ok());
    const AbastecimentoDecodificado& a = *r.Abastecimento;
    EXPECT_EQ(a.lAutomacaoData, QDate(2024, 7, 28));
    EXPECT_EQ(a.lAutomacaoHora, QTime(23, 59, 0));
    EXPECT_EQ(a.lAutomacaoTempoAbastecimento, S("0245"));
    EXPECT_EQ(a.lAutomacaoValorUnitario, M(18000));
    EXPECT_EQ(a.lAutomacaoLitragem, M(55000));
    EXPECT_EQ(a.lAutomacaoValorTotal, M(99000));
    EXPECT_EQ(a.lAutomacaoEncerrante, std::optional<Moeda>(M(987654321000)));
    EXPECT_EQ(a.lAutomacaoCartao, S("ABCDEF0123456789"));
}

struct CasoValores {
    const char* nome;
    QString registro;
    int16_t bico;
    const char* nomeEmpresa;
    CasasDecimais casas;
    bool usarIdentFid;
    int64_t valorUnitario, litragem, valorTotal;  // ten-thousandths
    std::optional<int64_t> encerrante;
    const char* cartao;
    // Litre places reported after decoding, which some station rules change.
    int16_t casasLitragemDepois;
};
void PrintTo(const CasoValores& c, std::ostream* os) { *os << c.nome; }
class DecodificacaoValoresTeste : public ::testing::TestWithParam<CasoValores> {};

TEST_P(DecodificacaoValoresTeste, CasasDecimaisERegrasDoPosto)
{
    const CasoValores& c = GetParam();
    const ResultadoDecodificacao r =
        DecodificaAbastecimento(c.registro, c.bico, Parametros(c.nomeEmpresa, c.casas, c.usarIdentFid));
    // On failure the step label is printed to show where decoding stopped.
    ASSERT_TRUE(r.Ok()) << r.Falha.lPassoDebugarErroAbast.toStdString();
    const AbastecimentoDecodificado& a = *r.Abastecimento;
    EXPECT_EQ(a.lAutomacaoValorUnitario, M(c.valorUnitario));
    EXPECT_EQ(a.lAutomacaoLitragem, M(c.litragem));
    EXPECT_EQ(a.lAutomacaoValorTotal, M(c.valorTotal));
    // Presence of the totalizer is compared first, so values are compared only when both sides
    // have one.
    EXPECT_EQ(a.lAutomacaoEncerrante.has_value(), c.encerrante.has_value());
    if (c.encerrante && a.lAutomacaoEncerrante) {
        EXPECT_EQ(*a.lAutomacaoEncerrante, M(*c.encerrante));
    }
    EXPECT_EQ(a.lAutomacaoCartao, S(c.cartao));
    EXPECT_EQ(r.CasasDecimaisLitragem, c.casasLitragemDepois);
}

// With the defaults "4599" reads 4.599, "012345" litres 12.345 and amount 123.45; the 2, 2, 3
// setting gives 45.99, 123.45 and 12.345 instead, and four places give 0.4599, 1.2345 and 1.2345.
constexpr CasasDecimais Padroes{};
constexpr int64_t Enc = 1234567800;  // "0012345678"
// Mixed case here and upper case elsewhere: the name matching in these rules ignores case.
const char* const Diferentes = "Posto Nome do posto com bombas com casas decimais diferentes";

// Rows trace the station rules: an unknown length reads as standard without a totalizer; a card
// sale with a zero amount gets litres times price (10.000 × 5.000 = 50.00), a standard one stays
// zero; DEDUZIZ zeroes the price on card sales only; VUDURIV reads a two-place price with three
// places unless it starts with "0" ("0599" is 5.99, "4599" is 4.599), and litres on nozzles 5 and
// 6 with two, without changing the reported setting; V8 reads nozzle 9 with three places yet
// reports the setting given.
INSTANTIATE_TEST_SUITE_P(
    Casos, DecodificacaoValoresTeste,
    ::testing::Values(
        // Defaults 3, 3, 2: 123.45 of amount, 12.345 litres, 4.599 a litre.
        CasoValores{"padrao", Registro52(), 1, "POSTO CENTRAL", Padroes, true, 45990, 123450, 1234500, Enc, "", 3},
        CasoValores{"padrao_2_2_3", Registro52(), 1, "POSTO CENTRAL", {.Litragem = 2, .Valor = 2, .ValorTotal = 3},
                    true, 459900, 1234500, 123450, Enc, "", 2},
        CasoValores{"curto_sem_encerrante", Registro34(), 1, "POSTO CENTRAL", Padroes, true, 45990, 123450, 1234500,
                    std::nullopt, "", 3},
        CasoValores{"outro_tamanho_le_como_padrao_sem_encerrante", Registro52() + u'0', 1, "POSTO CENTRAL", Padroes,
                    true, 45990, 123450, 1234500, std::nullopt, "", 3},
        CasoValores{"cartao", Registro75(), 1, "POSTO CENTRAL", Padroes, true, 45990, 123450, 1234500, Enc,
                    "1234567890ABCDEF", 3},
        CasoValores{"cartao_2_2_3", Registro75(), 1, "POSTO CENTRAL", {.Litragem = 2, .Valor = 2, .ValorTotal = 3},
                    true, 459900, 1234500, 123450, Enc, "1234567890ABCDEF", 2},
        CasoValores{"cartao_sem_identfid", Registro75(), 1, "POSTO CENTRAL", Padroes, false, 45990, 123450, 1234500,
                    Enc, "", 3},
        // A card sale without its amount: litres times price.
        CasoValores{"cartao_sem_valor", Registro75({.T = "000000", .L = "010000", .P = "5000"}), 1, "POSTO CENTRAL",
                    Padroes, true, 50000, 100000, 500000, Enc, "1234567890ABCDEF", 3},
        CasoValores{"cartao_sem_valor_nem_preco", Registro75({.T = "000000", .L = "010000", .P = "0000"}), 1,
                    "POSTO CENTRAL", Padroes, true, 0, 100000, 0, Enc, "1234567890ABCDEF", 3},
        // An amount below the fixed point's last place rounds to zero, but the
        // sale came with it: no litres-times-price repair.
        CasoValores{"cartao_valor_abaixo_da_quarta_casa", Registro75({.T = "000001", .L = "010000", .P = "5000"}), 1,
                    "POSTO CENTRAL", {.ValorTotal = 5}, true, 50000, 100000, 0, Enc, "1234567890ABCDEF", 3},
        CasoValores{"padrao_sem_valor_fica_zero", Registro52({.T = "000000", .L = "010000", .P = "5000"}), 1,
                    "POSTO CENTRAL", Padroes, true, 50000, 100000, 0, Enc, "", 3},
        // "*DEDUZIZ*": card sales drop the pump's price.
        CasoValores{"deduziz_cartao", Registro75(), 1, "Posto Deduziz", Padroes, true, 0, 123450, 1234500, Enc,
                    "1234567890ABCDEF", 3},
        CasoValores{"deduziz_cartao_sem_valor", Registro75({.T = "000000", .L = "010000", .P = "5000"}), 1,
                    "POSTO DEDUZIZ", Padroes, true, 0, 100000, 0, Enc, "1234567890ABCDEF", 3},
        CasoValores{"deduziz_padrao_mantem_preco", Registro52(), 1, "POSTO DEDUZIZ", Padroes, true, 45990, 123450,
                    1234500, Enc, "", 3},
        // Different decimals: nozzles below 5 three places, the others two; the
        // setting that results is kept.
        CasoValores{"diferentes_bico_4", Registro52(), 4, Diferentes, {.Litragem = 2}, true, 45990, 123450, 1234500,
                    Enc, "", 3},
        CasoValores{"diferentes_bico_5", Registro52(), 5, Diferentes, Padroes, true, 45990, 1234500, 1234500, Enc, "",
                    2},
        CasoValores{"diferentes_cartao_bico_5", Registro75(), 5, Diferentes, Padroes, true, 45990, 1234500, 1234500,
                    Enc, "1234567890ABCDEF", 2},
        CasoValores{"outro_posto_bico_4_mantem", Registro52(), 4, "POSTO CENTRAL", {.Litragem = 2}, true, 45990,
                    1234500, 1234500, Enc, "", 2},
        // "*VUDURIV*" (standard and short records only).
        CasoValores{"vuduriv_preco_com_zero", Registro52({.P = "0599"}), 1, "posto vuduriv", {.Valor = 2}, true,
                    59900, 123450, 1234500, Enc, "", 3},
        CasoValores{"vuduriv_preco_sem_zero", Registro52({.P = "4599"}), 1, "posto vuduriv", {.Valor = 2}, true,
                    45990, 123450, 1234500, Enc, "", 3},
        CasoValores{"vuduriv_curto_preco", Registro34({.P = "4599"}), 1, "POSTO VUDURIV", {.Valor = 2}, true, 45990,
                    123450, 1234500, std::nullopt, "", 3},
        CasoValores{"vuduriv_bico_5", Registro52(), 5, "POSTO VUDURIV", Padroes, true, 45990, 1234500, 1234500, Enc,
                    "", 3},
        CasoValores{"vuduriv_bico_6", Registro34(), 6, "POSTO VUDURIV", Padroes, true, 45990, 1234500, 1234500,
                    std::nullopt, "", 3},
        CasoValores{"vuduriv_bico_7", Registro52(), 7, "POSTO VUDURIV", Padroes, true, 45990, 123450, 1234500, Enc, "",
                    3},
        CasoValores{"vuduriv_cartao_sem_regra", Registro75(), 5, "POSTO VUDURIV", {.Valor = 2}, true, 459900, 123450,
                    1234500, Enc, "1234567890ABCDEF", 3},
        CasoValores{"outro_posto_preco_2_casas", Registro52({.P = "4599"}), 1, "POSTO CENTRAL", {.Valor = 2}, true,
                    459900, 123450, 1234500, Enc, "", 3},
        // "*V8*": nozzle 9 reads three places where the setting says two.
        CasoValores{"v8_bico_9", Registro52(), 9, "posto v8", {.Litragem = 2}, true, 45990, 123450, 1234500, Enc, "",
                    2},
        CasoValores{"v8_bico_8", Registro52(), 8, "POSTO V8", {.Litragem = 2}, true, 45990, 1234500, 1234500, Enc, "",
                    2},
        CasoValores{"v8_bico_9_tres_casas", Registro52(), 9, "POSTO V8", Padroes, true, 45990, 123450, 1234500, Enc,
                    "", 3},
        CasoValores{"v8_cartao_bico_9", Registro75(), 9, "POSTO V8", {.Litragem = 2}, true, 45990, 123450, 1234500,
                    Enc, "1234567890ABCDEF", 2},
        // The adjustment for different pumps comes first, then the V8 rule.
        CasoValores{"v8_e_diferentes_bico_9",  Registro52(), 9,
                    "V8 NOME DO POSTO COM BOMBAS COM CASAS DECIMAIS DIFERENTES", Padroes, true, 45990, 123450,
                    1234500, Enc, "", 2},
        // Settings other than 2 and 3 split the field at that many places.
        CasoValores{"quatro_casas", Registro52(), 1, "POSTO CENTRAL", {.Litragem = 4, .Valor = 4, .ValorTotal = 4},
                    true, 4599, 12345, 12345, Enc, "", 4}));

struct CasoData {
    // The two-character day field, which may be out of range or not digits.
    const char* dia;
    QDate hoje;
    QDate esperada;
};
class DataDoRegistroTeste : public ::testing::TestWithParam<CasoData> {};

TEST_P(DataDoRegistroTeste, DiaDoRegistroMesEAnoDeHoje)
{
    const CasoData& c = GetParam();
    // Each case runs through all three layouts, since each carries the day at its own place and
    // all must give the same date.
    for (const QString& registro : {Registro52({.D = c.dia}), Registro34({.D = c.dia}), Registro75({.D = c.dia})}) {
        const auto r = DecodificaAbastecimento(registro, 1, Parametros("POSTO CENTRAL", {}, true, c.hoje));
        ASSERT_TRUE(r.Ok());
        EXPECT_EQ(r.Abastecimento->lAutomacaoData, c.esperada) << c.dia << " len " << registro.size();
    }
}

// The day is set into the month of hoje even when that lands after hoje (30 April on 2 April); a
// day the month lacks, "00" or non-digits give day 1, so 29 February holds in 2024 but not in
// 2023.
INSTANTIATE_TEST_SUITE_P(Casos, DataDoRegistroTeste,
                         ::testing::Values(CasoData{"30", QDate(2024, 4, 2), QDate(2024, 4, 30)},
                                           CasoData{"02", QDate(2024, 4, 2), QDate(2024, 4, 2)},
                                           CasoData{"31", QDate(2024, 4, 2), QDate(2024, 4, 1)},
                                           CasoData{"00", QDate(2024, 4, 2), QDate(2024, 4, 1)},
                                           CasoData{"ab", QDate(2024, 4, 2), QDate(2024, 4, 1)},
                                           CasoData{"29", QDate(2024, 2, 10), QDate(2024, 2, 29)},
                                           CasoData{"29", QDate(2023, 2, 10), QDate(2023, 2, 1)},
                                           CasoData{"31", QDate(2023, 12, 31), QDate(2023, 12, 31)}));

TEST(RegraDecodificacao, HoraComSegundosZero)
{
    // Midnight is a valid time; the record carries only hour and minute, so seconds come out zero.
    const auto r = DecodificaAbastecimento(Registro34({.H = "00", .Mi = "00"}), 1, Parametros());
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.Abastecimento->lAutomacaoHora, QTime(0, 0, 0));
}

struct CasoFalha {
    const char* nome;
    QString registro;
    int16_t bico;
    const char* nomeEmpresa;
    CasasDecimais casas;
    const char* passo;
    int numero;
    // Litre places reported even when decoding fails.
    int16_t casasLitragemDepois;
};
void PrintTo(const CasoFalha& c, std::ostream* os) { *os << c.nome; }
class DecodificacaoFalhaTeste : public ::testing::TestWithParam<CasoFalha> {};

TEST_P(DecodificacaoFalhaTeste, FalhaExplicitaComPasso)
{
    const CasoFalha& c = GetParam();
    // A failure carries no sale, only a step label, an error number and a description.
    const ResultadoDecodificacao r = DecodificaAbastecimento(c.registro, c.bico, Parametros(c.nomeEmpresa, c.casas));
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(r.Abastecimento.has_value());
    EXPECT_EQ(r.Falha.lPassoDebugarErroAbast, S(c.passo));
    EXPECT_EQ(r.Falha.Numero, c.numero);
    EXPECT_FALSE(r.Falha.Descricao.isEmpty());
    // The reported litre places show how far decoding got: with the different-decimals name on
    // nozzle 7, a price failure (step 8) still reports 3, while a litres failure (step 9) already
    // reports the adjusted 2.
    EXPECT_EQ(r.CasasDecimaisLitragem, c.casasLitragemDepois);
}

// Malformed digits fail as incompatible types; out-of-range decimal settings fail as refused
// values, at the step of the field they govern.
constexpr int Tipo = Erro::TiposIncompativeis;
// Steps: 6 for hour and minute, including a record cut too short to hold them, 8 price, 9 litres,
// 10 amount, 11 the standard totalizer and 12 the card one. Spaces, a sign or a dot inside a digit
// field fail just as letters do.
INSTANTIATE_TEST_SUITE_P(
    Casos, DecodificacaoFalhaTeste,
    ::testing::Values(
        CasoFalha{"hora_25", Registro52({.H = "25"}), 1, "POSTO CENTRAL", Padroes, "6", Tipo, 3},
        CasoFalha{"minuto_60", Registro52({.Mi = "60"}), 1, "POSTO CENTRAL", Padroes, "6", Tipo, 3},
        CasoFalha{"hora_com_letra", Registro34({.H = "1a"}), 1, "POSTO CENTRAL", Padroes, "6", Tipo, 3},
        CasoFalha{"cartao_minuto_com_letra", Registro75({.Mi = "x7"}), 1, "POSTO CENTRAL", Padroes, "6", Tipo, 3},
        CasoFalha{"registro_cortado", S("(0123450123454599000"), 1, "POSTO CENTRAL", Padroes, "6", Tipo, 3},
        CasoFalha{"preco", Registro52({.P = "45X9"}), 7, Diferentes, Padroes, "8", Tipo, 3},
        CasoFalha{"preco_cartao_deduziz", Registro75({.P = "45 9"}), 1, "POSTO DEDUZIZ", Padroes, "8", Tipo, 3},
        CasoFalha{"preco_vuduriv", Registro52({.P = "A599"}), 1, "POSTO VUDURIV", {.Valor = 2}, "8", Tipo, 3},
        CasoFalha{"litros", Registro52({.L = "01234 "}), 7, Diferentes, Padroes, "9", Tipo, 2},
        CasoFalha{"litros_cartao", Registro75({.L = "-12345"}), 1, "POSTO CENTRAL", Padroes, "9", Tipo, 3},
        CasoFalha{"valor", Registro52({.T = "0123.5"}), 1, "POSTO CENTRAL", Padroes, "10", Tipo, 3},
        CasoFalha{"valor_curto", Registro34({.T = "      "}), 1, "POSTO CENTRAL", Padroes, "10", Tipo, 3},
        CasoFalha{"encerrante_padrao", Registro52({.E = "00123456X8"}), 1, "POSTO CENTRAL", Padroes, "11", Tipo, 3},
        CasoFalha{"encerrante_cartao", Registro75({.E = "0012345 78"}), 1, "POSTO CENTRAL", Padroes, "12", Tipo, 3},
        CasoFalha{"casas_do_valor_invalidas", Registro52(), 1, "POSTO CENTRAL", {.Valor = 9}, "8",
                  Erro::ValorRecusado, 3},
        CasoFalha{"casas_da_litragem_invalidas", Registro52(), 1, "POSTO CENTRAL", {.Litragem = -1}, "9",
                  Erro::ValorRecusado, -1}));

TEST(RegraDecodificacao, LinhaDeErroDoRoteiro)
{
    const auto r = DecodificaAbastecimento(Registro52({.P = "45X9"}), 1, Parametros());
    ASSERT_FALSE(r.Ok());
    // The log line joins the failure's description, its step label and its error number.
    EXPECT_EQ(LinhaErroAutoAtualizaAbastecimento(r.Falha),
              S("** ERRO AutoAtualizaAbastecimento: - Tipos incompatíveis - lPassoDebugarErroAbast:8 - Err: 13"));
}

// What the line brought is decoded only when framed: the tail of one answer
// and the start of the next, of a record's length, is refused as the record's
// own fault (read again, and set aside if it stays), whoever decodes it.
TEST(RegraDecodificacao, RegistroLidoSoComMoldura)
{
    // For a well-framed record the result matches plain decoding.
    const QString registro = Registro52();
    const auto inteiro = DecodificaRegistroLido(registro, 1, Parametros());
    ASSERT_TRUE(inteiro.Ok());
    EXPECT_EQ(inteiro.Abastecimento->lAutomacaoLitragem, DecodificaAbastecimento(registro, 1, Parametros()).Abastecimento->lAutomacaoLitragem);
    // Both strings keep the 52 length but are shifted by one: the first lacks the opening "(" and
    // ends with one, the second starts with ")" and lacks the closing one.
    for (const QString& pedacos : {registro.mid(1) + u'(', u')' + registro.first(51)}) {
        SCOPED_TRACE(pedacos.toStdString());
        ASSERT_EQ(pedacos.size(), 52);
        // Two litre places are passed, so the unchanged 2 in the result shows a refused frame
        // leaves the setting as given.
        const auto r = DecodificaRegistroLido(pedacos, 1, Parametros("POSTO CENTRAL", {.Litragem = 2}));
        EXPECT_FALSE(r.Ok());
        // DoRegistro marks the fault as the record's own, reported at step 1.
        EXPECT_TRUE(r.Falha.DoRegistro);
        EXPECT_EQ(r.CasasDecimaisLitragem, 2);
        EXPECT_EQ(LinhaErroAutoAtualizaAbastecimento(r.Falha),
                  S("** ERRO AutoAtualizaAbastecimento: - Registro sem \"(\" no início ou sem \")\" no fim - lPassoDebugarErroAbast:1 - Err: 13"));
    }
}

// The code's position depends on the layout, and it comes back as the raw two characters, letters
// included.
TEST(RegraDecodificacao, CodigoDoBicoPorLayout)
{
    EXPECT_EQ(CodigoBicoRegistro(Registro52({.B = "07"})), S("07"));
    EXPECT_EQ(CodigoBicoRegistro(Registro34({.B = "0A"})), S("0A"));
    EXPECT_EQ(CodigoBicoRegistro(Registro75({.B = "12"})), S("12"));
    EXPECT_EQ(LinhaBicoSemConversao(S("12")), S(" - Len(pAbastecimento) = 75: Bico Sem Conversao=12"));
    EXPECT_EQ(LinhaBicoConvertido(9), S(" - Len(pAbastecimento) = 75: Bico Convertido=9"));
}

struct CasoPrecoCadastro {
    int64_t preco, litros, total;
};
class ValorTotalPeloPrecoTeste : public ::testing::TestWithParam<CasoPrecoCadastro> {};

TEST_P(ValorTotalPeloPrecoTeste, EmCentavosInteiros)
{
    const auto& c = GetParam();
    // The total is price times litres rounded to whole cents, half up: 4.599 × 12.345 = 56.774655
    // gives 56.77.
    EXPECT_EQ(ValorTotalPeloPreco(M(c.preco), M(c.litros)), M(c.total));
}

// In the 5.499 × 10.001 row, 54.995499 kept to four places is 54.9955, which then goes up to
// 55.00, whereas rounding straight to cents would give 54.99.
INSTANTIATE_TEST_SUITE_P(
    Casos, ValorTotalPeloPrecoTeste,
    ::testing::Values(CasoPrecoCadastro{45990, 123450, 567700},   // 4.599 x 12.345 = 56.774655
                      CasoPrecoCadastro{50000, 100000, 500000},   // 5.000 x 10.000
                      CasoPrecoCadastro{20050, 10000, 20100},     // 2.005: half a cent goes up
                      CasoPrecoCadastro{20040, 10000, 20000},
                      // 54.995499 is kept to four places (54.9955) before the cents.
                      CasoPrecoCadastro{54990, 100010, 550000},
                      CasoPrecoCadastro{0, 123450, 0}));

TEST(RegraDecodificacao, PrecoZeroVaiAoCadastro)
{
    AbastecimentoDecodificado a;
    // A default sale has a zero unit price, which calls for the price from the register; a
    // non-zero price such as 4.599 does not.
    EXPECT_TRUE(PrecisaPrecoCadastro(a));
    a.lAutomacaoValorUnitario = M(45990);
    EXPECT_FALSE(PrecisaPrecoCadastro(a));
}

// ---- Sale row and totalizer ----

TEST(RegraGravacao, DuplicidadeGravaNoSegundo10)
{
    // Seconds become 10 within the same minute, so 23:59 does not roll into the next day.
    EXPECT_EQ(HoraDuplicidade(QTime(8, 7, 0)), QTime(8, 7, 10));
    EXPECT_EQ(HoraDuplicidade(QTime(23, 59, 0)), QTime(23, 59, 10));
}

// A fully filled sale; its total 56.77 matches ValorTotalPeloPreco for 4.599 × 12.345, and its
// time already has seconds 10.
AbastecimentoDecodificado Decodificado()
{
    AbastecimentoDecodificado a;
    a.lBico = 4;
    a.lAutomacaoData = QDate(2024, 7, 15);
    a.lAutomacaoHora = QTime(8, 7, 10);
    a.lAutomacaoTempoAbastecimento = S("0130");
    a.lAutomacaoValorUnitario = M(45990);
    a.lAutomacaoLitragem = M(123450);
    a.lAutomacaoValorTotal = M(567700);
    a.lAutomacaoEncerrante = M(1234567800);
    a.lAutomacaoCartao = S("1234567890ABCDEF");
    a.lAutomacaoProduto = 21;
    a.lAutomacaoTextoBico = S("GASOLINA COMUM");
    return a;
}

TEST(RegraGravacao, AsVinteEDuasPropriedades)
{
    const QString registro = Registro52();
    // The third argument becomes CodigoEmpresa and the fourth ValorParametro2; the card number is
    // not among the properties, and the auxiliary fields stay zero or empty.
    const PropriedadesAbastecimento p = MontaPropriedadesAbastecimento(Decodificado(), registro, 3, 2);
    EXPECT_EQ(p.CodigoEmpresa, 3);
    EXPECT_EQ(p.Data, QDate(2024, 7, 15));
    EXPECT_EQ(p.Hora, QTime(8, 7, 10));
    EXPECT_EQ(p.TempoAbastecimento, S("0130"));
    EXPECT_EQ(p.Bico, 4);
    EXPECT_EQ(p.Produto, 21);
    EXPECT_EQ(p.ValorUnitario, M(45990));
    EXPECT_EQ(p.Litragem, M(123450));
    EXPECT_EQ(p.ValorTotal, M(567700));
    EXPECT_EQ(p.NumeroAuxiliar1, 0);
    EXPECT_EQ(p.NumeroAuxiliar2, 0);
    EXPECT_EQ(p.NumeroAuxiliar3, 0);
    EXPECT_TRUE(p.TextoAuxiliar1.isEmpty());
    EXPECT_EQ(p.Encerrante, M(1234567800));
    EXPECT_EQ(p.RegistroAutomacao, registro);
    EXPECT_TRUE(p.TextoAuxiliar2.isEmpty());
    EXPECT_TRUE(p.TextoAuxiliar3.isEmpty());
    EXPECT_EQ(p.ValorAuxiliar, Moeda());
    EXPECT_EQ(p.EncerranteInicial, M(1234567800 - 123450));  // 123456.78 - 12.345, no roll-over
    EXPECT_EQ(p.TextoBico, S("GASOLINA COMUM"));
    EXPECT_EQ(p.CodigoVinculado, 0);
    EXPECT_EQ(p.ValorParametro2, 2);
}

TEST(RegraGravacao, RegistroAte100CaracteresESemEncerrante)
{
    AbastecimentoDecodificado a = Decodificado();
    a.lAutomacaoEncerrante.reset();
    // A 120-character record is cut to its first 100 characters.
    const QString longo = QString(60, u'1') + QString(60, u'2');
    const PropriedadesAbastecimento p = MontaPropriedadesAbastecimento(a, longo, 1, 1);
    EXPECT_EQ(p.RegistroAutomacao, QString(60, u'1') + QString(40, u'2'));
    EXPECT_EQ(p.Encerrante, Moeda());
    // With no totalizer, Encerrante is zero and the initial totalizer is minus the litres,
    // -12.345.
    EXPECT_EQ(p.EncerranteInicial, M(-123450));
}

struct CasoEncerrante {
    const char* nome;
    int64_t armazenado, abastecimento;  // ten-thousandths
    int64_t diferenca, correcao, novo;
};
void PrintTo(const CasoEncerrante& c, std::ostream* os) { *os << c.nome; }
class CarregaEncerranteTeste : public ::testing::TestWithParam<CasoEncerrante> {};

TEST_P(CarregaEncerranteTeste, CorrecaoPorMilhao)
{
    const CasoEncerrante& c = GetParam();
    // Diferenca is the sale's totalizer minus the stored one; a rise or no change needs no
    // correction and the new value is the sale's.
    const CarregamentoEncerrante r = CarregaEncerrante(M(c.armazenado), M(c.abastecimento));
    EXPECT_EQ(r.Diferenca, M(c.diferenca));
    EXPECT_EQ(r.lDiferencaMilhao, M(c.correcao));
    EXPECT_EQ(r.Encerrante, M(c.novo));
    // CorrecaoMilhao on the difference alone gives the same correction.
    EXPECT_EQ(CorrecaoMilhao(M(c.diferenca)), M(c.correcao));
}

constexpr int64_t Mi = 1000000LL * 10000;  // one million litres in ten-thousandths
INSTANTIATE_TEST_SUITE_P(
    Casos, CarregaEncerranteTeste,
    ::testing::Values(
        CasoEncerrante{"igual", 10000000, 10000000, 0, 0, 10000000},
        CasoEncerrante{"subiu", 5000000, 6000000, 1000000, 0, 6000000},
        CasoEncerrante{"caiu_exatamente_1_milhao", Mi + 2000000000, 2000000000, -Mi, Mi, Mi + 2000000000},
        CasoEncerrante{"caiu_1_milhao_e_1_centavo", Mi + 2000000100, 2000000000, -(Mi + 100), 2 * Mi,
                       2 * Mi + 2000000000},
        CasoEncerrante{"caiu_7_milhoes_e_meio", 9 * Mi, 15 * Mi / 10, -75 * Mi / 10, 8 * Mi, 95 * Mi / 10},
        CasoEncerrante{"caiu_exatamente_9_milhoes", 9 * Mi + 500, 500, -9 * Mi, 9 * Mi, 9 * Mi + 500},
        CasoEncerrante{"caiu_9_milhoes_e_meio_fica_igual", 96 * Mi / 10, Mi / 10, -95 * Mi / 10, 95 * Mi / 10,
                       96 * Mi / 10},
        CasoEncerrante{"caiu_9_milhoes_e_1_centavo_fica_igual", 9 * Mi + 100, 0, -(9 * Mi + 100), 9 * Mi + 100,
                       9 * Mi + 100},
        // 1,234,567.89 read back as 234,600.00 after the roll-over.
        CasoEncerrante{"exemplo", 12345678900, 2346000000, -9999678900, Mi, 12346000000},
        CasoEncerrante{"caiu_1_centavo", 1000100, 1000000, -100, Mi, Mi + 1000000}));

}  // namespace
