// The data-access component against a real PostgreSQL server. The server comes
// from AUTOTARVELO_PG_TESTE (libpq keyword=value, no password; see
// scripts/postgres-teste.sh). Each test gets a schema of its own, dropped at
// the end, so runs never see each other's rows. Without the variable the
// tests are skipped, except in CI (CI=true), where that is a failure.
#include "../unit/SuiteDados.h"
#include "PonteTeste.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <atomic>

namespace {
QString ServidorDeTeste() { return qEnvironmentVariable("AUTOTARVELO_PG_TESTE"); }

// Test database on the server named by AUTOTARVELO_PG_TESTE: a separate admin connection creates a
// schema of its own, and the destructor drops it. A non-empty motivo_ means the database is
// unavailable.
class BancoPostgreSQL : public BancoDeTeste {
public:
    BancoPostgreSQL()
    {
        servidor_ = ServidorDeTeste();
        if (servidor_.isEmpty()) {
            motivo_ = QStringLiteral("AUTOTARVELO_PG_TESTE not set (run scripts/postgres-teste.sh)");
            return;
        }
        // The counter is shared by every instance and is safe across threads. It gives each admin
        // connection a distinct Qt name, because QSqlDatabase::addDatabase replaces an existing
        // connection that has the same name.
        static std::atomic<int> contador{0};
        nomeAdmin_ = QStringLiteral("teste-admin-%1").arg(++contador);
        // The schema name joins the process id with a random 32-bit value written as eight
        // zero-padded hex digits. For example, pid 4242 and value 0xabc give teste_4242_00000abc.
        // Only lower-case letters, digits and underscores appear, so the name works unquoted in
        // the SQL below.
        esquema_ = QStringLiteral("teste_%1_%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), nomeAdmin_);
        admin.setConnectOptions(servidor_);
        if (!admin.open()) {
            motivo_ = QStringLiteral("PostgreSQL test server not reachable: ") + admin.lastError().text().simplified();
            return;
        }
        QSqlQuery q(admin);
        // The result is ignored: if this fails, the schema is still created.
        q.exec(QStringLiteral("SET client_min_messages TO WARNING"));  // no "drop cascades" notices
        // On failure motivo_ is set, but the admin connection stays registered. The destructor
        // still closes and removes it.
        if (!q.exec(QStringLiteral("CREATE SCHEMA ") + esquema_)) {
            motivo_ = QStringLiteral("CREATE SCHEMA failed: ") + q.lastError().text().simplified();
        }
    }
    ~BancoPostgreSQL() override
    {
        // Empty only when the variable was unset, in which case no connection was ever added. When
        // the open failed, the connection was added, so it is still removed below without a DROP.
        if (nomeAdmin_.isEmpty()) return;
        {
            QSqlDatabase admin = QSqlDatabase::database(nomeAdmin_, false);
            if (admin.isOpen()) QSqlQuery(admin).exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(esquema_));
            admin.close();
        }
        QSqlDatabase::removeDatabase(nomeAdmin_);
    }
    QString Indisponivel() const override { return motivo_; }
    // In CI an unreachable or unset server fails the test instead of skipping it.
    bool Obrigatorio() const override { return EmCI(); }
    ConfiguracaoBanco Configuracao() const override
    {
        // The schema goes through the options pair, which also exercises a
        // quoted value with blanks in the connection text.
        return {ConfiguracaoBanco::PostgreSQL, {},
                servidor_ + QStringLiteral(" options='-c search_path=%1'").arg(esquema_)};
    }
    QString Esquema() const { return esquema_; }

private:
    QString servidor_;
    QString nomeAdmin_;
    QString esquema_;
    QString motivo_;
};

// Factory handed to the shared suite. Each call builds a new BancoPostgreSQL, so each test gets a
// new schema.
const MotorDeTeste PostgreSQL{"PostgreSQL", [] { return std::unique_ptr<BancoDeTeste>(new BancoPostgreSQL); }};
}

// Runs every SuiteDados test once against PostgreSQL, with the instance named after the engine's
// nome.
INSTANTIATE_TEST_SUITE_P(PostgreSQL, SuiteDados, ::testing::Values(PostgreSQL),
                         [](const auto& caso) { return std::string(caso.param.nome); });

// Behaviours of PostgreSQL alone: the stored types the other programs see.
class DadosPostgreSQL : public ::testing::Test {
protected:
    void SetUp() override
    {
        banco_ = std::make_unique<BancoPostgreSQL>();
        if (!banco_->Indisponivel().isEmpty()) {
            // FAIL() returns from SetUp, so the skip below is reached only outside CI.
            if (banco_->Obrigatorio()) FAIL() << banco_->Indisponivel().toStdString();
            GTEST_SKIP() << banco_->Indisponivel().toStdString();
        }
        conexao_ = std::make_unique<ConexaoBanco>(banco_->Configuracao());
        ASSERT_TRUE(conexao_->Conectar()) << conexao_->UltimoErro().toStdString();
    }
    void TearDown() override
    {
        // The test's connection is closed first; only then does the bank's destructor drop the
        // schema over the admin connection.
        conexao_.reset();
        banco_.reset();
    }
    // Returns the first column of the first row. On an error or an empty result it records a
    // non-fatal failure and returns an invalid QVariant, whose empty toString makes the caller's
    // comparison fail as well.
    QVariant Valor(const QString& sql)
    {
        QSqlQuery q(conexao_->Banco());
        if (!q.exec(sql) || !q.next()) {
            ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
            return {};
        }
        return q.value(0);
    }
    std::unique_ptr<BancoPostgreSQL> banco_;
    std::unique_ptr<ConexaoBanco> conexao_;
};

TEST_F(DadosPostgreSQL, TiposDasColunasComoDocumentados)
{
    const struct { const char* tabela; const char* coluna; const char* tipo; } casos[] = {
        {"abastecimento", "valortotal", "numeric(18,4)"},
        {"abastecimento", "data", "date"},
        {"abastecimento", "hora", "time(0) without time zone"},
        {"abastecimento", "bico", "smallint"},
        {"abastecimento", "sequencia", "integer"},
        {"solicitacaofuncao", "horaanalise", "time(0) without time zone"},
        {"encerranteatual", "encerrante", "numeric(18,4)"},
        {"mensagememail", "concluido", "boolean"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.tabela) + "." + c.coluna);
        // Looks the column up in this test's schema through the catalogs. The names are lower case
        // because PostgreSQL folds unquoted identifiers to lower case.
        EXPECT_EQ(Valor(QStringLiteral("SELECT format_type(a.atttypid, a.atttypmod) FROM pg_attribute a "
                                       "JOIN pg_class t ON t.oid = a.attrelid JOIN pg_namespace n ON n.oid = t.relnamespace "
                                       "WHERE n.nspname = '%1' AND t.relname = '%2' AND a.attname = '%3'")
                            .arg(banco_->Esquema(), QLatin1String(c.tabela), QLatin1String(c.coluna)))
                      .toString(),
                  QLatin1String(c.tipo));
    }
}

TEST_F(DadosPostgreSQL, PontoFixoExatoNoNumeric)
{
    // HighPrecision makes Qt hand back numeric values without converting them to double, so no
    // digits are rounded away.
    EXPECT_EQ(conexao_->Banco().numericalPrecisionPolicy(), QSql::HighPrecision);
    EncerranteAtual e(*conexao_);
    ASSERT_TRUE(e.MudaSituacao(1, 1, QStringLiteral("FINALIZADO"), M("-20.0005")));
    ASSERT_TRUE(e.Localiza(1, 1));
    // Fourteen integer digits and four decimals, the largest value numeric(18,4) holds. Its 18
    // significant digits are more than a double keeps exactly.
    e.setEncerrante(M("99999999999999.9999"));
    ASSERT_TRUE(e.Altera(1, 1));
    // The ::text cast uses the server's own rendering, so the check does not depend on how the
    // driver converts the value.
    EXPECT_EQ(Valor(QStringLiteral("SELECT Encerrante::text FROM EncerranteAtual")).toString(),
              QStringLiteral("99999999999999.9999"));
    EXPECT_EQ(Valor(QStringLiteral("SELECT Litragem::text FROM EncerranteAtual")).toString(), QStringLiteral("-20.0005"));
}

// These need no server: they must hold wherever the tests run.
TEST(ConexaoPostgreSQL, ServidorInalcancavelDaFalsoComMotivoEmUmaLinha)
{
    // Port 1 on the loopback address is expected to refuse the connection, and connect_timeout
    // bounds the wait if it does not.
    ConexaoBanco c({ConfiguracaoBanco::PostgreSQL, {}, QStringLiteral("host=127.0.0.1 port=1 dbname=tarvelo user=postgres connect_timeout=5")});
    EXPECT_FALSE(c.Conectar());
    EXPECT_FALSE(c.Conectado());
    const QString erro = c.UltimoErro();
    EXPECT_TRUE(erro.startsWith(QStringLiteral("PostgreSQL: não foi possível conectar"))) << erro.toStdString();
    EXPECT_TRUE(erro.contains(QStringLiteral("port=1"))) << "says which server: " << erro.toStdString();
    EXPECT_FALSE(erro.contains(u'\n'));
    // With no connection, a query reports the failure by throwing ErroExecucao.
    EXPECT_THROW(EncerranteAtual(c).Localiza(1, 1), ErroExecucao);
}

TEST(ConexaoPostgreSQL, SenhaNoTextoDeConexaoERecusadaSemAparecer)
{
    // The password is given three ways: plain, quoted with blanks and spaces around '=', and with
    // an upper-case keyword. Each must be refused, and the secret must never appear in the error
    // message.
    const char* textos[] = {
        "host=127.0.0.1 port=1 user=postgres password=Segredo123",
        "host=127.0.0.1 password = 'Segredo123 com espaco' dbname=x",
        "PASSWORD=Segredo123 host=127.0.0.1",
    };
    for (const char* texto : textos) {
        SCOPED_TRACE(texto);
        ConexaoBanco c({ConfiguracaoBanco::PostgreSQL, {}, QLatin1String(texto)});
        EXPECT_FALSE(c.Conectar());
        EXPECT_TRUE(c.UltimoErro().contains(QStringLiteral("arquivo de senhas"))) << c.UltimoErro().toStdString();
        EXPECT_FALSE(c.UltimoErro().contains(QStringLiteral("Segredo123"))) << c.UltimoErro().toStdString();
    }
}

TEST(ConexaoPostgreSQL, TextoDeConexaoMalFormadoERecusado)
{
    // Each case pairs a malformed connection text with a fragment the error message must contain,
    // including an unclosed quote and a URI form.
    const struct { const char* texto; const char* trecho; } casos[] = {
        {"host=127.0.0.1 options='-c search_path=x", "aspas sem fechamento"},
        {"host 127.0.0.1", "palavra=valor"},
        {"postgresql://postgres@127.0.0.1:5433/tarvelo", "palavra=valor"},
        {"host=127.0.0.1 port=cinco", "porta inválida"},
        {"host=127.0.0.1 application_name='a;b'", "não pode conter ';'"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        ConexaoBanco c({ConfiguracaoBanco::PostgreSQL, {}, QLatin1String(caso.texto)});
        EXPECT_FALSE(c.Conectar());
        EXPECT_TRUE(c.UltimoErro().contains(QString::fromUtf8(caso.trecho))) << c.UltimoErro().toStdString();
    }
}
