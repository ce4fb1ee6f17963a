// The real bridge and the concentrator simulator over a database that refuses
// the sale's work for a while, on SQLite and on PostgreSQL: a clear of the
// released sale's mark refused for a few seconds, another program holding the
// write lock or the nozzle's EncerranteAtual row, and two bridges of one
// company on one PostgreSQL database. The bridge keeps running, stores every
// sale once and releases it only after.
#include "BancoOcupadoTeste.h"
#include "FechamentoTeste.h"
#include "data/ConexaoBanco.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>

namespace {
using namespace std::chrono_literals;
using namespace BancoOcupado;

const QString LinhaOcupado = QStringLiteral("AutoPedeAbastecimento: banco de dados ocupado, abastecimento não gravado nem liberado");
const QString LinhaLiberado = QStringLiteral("AutoPedeAbastecimento: banco de dados liberado, abastecimento gravado");
const QString LinhaMarcaNaoApagada = QStringLiteral("AutoPedeAbastecimento: marca do abastecimento liberado não apagada");
const QString LinhaMarcaApagada = QStringLiteral("AutoPedeAbastecimento: marca do abastecimento liberado apagada");

class MarcaRecusada : public PonteComBancoNovo, public ::testing::WithParamInterface<BancoPonte::Motor> {
protected:
    void SetUp() override { Prepara(GetParam()); }
};

// The clear after "(&I)" is refused for a few seconds: no sale is read
// meanwhile (the quiet passes go on), the clear goes through once the database
// takes it, and the genuine twin the concentrator offers after a restart is
// stored as the sale it is.
TEST_P(MarcaRecusada, TentadaACadaPasseEGemeoDepoisDeReiniciarEGravado)
{
    BancoPonte& banco = *banco_;
    const bool pg = banco.Tipo() == BancoPonte::PostgreSQL;
    const QStringList recusa = pg
        ? QStringList {QStringLiteral("CREATE FUNCTION RecusaLimpeza() RETURNS trigger LANGUAGE plpgsql AS "
                                      "$$ BEGIN RAISE EXCEPTION 'limpeza recusada'; END $$"),
                       QStringLiteral("CREATE TRIGGER RecusaLimpeza BEFORE DELETE ON LiberacaoPendente FOR EACH ROW "
                                      "EXECUTE FUNCTION RecusaLimpeza()")}
        : QStringList {QStringLiteral("CREATE TRIGGER RecusaLimpeza BEFORE DELETE ON LiberacaoPendente "
                                      "BEGIN SELECT RAISE(ABORT, 'limpeza recusada'); END")};
    for (const QString& sql : recusa) ASSERT_TRUE(banco.Executa(sql)) << banco.Erro().toStdString();

    const VendaSimulada venda = VendaCurta();
    SimuladorTeste sim("modelo 5\n" + venda.LinhaCenario() + '\n');
    ASSERT_FALSE(sim.Porta().isEmpty()) << sim.Falha().toStdString();
    QProcess& p = Inicia(sim);
    ASSERT_TRUE(t_.AguardaLinha(LinhaMarcaNaoApagada, 30s));
    // The simulator notes the "(&I)" on its own time: on a loaded machine after the line.
    PonteTeste::Aguarda([&] { return sim.Recebidos("(&I)") >= 1; }, 5s);
    EXPECT_EQ(sim.Recebidos("(&I)"), 1);
    EXPECT_EQ(Vendas(), 1);
    EXPECT_EQ(banco.Valor(QStringLiteral("SELECT COUNT(*) FROM LiberacaoPendente")).toInt(), 1);

    // Refused for three seconds: status readings go on, sale readings do not.
    ASSERT_TRUE(sim.Sincroniza());
    const int leituras = sim.RecebidosComecando("(&A").size();
    const int status = sim.Recebidos("(&S)");
    QThread::sleep(3);
    ASSERT_TRUE(sim.Sincroniza());
    EXPECT_EQ(sim.RecebidosComecando("(&A").size(), leituras);
    EXPECT_GE(sim.Recebidos("(&S)"), status + 5);
    EXPECT_TRUE(ProcessoVivo(p));
    EXPECT_EQ(ContaLinhas(t_, LinhaMarcaNaoApagada), 1);

    ASSERT_TRUE(banco.Executa(QStringLiteral("DROP TRIGGER RecusaLimpeza") + (pg ? QStringLiteral(" ON LiberacaoPendente") : QString())))
        << banco.Erro().toStdString();
    ASSERT_TRUE(t_.AguardaLinha(LinhaMarcaApagada, 10s));
    EXPECT_EQ(banco.Valor(QStringLiteral("SELECT COUNT(*) FROM LiberacaoPendente")).toInt(), 0);
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return sim.RecebidosComecando("(&A").size() > leituras; }, 5s));
    FechaComSigterm(t_, p);

    // After the restart the concentrator offers a sale that reads exactly the
    // same: a genuine twin, stored with seconds 10.
    ASSERT_EQ(sim.Controle(venda.LinhaCenario()), "OK");
    QProcess& outra = Inicia(sim);
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return sim.Recebidos("(&I)") >= 2 || !ProcessoVivo(outra); }, 30s));
    EXPECT_EQ(sim.Recebidos("(&I)"), 2);
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return Vendas() == 2; }, 5s));
    EXPECT_EQ(banco.Valor(QStringLiteral("SELECT COUNT(*) FROM Abastecimento WHERE CAST(Hora AS TEXT) = '10:20:10'")).toInt(), 1);
    EXPECT_EQ(ContaLinhas(t_, QStringLiteral("AutoAtualTabeAbastecimento: abastecimento já gravado")), 0);
    FechaComSigterm(t_, outra);
}

INSTANTIATE_TEST_SUITE_P(BancoOcupado, MarcaRecusada, ::testing::Values(BancoPonte::SQLite, BancoPonte::PostgreSQL),
                         [](const auto& info) {
                             return std::string(info.param == BancoPonte::SQLite ? "SQLite" : "PostgreSQL");
                         });

class Ocupado : public PonteComBancoNovo {
protected:
    // Another program holds the database for `segundos` while a sale is
    // offered; `trava` takes the hold, returning false on failure.
    void VendaDuranteATrava(const std::function<bool()>& trava, int segundos, std::chrono::milliseconds ateODito)
    {
        ASSERT_TRUE(banco_);
        BancoPonte& banco = *banco_;
        ASSERT_TRUE(banco.Executa(QStringLiteral("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem)"
                                                 " VALUES (1, 1, %1, '', 0)").arg(banco.LiteralMoeda(5000000))))
            << banco.Erro().toStdString();
        SimuladorTeste sim("modelo 5\n");
        ASSERT_FALSE(sim.Porta().isEmpty()) << sim.Falha().toStdString();
        // Polling for sales before the hold is taken.
        QProcess& p = Inicia(sim);
        ASSERT_TRUE(PonteTeste::Aguarda([&] { return sim.RecebidosComecando("(&A").size() >= 2 || !ProcessoVivo(p); }, 30s));
        ASSERT_TRUE(ProcessoVivo(p));

        ASSERT_TRUE(trava()) << banco.Erro().toStdString();
        QElapsedTimer desde;
        desde.start();
        const VendaSimulada venda;
        ASSERT_EQ(sim.Controle(venda.LinhaCenario()), "OK");
        ASSERT_TRUE(t_.AguardaLinha(LinhaOcupado, ateODito));
        EXPECT_TRUE(ProcessoVivo(p));
        EXPECT_EQ(sim.Recebidos("(&I)"), 0);
        EXPECT_EQ(Vendas(), 0);
        const qint64 resta = qint64(segundos) * 1000 - desde.elapsed();
        if (resta > 0) QThread::msleep(static_cast<unsigned long>(resta));
        EXPECT_TRUE(ProcessoVivo(p));
        EXPECT_EQ(sim.Recebidos("(&I)"), 0);
        ASSERT_TRUE(banco.Executa(QStringLiteral("ROLLBACK"))) << banco.Erro().toStdString();

        EXPECT_TRUE(PonteTeste::Aguarda([&] { return sim.Recebidos("(&I)") >= 1 || !ProcessoVivo(p); }, 30s));
        // A few passes more: nothing stored or released twice.
        const int leituras = sim.RecebidosComecando("(&A").size();
        EXPECT_TRUE(PonteTeste::Aguarda([&] { return sim.RecebidosComecando("(&A").size() >= leituras + 3; }, 10s));
        EXPECT_EQ(sim.Recebidos("(&I)"), 1);
        EXPECT_EQ(Vendas(), 1);
        EXPECT_EQ(banco.Valor(QStringLiteral("SELECT RegistroAutomacao FROM Abastecimento")).toString(), QString::fromLatin1(venda.Registro()));
        EXPECT_EQ(banco.Valor(QStringLiteral("SELECT %1 FROM EncerranteAtual WHERE Bico = 1").arg(banco.DezMilesimos(QStringLiteral("Encerrante")))).toLongLong(),
                  venda.encerrante.toLongLong() * 100);
        EXPECT_EQ(banco.Valor(QStringLiteral("SELECT Situacao FROM EncerranteAtual WHERE Bico = 1")).toString(), QStringLiteral("FINALIZADO"));
        EXPECT_EQ(ContaLinhas(t_, LinhaOcupado), 1);
        EXPECT_EQ(ContaLinhas(t_, LinhaLiberado), 1);
        EXPECT_EQ(ContaLinhas(t_, QStringLiteral("** ERRO GRAVE")), 0);
        FechaComSigterm(t_, p);
    }
};

// SQLite: another program holds the write lock for 9 s (a back-office batch,
// a VACUUM, a backup). The bridge's 5 s busy wait runs out once: the sale is
// said busy once, kept in the concentrator and stored when the lock goes.
TEST_F(Ocupado, SQLiteOutroProgramaSeguraOBancoNoveSegundos)
{
    ASSERT_NO_FATAL_FAILURE(Prepara(BancoPonte::SQLite));
    VendaDuranteATrava([this] { return banco_->Executa(QStringLiteral("BEGIN IMMEDIATE")); }, 9, 15s);
}

// PostgreSQL: another program holds the nozzle's EncerranteAtual row for
// 30 s. The server's lock timeout (20 s) makes the bridge's totalizer carry
// fail as busy; the whole sale is rolled back, tried again, and stored with
// its carry once the row is let go.
TEST_F(Ocupado, PostgreSQLLinhaDoBicoPresaTrintaSegundos)
{
    ASSERT_NO_FATAL_FAILURE(Prepara(BancoPonte::PostgreSQL));
    if (IsSkipped()) return;
    VendaDuranteATrava(
        [this] {
            return banco_->Executa(QStringLiteral("BEGIN"))
                && banco_->Executa(QStringLiteral("SELECT Encerrante FROM EncerranteAtual WHERE CodigoEmpresa = 1 AND Bico = 1 FOR UPDATE"));
        },
        30, 35s);
}

// Two bridges of one company on one PostgreSQL database would share the mark
// of the sale awaiting release. The second waits, says so once in its log and
// to the service manager, polls nothing, and goes on when the first closes.
TEST(BancoOcupadoPostgreSQL, SegundaPonteDaEmpresaEsperaAPrimeiraFechar)
{
    QString motivo;
    std::unique_ptr<BancoPonte> banco = BancoPonte::PostgreSQLNovo(motivo);
    if (!banco) {
        if (!BancoPonte::PostgreSQLConfigurado() && !EmCI()) GTEST_SKIP() << motivo.toStdString();
        FAIL() << motivo.toStdString();
    }
    PonteTeste primeira, segunda;
    banco->ConfiguraPonte(primeira);
    banco->ConfiguraPonte(segunda);
    QString falha;
    ASSERT_TRUE(CriaEsquemaPelaPonte(primeira, falha)) << falha.toStdString();

    SimuladorTeste sim1("modelo 5\n"), sim2("modelo 5\n");
    ASSERT_FALSE(sim1.Porta().isEmpty()) << sim1.Falha().toStdString();
    ASSERT_FALSE(sim2.Porta().isEmpty()) << sim2.Falha().toStdString();
    auto inicia = [](PonteTeste& t, const SimuladorTeste& sim) -> QProcess& {
        t.ini[QStringLiteral("AUTOMACAO/Porta de Comunicacao")] = sim.Porta();
        t.ambiente.insert(QStringLiteral("AUTOTARVELO_ESCALA_ESPERAS"), QStringLiteral("0.1"));
        return t.Inicia();
    };
    QProcess& p1 = inicia(primeira, sim1);
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return sim1.RecebidosComecando("(&A").size() >= 1 || !ProcessoVivo(p1); }, 30s))
        << qPrintable(TextosLog(primeira).join(u'\n'));

    OuvinteNotificacao ouvinte;
    ASSERT_TRUE(ouvinte.Ligado());
    ouvinte.Prepara(segunda, 0);
    QProcess& p2 = inicia(segunda, sim2);
    const QString espera = QStringLiteral("Outra automação da empresa 1 está conectada ao banco de dados");
    ASSERT_TRUE(segunda.AguardaLinha(espera, 30s)) << qPrintable(TextosLog(segunda).join(u'\n'));
    // Several tries later (every 0.5 s at this scale): still said once, and
    // not a single command on its line.
    QThread::sleep(3);
    EXPECT_TRUE(ProcessoVivo(p2));
    EXPECT_EQ(ContaLinhas(segunda, espera), 1);
    ASSERT_TRUE(sim2.Sincroniza());
    EXPECT_TRUE(sim2.RecebidosComecando("(").isEmpty());
    const QList<QByteArray> avisos = ouvinte.Linhas();
    EXPECT_TRUE(avisos.contains("READY=1"));
    EXPECT_TRUE(avisos.contains("STATUS=aguardando outra automação da empresa")) << QByteArray(avisos.join(' ')).toStdString();

    FechaComSigterm(primeira, p1);
    EXPECT_TRUE(segunda.AguardaLinha(QStringLiteral("A outra automação da empresa 1 deixou o banco de dados; automação iniciada."), 10s));
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return sim2.RecebidosComecando("(&A").size() >= 1; }, 20s));
    // And it does the station's work: a sale is stored and released.
    const VendaSimulada venda;
    ASSERT_EQ(sim2.Controle(venda.LinhaCenario()), "OK");
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return sim2.Recebidos("(&I)") == 1; }, 20s));
    EXPECT_EQ(banco->Valor(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")).toInt(), 1);
    EXPECT_TRUE(ouvinte.Linhas().contains("STATUS=em operação: 0 vendas"));
    FechaComSigterm(segunda, p2);
}

}  // namespace

namespace {

// PostgreSQL: the session the bridge opens drops a half-open peer within
// about half a minute and waits for another program's lock 20 s at most,
// unless the station's connection text says otherwise for a setting.
TEST(BancoOcupadoPostgreSQL, SessaoComKeepalivesETempoDeBloqueioSalvoOQueOPostoDefine)
{
    const QString servidor = qEnvironmentVariable("AUTOTARVELO_PG_TESTE");
    if (servidor.isEmpty()) {
        if (!EmCI()) GTEST_SKIP() << "AUTOTARVELO_PG_TESTE not set (run scripts/postgres-teste.sh)";
        FAIL() << "AUTOTARVELO_PG_TESTE not set";
    }
    struct Caso {
        QString opcoes;  // the station's own "options", if any
        QStringList esperado;  // lock_timeout, idle in transaction, keepalive idle, interval, count
    };
    const QStringList padrao = {QStringLiteral("20s"), QStringLiteral("1min"), QStringLiteral("10"), QStringLiteral("5"),
                                QStringLiteral("3")};
    const std::vector<Caso> casos = {
        {QString(), padrao},
        {QStringLiteral(" options='-c lock_timeout=5s'"),
         {QStringLiteral("5s"), QStringLiteral("1min"), QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("3")}},
        {QStringLiteral(" options='-c search_path=public --tcp-keepalives-idle=30 -cidle_in_transaction_session_timeout=0'"),
         {QStringLiteral("20s"), QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("5"), QStringLiteral("3")}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.opcoes.toStdString());
        ConfiguracaoBanco config;
        config.tipo = ConfiguracaoBanco::PostgreSQL;
        config.conexao = servidor + c.opcoes;
        ConexaoBanco conexao(config);
        ASSERT_TRUE(conexao.Conectar()) << qPrintable(conexao.UltimoErro());
        QStringList lidos;
        for (const char* nome : {"lock_timeout", "idle_in_transaction_session_timeout", "tcp_keepalives_idle",
                                 "tcp_keepalives_interval", "tcp_keepalives_count"}) {
            QSqlQuery q(conexao.Banco());
            ASSERT_TRUE(q.exec(QStringLiteral("SHOW ") + QLatin1String(nome)) && q.next());
            lidos << q.value(0).toString();
        }
        EXPECT_EQ(lidos, c.esperado);
    }
}

}  // namespace
