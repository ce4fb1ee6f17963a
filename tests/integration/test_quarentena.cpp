// The real bridge and the concentrator simulator, on SQLite and on
// PostgreSQL: a record that never decodes at the pointer with a good sale
// behind it is set aside within a minute or so and the sale is stored; a
// database that fails the nozzle look-up for a minute sets nothing aside and
// the sale is stored once it answers. The first also starts on a version-2
// database that holds sales, migrated in place.
#include "BancoOcupadoTeste.h"
#include "FechamentoTeste.h"
#include "common/Texto1252.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

namespace {
using namespace std::chrono_literals;
using namespace BancoOcupado;

const char* NomeMotor(BancoPonte::Motor m) { return m == BancoPonte::SQLite ? "SQLite" : "PostgreSQL"; }

class Quarentena : public PonteComBancoNovo, public ::testing::WithParamInterface<BancoPonte::Motor> {
protected:
    void SetUp() override
    {
        Prepara(GetParam());
        if (IsSkipped() || HasFatalFailure()) return;
        t_.ini[QStringLiteral("EMAIL/Email Destinatario")] = QStringLiteral("suporte@exemplo.com");
        QDir().mkpath(t_.Raiz() + QStringLiteral("/vb5/vrk"));
    }
    int Conta(const QString& tabela) { return banco_->Valor(QStringLiteral("SELECT COUNT(*) FROM ") + tabela).toInt(); }
    QString PedidoEmail() const
    {
        QFile f(t_.Raiz() + QStringLiteral("/vb5/vrk/vrk_cadastro.ini"));
        return f.open(QIODevice::ReadOnly) ? Texto1252::Decodifica(f.readAll()) : QString();
    }
};

// The database as version 2 left it, holding a sale of an earlier day.
void VoltaParaVersao2ComUmaVenda(BancoPonte& banco)
{
    const QString m = banco.LiteralMoeda(123450);
    ASSERT_TRUE(banco.Executa(QStringLiteral("INSERT INTO Abastecimento (CodigoEmpresa, Data, Hora, TempoAbastecimento, Bico, Produto,"
                                             " ValorUnitario, Litragem, ValorTotal, Encerrante, RegistroAutomacao, EncerranteInicial)"
                                             " VALUES (1, '2026-01-05', '09:30:00', '0100', 1, 0, %1, %1, %1, %1, '(antiga)', 0)")
                                  .arg(m)))
        << banco.Erro().toStdString();
    for (const char* sql : {"DROP TABLE RegistroQuarentena", "DROP TABLE RevisaoAbastecimento",
                            "DELETE FROM VersaoEsquema WHERE Versao = 3"}) {
        ASSERT_TRUE(banco.Executa(QLatin1String(sql))) << sql << ": " << banco.Erro().toStdString();
    }
    ASSERT_EQ(banco.Valor(QStringLiteral("SELECT MAX(Versao) FROM VersaoEsquema")).toInt(), 2);
}

// A record whose hour is "25" at the pointer and a good sale behind it, with
// the real minute a refused record is read over: the good sale is stored
// within a few minutes, the raw record is in the database, the log names it
// fewer than 30 times, and an e-mail notice is filed.
TEST_P(Quarentena, RegistroRuimNoPonteiroEPostoDeLadoEAVendaDeTrasEGravada)
{
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(VoltaParaVersao2ComUmaVenda(*banco_));
    VendaSimulada ruim;
    ruim.hora = "25";
    ruim.tempo = "0666";
    const VendaSimulada boa;
    SimuladorTeste sim("modelo 5\n" + ruim.LinhaCenario() + '\n' + boa.LinhaCenario() + '\n');
    ASSERT_FALSE(sim.Porta().isEmpty()) << sim.Falha().toStdString();
    QElapsedTimer relogio;
    relogio.start();
    QProcess& p = Inicia(sim);
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return Vendas() == 2 || !ProcessoVivo(p); }, 150s));
    const qint64 ms = relogio.elapsed();
    std::fprintf(stderr, "%s: venda de trás gravada %lld ms depois da partida\n", NomeMotor(GetParam()), (long long)ms);
    EXPECT_GE(ms, 60000) << "set aside before a minute of reads";

    EXPECT_EQ(banco_->Valor(QStringLiteral("SELECT MAX(Versao) FROM VersaoEsquema")).toInt(), 3);
    EXPECT_EQ(banco_->Valor(QStringLiteral("SELECT COUNT(*) FROM Abastecimento WHERE RegistroAutomacao = '(antiga)'")).toInt(), 1);
    EXPECT_EQ(banco_->Valor(QStringLiteral("SELECT RegistroAutomacao FROM Abastecimento WHERE RegistroAutomacao <> '(antiga)'")).toString(),
              QString::fromLatin1(boa.Registro()));
    ASSERT_EQ(Conta(QStringLiteral("RegistroQuarentena")), 1);
    EXPECT_EQ(banco_->Valor(QStringLiteral("SELECT RegistroAutomacao FROM RegistroQuarentena")).toString(),
              QString::fromLatin1(ruim.Registro()));
    EXPECT_GE(banco_->Valor(QStringLiteral("SELECT Leituras FROM RegistroQuarentena")).toInt(), 5);
    EXPECT_EQ(banco_->Valor(QStringLiteral("SELECT CAST(Liberado AS INTEGER) FROM RegistroQuarentena")).toInt(), 1);
    EXPECT_EQ(sim.Recebidos("(&I)"), 2);

    const QStringList log = TextosLog(t_);
    const int vezes = int(log.filter(QString::fromLatin1(ruim.Registro())).size());
    std::fprintf(stderr, "%s: o registro aparece em %d linhas do log, de %lld\n", NomeMotor(GetParam()), vezes, (long long)log.size());
    EXPECT_LT(vezes, 30);
    EXPECT_GE(vezes, 2);
    EXPECT_TRUE(PedidoEmail().contains(QStringLiteral("Registro: ") + QString::fromLatin1(ruim.Registro())))
        << PedidoEmail().toStdString();
    EXPECT_EQ(ContaLinhas(t_, QStringLiteral("Aviso por e-mail do registro em quarentena: RegistroQuarentena.Numero=")), 1);
    FechaComSigterm(t_, p);
}

// The nozzle look-up fails for a minute (its table taken away by another
// program), with a refused record's span cut to 5 s for this test
// (AUTOTARVELO_QUARENTENA_MS): a decode stopped by the database is never
// counted, so nothing is set aside, nothing released, and the sale is stored
// once the table is back.
TEST_P(Quarentena, ConsultaDoBicoFalhandoUmMinutoNaoPoeNadaDeLado)
{
    if (IsSkipped()) return;
    t_.ambiente.insert(QStringLiteral("AUTOTARVELO_QUARENTENA_MS"), QStringLiteral("5000"));
    SimuladorTeste sim("modelo 5\n");
    ASSERT_FALSE(sim.Porta().isEmpty()) << sim.Falha().toStdString();
    QProcess& p = Inicia(sim);
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return sim.RecebidosComecando("(&A").size() >= 2 || !ProcessoVivo(p); }, 30s));
    ASSERT_TRUE(banco_->Executa(QStringLiteral("ALTER TABLE ConversaoBico RENAME TO ConversaoBicoFora"))) << banco_->Erro().toStdString();
    const VendaSimulada venda;
    ASSERT_EQ(sim.Controle(venda.LinhaCenario()), "OK");
    ASSERT_TRUE(t_.AguardaLinha(QStringLiteral("AutoPedeAbastecimento: banco de dados sem resposta, abastecimento não decodificado"), 20s));
    const int leiturasAntes = sim.RecebidosComecando("(&A").size();
    QThread::sleep(60);
    ASSERT_TRUE(sim.Sincroniza());
    EXPECT_TRUE(ProcessoVivo(p));
    EXPECT_GE(sim.RecebidosComecando("(&A").size(), leiturasAntes + 20) << "read again at a quiet pass's pace";
    EXPECT_EQ(sim.Recebidos("(&I)"), 0);
    EXPECT_EQ(Vendas(), 0);
    EXPECT_EQ(Conta(QStringLiteral("RegistroQuarentena")), 0);
    EXPECT_EQ(ContaLinhas(t_, QStringLiteral("AutoPedeAbastecimento: registro recusado")), 0);
    EXPECT_EQ(ContaLinhas(t_, QStringLiteral("AutoPedeAbastecimento: banco de dados sem resposta")), 1);

    ASSERT_TRUE(banco_->Executa(QStringLiteral("ALTER TABLE ConversaoBicoFora RENAME TO ConversaoBico"))) << banco_->Erro().toStdString();
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return sim.Recebidos("(&I)") >= 1 || !ProcessoVivo(p); }, 20s));
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return Vendas() == 1; }, 5s));
    EXPECT_EQ(banco_->Valor(QStringLiteral("SELECT RegistroAutomacao FROM Abastecimento")).toString(), QString::fromLatin1(venda.Registro()));
    EXPECT_EQ(Conta(QStringLiteral("RegistroQuarentena")), 0);
    EXPECT_EQ(ContaLinhas(t_, QStringLiteral("AutoPedeAbastecimento: banco de dados liberado, abastecimento gravado")), 1);
    EXPECT_EQ(sim.Recebidos("(&I)"), 1);
    FechaComSigterm(t_, p);
}

INSTANTIATE_TEST_SUITE_P(Quarentena, Quarentena, ::testing::Values(BancoPonte::SQLite, BancoPonte::PostgreSQL),
                         [](const auto& info) { return std::string(NomeMotor(info.param)); });

}  // namespace
