// The bridge as a service, from outside: the service manager's notifications
// on a real datagram socket, the log mirrored to standard error, and the
// reconciliation from the command line, all with the real program.
#include "FechamentoTeste.h"
#include "OuvinteNotificacao.h"
#include "PonteTeste.h"
#include "SimuladorTeste.h"
#include "common/LogEventos.h"
#include "common/Texto1252.h"
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstring>
#include <vector>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QString S(const char* t) { return QString::fromUtf8(t); }

QString Log(const PonteTeste& t) { return t.LinhasLog().join(u'\n'); }

// Every gap between watchdog messages, as the kernel saw them arrive, lies
// within [half the interval, the interval]: never fed faster than the bridge
// promises, never so slowly that a service manager would kill it. The lower
// bound gives the sender's own scheduling a little slack; the tests run with
// an interval of many passes, so one slow pass cannot reach the upper one.
void VigiaRespeitaOIntervalo(OuvinteNotificacao& o, int vigiaMs)
{
    constexpr int folgaMs = 60;
    qint64 anterior = -1;
    int lacunas = 0;
    for (const auto& m : o.Mensagens()) {
        if (m.texto != "WATCHDOG=1") continue;
        ASSERT_GE(m.ms, 0) << "a datagram without its arrival time";
        if (anterior >= 0) {
            EXPECT_GE(m.ms - anterior, vigiaMs / 2 - folgaMs) << qPrintable(o.Todas());
            EXPECT_LE(m.ms - anterior, vigiaMs) << qPrintable(o.Todas());
            ++lacunas;
        }
        anterior = m.ms;
    }
    EXPECT_GE(lacunas, 3) << qPrintable(o.Todas());
}

// ---------------------------------------------------------------------------
// Readiness, watchdog and state.

TEST(ServicoNotificacao, ProntoVigiaEEstadosComOSimuladorAtePerderAPorta)
{
    PonteTeste t;
    auto banco = BancoPonte::SQLiteDaPonte(t);
    QString falha;
    ASSERT_TRUE(CriaEsquemaPelaPonte(t, falha)) << falha.toStdString();
    SimuladorTeste sim("");
    ASSERT_FALSE(sim.Porta().isEmpty()) << sim.Falha().toStdString();
    OuvinteNotificacao o(false);
    ASSERT_TRUE(o.Ligado());
    // Many passes to the interval (a pass here is a few hundred ms at most,
    // a lost port's pass one second), so one slow pass cannot starve it.
    const int vigiaMs = 4000;
    o.Prepara(t, vigiaMs);
    // Through a link of this test's own, removed with the device: the bridge
    // reopens its port by path, and a bare /dev/pts/N is soon handed to
    // another test's simulator, whose line it would then talk on.
    QTemporaryDir links;
    const QString link = links.filePath(S("ttyCBC"));
    ASSERT_TRUE(QFile::link(sim.Porta(), link));
    t.ini[S("AUTOMACAO/Porta de Comunicacao")] = link;
    t.ambiente.insert(S("AUTOTARVELO_ESCALA_ESPERAS"), S("0.1"));
    QProcess& p = t.Inicia();

    // In operation the line also counts the sales stored (none yet).
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return o.Estados().contains("em operação: 0 vendas") && o.Conta("WATCHDOG=1") >= 4; }, 30s))
        << qPrintable(o.Todas()) << qPrintable(Log(t));
    const auto& m = o.Mensagens();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.front().texto, "READY=1") << qPrintable(o.Todas());
    EXPECT_EQ(o.Conta("READY=1"), 1);
    const QList<QByteArray> estados = o.Estados();
    ASSERT_GE(estados.size(), 2);
    EXPECT_EQ(estados[0], "aguardando relógio");
    EXPECT_EQ(estados[1], "em operação: 0 vendas");
    VigiaRespeitaOIntervalo(o, vigiaMs);

    // The device goes away: the state says so, and the cycle still goes round.
    sim.Processo().kill();
    sim.Processo().waitForFinished(5000);
    QFile::remove(link);
    const int vivosAntes = o.Conta("WATCHDOG=1");
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return o.Estados().contains("porta perdida"); }, 20s))
        << qPrintable(o.Todas()) << qPrintable(Log(t));
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return o.Conta("WATCHDOG=1") >= vivosAntes + 3; }, 30s)) << qPrintable(o.Todas());
    VigiaRespeitaOIntervalo(o, vigiaMs);
    FechaComSigterm(t, p);
}

TEST(ServicoNotificacao, ConcentradorQueNuncaAceitaORelogioSaiCom5)
{
    PonteTeste t;
    QString falha;
    ASSERT_TRUE(CriaEsquemaPelaPonte(t, falha)) << falha.toStdString();
    SimuladorTeste sim("relogio nunca\n");
    ASSERT_FALSE(sim.Porta().isEmpty()) << sim.Falha().toStdString();
    OuvinteNotificacao o(false);
    ASSERT_TRUE(o.Ligado());
    o.Prepara(t, 1000);
    t.ini[S("AUTOMACAO/Porta de Comunicacao")] = sim.Porta();
    t.ambiente.insert(S("AUTOTARVELO_ESCALA_ESPERAS"), S("0.1"));
    QProcess& p = t.Inicia();
    ASSERT_TRUE(t.AguardaFim(p, 60s)) << qPrintable(Log(t));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 5);
    EXPECT_EQ(o.Conta("READY=1"), 1) << qPrintable(o.Todas());
    EXPECT_GE(o.Conta("WATCHDOG=1"), 1) << qPrintable(o.Todas());
    EXPECT_EQ(o.Estados(), QList<QByteArray> {"aguardando relógio"}) << qPrintable(o.Todas());
}

TEST(ServicoNotificacao, DemonstracaoParadaMasVivaNoNomeAbstrato)
{
    PonteTeste t;
    OuvinteNotificacao o(true);
    ASSERT_TRUE(o.Ligado());
    const int vigiaMs = 2000;
    o.Prepara(t, vigiaMs);
    t.ini[S("AUTOMACAO/Nome do Fabricante")] = S("DEMONSTRACAO");
    QProcess& p = t.Inicia();
    // Idle for good, yet the watchdog is fed: a service manager must not
    // restart a station in demonstration mode every minute.
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return o.Conta("WATCHDOG=1") >= 5; }, 30s)) << qPrintable(o.Todas());
    EXPECT_EQ(o.Mensagens().front().texto, "STATUS=demonstração") << qPrintable(o.Todas());
    EXPECT_EQ(o.Conta("READY=1"), 1);
    EXPECT_EQ(o.Estados(), QList<QByteArray> {"demonstração"});
    VigiaRespeitaOIntervalo(o, vigiaMs);
    FechaComSigterm(t, p);
}

TEST(ServicoNotificacao, ErroNaPartidaAvisaProntoComOErro)
{
    PonteTeste t;
    OuvinteNotificacao o(false);
    ASSERT_TRUE(o.Ligado());
    const int vigiaMs = 1000;
    o.Prepara(t, vigiaMs);
    t.ini[S("EMAIL/Numero do Email")] = QString();  // stops start-up; the program stays idle
    QProcess& p = t.Inicia();
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return o.Conta("READY=1") == 1 && !o.Estados().isEmpty(); }, 20s))
        << qPrintable(o.Todas());
    EXPECT_TRUE(o.Estados().first().startsWith("** ERRO Form Load: ")) << qPrintable(o.Todas());
    // Idle, not gone: fed for more than two seconds after the error (six
    // messages at least half an interval apart), and the close finds it.
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return o.Conta("WATCHDOG=1") >= 6; }, 30s)) << qPrintable(o.Todas());
    VigiaRespeitaOIntervalo(o, vigiaMs);
    FechaComSigterm(t, p);
}

// ---------------------------------------------------------------------------
// The journal mirror.

struct CasoEspelho {
    const char* nome;
    bool journalStream;
    bool opcao;
    bool espelha;
};
void PrintTo(const CasoEspelho& c, std::ostream* os) { *os << c.nome; }
class Espelho : public ::testing::TestWithParam<CasoEspelho> {};

TEST_P(Espelho, SaidaDeErroTrazAsLinhasDoLogEmUtf8)
{
    const CasoEspelho& caso = GetParam();
    PonteTeste t;
    t.ini[S("AUTOMACAO/Nome do Fabricante")] = S("DEMONSTRACAO");
    t.EscreveIni();
    QProcessEnvironment amb = t.ambiente;
    amb.remove(S("NOTIFY_SOCKET"));
    amb.remove(S("JOURNAL_STREAM"));
    if (caso.journalStream) amb.insert(S("JOURNAL_STREAM"), S("8:123456"));
    QStringList args = {S("--sem-janela"), S("--raiz"), t.Raiz(), S("--rede"), t.Rede()};
    if (caso.opcao) args << S("--espelhar-log");
    QProcess p;
    p.setProcessEnvironment(amb);
    MorreComOTeste(p);
    p.start(QStringLiteral(AUTOTARVELO_BIN), args);
    ASSERT_TRUE(p.waitForStarted(5000));
    ASSERT_TRUE(t.AguardaLinha(S("EM DEMONSTRACAO - DESCONECTADO COM O CONCENTRADOR")));
    FechaComSigterm(t, p);

    const QByteArray erro = p.readAllStandardError();
    const QStringList arquivo = t.LinhasLog();
    ASSERT_GE(arquivo.size(), 5);
    if (!caso.espelha) {
        EXPECT_FALSE(erro.contains("Iniciado.")) << erro.toStdString();
        return;
    }
    // Every line of the hourly file, in order, and nothing else (no box was
    // shown in this run).
    QStringList linhas = QString::fromUtf8(erro).split(u'\n');
    if (!linhas.isEmpty() && linhas.last().isEmpty()) linhas.removeLast();
    EXPECT_EQ(linhas, arquivo);
    EXPECT_TRUE(erro.contains("Tarvelo Automa\xC3\xA7\xC3\xA3o Company V-4.06.23-a Iniciado.\n"));
    EXPECT_FALSE(erro.contains('\r'));
    // The file itself stays code page 1252 with CR LF.
    EXPECT_TRUE(t.BytesLog().contains("Tarvelo Automa\xE7\xE3o Company V-4.06.23-a Iniciado.\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Servico, Espelho,
                         ::testing::Values(CasoEspelho {"SobOSystemd", true, false, true},
                                           CasoEspelho {"PelaOpcao", false, true, true},
                                           CasoEspelho {"Nenhum", false, false, false}),
                         [](const auto& info) { return std::string(info.param.nome); });

// ---------------------------------------------------------------------------
// --conferencia.

// A 75-character card record as the sale reader logs it.
QString RegistroCartao(const QString& bico, const QString& dia, const QString& hora, const QString& minuto,
                       const QString& encerrante)
{
    return S("(0012345010000459900") + S("0130") + bico + dia + hora + minuto + S("11") + S("0000") + encerrante + S("00")
        + S("ABCD123456789012") + S("000000") + S("5A") + u')';
}

struct Execucao {
    int codigo = -1;
    QString saida;
    QString erro;
};

Execucao Conferencia(const PonteTeste& t, const QStringList& argumentos)
{
    QProcess p;
    QProcessEnvironment amb = t.ambiente;
    amb.remove(S("NOTIFY_SOCKET"));
    amb.remove(S("JOURNAL_STREAM"));
    p.setProcessEnvironment(amb);
    MorreComOTeste(p);
    p.start(QStringLiteral(AUTOTARVELO_BIN),
            QStringList {S("--raiz"), t.Raiz(), S("--rede"), t.Rede(), S("--conferencia")} + argumentos);
    Execucao e;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return e;
    }
    e.codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    e.saida = QString::fromUtf8(p.readAllStandardOutput());
    e.erro = QString::fromUtf8(p.readAllStandardError());
    return e;
}

TEST(ServicoConferencia, IncluiAVendaQueFaltaUmaVezSoComAPonteRodando)
{
    PonteTeste t;
    auto banco = BancoPonte::SQLiteDaPonte(t);
    QString falha;
    ASSERT_TRUE(CriaEsquemaPelaPonte(t, falha)) << falha.toStdString();
    ASSERT_TRUE(banco->Executa(S("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem) "
                                 "VALUES (1, 2, 0, '', 0)")))
        << banco->Erro().toStdString();
    banco->Fecha();

    const QString registro = RegistroCartao(S("02"), S("27"), S("09"), S("15"), S("0001010000"));
    ASSERT_EQ(registro.size(), 75);
    const QDateTime hora(QDate(2026, 11, 27), QTime(9, 0));
    {
        QFile f(t.PastaLogs() + u'/' + LogEventos::NomeArquivo(hora));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Texto1252::LinhasCRLF({S("09:15:01 - Abastecimento com IdentFID: Output=(&A)"),
                                       S("09:15:02 - Abastecimento com IdentFID: Input=") + registro}));
    }

    // The bridge runs (demonstration mode holds the single-instance lock):
    // the reconciliation takes no lock and no port, so it runs beside it.
    t.ini[S("AUTOMACAO/Nome do Fabricante")] = S("DEMONSTRACAO");
    QProcess& ponte = t.Inicia();
    ASSERT_TRUE(t.AguardaLinha(S("EM DEMONSTRACAO - DESCONECTADO COM O CONCENTRADOR")));

    const Execucao primeira = Conferencia(t, {S("27/11/2026"), S("09")});
    EXPECT_EQ(primeira.codigo, 0) << qPrintable(primeira.saida + primeira.erro);
    EXPECT_TRUE(primeira.saida.contains(TituloPadrao + S(": Abastecimento a ser incluído:") + registro)) << qPrintable(primeira.saida);
    EXPECT_TRUE(primeira.saida.contains(S("Abastecimento Incluido!: Abastecimento incluido com sucesso.")));
    EXPECT_TRUE(primeira.saida.contains(S("Abastecimentos incluídos: 1")));
    ASSERT_TRUE(banco->Abre()) << banco->Erro().toStdString();
    EXPECT_EQ(banco->Valor(S("SELECT COUNT(*) FROM Abastecimento WHERE RegistroAutomacao = '%1'").arg(registro)).toInt(), 1);
    EXPECT_EQ(banco->Valor(S("SELECT Situacao FROM EncerranteAtual WHERE Bico = 2")).toString(),
              S("Abastecimento Incluido para correção."));

    // Once more, as one argument: nothing is stored the second time.
    const Execucao segunda = Conferencia(t, {S("27/11/2026 09")});
    EXPECT_EQ(segunda.codigo, 0) << qPrintable(segunda.saida + segunda.erro);
    EXPECT_FALSE(segunda.saida.contains(S("a ser incluído"))) << qPrintable(segunda.saida);
    EXPECT_TRUE(segunda.saida.contains(S("Abastecimentos incluídos: 0")));
    EXPECT_EQ(banco->Valor(S("SELECT COUNT(*) FROM Abastecimento")).toInt(), 1);
    banco->Fecha();

    EXPECT_TRUE(ProcessoVivo(ponte));
    FechaComSigterm(t, ponte, false);  // the test wrote an earlier hour's log itself
}

TEST(ServicoConferencia, FalhasDizemPorQueESaemComCodigoProprio)
{
    PonteTeste t;
    QString falha;
    ASSERT_TRUE(CriaEsquemaPelaPonte(t, falha)) << falha.toStdString();

    const Execucao semArquivo = Conferencia(t, {S("27/11/2026"), S("10")});
    EXPECT_EQ(semArquivo.codigo, 9);
    EXPECT_TRUE(semArquivo.saida.contains(
        S("Arquivo Inexistente!: O Arquivo C:\\Tarvelo\\AutoTarveloCompany\\Logs\\AUTOMACAO_27_11_2026_10.LOG não existe!")))
        << qPrintable(semArquivo.saida);
    EXPECT_TRUE(semArquivo.erro.contains(S("AUTOMACAO_27_11_2026_10.LOG"))) << qPrintable(semArquivo.erro);

    for (const QStringList& args : {QStringList {S("31/11/2026"), S("10")}, QStringList {S("27/11/2026"), S("24")},
                                    QStringList {S("27/11/2026")}}) {
        const Execucao ruim = Conferencia(t, args);
        EXPECT_EQ(ruim.codigo, 10) << qPrintable(args.join(u' '));
        EXPECT_TRUE(ruim.erro.contains(S("DD/MM/YYYY HH"))) << qPrintable(ruim.erro);
    }

    // A server that is not there: said, and the status of a database down.
    t.ini[S("BANCO/Tipo")] = S("POSTGRESQL");
    t.ini[S("BANCO/Conexao")] = S("host=127.0.0.1 port=1 dbname=posto user=ninguem connect_timeout=2");
    t.EscreveIni();
    const Execucao semBanco = Conferencia(t, {S("27/11/2026"), S("10")});
    EXPECT_EQ(semBanco.codigo, 2);
    EXPECT_TRUE(semBanco.erro.contains(S("banco de dados inacessível"))) << qPrintable(semBanco.erro);
    // Nothing of the bridge's start-up happened: no e-mail notice was filed.
    EXPECT_FALSE(QFile::exists(t.Raiz() + S("/vb5/vrk/vrk_cadastro.ini")));
}

// ---------------------------------------------------------------------------
// A database outage across restarts: a service manager starts the bridge again
// and again while the database is down.

struct MensagemDaCaixa {
    int numero;
    QString destinatario;
    QString mensagem;
};

QList<MensagemDaCaixa> CaixaSaida(const PonteTeste& t)
{
    QList<MensagemDaCaixa> mensagens;
    const QString nome = QStringLiteral("caixa-saida-teste");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome);
        db.setDatabaseName(t.PastaSistema() + S("/CaixaSaidaEmail.db"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(S("SELECT Numero, EmailDestinatario, Mensagem FROM MensagemEmail ORDER BY Numero"));
            while (q.next()) mensagens.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
        }
    }
    QSqlDatabase::removeDatabase(nome);
    return mensagens;
}

struct CasoQueda {
    const char* nome;
    const char* concluido;  // [EMAIL] Concluido
    int registros;          // records one notice makes: the message, and its copy when completed
};
void PrintTo(const CasoQueda& c, std::ostream* os) { *os << c.nome; }
class QuedaDoBanco : public ::testing::TestWithParam<CasoQueda> {};

TEST_P(QuedaDoBanco, ReiniciosAcrescentamAoAvisoDaQuedaSemNovoPedido)
{
    const CasoQueda& caso = GetParam();
    const QString naoAtiva = S("Conexao com banco de dados não ativa ao iniciar o AutoTarvelo.");
    PonteTeste t;
    t.ini[S("EMAIL/Concluido")] = S(caso.concluido);
    t.ini[S("EMAIL/Email Destinatario")] = S("suporte@exemplo.com");
    t.ini[S("EMAIL/Email Destinatario Copia")] = S("copia@exemplo.com");
    t.ini[S("AUTOMACAO/Nome do Fabricante")] = S("DEMONSTRACAO");
    auto bancoForaDoAr = [&] {
        t.ini[S("BANCO/Tipo")] = S("POSTGRESQL");
        t.ini[S("BANCO/Conexao")] = S("host=127.0.0.1 port=1 dbname=posto user=automacao connect_timeout=2");
    };
    auto partida = [&] {
        QProcess& p = t.Inicia();
        if (!t.AguardaFim(p, 30s) || p.exitStatus() != QProcess::NormalExit) return -1;
        return p.exitCode();
    };
    const QString pedido = t.Raiz() + S("/vb5/vrk/vrk_cadastro.ini");

    bancoForaDoAr();
    ASSERT_EQ(partida(), 2) << qPrintable(Log(t));
    ASSERT_TRUE(QFile::exists(pedido));
    const QList<MensagemDaCaixa> primeira = CaixaSaida(t);
    ASSERT_EQ(primeira.size(), caso.registros);
    // The management program takes the request when it sends the mail.
    ASSERT_TRUE(QFile::remove(pedido));

    EXPECT_EQ(partida(), 2);
    EXPECT_EQ(partida(), 2);
    const QList<MensagemDaCaixa> depois = CaixaSaida(t);
    ASSERT_EQ(depois.size(), caso.registros);
    for (int i = 0; i < depois.size(); ++i) {
        EXPECT_EQ(depois[i].numero, primeira[i].numero);
        EXPECT_TRUE(depois[i].mensagem.startsWith(primeira[i].mensagem + S("\r\n"))) << qPrintable(depois[i].mensagem);
        EXPECT_EQ(depois[i].mensagem.count(naoAtiva), 3) << qPrintable(depois[i].mensagem);
    }
    EXPECT_FALSE(QFile::exists(pedido)) << "a later start filed a request of its own";
    EXPECT_EQ(t.LinhasLog().filter(S("aviso acrescentado à mensagem %1").arg(primeira[0].numero)).size(), 2)
        << qPrintable(Log(t));

    // The database is back: the outage is over ...
    t.ini[S("BANCO/Tipo")] = S("SQLITE");
    t.ini.remove(S("BANCO/Conexao"));
    QProcess& p = t.Inicia();
    ASSERT_TRUE(t.AguardaLinha(S("EM DEMONSTRACAO - DESCONECTADO COM O CONCENTRADOR"))) << qPrintable(Log(t));
    FechaComSigterm(t, p);

    // ... and the next one gets a notice, and a request, of its own.
    bancoForaDoAr();
    ASSERT_EQ(partida(), 2);
    EXPECT_TRUE(QFile::exists(pedido));
    const QList<MensagemDaCaixa> proxima = CaixaSaida(t);
    ASSERT_EQ(proxima.size(), 2 * caso.registros);
    EXPECT_EQ(proxima.last().mensagem.count(naoAtiva), 1) << qPrintable(proxima.last().mensagem);
    EXPECT_EQ(proxima[caso.registros - 1].mensagem.count(naoAtiva), 3);
}

INSTANTIATE_TEST_SUITE_P(Servico, QuedaDoBanco,
                         ::testing::Values(CasoQueda {"MensagemConcluidaComCopia", "SIM", 2},
                                           CasoQueda {"MensagemAberta", "", 1}),
                         [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
