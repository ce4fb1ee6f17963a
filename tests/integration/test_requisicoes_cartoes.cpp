// Requests and cards on the real program: request files dropped into the
// automation folder and SolicitacaoFuncao rows, answered by the headless
// bridge in front of the concentrator simulator, on SQLite and on PostgreSQL.
// Each check reads what the station's other programs would read (the response
// file's bytes, the row's stamps) and what went over the serial line (the
// simulator's transcript).
#include "RequisicaoTeste.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using namespace Requisicao;
using namespace std::chrono_literals;

// Compared with the version stamp of every database request, so a request row carries exactly this
// text when the bridge stamps it.
const QString kVersao = QStringLiteral("4.06.23-a");
// The line that ends an approved request's log block. The six leading spaces are part of it,
// because Indice and EmOrdem compare whole lines.
const QString kAprovado = QStringLiteral("      Registro definido como aprovado.");
const QString kCancelado = QStringLiteral("      Registro definido como cancelado.");
// The start of a refused command's Retorno. For a refused price the request's parameter follows
// it, as in "Erro na Execução do Comando|@|3|@|2760|@|".
const QString kErroExecucao = QStringLiteral("Erro na Execução do Comando|@|");
// The paused loop writes this line once per pass, so counting it counts paused passes.
const QString kPausa = QStringLiteral("LoopAutomacao: Automacao em pausa.");
// The whole-card-delete frame exactly as the simulator's transcript records it. It is written out
// here, not built with Quadro, and is compared byte for byte with what the bridge sent.
const QByteArray kApagaTodos = "(?F00L0000000000000000000000010000000032)";

// The accented literals in this file are UTF-8 in the source, so every char-pointer text becomes a
// QString through this one decoding.
QString U(const char* texto) { return QString::fromUtf8(texto); }

// Texts as failure messages can show them.
std::string Texto(const QString& t) { return t.toStdString(); }
// Joins with " | " so that a mismatched response shows all of its lines in one failure message;
// comparing the std::strings compares the lists as one text.
std::string Texto(const QStringList& linhas) { return linhas.join(QStringLiteral(" | ")).toStdString(); }

// The register number is zero-padded to six digits before framing: register 7 gives
// Quadro("?LF000007").
QByteArray LeRegistro(int registro) { return Quadro("?LF" + QByteArray::number(registro).rightJustified(6, '0')); }
// Both ends are included, so LeRegistros(0, 2) gives three reads, for registers 0, 1 and 2. If de
// is larger than ate the list is empty.
QList<QByteArray> LeRegistros(int de, int ate)
{
    QList<QByteArray> r;
    for (int i = de; i <= ate; ++i) r << LeRegistro(i);
    return r;
}
// The card number is followed by sixteen '0' characters, so a sixteen-character card makes the
// framed text "?F27G" plus 32 characters.
QByteArray GravaCartao(const QByteArray& cartao) { return Quadro("?F27G" + cartao + QByteArray(16, '0')); }
// Card, then "00", then the six-digit register position, then eight '0' characters.
QByteArray ApagaCartao(const QByteArray& cartao, const QByteArray& posicao)
{
    return Quadro("?FFFA" + cartao + "00" + posicao + QByteArray(8, '0'));
}
// The nozzle is padded to two digits and "l" follows it: nozzle 3 gives Quadro("&T03l").
QByteArray LeEncerrante(int bico) { return Quadro("&T" + QByteArray::number(bico).rightJustified(2, '0') + "l"); }

// The log line of a response written: every name and text of the request.
QString LinhaResposta(const QString& origem, const QString& comando, const QString& retorno, const QString& parametro,
                      const QString& identificador)
{
    // "\\\\" is two backslashes, so for origem PDV01 and identificador X this is
    // \\PDV01\Automacao\Retorno_X.TMP. The final name drops the last three characters ("TMP") and
    // appends "AUT".
    const QString tmp = QStringLiteral("\\\\") + origem + QStringLiteral("\\Automacao\\Retorno_") + identificador + QStringLiteral(".TMP");
    // The request file always appears under the fixed name C:\Automacao\Pedido_<id>.AUT in this
    // line, whatever folder the test really used. The fields must keep this order: Origem,
    // Comando, Retorno, Parametro, the response name, the temporary name, the request name.
    return QStringLiteral("CriaArquivoRespAutomacao: Origem=") + origem + QStringLiteral(" - Comando=") + comando
        + QStringLiteral(" - Retorno=") + retorno + QStringLiteral(" - Parametro=") + parametro + QStringLiteral(" - xArquivoResp=")
        + tmp.left(tmp.size() - 3) + QStringLiteral("AUT - xArquivoTmp=") + tmp + QStringLiteral(" - lNomeArquivoReq=C:\\Automacao\\Pedido_")
        + identificador + QStringLiteral(".AUT");
}

// The start of the line that tells a response could not be written.
QString InicioErroResposta(const QString& origem, const QString& identificador)
{
    // Only the start of the line is built. Callers match it with startsWith, so the reason text
    // that follows "! - " is left open.
    return QStringLiteral("** Erro ao gerar arquivo \\\\") + origem + QStringLiteral("\\Automacao\\Retorno_") + identificador
        + QStringLiteral(".AUT - Origem=") + origem + QStringLiteral("! - ");
}

// Index of the first line at or after `desde` equal to `texto` (-1 if none).
qsizetype Indice(const QStringList& log, const QString& texto, qsizetype desde = 0)
{
    // A linear scan that compares whole lines. If desde is at or past the end, it returns -1 at
    // once.
    for (qsizetype i = desde; i < log.size(); ++i)
        if (log[i] == texto) return i;
    return -1;
}

// True when the lines appear in this order (other lines may stand between).
bool EmOrdem(const QStringList& log, const QStringList& linhas, qsizetype desde = 0)
{
    // Each search starts one past the previous match, so two equal entries in linhas need two
    // distinct log lines. An empty linhas is always in order.
    qsizetype i = desde;
    for (const QString& l : linhas) {
        i = Indice(log, l, i);
        if (i < 0) return false;
        ++i;
    }
    return true;
}

// Only the HH:MM:SS shape is checked, whole string. An empty or null stamp fails, which is how the
// tests tell an unset approval or cancellation stamp from a set one.
bool HoraDoDia(const QString& t)
{
    // Static, so the pattern is compiled once for all calls.
    static const QRegularExpression hora(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    return hora.match(t).hasMatch();
}

// Gives each parameterised test the suffix SQLite or PostgreSQL instead of a number; the suite
// instantiation uses it.
std::string NomeMotor(const testing::TestParamInfo<BancoPonte::Motor>& info)
{
    return info.param == BancoPonte::SQLite ? "SQLite" : "PostgreSQL";
}

// Each test runs once per database engine. b is built from GetParam() in its member initializer,
// so the bridge and the simulator exist before the test body runs.
class ComBanco : public testing::TestWithParam<BancoPonte::Motor> {
protected:
    // One bridge and one simulator per test. Everything a test does after REQUISICAO_PREPARA runs
    // against this same running process.
    PonteComSimulador b {GetParam()};
    void TearDown() override
    {
        if (HasFailure()) std::fprintf(stderr, "%s\n", b.Diagnostico().c_str());
    }
};

// The same fixture pinned to SQLite, for the cases whose behaviour is not about the engine.
class SoSQLite : public testing::Test {
protected:
    PonteComSimulador b {BancoPonte::SQLite};
    void TearDown() override
    {
        if (HasFailure()) std::fprintf(stderr, "%s\n", b.Diagnostico().c_str());
    }
};

// ---------------------------------------------------------------------------
// Request files in running state

TEST_P(ComBanco, CadaComandoDeArquivoTemSuaRespostaEOsComandosCertosNaLinha)
{
    // Cards in registers 0 and 1, the totalizers of nozzles 1 and 2, and the card that AUTOMACAO
    // NUMERO CARTAO answers with: case A…03 expects "2|@|DDDD000000000009|@|".
    REQUISICAO_PREPARA(b, "cartao 0 AAAA000000000001\n"
                          "cartao 1 AAAA000000000002\n"
                          "encerrante 01 0001234567\n"
                          "encerrante 02 0000000005\n"
                          "cartao_inexistente DDDD000000000009 02 05 14 30 12 0007\n");
    // A response goes into the share named by the request's Origem, so both requesters need their
    // folders before any request is written.
    b.CriaCompartilhamento(QStringLiteral("PDV01"));
    b.CriaCompartilhamento(QStringLiteral("PDV02"));

    // retorno is the response's Retorno= value and resultado its Parametro= value. linha is
    // compared in full with what the transcript shows after the mark.
    struct Caso {
        const char* id;
        const char* comando;
        const char* origem;
        const char* parametro;
        const char* retorno;
        const char* resultado;
        QList<QByteArray> linha;  // what the request puts on the serial line, in order
    };
    // One bridge and one simulator for the whole table: the card cases follow
    // each other (the card written in one is searched for in the next).
    const QList<Caso> casos {
        {"A00000000000001", "AUTOMACAO ATIVADA", "PDV01", "", "OK", "", {}},
        {"A00000000000002", "AUTOMACAO LEITURA ENCERRANTE", "PDV02", "", "OK", "OK|@|",
         {LeEncerrante(1), LeEncerrante(2), LeEncerrante(3), LeEncerrante(4)}},
        {"A00000000000003", "AUTOMACAO NUMERO CARTAO", "PDV01", "", "OK", "2|@|DDDD000000000009|@|", {"(?A80)"}},
        {"A00000000000004", "AUTOMACAO INCLUI CARTAO", "PDV02", "BBBB000000000003|@|", "OK", "000002|@|BBBB000000000003|@|",
         QList<QByteArray> {GravaCartao("BBBB000000000003")} + LeRegistros(0, 2)},
        {"A00000000000005", "AUTOMACAO PESQUISA CARTAO", "PDV01", "AAAA000000000002|@|", "OK", "000001|@|AAAA000000000002|@|",
         LeRegistros(0, 1)},
        // Without its separator the card is an empty field 1: the walk only
        // collects, up to the end of the list.
        {"A00000000000006", "AUTOMACAO PESQUISA CARTAO", "PDV01", "AAAA000000000002", "OK", "FIM", LeRegistros(0, 3)},
        {"A00000000000007", "AUTOMACAO EXCLUI CARTAO", "PDV01", "AAAA000000000001|@|000000|@|", "OK", "000000|@|",
         {ApagaCartao("AAAA000000000001", "000000")}},
        {"A00000000000008", "AUTOMACAO EXCLUI TODOS CARTAO", "PDV01", "", "OK", "OK|@|", {kApagaTodos}},
        {"A00000000000009", "AUTOMACAO DESCONHECIDA", "PDV02", "x|@|", "COMANDO NAO RECONHECIDO", "", {}},
        {"A00000000000010", "TIRA PAUSA AUTOMACAO", "PDV01", "", "COMANDO NAO RECONHECIDO", "", {}},
    };

    // The cases run in table order on one bridge, so the expected commands depend on the earlier
    // cases. After A…04 registers 0 to 2 hold cards, which is why the search without a separator
    // reads registers 0 to 3 before answering FIM.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.id);
        const QString id = U(c.id), origem = U(c.origem), comando = U(c.comando);
        // Taken before the request file is written, so ComandosDesde(marca) covers only what the
        // bridge sent from here on.
        const int marca = b.MarcaTranscricao();
        ASSERT_TRUE(b.Pedido(PonteComSimulador::NomePedido(id), comando, origem, U(c.parametro)));
        // Waits for the response in the requester's share and returns its lines.
        const QStringList resposta = b.AguardaResposta(origem, id);
        const QStringList esperada = RespostaEsperada(origem, comando, U(c.retorno), U(c.resultado));
        // The text is asserted first, so a wrong answer stops the case before the byte and log
        // checks read a file that may not exist.
        ASSERT_EQ(Texto(resposta), Texto(esperada));
        // Byte for byte: five lines, each ended by CR LF.
        EXPECT_EQ(b.BytesResposta(origem, id), esperada.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
        // When the bridge is running, an answered request file is removed from the request folder.
        EXPECT_FALSE(QFile::exists(b.PastaPedidos() + u'/' + PonteComSimulador::NomePedido(id)));
        EXPECT_EQ(b.ComandosDesde(marca), c.linha);
        // At least one log line carries every field of the request and of its response.
        EXPECT_GE(b.ContaLinhas(LinhaResposta(origem, comando, U(c.retorno), U(c.resultado), id)), 1);
    }
    // Only one case sends AUTOMACAO ATIVADA, so its greeting is logged exactly once.
    EXPECT_EQ(b.ContaLinhas(QStringLiteral("AutomacaoAtivada: olá")), 1);
    // Both unknown commands, including TIRA PAUSA while running, are logged once as not
    // recognized.
    EXPECT_EQ(b.ContaLinhas(U("LeRequisicaoAutomacao: Comando:AUTOMACAO DESCONHECIDA, não reconhecido pela versão atual.")), 1);
    EXPECT_EQ(b.ContaLinhas(U("LeRequisicaoAutomacao: Comando:TIRA PAUSA AUTOMACAO, não reconhecido pela versão atual.")), 1);
    // The responses went only to the shares of their requesters.
    EXPECT_EQ(QDir(b.PastaDe(QStringLiteral("PDV01"))).entryList(QDir::Files).size(), 7);
    // PDV01 sent A…01, 03, 05, 06, 07, 08 and 10 (seven files) and PDV02 sent A…02, 04 and 09
    // (three). Every entry is counted, so a response in the wrong share or a leftover .TMP changes
    // these counts.
    EXPECT_EQ(QDir(b.PastaDe(QStringLiteral("PDV02"))).entryList(QDir::Files).size(), 3);
}

// The response carries the command in code page 1252, as the requester wrote it.
TEST_F(SoSQLite, RespostaEmCodigo1252)
{
    // No scenario is needed: the command is unknown and nothing goes to the line.
    REQUISICAO_PREPARA(b, "");
    b.CriaCompartilhamento(QStringLiteral("PDV01"));
    // Ç, Ã and € are all in code page 1252. € is the one that has no Latin-1 code, so the expected
    // bytes show the response is 1252 and not Latin-1.
    const QString comando = U("AUTOMAÇÃO € NOVA");
    ASSERT_TRUE(b.Pedido(PonteComSimulador::NomePedido(QStringLiteral("C00000000000001")), comando, QStringLiteral("PDV01"), QString()));
    ASSERT_FALSE(b.AguardaResposta(QStringLiteral("PDV01"), QStringLiteral("C00000000000001")).isEmpty());
    // Ç is 0xC7, Ã is 0xC3 and € is 0x80 in code page 1252. The Comando line echoes them as the
    // requester wrote them, inside the five CR LF lines.
    EXPECT_EQ(b.BytesResposta(QStringLiteral("PDV01"), QStringLiteral("C00000000000001")),
              QByteArray("[RETORNO AUTOMACAO]\r\nOrigem=PDV01\r\nComando=AUTOMA\xC7\xC3O \x80 NOVA\r\n"
                         "Retorno=COMANDO NAO RECONHECIDO\r\nParametro=\r\n"));
}

// ---------------------------------------------------------------------------
// Pause, lifting the pause, closing

TEST_P(ComBanco, PausaTiraPausaEFecha)
{
    // One card in register 0, for the search that is asked while paused and must not reach the
    // line.
    REQUISICAO_PREPARA(b, "cartao 0 AAAA000000000001\n");
    b.CriaCompartilhamento(QStringLiteral("PDV01"));
    b.CriaCompartilhamento(QStringLiteral("PDV02"));

    // The pause arrives as a request file from PDV01. That makes PDV01 the last requester read
    // while running, and the responses below go to it.
    ASSERT_TRUE(b.Pedido(PonteComSimulador::NomePedido(QStringLiteral("P00000000000001")), QStringLiteral("AUTOMACAO PAUSA"),
                         QStringLiteral("PDV01"), QString()));
    ASSERT_TRUE(b.AguardaLinha(U("AutomacaoPausa: olá")));
    const QStringList log = b.Log();
    // The status line must match the shape Status=n-n-n. Its numbers are not fixed here.
    const qsizetype status = log.indexOf(QRegularExpression(QStringLiteral("^AutomacaoPausa: Status=\\d+-\\d+-\\d+$")));
    EXPECT_GE(status, 0);
    // The greeting comes right after the status line, with nothing logged in between.
    EXPECT_EQ(Indice(log, U("AutomacaoPausa: olá")), status + 1);
    // The pause request file is consumed, but no response file is written for it.
    EXPECT_FALSE(QFile::exists(b.PastaPedidos() + QStringLiteral("/Pedido_P00000000000001.AUT")));

    // The port is closed: pass after pass says so and nothing reaches the line.
    const int recebidosNaPausa = int(b.TodosRecebidos().size());
    // From here, eight more paused passes must go by with nothing received by the simulator.
    const int pausasAntes = b.ContaLinhas(kPausa);
    // Waits until the paused-pass line has been counted eight more times than the baseline taken
    // just before.
    ASSERT_TRUE(b.AguardaContagem(kPausa, pausasAntes + 8));
    EXPECT_EQ(b.TodosRecebidos().size(), recebidosNaPausa);
    // The pause request gets no response file, even after many passes.
    EXPECT_FALSE(QFile::exists(b.CaminhoResposta(QStringLiteral("PDV01"), QStringLiteral("P00000000000001"))));

    // A request while paused: answered "AUTOMACAO EM PAUSA" to the last requester
    // read while running, and left in the folder.
    const QString pesquisa = PonteComSimulador::NomePedido(QStringLiteral("P00000000000002"));
    // Sent from PDV02, but it is answered to PDV01, the last requester read before the pause.
    ASSERT_TRUE(b.Pedido(pesquisa, QStringLiteral("AUTOMACAO PESQUISA CARTAO"), QStringLiteral("PDV02"),
                         QStringLiteral("AAAA000000000001|@|")));
    // While paused, the request is answered "AUTOMACAO EM PAUSA" with an empty Parametro, and
    // nothing is sent over the line.
    EXPECT_EQ(Texto(b.AguardaResposta(QStringLiteral("PDV01"), QStringLiteral("P00000000000002"))),
              Texto(RespostaEsperada(QStringLiteral("PDV01"), QStringLiteral("AUTOMACAO PESQUISA CARTAO"),
                               QStringLiteral("AUTOMACAO EM PAUSA"), QString())));
    // Paused, the bridge leaves the request file where it is. If it stayed, it would be the first
    // file of the folder at every scan.
    EXPECT_TRUE(QFile::exists(b.PastaPedidos() + u'/' + pesquisa));
    EXPECT_EQ(b.TodosRecebidos().size(), recebidosNaPausa);
    // Its requester takes it back (only the first file of the folder is read while paused).
    ASSERT_TRUE(QFile::remove(b.PastaPedidos() + u'/' + pesquisa));

    // "P…03" sorts after the removed "P…02", so it is the first file once that one is gone.
    const QString tira = QStringLiteral("P00000000000003");
    ASSERT_TRUE(b.Pedido(PonteComSimulador::NomePedido(tira), QStringLiteral("TIRA PAUSA AUTOMACAO"), QStringLiteral("PDV02"),
                         QString()));
    const int pausasAoPedir = b.ContaLinhas(kPausa);
    const QStringList ok = b.AguardaResposta(QStringLiteral("PDV01"), tira);
    // The number of paused passes seen between writing the request and reading the OK.
    const int pausasAteOk = b.ContaLinhas(kPausa) - pausasAoPedir;
    ASSERT_EQ(Texto(ok), Texto(RespostaEsperada(QStringLiteral("PDV01"), QStringLiteral("TIRA PAUSA AUTOMACAO"), QStringLiteral("OK"), QString())));
    // The OK is expected within a few paused passes, not at once and not much later.
    EXPECT_LE(pausasAteOk, 5);
    // Its file stays; read again while running it is an unknown command,
    // answered to its own Origem under the same name.
    EXPECT_EQ(Texto(b.AguardaResposta(QStringLiteral("PDV02"), tira)),
              Texto(RespostaEsperada(QStringLiteral("PDV02"), QStringLiteral("TIRA PAUSA AUTOMACAO"),
                               QStringLiteral("COMANDO NAO RECONHECIDO"), QString())));
    // Read again as an unknown command while running, the file is then removed like any answered
    // request.
    EXPECT_FALSE(QFile::exists(b.PastaPedidos() + u'/' + PonteComSimulador::NomePedido(tira)));

    // Polling again: a sale added now is stored once and released.
    const int pausasDepois = b.ContaLinhas(kPausa);
    // Polling has resumed, so a sale set in the simulator now is read and released.
    ASSERT_EQ(b.Simulador().Controle("venda bico=02 valor=002500 litros=005436 preco=4599"), "OK");
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return b.Simulador().Recebidos("(&I)") == 1; }, PrazoResposta));
    EXPECT_EQ(b.VendasGravadas(), 1);
    // The simulator's pointer moved once, which matches the single release counted just before.
    EXPECT_EQ(b.Simulador().Estado().value("ponteiro"), "1");
    // No further paused-pass lines after the lift.
    EXPECT_EQ(b.ContaLinhas(kPausa), pausasDepois);

    // Closing: the process ends at once, without a response and without the
    // unload steps.
    QProcess& p = b.Ponte().Processo();
    // Closing is asked by a request file from PDV01 while running.
    ASSERT_TRUE(b.Pedido(PonteComSimulador::NomePedido(QStringLiteral("P00000000000004")), QStringLiteral("AUTOMACAO FECHA"),
                         QStringLiteral("PDV01"), QString()));
    ASSERT_TRUE(b.Ponte().AguardaFim(p, PrazoResposta));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    // The closing line, with its trailing space, is the last thing the process logs.
    EXPECT_EQ(b.Log().last(), QStringLiteral("AutomacaoFecha: "));
    // The finishing line of the normal shutdown is never written on this path.
    EXPECT_EQ(b.ContaLinhas(U("Tarvelo Automação Company V-4.06.23-a Finalizando.")), 0);
    // No response is written for AUTOMACAO FECHA, and its request file is still consumed.
    EXPECT_FALSE(QFile::exists(b.CaminhoResposta(QStringLiteral("PDV01"), QStringLiteral("P00000000000004"))));
    EXPECT_FALSE(QFile::exists(b.PastaPedidos() + QStringLiteral("/Pedido_P00000000000004.AUT")));
}

// ---------------------------------------------------------------------------
// Database requests

TEST_P(ComBanco, CadaComandoDoBancoRecebeSeusCarimbosERetorno)
{
    // Registers 0 and 2 hold cards and register 1 is empty. The INCLUI cases below depend on that
    // gap.
    REQUISICAO_PREPARA(b, "cartao 0 AAAA000000000001\n"
                          "cartao 2 AAAA000000000003\n"
                          "encerrante 01 0001234567\n");
    struct Caso {
        const char* comando;
        const char* parametro;
        const char* antes;  // simulator control line sent first, if any
        bool aprovado;
        const char* retorno;
        QList<QByteArray> linha;
        const char* linhaFinal;  // the stamp line
        bool naoExecutado;       // the "não foi executado" line comes before the cancellation
    };
    // The same texts as kAprovado and kCancelado, as char pointers, because the case table holds
    // const char* fields.
    const char* aprovado = "      Registro definido como aprovado.";
    const char* cancelado = "      Registro definido como cancelado.";
    // Order matters. The first INCLUI finds AAAA…003 in register 2 after reading 0 to 2. The
    // second reads to the end at register 3 and writes into register 1. After EXCLUI CARTOES RFID
    // no card is left, so RECADASTRA reads only register 0.
    const QList<Caso> casos {
        {"AUTOMACAO ATIVADA", "", nullptr, true, "OK|@|", {}, aprovado, false},
        {"AUTOMACAO LEITURA ENCERRANTE", "", nullptr, true, "OK|@|OK|@|",
         {LeEncerrante(1), LeEncerrante(2), LeEncerrante(3), LeEncerrante(4)}, aprovado, false},
        {"INCLUI CARTAO RFID", "AAAA000000000003|@|", nullptr, true, "OK|@|000002|@|AAAA000000000003|@|", LeRegistros(0, 2),
         "      Registro definido como aprovado. Cartão já estava cadastrado.", false},
        // Register 1 is the first empty one.
        {"INCLUI CARTAO RFID", "BBBB000000000004|@|", nullptr, true, "OK|@|000001|@|BBBB000000000004|@|",
         LeRegistros(0, 3) + QList<QByteArray> {GravaCartao("BBBB000000000004")} + LeRegistros(0, 1), aprovado, false},
        {"EXCLUI CARTAO RFID", "AAAA000000000001|@|000000|@|", nullptr, true, "OK|@|000000|@|",
         {ApagaCartao("AAAA000000000001", "000000")}, aprovado, false},
        {"EXCLUI CARTOES RFID", "", nullptr, true, "OK|@|OK|@|", {kApagaTodos}, aprovado, false},
        {"AUTOMACAO ALTERA PRECO", "3|@|2759|@|", nullptr, true, "OK|@|3|@|2759|@|", {Quadro("&U03002759")}, aprovado, false},
        // No card left: the walk ends at once, all are deleted, the requested one is written.
        {"RECADASTRA CARTOES", "CCCC000000000005|@|", nullptr, true, "OK|@|000000|@|",
         {LeRegistro(0), kApagaTodos, GravaCartao("CCCC000000000005")}, aprovado, false},
        // Only for request files.
        {"AUTOMACAO PAUSA", "", nullptr, false, "Comando Não Reconhecido|@|", {}, cancelado, false},
        {"AUTOMACAO FECHA", "", nullptr, false, "Comando Não Reconhecido|@|", {}, cancelado, false},
        // One register, taken: the concentrator refuses the write.
        {"INCLUI CARTAO RFID", "DDDD000000000006|@|", "registros 1", false, "Erro na Execução do Comando|@|",
         QList<QByteArray> {LeRegistro(0), LeRegistro(1), GravaCartao("DDDD000000000006")}, cancelado, true},
    };

    // Each case's card state is what the earlier cases left in the simulator.
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.comando) + " " + c.parametro);
        // The simulator is reconfigured before the mark and before the request row exists, so the
        // request meets the changed simulator.
        if (c.antes) ASSERT_EQ(b.Simulador().Controle(c.antes), "OK");
        const int marca = b.MarcaTranscricao();
        // Inserts a SolicitacaoFuncao row and returns its NSU. Zero or less means the insert
        // failed, and the database error is shown.
        const qint64 nsu = b.Solicitacao(U(c.comando), U(c.parametro));
        ASSERT_GT(nsu, 0) << qPrintable(b.Banco().Erro());
        ASSERT_TRUE(b.AguardaConclusao(nsu));
        const QString inicio = QStringLiteral("***** Início de Solicitação ***** - ") + QString::number(nsu);
        // These texts are exactly the lines the bridge logs after the request's start line,
        // spelling included.
        QStringList bloco {U("      Registro defido para análise."), U("      Comando a ser executado: ") + U(c.comando)};
        if (c.naoExecutado) bloco << U("LeRequisicaoAutomacao: Comando:") + U(c.comando) + U(", não foi executado com sucesso.");
        bloco << U(c.linhaFinal);
        QStringList log;
        // Filled in by the polling lambda. It is the index of this NSU's start line, or -1 while
        // that line has not appeared.
        qsizetype i = -1;
        // The stamp is stored before its log line is written.
        EXPECT_TRUE(PonteTeste::Aguarda([&] {
            // The log is read again on every poll, because the stamp can be visible before the
            // block's last line is written.
            log = b.Log();
            i = Indice(log, inicio);
            // The search starts after this request's start line, so an identical block from an
            // earlier case cannot satisfy it.
            return i >= 0 && EmOrdem(log, bloco, i + 1);
        }, PrazoResposta));
        ASSERT_GE(i, 0);
        // Stamps are read only after the whole block is logged, so they are all final by then.
        const Carimbos k = b.LeCarimbos(nsu);
        EXPECT_TRUE(HoraDoDia(k.analise)) << qPrintable(k.analise);
        // Exactly one of the approval and cancellation stamps is a time of day, chosen by the
        // case's aprovado flag.
        EXPECT_EQ(HoraDoDia(k.aprovado), c.aprovado) << qPrintable(k.aprovado);
        EXPECT_EQ(HoraDoDia(k.cancelamento), !c.aprovado) << qPrintable(k.cancelamento);
        EXPECT_EQ(Texto(k.versao), Texto(kVersao));
        EXPECT_EQ(Texto(k.retorno), Texto(U(c.retorno)));
        EXPECT_EQ(b.ComandosDesde(marca), c.linha);
        // Searched from this request's start line, so a "não foi executado" line left by an
        // earlier request does not count.
        const bool linhaNaoExecutado = Indice(log, U("LeRequisicaoAutomacao: Comando:") + U(c.comando)
                                                      + U(", não foi executado com sucesso."), i) >= 0;
        EXPECT_EQ(linhaNaoExecutado, c.naoExecutado);
    }
    // AUTOMACAO FECHA from the database is logged as not recognized, once.
    EXPECT_EQ(b.ContaLinhas(U("LeRequisicaoAutomacao: Comando:AUTOMACAO FECHA, não reconhecido pela versão atual.")), 1);
    // A FECHA coming from the database does not end the process, unlike the same command in a
    // request file.
    EXPECT_TRUE(ProcessoVivo(b.Ponte().Processo()));
}

// Two request files and a database request waiting together: the file with
// the smaller name first, the other at the next scan, the database last.
TEST_P(ComBanco, UmPedidoPorVarreduraArquivosAntesDoBanco)
{
    // A card in register 30 only: a search for a card that is not there reads
    // 31 registers, long enough to put the next requests in place meanwhile.
    b.Ponte().ini[QStringLiteral("OUTRAS/Criar Log Timer")] = QStringLiteral("SIM");
    // With only register 30 holding a card, a search for an absent card walks 31 registers. The
    // cartao_inexistente line supplies what AUTOMACAO NUMERO CARTAO answers.
    REQUISICAO_PREPARA(b, "cartao 30 EEEE000000000030\ncartao_inexistente DDDD000000000009 02 05 14 30 12 0007\n");
    b.CriaCompartilhamento(QStringLiteral("PDV01"));

    // A search for a card that is nowhere, so the walk runs to the end of the list.
    ASSERT_TRUE(b.Pedido(PonteComSimulador::NomePedido(QStringLiteral("O00000000000000")), QStringLiteral("AUTOMACAO PESQUISA CARTAO"),
                         QStringLiteral("PDV01"), QStringLiteral("FFFF000000000001|@|")));
    const QString primeiro = b.PastaPedidos() + QStringLiteral("/Pedido_O00000000000000.AUT");
    // The file is gone once the bridge has taken it, so the next requests are written while the
    // walk is still running.
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return !QFile::exists(primeiro); }, PrazoResposta));
    // Taken: the walk is running now. The larger name is written first.
    ASSERT_TRUE(b.Pedido(PonteComSimulador::NomePedido(QStringLiteral("O00000000000002")), QStringLiteral("AUTOMACAO NUMERO CARTAO"),
                         QStringLiteral("PDV01"), QString()));
    // Written after O…02 but expected first: files are taken in name order, not in the order they
    // were written.
    ASSERT_TRUE(b.Pedido(PonteComSimulador::NomePedido(QStringLiteral("O00000000000001")), QStringLiteral("AUTOMACAO NUMERO CARTAO"),
                         QStringLiteral("PDV01"), QString()));
    // Queued while both files still wait, so it may only be served after them.
    const qint64 nsu = b.Solicitacao(QStringLiteral("AUTOMACAO ATIVADA"), QString());
    ASSERT_GT(nsu, 0) << qPrintable(b.Banco().Erro());
    // FIM: the walk reached the end of the list without finding the card.
    const QStringList walk = b.AguardaResposta(QStringLiteral("PDV01"), QStringLiteral("O00000000000000"));
    ASSERT_EQ(Texto(walk), Texto(RespostaEsperada(QStringLiteral("PDV01"), QStringLiteral("AUTOMACAO PESQUISA CARTAO"), QStringLiteral("OK"),
                                                  QStringLiteral("FIM"))));
    ASSERT_TRUE(b.AguardaConclusao(nsu));
    ASSERT_TRUE(b.AguardaLinha(kAprovado));

    // The bridge logs this line every time a scan finds a request file.
    const QString varredura = U("VerificaSeExisteRequisicao - Arquivo de Solicitação Existente");
    const QString resposta1 = LinhaResposta(QStringLiteral("PDV01"), QStringLiteral("AUTOMACAO NUMERO CARTAO"), QStringLiteral("OK"),
                                            QStringLiteral("2|@|DDDD000000000009|@|"), QStringLiteral("O00000000000001"));
    const QString resposta2 = LinhaResposta(QStringLiteral("PDV01"), QStringLiteral("AUTOMACAO NUMERO CARTAO"), QStringLiteral("OK"),
                                            QStringLiteral("2|@|DDDD000000000009|@|"), QStringLiteral("O00000000000002"));
    const QStringList log = b.Log();
    // Everything after this request's response line belongs to the queued requests.
    const qsizetype fimDaPesquisa = log.indexOf(QRegularExpression(QStringLiteral("CriaArquivoRespAutomacao: .*Retorno_O00000000000000\\.AUT.*")));
    ASSERT_GE(fimDaPesquisa, 0);
    // One file per scan, the smaller name first, and the database request only after both files
    // have been answered.
    EXPECT_TRUE(EmOrdem(log, {varredura, resposta1, varredura, resposta2, U("***** Início de Solicitação ***** - ") + QString::number(nsu)},
                        fimDaPesquisa + 1));
    EXPECT_EQ(Texto(b.LeCarimbos(nsu).retorno), Texto(QStringLiteral("OK|@|")));

    // Between the two answers the cycle made its five quiet passes, each with a status read.
    const QList<EventoTranscricao> eventos = b.Simulador().Transcricao();
    // Transcript positions of the two AUTOMACAO NUMERO CARTAO commands; each of those requests
    // sends exactly one.
    QList<qsizetype> leituras;
    for (qsizetype i = 0; i < eventos.size(); ++i)
        if (eventos[i].tipo == "RX" && eventos[i].texto == "(?A80)") leituras << i;
    ASSERT_EQ(leituras.size(), 2);
    // Counts the status commands the simulator received between the first and second NUMERO
    // CARTAO.
    int status = 0;
    for (qsizetype i = leituras[0]; i < leituras[1]; ++i)
        if (eventos[i].tipo == "RX" && eventos[i].texto == "(&S)") ++status;
    // At least five status reads, one for each quiet pass between the two scans.
    EXPECT_GE(status, 5);
}

// ---------------------------------------------------------------------------
// Cards

TEST_F(SoSQLite, PesquisaPercorreOsRegistrosAteOCartao)
{
    QByteArray cenario;
    // Registers 0 to 7, with card numbers padded to sixteen characters: register 7 holds
    // "CA00000000000" + "007".
    for (int r = 0; r <= 7; ++r) cenario += "cartao " + QByteArray::number(r) + " CA00000000000" + QByteArray::number(r).rightJustified(3, '0') + "\n";
    REQUISICAO_PREPARA(b, cenario);
    b.CriaCompartilhamento(QStringLiteral("PDV01"));
    const int marca = b.MarcaTranscricao();
    ASSERT_TRUE(b.Pedido(PonteComSimulador::NomePedido(QStringLiteral("W00000000000007")), QStringLiteral("AUTOMACAO PESQUISA CARTAO"),
                         QStringLiteral("PDV01"), QStringLiteral("CA00000000000007|@|")));
    EXPECT_EQ(Texto(b.AguardaResposta(QStringLiteral("PDV01"), QStringLiteral("W00000000000007"))),
              Texto(RespostaEsperada(QStringLiteral("PDV01"), QStringLiteral("AUTOMACAO PESQUISA CARTAO"), QStringLiteral("OK"),
                               QStringLiteral("000007|@|CA00000000000007|@|"))));
    // The walk stops at the match: registers 0 to 7 are read and register 8 never is.
    EXPECT_EQ(b.ComandosDesde(marca), LeRegistros(0, 7));
    // Seven mismatches and one match are logged, one line per register read.
    EXPECT_EQ(b.ContaLinhas(U("Cartao Lido é diferente ao ser testado")), 7);
    EXPECT_EQ(b.ContaLinhas(U("Cartao Lido é igual ao ser testado")), 1);
}

TEST_F(SoSQLite, CartaoAlemDosCemRegistraErroEAPesquisaContinua)
{
    QByteArray cenario;
    // 101 cards, registers 0 to 100, so no register of the walk marks the end of the list.
    for (int r = 0; r <= 100; ++r) cenario += "cartao " + QByteArray::number(r) + " CB00000000000" + QByteArray::number(r).rightJustified(3, '0') + "\n";
    // The walk reads 101 registers, so the test uses EscalaPercursoLongo for its waits.
    b.DefineEscala(EscalaPercursoLongo);
    REQUISICAO_PREPARA(b, cenario);
    b.CriaCompartilhamento(QStringLiteral("PDV01"));
    const int marca = b.MarcaTranscricao();
    // A card in none of the 101 registers.
    ASSERT_TRUE(b.Pedido(PonteComSimulador::NomePedido(QStringLiteral("W00000000000101")), QStringLiteral("AUTOMACAO PESQUISA CARTAO"),
                         QStringLiteral("PDV01"), QStringLiteral("CF00000000000999|@|")));
    // Every register read, none the card and none the end of the list.
    EXPECT_EQ(Texto(b.AguardaResposta(QStringLiteral("PDV01"), QStringLiteral("W00000000000101"))),
              Texto(RespostaEsperada(QStringLiteral("PDV01"), QStringLiteral("AUTOMACAO PESQUISA CARTAO"), QStringLiteral("OK"),
                               QStringLiteral("|@|"))));
    // All 101 reads are sent even though the last one ends in the error.
    EXPECT_EQ(b.ComandosDesde(marca), LeRegistros(0, 100));
    QStringList erros;
    for (const QString& l : b.Log())
        if (l.startsWith(QStringLiteral("** ERRO"))) erros << l;
    // Exactly one error line for the whole walk.
    ASSERT_EQ(erros.size(), 1) << qPrintable(erros.join(u'\n'));
    EXPECT_TRUE(erros[0].startsWith(QStringLiteral("** ERRO AutoLerCartaoIdentFid: "))) << qPrintable(erros[0]);
    EXPECT_TRUE(erros[0].contains(QStringLiteral(" - lPassoDebugarErroAbastAndam:"))) << qPrintable(erros[0]);
    // Error 9, with the 101st card's answer still in the link text.
    EXPECT_TRUE(erros[0].contains(QStringLiteral(" - Err: 9 lTimerAutoString:(?L000100"))) << qPrintable(erros[0]);
    EXPECT_TRUE(erros[0].contains(QStringLiteral("CB00000000000100"))) << qPrintable(erros[0]);
    // Only 100 comparisons are logged: the answer of register 100 ends in the error line instead
    // of a comparison.
    EXPECT_EQ(b.ContaLinhas(U("Cartao Lido é diferente ao ser testado")), 100);

    // The bridge goes on with the next request.
    ASSERT_TRUE(b.Pedido(PonteComSimulador::NomePedido(QStringLiteral("W00000000000102")), QStringLiteral("AUTOMACAO PESQUISA CARTAO"),
                         QStringLiteral("PDV01"), QStringLiteral("CB00000000000003|@|")));
    // After the failed walk the next request is served normally and finds the card in register 3.
    EXPECT_EQ(Texto(b.AguardaResposta(QStringLiteral("PDV01"), QStringLiteral("W00000000000102"))),
              Texto(RespostaEsperada(QStringLiteral("PDV01"), QStringLiteral("AUTOMACAO PESQUISA CARTAO"), QStringLiteral("OK"),
                               QStringLiteral("000003|@|CB00000000000003|@|"))));
}

TEST_P(ComBanco, RecadastraCartoesReescreveEAtualizaAsPosicoes)
{
    // Cards in registers 3, 5 and 9 only, so the rewrite below moves them to 0, 1 and 2.
    REQUISICAO_PREPARA(b, "cartao 3 K100000000000001\n"
                          "cartao 5 K200000000000002\n"
                          "cartao 9 K300000000000003\n");
    BancoPonte& banco = b.Banco();
    // Three company-1 rows matching the concentrator with their old positions, a company-1 card
    // the concentrator does not hold, and a company-2 row with a card number that is also in the
    // concentrator.
    for (const char* linha : {"(1, 'K100000000000001', '000003', 11)", "(1, 'K200000000000002', '000005', 12)",
                              "(1, 'K300000000000003', '000009', 13)", "(1, 'K900000000000009', '000042', 19)",
                              "(2, 'K100000000000001', '000077', 21)"}) {
        ASSERT_TRUE(banco.Executa(QStringLiteral("INSERT INTO CadastroCartao (CodigoEmpresa, NumeroCartao, PosicaoRegistro, CodigoVinculado) VALUES ")
                                  + QLatin1String(linha)))
            << qPrintable(banco.Erro());
    }
    const int marca = b.MarcaTranscricao();
    const qint64 nsu = b.Solicitacao(QStringLiteral("RECADASTRA CARTOES"), QStringLiteral("KN00000000000004|@|"));
    ASSERT_GT(nsu, 0) << qPrintable(banco.Erro());
    // A longer deadline: eleven register reads, the delete and four writes go over the line first.
    ASSERT_TRUE(b.AguardaConclusao(nsu, 40s));
    const Carimbos k = b.LeCarimbos(nsu);
    EXPECT_TRUE(HoraDoDia(k.aprovado));
    EXPECT_EQ(Texto(k.cancelamento), Texto(QString()));
    // The new card lands in register 3, after the three cards rewritten into registers 0 to 2.
    EXPECT_EQ(Texto(k.retorno), Texto(QStringLiteral("OK|@|000003|@|")));

    // Collect up to the end of the list, delete all, rewrite in the order found, then the new card.
    const QList<QByteArray> reescrita {kApagaTodos, GravaCartao("K100000000000001"), GravaCartao("K200000000000002"),
                                       GravaCartao("K300000000000003"), GravaCartao("KN00000000000004")};
    // Register 10, the first empty one after the card in register 9, ends the reading.
    EXPECT_EQ(b.ComandosDesde(marca), LeRegistros(0, 10) + reescrita);
    const auto posicao = [&](int empresa, const char* cartao) {
        return banco
            .Valor(QStringLiteral("SELECT PosicaoRegistro FROM CadastroCartao WHERE CodigoEmpresa = %1 AND NumeroCartao = '%2'")
                       .arg(empresa)
                       .arg(QLatin1String(cartao)))
            .toString();
    };
    // The positions follow the rewrite order: register 3 becomes 000000, 5 becomes 000001 and 9
    // becomes 000002.
    EXPECT_EQ(Texto(posicao(1, "K100000000000001")), Texto(QStringLiteral("000000")));
    EXPECT_EQ(Texto(posicao(1, "K200000000000002")), Texto(QStringLiteral("000001")));
    EXPECT_EQ(Texto(posicao(1, "K300000000000003")), Texto(QStringLiteral("000002")));
    EXPECT_EQ(Texto(posicao(1, "K900000000000009")), Texto(QStringLiteral("000042")));  // not in the concentrator
    EXPECT_EQ(Texto(posicao(2, "K100000000000001")), Texto(QStringLiteral("000077")));  // another company's
    // Still five rows: no row is added for the new card and none is removed.
    EXPECT_EQ(banco.Valor(QStringLiteral("SELECT COUNT(*) FROM CadastroCartao")).toInt(), 5);  // the registry only changes
    // 11 + 12 + 13 + 19 + 21 = 76. CodigoVinculado is left untouched on every row.
    EXPECT_EQ(banco.Valor(QStringLiteral("SELECT SUM(CodigoVinculado) FROM CadastroCartao")).toInt(), 11 + 12 + 13 + 19 + 21);
    // Three rewritten cards plus the new one.
    EXPECT_EQ(b.Simulador().Estado().value("cartoes"), "4");
}

// ---------------------------------------------------------------------------
// Totalizers and prices

TEST_P(ComBanco, EncerrantesDeDozeBicosGravadosEmCadaLinha)
{
    // Twelve nozzles configured, so a totalizer reading covers nozzles 1 to 12.
    b.Ponte().ini[QStringLiteral("OUTRAS/Quantidade de Bicos")] = QStringLiteral("12");
    QByteArray cenario;
    // Nozzle b: 00012345 + b as two digits, in hundredths.
    const auto digitos = [](int bico, int base) { return QByteArray::number(base).rightJustified(8, '0') + QByteArray::number(bico).rightJustified(2, '0'); };
    for (int bico = 1; bico <= 12; ++bico)
        cenario += "encerrante " + QByteArray::number(bico).rightJustified(2, '0') + ' ' + digitos(bico, 12345) + '\n';
    REQUISICAO_PREPARA(b, cenario);
    b.CriaCompartilhamento(QStringLiteral("PDV01"));
    BancoPonte& banco = b.Banco();
    // Prefilled company-1 rows with a status and a volume that the reading must not change.
    for (int bico = 1; bico <= 12; ++bico) {
        ASSERT_TRUE(banco.Executa(QStringLiteral("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem) "
                                                 "VALUES (1, %1, %2, 'FINALIZADO', %3)")
                                      .arg(bico)
                                      .arg(banco.LiteralMoeda(7770000))
                                      .arg(banco.LiteralMoeda(15000))))
            << qPrintable(banco.Erro());
    }
    // A company-2 row for nozzle 1 that must keep 5550000 through both readings.
    ASSERT_TRUE(banco.Executa(QStringLiteral("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem) VALUES (2, 1, %1, '', %2)")
                                  .arg(banco.LiteralMoeda(5550000))
                                  .arg(banco.LiteralMoeda(0))))
        << qPrintable(banco.Erro());
    // Reads the totalizer in ten-thousandths through DezMilesimos. The company-2 checks show that
    // LiteralMoeda takes the same unit, since 5550000 goes in and 5550000 comes out.
    const auto encerrante = [&](int empresa, int bico) {
        return banco
            .Valor(QStringLiteral("SELECT %1 FROM EncerranteAtual WHERE CodigoEmpresa = %2 AND Bico = %3")
                       .arg(banco.DezMilesimos(QStringLiteral("Encerrante")))
                       .arg(empresa)
                       .arg(bico))
            .toLongLong();
    };

    // By request file.
    QList<QByteArray> comandos;
    // One totalizer read per nozzle, in nozzle order: &T01l to &T12l.
    for (int bico = 1; bico <= 12; ++bico) comandos << LeEncerrante(bico);
    int marca = b.MarcaTranscricao();
    ASSERT_TRUE(b.Pedido(PonteComSimulador::NomePedido(QStringLiteral("E00000000000012")), QStringLiteral("AUTOMACAO LEITURA ENCERRANTE"),
                         QStringLiteral("PDV01"), QString()));
    EXPECT_EQ(Texto(b.AguardaResposta(QStringLiteral("PDV01"), QStringLiteral("E00000000000012"))),
              Texto(RespostaEsperada(QStringLiteral("PDV01"), QStringLiteral("AUTOMACAO LEITURA ENCERRANTE"), QStringLiteral("OK"),
                               QStringLiteral("OK|@|"))));
    EXPECT_EQ(b.ComandosDesde(marca), comandos);
    for (int bico = 1; bico <= 12; ++bico) {
        // Hundredths times 100 gives ten-thousandths: nozzle 3's "0001234503" is stored as
        // 123450300.
        EXPECT_EQ(encerrante(1, bico), digitos(bico, 12345).toLongLong() * 100) << "bico " << bico;
        const QString entrada = QStringLiteral("AutomacaoLeituraEncerrante Bico: %1 Input=(T%1l").arg(bico, 2, 10, QLatin1Char('0'))
            + QString::fromLatin1(digitos(bico, 12345));
        // The pattern fixes everything up to the digits. The two hexadecimal characters before the
        // closing parenthesis are left free.
        EXPECT_TRUE(b.Log().indexOf(QRegularExpression(u'^' + QRegularExpression::escape(entrada) + QStringLiteral("[0-9A-F]{2}\\)$"))) >= 0)
            << qPrintable(entrada);
    }
    // The other company's row is not touched.
    EXPECT_EQ(encerrante(2, 1), 5550000);
    // The state and volume of the rows are not the totalizer's.
    EXPECT_EQ(banco.Valor(QStringLiteral("SELECT COUNT(*) FROM EncerranteAtual WHERE CodigoEmpresa = 1 AND Situacao = 'FINALIZADO' AND %1 = 15000")
                              .arg(banco.DezMilesimos(QStringLiteral("Litragem"))))
                  .toInt(),
              12);

    // By database request, after the pumps moved on.
    for (int bico = 1; bico <= 12; ++bico) {
        // New totalizers for every nozzle, with base 99000000, before the database request reads
        // them.
        ASSERT_EQ(b.Simulador().Controle("encerrante " + QByteArray::number(bico).rightJustified(2, '0') + ' ' + digitos(bico, 99000000)),
                  "OK");
    }
    marca = b.MarcaTranscricao();
    const qint64 nsu = b.Solicitacao(QStringLiteral("AUTOMACAO LEITURA ENCERRANTE"), QString());
    ASSERT_GT(nsu, 0) << qPrintable(banco.Erro());
    ASSERT_TRUE(b.AguardaConclusao(nsu));
    // A database totalizer reading returns OK twice.
    EXPECT_EQ(Texto(b.LeCarimbos(nsu).retorno), Texto(QStringLiteral("OK|@|OK|@|")));
    EXPECT_EQ(b.ComandosDesde(marca), comandos);
    for (int bico = 1; bico <= 12; ++bico) EXPECT_EQ(encerrante(1, bico), digitos(bico, 99000000).toLongLong() * 100) << "bico " << bico;
    EXPECT_EQ(encerrante(2, 1), 5550000);
}

TEST_P(ComBanco, AlteraPrecoSoComARespostaExata)
{
    REQUISICAO_PREPARA(b, "");
    struct Caso {
        const char* defeito;  // kept until the request is stamped
        const char* preco;
        bool aprovado;
        const char* recebido;
    };
    // Only the exact answer "(U03)" approves. One character more or one less is refused.
    const QList<Caso> casos {
        {nullptr, "2759", true, "(U03)"},
        {"longa", "2760", false, "(U03)0"},
        {"curta", "2761", false, "(U03"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.preco);
        // The cycle polls all the time, so a defect limited to the next answer
        // would land on a poll: it stays on until the price request is stamped.
        if (c.defeito) ASSERT_EQ(b.Simulador().Controle(c.defeito), "OK");
        const int marca = b.MarcaTranscricao();
        // Nozzle 3 and the case's price, as in "3|@|2759|@|".
        const QString parametro = QStringLiteral("3|@|") + U(c.preco) + QStringLiteral("|@|");
        const qint64 nsu = b.Solicitacao(QStringLiteral("AUTOMACAO ALTERA PRECO"), parametro);
        ASSERT_GT(nsu, 0) << qPrintable(b.Banco().Erro());
        ASSERT_TRUE(b.AguardaConclusao(nsu));
        // The defect is lifted only after the stamp, so the next case and the polling get normal
        // answers again.
        ASSERT_EQ(b.Simulador().Controle("normal"), "OK");
        const Carimbos k = b.LeCarimbos(nsu);
        EXPECT_EQ(HoraDoDia(k.aprovado), c.aprovado);
        EXPECT_EQ(HoraDoDia(k.cancelamento), !c.aprovado);
        // The parameter is echoed after the prefix whether the price is approved or refused.
        EXPECT_EQ(Texto(k.retorno), Texto((c.aprovado ? QStringLiteral("OK|@|") : kErroExecucao) + parametro));
        // Nozzle 3, "00" and the four-digit price: "&U03002759" for the first case.
        EXPECT_EQ(b.ComandosDesde(marca), QList<QByteArray> {Quadro("&U0300" + QByteArray(c.preco))});
        // The log shows the command sent, the answer the bridge looks for and the answer it got,
        // then the stamp line.
        const QStringList bloco {QStringLiteral("AutoAlteraPrecoBombas Bico: 03 Output=") + QString::fromLatin1(Quadro("&U0300" + QByteArray(c.preco))),
                                 QStringLiteral("provavel retorno ->(U03)<-"),
                                 QStringLiteral("retorno          ->") + U(c.recebido) + QStringLiteral("<-"),
                                 c.aprovado ? kAprovado : kCancelado};
        QStringList log;
        qsizetype i = -1;
        // The stamp is stored before its log line is written.
        EXPECT_TRUE(PonteTeste::Aguarda([&] {
            log = b.Log();
            i = Indice(log, QStringLiteral("***** Início de Solicitação ***** - ") + QString::number(nsu));
            // The block's first line is the Output line, so the search can start on the start line
            // itself.
            return i >= 0 && EmOrdem(log, bloco, i);
        }, PrazoResposta));
        // A refused price is not a command that failed to run.
        EXPECT_EQ(Indice(log, U("LeRequisicaoAutomacao: Comando:AUTOMACAO ALTERA PRECO, não foi executado com sucesso."), i), -1);
    }
}

// ---------------------------------------------------------------------------
// Hostile requests

TEST_F(SoSQLite, PedidosHostisNaoSaemDaPastaNemChegamALinha)
{
    REQUISICAO_PREPARA(b, "cartao 0 AAAA000000000001\n");
    b.CriaCompartilhamento(QStringLiteral("PDV01"));
    // Folders where a response would land if Origem or the request's name were
    // put into the path as they came.
    const QString tmp = b.PastaTemporaria();
    // If a response path were built from Origem or from the request's name as they came, the
    // answer would land in one of these folders.
    for (const QString& armadilha : {tmp + QStringLiteral("/Automacao"), tmp + QStringLiteral("/x/Automacao"),
                                     b.Ponte().Rede() + QStringLiteral("/a/b/Automacao"), b.Ponte().Rede() + QStringLiteral("/Automacao")}) {
        ASSERT_TRUE(QDir().mkpath(armadilha));
    }
    // A snapshot of the whole tree, compared at the end with the one taken after all the requests.
    const QSet<QString> antes = b.Arvore();

    // Database requests first: while a request file waits the database is not asked.
    struct CasoBanco {
        const char* comando;
        const char* parametro;
        const char* retorno;  // nullptr: stops after the analysis stamp
        const char* linhaLog;
    };
    // Card numbers, positions and prices carrying frame characters are refused before anything is
    // sent. A nozzle that is not a number leaves only the analysis stamp.
    const QList<CasoBanco> banco {
        {"INCLUI CARTAO RFID", "(&I)(&I)(&I)(&I)|@|", "Erro na Execução do Comando|@|",
         "AutoIncluiCartaoIdentFid: número de cartão recusado: \"(&I)(&I)(&I)(&I)\""},
        {"EXCLUI CARTAO RFID", "1234567890ABCDE)|@|000000|@|", "Erro na Execução do Comando|@|",
         "AutoExcluiCartaoIdentFid: número de cartão recusado: \"1234567890ABCDE)\""},
        {"AUTOMACAO ALTERA PRECO", "3|@|12)(&I|@|", "Erro na Execução do Comando|@|3|@|12)(&I|@|",
         "AutoAlteraPrecoBombas: preço recusado: \"12)(&I\""},
        {"AUTOMACAO ALTERA PRECO", "X1|@|2759|@|", nullptr, "Erro LeRequisicaoAutomacao: Erro ao acessar o arquivo "},
        {"RECADASTRA CARTOES", "ZZZZ(&I)ZZZZ(&I)|@|", "Erro na Execução do Comando|@|",
         "AutoIncluiCartaoIdentFid: número de cartão recusado: \"ZZZZ(&I)ZZZZ(&I)\""},
    };
    for (const CasoBanco& c : banco) {
        SCOPED_TRACE(std::string(c.comando) + " " + c.parametro);
        const qint64 nsu = b.Solicitacao(U(c.comando), U(c.parametro));
        ASSERT_GT(nsu, 0) << qPrintable(b.Banco().Erro());
        // Requests with a Retorno end with a cancellation stamp. The other one is only waited for
        // until it is analysed.
        if (c.retorno) {
            ASSERT_TRUE(b.AguardaConclusao(nsu));
        } else {
            ASSERT_TRUE(b.AguardaAnalise(nsu));
        }
        // The bridge's refusal line must appear, matched by its start.
        ASSERT_TRUE(PonteTeste::Aguarda([&] {
            for (const QString& l : b.Log())
                if (l.startsWith(U(c.linhaLog))) return true;
            return false;
        }, PrazoResposta));
        const Carimbos k = b.LeCarimbos(nsu);
        EXPECT_TRUE(HoraDoDia(k.analise));
        EXPECT_EQ(Texto(k.aprovado), Texto(QString()));
        // Cancelled exactly when a Retorno is expected. None of these is ever approved.
        EXPECT_EQ(HoraDoDia(k.cancelamento), c.retorno != nullptr);
        EXPECT_EQ(Texto(k.retorno), Texto(c.retorno ? U(c.retorno) : QString()));
    }

    struct CasoArquivo {
        QString identificador;
        const char* comando;
        QString origem;
        const char* parametro;
        QString linhaLog;           // start of the line it leaves
        QStringList resposta;       // expected in PDV01's share; empty: none anywhere
    };
    // 300 characters. The bridge reads a value up to 254, so the expected error line names only
    // the first 254.
    const QString a300(300, u'A');
    // Path pieces, an empty Origem, an overlong Origem and dotted identifiers each leave an error
    // line and no response anywhere. The card cases are answered in PDV01 with the stated texts.
    const QList<CasoArquivo> arquivos {
        {QStringLiteral("H00000000000001"), "AUTOMACAO ATIVADA", QStringLiteral(".."), "",
         InicioErroResposta(QStringLiteral(".."), QStringLiteral("H00000000000001")), {}},
        {QStringLiteral("H00000000000002"), "AUTOMACAO ATIVADA", QStringLiteral("../x"), "",
         InicioErroResposta(QStringLiteral("../x"), QStringLiteral("H00000000000002")), {}},
        {QStringLiteral("H00000000000003"), "AUTOMACAO ATIVADA", QStringLiteral("a/b"), "",
         InicioErroResposta(QStringLiteral("a/b"), QStringLiteral("H00000000000003")), {}},
        {QStringLiteral("H00000000000004"), "AUTOMACAO ATIVADA", QStringLiteral("a\\b"), "",
         InicioErroResposta(QStringLiteral("a\\b"), QStringLiteral("H00000000000004")), {}},
        {QStringLiteral("H00000000000005"), "AUTOMACAO ATIVADA", QString(), "",
         InicioErroResposta(QString(), QStringLiteral("H00000000000005")), {}},
        // A value is read up to 254 characters.
        {QStringLiteral("H00000000000006"), "AUTOMACAO ATIVADA", a300, "",
         InicioErroResposta(a300.left(254), QStringLiteral("H00000000000006")), {}},
        {QStringLiteral("H000000..000007"), "AUTOMACAO ATIVADA", QStringLiteral("PDV01"), "",
         InicioErroResposta(QStringLiteral("PDV01"), QStringLiteral("H000000..000007")), {}},
        {QStringLiteral("..............."), "AUTOMACAO ATIVADA", QStringLiteral("PDV01"), "",
         InicioErroResposta(QStringLiteral("PDV01"), QStringLiteral("...............")), {}},
        {QStringLiteral("H00000000000009"), "AUTOMACAO INCLUI CARTAO", QStringLiteral("PDV01"), "1234)(&I)5678901|@|",
         U("AutoIncluiCartaoIdentFid: número de cartão recusado: \"1234)(&I)5678901\""),
         RespostaEsperada(QStringLiteral("PDV01"), QStringLiteral("AUTOMACAO INCLUI CARTAO"), QStringLiteral("ERRO - CARTAO NAO INCLUIDO"),
                          QString())},
        {QStringLiteral("H00000000000010"), "AUTOMACAO PESQUISA CARTAO", QStringLiteral("PDV01"), "(&I)|@|",
         U("PesquisaPosicaoCartao: número de cartão recusado: \"(&I)\""),
         RespostaEsperada(QStringLiteral("PDV01"), QStringLiteral("AUTOMACAO PESQUISA CARTAO"), QStringLiteral("OK"), QStringLiteral("FIM"))},
        {QStringLiteral("H00000000000011"), "AUTOMACAO EXCLUI CARTAO", QStringLiteral("PDV01"), "ABCD(&I)ABCD1234|@|000000|@|",
         U("AutoExcluiCartaoIdentFid: número de cartão recusado: \"ABCD(&I)ABCD1234\""),
         RespostaEsperada(QStringLiteral("PDV01"), QStringLiteral("AUTOMACAO EXCLUI CARTAO"), QStringLiteral("OK"), QString())},
        {QStringLiteral("H00000000000012"), "AUTOMACAO EXCLUI CARTAO", QStringLiteral("PDV01"), "AAAA000000000001|@|0)(&I)|@|",
         U("AutoExcluiCartaoIdentFid: posição de registro recusada: \"0)(&I)\""),
         RespostaEsperada(QStringLiteral("PDV01"), QStringLiteral("AUTOMACAO EXCLUI CARTAO"), QStringLiteral("OK"), QString())},
    };
    for (const CasoArquivo& c : arquivos) {
        // Origem is cut to 20 characters in the trace, so the 300-character value does not flood
        // the failure output.
        SCOPED_TRACE(c.identificador.toStdString() + " Origem=" + c.origem.left(20).toStdString());
        const QString nome = PonteComSimulador::NomePedido(c.identificador);
        ASSERT_TRUE(b.Pedido(nome, U(c.comando), c.origem, U(c.parametro)));
        const bool deixouLinha = PonteTeste::Aguarda([&] {
            for (const QString& l : b.Log())
                if (l.startsWith(c.linhaLog)) return true;
            return false;
        }, PrazoResposta);
        EXPECT_TRUE(deixouLinha) << qPrintable(c.linhaLog.left(120));
        if (!c.resposta.isEmpty()) EXPECT_EQ(Texto(b.AguardaResposta(QStringLiteral("PDV01"), c.identificador)), Texto(c.resposta));
        // Every request file leaves the folder within five seconds, answered or not.
        EXPECT_TRUE(PonteTeste::Aguarda([&] { return !QFile::exists(b.PastaPedidos() + u'/' + nome); }, 5s)) << "request file left";
    }

    // Still answering and polling: a request and a sale after all that.
    ASSERT_TRUE(b.Pedido(PonteComSimulador::NomePedido(QStringLiteral("Z00000000000001")), QStringLiteral("AUTOMACAO ATIVADA"),
                         QStringLiteral("PDV01"), QString()));
    EXPECT_EQ(Texto(b.AguardaResposta(QStringLiteral("PDV01"), QStringLiteral("Z00000000000001"))),
              Texto(RespostaEsperada(QStringLiteral("PDV01"), QStringLiteral("AUTOMACAO ATIVADA"), QStringLiteral("OK"), QString())));
    ASSERT_EQ(b.Simulador().Controle("venda bico=02 valor=002500 litros=005436 preco=4599"), "OK");
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return b.Simulador().Recebidos("(&I)") >= 1; }, PrazoResposta));
    // The poll count once the sale is released. Five more polls below must not release it again.
    const qsizetype leiturasAposLiberar = b.Simulador().Recebidos("(&A)");
    // Five more status reads after the release.
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return b.Simulador().Recebidos("(&A)") >= leiturasAposLiberar + 5; }, PrazoResposta));
    EXPECT_EQ(b.VendasGravadas(), 1);
    EXPECT_EQ(b.Simulador().Recebidos("(&I)"), 1);

    // Nothing of the hostile texts reached the line: every command is whole,
    // with its checksum, and the only pointer advance is the sale's.
    for (const QByteArray& rx : b.TodosRecebidos()) {
        // Every command received is whole and has its checksum, and none carries a piece of the
        // refused texts.
        EXPECT_TRUE(ComandoBemFormado(rx)) << rx.constData();
        for (const char* hostil : {"(&I)(&I)", "1234567890ABCDE", "12)(", "ZZZZ", "ABCD", "1234)", "0)(&I"})
            EXPECT_FALSE(rx.contains(hostil)) << rx.constData();
    }
    // The simulator logged nothing as unparseable input.
    for (const EventoTranscricao& e : b.Simulador().Transcricao()) EXPECT_NE(e.tipo, "LIXO") << e.texto.constData();

    // No file appeared anywhere but in the requester's share, the log and the database.
    static const QRegularExpression permitido(QStringLiteral(
        "^(C/Tarvelo/AutoTarveloCompany/Logs/AUTOMACAO_[^/]+\\.LOG|C/Tarvelo/AutoTarveloCompany/AutoTarvelo\\.db(-wal|-shm|-journal)?"
        "|rede/PDV01/Automacao/Retorno_[^/]+\\.(AUT|TMP))$"));
    // Anything new must be the log, the SQLite database with its side files, or a response in
    // PDV01's share.
    const QSet<QString> depois = b.Arvore();
    for (const QString& novo : depois - antes) EXPECT_TRUE(permitido.match(novo).hasMatch()) << "new: " << qPrintable(novo);
    // Nothing that existed before, the trap folders included, may disappear.
    for (const QString& sumiu : antes - depois) ADD_FAILURE() << "gone: " << qPrintable(sumiu);
}

// Request names come from other programs. A backslash is the separator of the
// paths the bridge works with: in a request's name it must not lead the
// bridge to read, delete or write anything outside the two folders, nor hold
// up the requests behind it.
TEST_F(SoSQLite, PedidoComBarraInvertidaNoNomeNaoSaiDaPastaNemTrancaAsRequisicoes)
{
    REQUISICAO_PREPARA(b, "");
    b.CriaCompartilhamento(QStringLiteral("PDV01"));
    // With these folders present, the name taken as a path leads from the
    // request folder to the temporary folder, and from PDV01's share to rede/.
    ASSERT_TRUE(QDir().mkpath(b.PastaPedidos() + QStringLiteral("/Pedido_..")));
    ASSERT_TRUE(QDir().mkpath(b.PastaDe(QStringLiteral("PDV01")) + QStringLiteral("/Retorno_..")));
    {
        // A decoy request outside the request folder. Reading it, answering it or deleting it
        // would show up as a change in the tree.
        QFile isca(b.PastaTemporaria() + QStringLiteral("/abc.AUT"));
        ASSERT_TRUE(isca.open(QIODevice::WriteOnly));
        isca.write("[PEDIDO AUTOMACAO]\r\nComando=AUTOMACAO ATIVADA\r\nOrigem=PDV01\r\nParametro=\r\n");
    }
    // Taken after the decoy exists, so the decoy's disappearance would be reported as gone.
    const QSet<QString> antes = b.Arvore();

    // Fifteen characters, the length of every other identifier in these tests, as the assertion
    // below checks.
    const QString id = QStringLiteral("..\\..\\..\\..\\abc");
    ASSERT_EQ(id.size(), 15);
    ASSERT_TRUE(b.Pedido(PonteComSimulador::NomePedido(id), QStringLiteral("AUTOMACAO ATIVADA"), QStringLiteral("PDV01"), QString()));
    // The bridge must at least log the request by its full name, whatever it then does with it.
    EXPECT_TRUE(PonteTeste::Aguarda([&] {
        for (const QString& l : b.Log())
            if (l.contains(id + QStringLiteral(".AUT"))) return true;
        return false;
    }, PrazoResposta)) << "no log line names the request";

    // The requests behind it are still answered (a scan comes about every
    // second at this scale: the deadlines leave ample room).
    ASSERT_TRUE(b.Pedido(PonteComSimulador::NomePedido(QStringLiteral("Z00000000000001")), QStringLiteral("AUTOMACAO ATIVADA"),
                         QStringLiteral("PDV01"), QString()));
    EXPECT_EQ(Texto(b.AguardaResposta(QStringLiteral("PDV01"), QStringLiteral("Z00000000000001"), 10s)),
              Texto(RespostaEsperada(QStringLiteral("PDV01"), QStringLiteral("AUTOMACAO ATIVADA"), QStringLiteral("OK"), QString())));
    const qint64 nsu = b.Solicitacao(QStringLiteral("AUTOMACAO ATIVADA"), QString());
    ASSERT_GT(nsu, 0) << qPrintable(b.Banco().Erro());
    // The database is still served after the file requests.
    EXPECT_TRUE(b.AguardaConclusao(nsu, 10s));
    EXPECT_TRUE(ProcessoVivo(b.Ponte().Processo()));

    // Only the log, the database, responses in PDV01's share and the odd
    // request itself (left or removed) may differ.
    static const QRegularExpression permitido(QStringLiteral(
        "^(C/Tarvelo/AutoTarveloCompany/Logs/AUTOMACAO_[^/]+\\.LOG|C/Tarvelo/AutoTarveloCompany/AutoTarvelo\\.db(-wal|-shm|-journal)?"
        "|rede/PDV01/Automacao/Retorno_[^/]+\\.(AUT|TMP)|C/Automacao/Pedido_[^/]+\\.AUT)$"));
    // Here the odd request file itself may also be left in the request folder or removed.
    const QSet<QString> depois = b.Arvore();
    for (const QString& novo : depois - antes) EXPECT_TRUE(permitido.match(novo).hasMatch()) << "new: " << qPrintable(novo);
    for (const QString& sumiu : antes - depois) ADD_FAILURE() << "gone: " << qPrintable(sumiu);
}

// Runs every ComBanco test on SQLite and on PostgreSQL, named by NomeMotor.
INSTANTIATE_TEST_SUITE_P(Bancos, ComBanco, testing::Values(BancoPonte::SQLite, BancoPonte::PostgreSQL), NomeMotor);

}  // namespace
