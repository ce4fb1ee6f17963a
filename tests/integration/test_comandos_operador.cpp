// The operator's menu commands on the real core, in this process, over a real
// serial port opened on the concentrator simulator's pseudo-terminal, a real
// SQLite file and real log files; the operator is scripted. Each test checks
// the boxes the operator saw and what the simulator received.
#include "Fakes.h"
#include "ConsultaNucleo.h"
#include "RequisicaoTeste.h"
#include "SimuladorTeste.h"
#include "app/ComandosOperador.h"
#include "common/Texto1252.h"
#include "concentrator/PortaSerialTermios.h"
#include "core/Automacao.h"
#include "core/ObjetosDados.h"
#include "data/ConexaoBanco.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Decodes the literal as UTF-8, so the accented Portuguese texts in this file compare equal to the
// strings the core produces.
QString S(const char* t) { return QString::fromUtf8(t); }

// Real waits, shortened as in the other tests on the simulator, on a clock
// the test sets: the reconciliation needs "now" in another month than its log.
class RelogioAjustavel : public Relogio {
public:
    // Agora is the base instant plus the real time elapsed since construction or the last Define,
    // so the clock runs at real speed from whatever instant the test set. Espera is passed on to
    // the wrapped RelogioSistema built with the scale factor.
    explicit RelogioAjustavel(double escala) : esperas_(escala) { desde_.start(); }
    QDateTime Agora() override { return base_.addMSecs(desde_.elapsed()); }
    void Espera(int ms) override { esperas_.Espera(ms); }
    // Restarts the elapsed timer together with the base, so Agora returns exactly the given
    // instant at that moment, and that instant plus 2 s two seconds later.
    void Define(const QDateTime& agora)
    {
        base_ = agora;
        desde_.restart();
    }

private:
    RelogioSistema esperas_;
    // The instant Agora starts from until a test calls Define.
    QDateTime base_ = QDateTime(QDate(2026, 12, 5), QTime(14, 10, 0));
    QElapsedTimer desde_;
};

using Caixa = OperadorRoteirizado::Caixa;
using Comando = void (*)(Automacao&);

// A box as one comparable text: title, icon and text.
QString Descreve(const Caixa& c) { return c.titulo + QStringLiteral(" [") + QString::number(int(c.icone)) + QStringLiteral("] ") + c.texto; }
// Turns boxes into strings so that a failing EXPECT_EQ prints each title, icon number and text in
// readable form.
QStringList Descreve(const std::vector<Caixa>& caixas)
{
    QStringList t;
    for (const Caixa& c : caixas) t << Descreve(c);
    return t;
}

// Every test calls Inicia with its own scenario first. Members are destroyed in reverse order: the
// Automacao goes first, before the operator, clock and port it was built on, and the port is
// closed before the simulator process is killed.
struct ComandosNoSimulador : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<SimuladorTeste> sim;
    PortaSerialTermios porta;
    // Card walks read a register every 200 ms: a quarter of that still leaves
    // the simulator room to answer on a busy machine.
    RelogioAjustavel relogio {0.25};
    OperadorRoteirizado operador;
    HostFalso host;
    std::unique_ptr<Automacao> a;

    // The order matters: the simulator must report its pseudo-terminal before the port can be
    // pointed at it, and the log folder under the mapped C path is made before the core is built.
    void Inicia(const QByteArray& cenario)
    {
        sim = std::make_unique<SimuladorTeste>(cenario);
        // A failed ASSERT inside this helper only returns from Inicia; the calling test goes on
        // unless it checks for a fatal failure.
        ASSERT_FALSE(sim->Porta().isEmpty()) << qPrintable(sim->Falha());
        ASSERT_TRUE(QDir().mkpath(PastaLogs()));
        a = std::make_unique<Automacao>(Ambiente {porta, relogio, operador, host,
                                                  MapaCaminhos(dir.filePath(S("C")), dir.filePath(S("rede")))});
        // posto.db lives in the per-test temporary folder, so each test starts from a new SQLite
        // file.
        ConectaPostoTeste(*a, dir.filePath(S("posto.db")));
        CasasDecimaisUsuais(*a);
        porta.setDispositivo(sim->Porta());
        porta.setSettings(S("9600,n,8,1"));
        porta.setPortOpen(true);
    }

    void TearDown() override
    {
        // Only on failure: the core's log and the simulator's transcript go to stderr, so the
        // cause can be read from the test output.
        if (HasFailure() && a) std::fprintf(stderr, "%s\n", qPrintable(a->Log().Lista().join(u'\n')));
        if (HasFailure() && sim) {
            for (const EventoTranscricao& e : sim->Transcricao()) std::fprintf(stderr, "%s %s\n", e.tipo.constData(), e.texto.constData());
        }
    }

    QString PastaLogs() const { return dir.filePath(S("C/Tarvelo/AutoTarveloCompany/Logs")); }

    // Every command the simulator noted as received, in arrival order. Its size, taken before a
    // command, serves as the mark for RecebidosDesde.
    QList<QByteArray> Recebidos() const
    {
        QList<QByteArray> rx;
        for (const EventoTranscricao& e : sim->Transcricao()) {
            if (e.tipo == "RX") rx << e.texto;
        }
        return rx;
    }
    // What the simulator received since `marca` commands: a probe goes out
    // after the command and everything before it is the command's, so a
    // command that sent nothing shows an empty list, not a list read too soon.
    QList<QByteArray> RecebidosDesde(qsizetype marca)
    {
        // The probe is a register read framed like any command. Because the simulator notes
        // commands in arrival order, seeing the probe means everything sent before it has been
        // noted.
        const QByteArray sonda = Requisicao::Quadro("?LF000100");
        porta.Output(QString::fromLatin1(sonda));
        QElapsedTimer prazo;
        prazo.start();
        QList<QByteArray> rx;
        // Polls the transcript every 10 ms; a single 5 s budget covers both finding the probe and
        // collecting its answer.
        while (prazo.elapsed() < 5000) {
            rx = Recebidos().mid(marca);
            // Matches only when the probe is the newest entry; the probe is then removed, leaving
            // exactly the command's own traffic.
            if (!rx.isEmpty() && rx.last() == sonda) {
                rx.removeLast();
                // Its 52-character answer is taken off the line, so that it
                // cannot spoil the next command's.
                QString resposta;
                // Input returns only what is buffered, possibly part of the answer, so the pieces
                // are joined until 52 characters have arrived or time runs out.
                while (resposta.size() < 52 && prazo.elapsed() < 5000) {
                    resposta += porta.Input();
                    QThread::msleep(5);
                }
                EXPECT_EQ(resposta.size(), 52) << qPrintable(resposta);
                return rx;
            }
            QThread::msleep(10);
        }
        // On timeout the test fails, and whatever was gathered after the mark is returned without
        // the probe check.
        ADD_FAILURE() << "the probe never reached the simulator";
        return rx;
    }

    void Sql(const QString& comando) { ExecutaSql(*a, comando); }
    QVariant Valor(const QString& consulta) { return ValorSql(*a, consulta); }
    // The event list without the time of day.
    QStringList Eventos() const { return EventosSemHora(*a); }
};

// ---- Price ----

TEST_F(ComandosNoSimulador, PrecoDoBico3)
{
    Inicia("modelo 4\n");
    // Scripted answers are consumed in order: nozzle 3, then the four-digit price 2759, which the
    // prompt reads as 2,759.
    operador.entradas = {S("3"), S("2759")};
    ComandosOperador::mnuAlteraPreco(*a);

    ASSERT_EQ(operador.perguntas.size(), 2u);
    EXPECT_EQ(operador.perguntas[0].pergunta,
              S("Informe o código do bico para alterar o preço de venda (contendo no máximo 2 caracteres)."));
    EXPECT_EQ(operador.perguntas[0].titulo, S("Código do Bico!"));
    EXPECT_EQ(operador.perguntas[0].padrao, QString());
    EXPECT_EQ(operador.perguntas[1].pergunta, S("Informe o preço de venda (contendo 4 caracteres. EX: 2759 = 2,759)."));
    EXPECT_EQ(operador.perguntas[1].titulo, S("Preço de Venda!"));
    EXPECT_EQ(Descreve(operador.caixas), Descreve(std::vector<Caixa> {{S("ALTERADO"), TituloPadrao, Icone::Nenhum}}));
    // The change goes out as one framed "&U" command carrying nozzle 3 and price 2759, both
    // zero-padded; nothing else is sent.
    EXPECT_EQ(RecebidosDesde(0), (QList<QByteArray> {Requisicao::Quadro("&U03002759")}));

    // A concentrator that does not acknowledge: the failure box.
    ASSERT_EQ(sim->Controle("silencio 1"), "OK");
    // Boxes are reset and the answers given again, so the comparison sees only the second run's
    // box.
    operador.caixas.clear();
    operador.entradas = {S("3"), S("2759")};
    ComandosOperador::mnuAlteraPreco(*a);
    EXPECT_EQ(Descreve(operador.caixas), Descreve(std::vector<Caixa> {{S("ERRO NA ALTERACAO DE PRECO"), TituloPadrao, Icone::Nenhum}}));
}

// ---- Wrong entries: the box (or none) and nothing on the line ----

TEST_F(ComandosNoSimulador, EntradasErradasNaoChegamALinha)
{
    // The scenario loads a card, yet every case below must leave the line untouched.
    Inicia("cartao 0 AAAABBBBCCCCDDDD\n");
    const Caixa dezesseis {S("O cartão deve ter 16 caracteres."), S("Operação Cancelada!"), Icone::Critico};
    // An empty optional stands for the operator cancelling the input box.
    const std::optional<QString> cancela;
    struct Caso {
        const char* nome;
        Comando comando;
        std::vector<std::optional<QString>> entradas;
        std::vector<Caixa> caixas;
    };
    // Each case lists exactly the answers the command should ask for. The expected boxes are empty
    // where the command quits silently, and hold the 16-character box for each card number that is
    // wrong or cancelled.
    const std::vector<Caso> casos = {
        {"preço: bico 0", ComandosOperador::mnuAlteraPreco, {S("0")}, {}},
        {"preço: bico cancelado", ComandosOperador::mnuAlteraPreco, {cancela}, {}},
        {"preço: bico sem número", ComandosOperador::mnuAlteraPreco, {S("xy")}, {}},
        {"preço: bico negativo", ComandosOperador::mnuAlteraPreco, {S("-3")}, {}},
        {"preço: bico além de 16 bits", ComandosOperador::mnuAlteraPreco, {S("40000")}, {}},
        {"preço de 3 caracteres", ComandosOperador::mnuAlteraPreco, {S("3"), S("275")}, {}},
        {"preço de 5 caracteres", ComandosOperador::mnuAlteraPreco, {S("3"), S("27590")}, {}},
        {"preço cancelado", ComandosOperador::mnuAlteraPreco, {S("3"), cancela}, {}},
        {"exclusão: 15 caracteres", ComandosOperador::mnuExcluiCartao, {S("AAAABBBBCCCCDDD")}, {dezesseis}},
        {"exclusão: 17 caracteres", ComandosOperador::mnuExcluiCartao, {S("AAAABBBBCCCCDDDDE")}, {dezesseis}},
        {"exclusão cancelada", ComandosOperador::mnuExcluiCartao, {cancela}, {dezesseis}},
        {"inclusão: 15 caracteres", ComandosOperador::mnuIncluiCartao, {S("AAAABBBBCCCCDDD")}, {dezesseis}},
        {"inclusão cancelada", ComandosOperador::mnuIncluiCartao, {cancela}, {dezesseis}},
        {"pesquisa: 17 caracteres", ComandosOperador::mnuPesquisaPosicaoCartao, {S("AAAABBBBCCCCDDDDE")}, {dezesseis}},
        {"leitura: posição de 5", ComandosOperador::mnuLerCartao, {S("00000")}, {}},
        {"leitura: posição de 7", ComandosOperador::mnuLerCartao, {S("0000000")}, {}},
        {"leitura cancelada", ComandosOperador::mnuLerCartao, {cancela}, {}},
        {"conferência: data cancelada", ComandosOperador::mnuConferenciaAbastecimento, {cancela}, {}},
        {"conferência: data impossível", ComandosOperador::mnuConferenciaAbastecimento, {S("31/11/2026")}, {}},
        {"conferência: hora 24", ComandosOperador::mnuConferenciaAbastecimento, {S("05/12/2026"), S("24")}, {}},
    };
    // The mark is taken per case, so RecebidosDesde checks only that case's traffic; its probe
    // also proves that nothing from the case was still on its way.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const qsizetype marca = Recebidos().size();
        operador.caixas.clear();
        operador.entradas.assign(c.entradas.begin(), c.entradas.end());
        c.comando(*a);
        EXPECT_EQ(Descreve(operador.caixas), Descreve(c.caixas));
        EXPECT_TRUE(operador.entradas.empty());  // every answer was asked for
        EXPECT_EQ(RecebidosDesde(marca), QList<QByteArray>());
    }
}

// ---- Cards ----

TEST_F(ComandosNoSimulador, ExcluiIncluiLeEPesquisaCartoes)
{
    // Cards sit at registers 1 and 3, while registers 0 and 2 start empty; the write and read
    // steps below rely on that.
    Inicia("cartao 1 AAAABBBBCCCCDDDD\ncartao 3 1234567890123456\n");
    // Delete a card the concentrator holds at register 1.
    qsizetype marca = Recebidos().size();
    operador.entradas = {S("AAAABBBBCCCCDDDD")};
    ComandosOperador::mnuExcluiCartao(*a);
    ASSERT_EQ(operador.perguntas.size(), 1u);
    EXPECT_EQ(operador.perguntas[0].pergunta, S("Informe o número do cartão a ser excluído no IdentFid (contendo 16 caracteres)."));
    EXPECT_EQ(operador.perguntas[0].titulo, S("Número do Cartão!"));
    EXPECT_EQ(Descreve(operador.caixas), Descreve(std::vector<Caixa> {{S("O cartão: AAAABBBBCCCCDDDD\r\nEstava registrado na posição:000001\r\n foi excluído no IdentFid."),
                                                     S("Exclusão OK no IdentFid!"), Icone::Informacao}}));
    // The delete walks the registers from 0 until it finds the card at 1, then sends one command
    // holding the card number and register 000001.
    EXPECT_EQ(RecebidosDesde(marca), (QList<QByteArray> {Requisicao::Quadro("?LF000000"), Requisicao::Quadro("?LF000001"),
                                                         Requisicao::Quadro("?FFFAAAAABBBBCCCCDDDD0000000100000000")}));

    // The same card again: no longer there, so no delete command.
    marca = Recebidos().size();
    operador.caixas.clear();
    operador.entradas = {S("AAAABBBBCCCCDDDD")};
    ComandosOperador::mnuExcluiCartao(*a);
    EXPECT_EQ(Descreve(operador.caixas), Descreve(std::vector<Caixa> {{S("O cartão não existe no IdentFid.\r\nPor este motivo não poderá ser excluído."),
                                                     S("Operação Cancelada!"), Icone::Critico}}));
    // Only register reads may appear; how many depends on how far the walk goes, so only their
    // kind is checked.
    for (const QByteArray& rx : RecebidosDesde(marca)) EXPECT_TRUE(rx.startsWith("(?LF")) << rx.constData();

    // Write a card: the simulator takes the first free register.
    marca = Recebidos().size();
    operador.caixas.clear();
    operador.perguntas.clear();
    operador.entradas = {S("9999888877776666")};
    ComandosOperador::mnuIncluiCartao(*a);
    ASSERT_EQ(operador.perguntas.size(), 1u);
    EXPECT_EQ(operador.perguntas[0].pergunta, S("Informe o número do cartão a ser incluído no IdentFid (contendo 16 caracteres)."));
    EXPECT_EQ(Descreve(operador.caixas), Descreve(std::vector<Caixa> {{S("O cartão: 9999888877776666\r\n foi incluído na posição:000000 do IdentFid."),
                                                     S("Inclusão OK no IdentFid!"), Icone::Informacao}}));
    // The write names no register; the simulator puts the card at 000000, the first free one, as
    // the box reports.
    EXPECT_EQ(RecebidosDesde(marca), (QList<QByteArray> {Requisicao::Quadro("?F27G99998888777766660000000000000000")}));

    // The test card is in register 3, not in register 2.
    struct Leitura { const char* posicao; Caixa caixa; };
    const std::vector<Leitura> leituras = {
        {"000003", {S("O cartão: 1234567890123456 foi lido no IdentFid."), S("Leitura OK no IdentFid!"), Icone::Informacao}},
        {"000002", {S("Não foi possível Ler o cartão: 1234567890123456 no IdentFid."), S("Erro Leitura IdentFid!"), Icone::Critico}},
    };
    // Register 3 holds the card and gives the success box. Register 2 is empty and gives the error
    // box, which still quotes the number 1234567890123456; each read sends exactly one register
    // request.
    for (const Leitura& l : leituras) {
        marca = Recebidos().size();
        operador.caixas.clear();
        operador.perguntas.clear();
        operador.entradas = {S(l.posicao)};
        ComandosOperador::mnuLerCartao(*a);
        ASSERT_EQ(operador.perguntas.size(), 1u);
        EXPECT_EQ(operador.perguntas[0].pergunta, S("Informe a posicao do registro do cartao no IdentFid no formato 000000."));
        EXPECT_EQ(operador.perguntas[0].titulo, S("Posição do Registro!"));
        EXPECT_EQ(operador.perguntas[0].padrao, S("000000"));
        EXPECT_EQ(Descreve(operador.caixas), QStringList {Descreve(l.caixa)});
        EXPECT_EQ(RecebidosDesde(marca), (QList<QByteArray> {Requisicao::Quadro(QByteArray("?LF") + l.posicao)}));
    }

    // Find the test card's register: the walk's own box.
    operador.caixas.clear();
    operador.perguntas.clear();
    operador.entradas = {S("1234567890123456")};
    // Only the box is checked here; the walk's reads are not compared.
    ComandosOperador::mnuPesquisaPosicaoCartao(*a);
    ASSERT_EQ(operador.perguntas.size(), 1u);
    EXPECT_EQ(operador.perguntas[0].pergunta, S("Informe o número do cartão para saber a posição no IdentFid contendo 16 caracteres."));
    EXPECT_EQ(Descreve(operador.caixas), Descreve(std::vector<Caixa> {{S("O Registro do cartão: 1234567890123456 está na posição=000003"),
                                                     S("Posição de Cartão Identificada!"), Icone::Informacao}}));

    // List all: the cards collected, no box.
    operador.caixas.clear();
    // Listing fills the core's card arrays instead of showing a box. The order follows the
    // registers, so the card written at 000000 comes before the one at 000003.
    ComandosOperador::mnuLerTodosCartao(*a);
    EXPECT_TRUE(operador.caixas.empty());
    ASSERT_EQ(a->lQuantCartaoLido, 2);
    EXPECT_EQ(a->lCartaoLido[0], S("9999888877776666"));
    EXPECT_EQ(a->lCartaoLido[1], S("1234567890123456"));
}

TEST_F(ComandosNoSimulador, RecadastroRegravaDoPrimeiroRegistroEmDiante)
{
    Inicia("cartao 2 1111222233334444\ncartao 5 AAAABBBBCCCCDDDD\ncartao 9 9999888877776666\n");
    // Only two of the three concentrator cards are in the station's table, with registers matching
    // the scenario; AAAABBBBCCCCDDDD is missing from it.
    Sql(S("INSERT INTO CadastroCartao (CodigoEmpresa, NumeroCartao, PosicaoRegistro, CodigoVinculado) VALUES (1, '1111222233334444', '000002', 7)"));
    Sql(S("INSERT INTO CadastroCartao (CodigoEmpresa, NumeroCartao, PosicaoRegistro, CodigoVinculado) VALUES (1, '9999888877776666', '000009', 9)"));
    ComandosOperador::mnuRecadastrarCartoes(*a);
    EXPECT_TRUE(operador.caixas.empty());
    const QList<QByteArray> rx = RecebidosDesde(0);
    ASSERT_EQ(rx.size(), 11 + 1 + 3);  // registers 0 to 10, delete all, three writes
    // The delete-all command is compared as raw text, framing included.
    EXPECT_EQ(rx[11], "(?F00L0000000000000000000000010000000032)");
    // Rewrites follow the order the walk found the cards in: registers 2, 5 and 9 land in
    // registers 0, 1 and 2.
    EXPECT_EQ(rx.mid(12), (QList<QByteArray> {Requisicao::Quadro("?F27G11112222333344440000000000000000"),
                                              Requisicao::Quadro("?F27GAAAABBBBCCCCDDDD0000000000000000"),
                                              Requisicao::Quadro("?F27G99998888777766660000000000000000")}));
    // The table follows the new registers for the two cards it knows. The card missing from the
    // table shows up only in the core's array, at 000001.
    EXPECT_EQ(Valor(S("SELECT PosicaoRegistro FROM CadastroCartao WHERE NumeroCartao = '1111222233334444'")).toString(), S("000000"));
    EXPECT_EQ(Valor(S("SELECT PosicaoRegistro FROM CadastroCartao WHERE NumeroCartao = '9999888877776666'")).toString(), S("000002"));
    EXPECT_EQ(a->lPosicaoCartaoLido[1], S("000001"));
}

TEST_F(ComandosNoSimulador, VersaoDoEquipamentoNoLog)
{
    // The scenario fixes the DIP switches, model, firmware and AC network status, so each one can
    // be found in the event list.
    Inicia("modelo 5\ndip 3A\nfirmware 0207\nrede_ac 0110\n");
    ComandosOperador::mnuVersaoEquipamento(*a);
    EXPECT_TRUE(operador.caixas.empty());
    // One status command supplies all four event lines; no box is shown.
    EXPECT_EQ(RecebidosDesde(0), (QList<QByteArray> {"(&S)"}));
    const QStringList eventos = Eventos();
    EXPECT_TRUE(eventos.contains(S("DIP-SWITCHs=3A")));
    EXPECT_TRUE(eventos.contains(S("Tipo do CBC(3=CBC03, 4=CBC04, 5=CBC05, 6=CBC06)=5")));
    EXPECT_TRUE(eventos.contains(S("Versao de Firmware=0207")));
    EXPECT_TRUE(eventos.contains(S("Status da rede AC=0110")));
}

// ---- Reconciliation from the log ----

TEST_F(ComandosNoSimulador, ConferenciaIncluiAVendaQueFaltaUmaVezSo)
{
    // Two card sales of 27 November, read by the sale reader at 09:30 that
    // day: both logged, both stored; then the second one is lost from the
    // sale table.
    Inicia("modelo 4\n"
           "venda bico=02 valor=004599 litros=010000 preco=4599 dia=27 hora=09 minuto=15 mes=11 encerrante=0000500000 cartao=ABCD123456789012\n"
           "venda bico=02 valor=009198 litros=020000 preco=4599 dia=27 hora=09 minuto=25 mes=11 encerrante=0000520000 cartao=ABCD123456789012\n");
    Sql(S("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem) VALUES (1, 2, 0, '', 0)"));
    // The clock is set to the sales' day and hour, so the reader logs them under that date and
    // hour; the log file the reconciliation later opens is named after them.
    relogio.Define(QDateTime(QDate(2026, 11, 27), QTime(9, 30)));
    for (int venda = 0; venda < 2; ++venda) {
        ASSERT_TRUE(a->AutoPedeAbastecimento());
        // As the cycle's next pass does: the answer to "(&I)" is taken off
        // the line before anything else is asked.
        QElapsedTimer espera;
        espera.start();
        while (espera.elapsed() < 5000 && porta.InBufferCount() < 3) QThread::msleep(10);
        ASSERT_EQ(porta.Input(), S("(0)"));
    }
    ASSERT_EQ(Valor(S("SELECT COUNT(*) FROM Abastecimento")).toInt(), 2);
    // The stored raw record of the 09:25 sale, 75 characters long, which the reconciliation must
    // find again in the log.
    const QString perdido = Valor(S("SELECT RegistroAutomacao FROM Abastecimento WHERE Hora = '09:25:00'")).toString();
    ASSERT_EQ(perdido.size(), 75);
    // Deleting the row plays the lost sale; the totalizer row is set to FINALIZADO so that its
    // later change to the reconciliation text can be seen.
    Sql(S("DELETE FROM Abastecimento WHERE Hora = '09:25:00'"));
    Sql(S("UPDATE EncerranteAtual SET Situacao = 'FINALIZADO' WHERE Bico = 2"));

    // Days later, in December, the operator reconciles that hour.
    relogio.Define(QDateTime(QDate(2026, 12, 5), QTime(14, 10)));
    const qsizetype marca = Recebidos().size();
    operador.entradas = {S("27/11/2026"), S("09")};
    ComandosOperador::mnuConferenciaAbastecimento(*a);

    // Two boxes: first the record about to be added, quoting the lost line as found in the log,
    // then the success box, shown with the Critico icon.
    EXPECT_EQ(Descreve(operador.caixas), Descreve(std::vector<Caixa> {{S("Abastecimento a ser incluído:") + perdido, TituloPadrao, Icone::Nenhum},
                                                     {S("Abastecimento incluido com sucesso."), S("Abastecimento Incluido!"), Icone::Critico}}));
    ASSERT_EQ(Valor(S("SELECT COUNT(*) FROM Abastecimento")).toInt(), 2);
    EXPECT_EQ(Valor(S("SELECT COUNT(*) FROM Abastecimento WHERE RegistroAutomacao = '%1'").arg(perdido)).toInt(), 1);
    EXPECT_EQ(Valor(S("SELECT Data FROM Abastecimento WHERE RegistroAutomacao = '%1'").arg(perdido)).toString(), S("2026-11-27"));
    EXPECT_EQ(Valor(S("SELECT Hora FROM Abastecimento WHERE RegistroAutomacao = '%1'").arg(perdido)).toString(), S("09:25:00"));
    EXPECT_EQ(Valor(S("SELECT Situacao FROM EncerranteAtual WHERE Bico = 2")).toString(), S("Abastecimento Incluido para correção."));
    // The reconciliation works from the log and the database alone, so nothing reaches the
    // concentrator.
    EXPECT_EQ(RecebidosDesde(marca), QList<QByteArray>());

    // A second run stores nothing and asks nothing.
    operador.caixas.clear();
    operador.entradas = {S("27/11/2026"), S("09")};
    // The record is already stored, so the second run shows no box and the count stays at 2.
    ComandosOperador::mnuConferenciaAbastecimento(*a);
    EXPECT_TRUE(operador.caixas.empty());
    EXPECT_EQ(Valor(S("SELECT COUNT(*) FROM Abastecimento")).toInt(), 2);

    // An hour without a log file.
    operador.entradas = {S("27/11/2026"), S("10")};
    // Hour 10 has no log file. The box shows the Windows-style path the command builds from the
    // date and hour, not the temporary folder's path.
    ComandosOperador::mnuConferenciaAbastecimento(*a);
    EXPECT_EQ(Descreve(operador.caixas), Descreve(std::vector<Caixa> {{S("O Arquivo C:\\Tarvelo\\AutoTarveloCompany\\Logs\\AUTOMACAO_27_11_2026_10.LOG não existe!"),
                                                     S("Arquivo Inexistente!"), Icone::Critico}}));
}

}  // namespace
