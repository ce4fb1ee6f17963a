// The data-access component on real SQLite files in temporary folders.
#include "SuiteDados.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
// BancoSQLite is the SQLite engine for the shared SuiteDados cases. Each instance owns its own
// QTemporaryDir, so the database file lives only as long as the object does.
class BancoSQLite : public BancoDeTeste {
public:
    // An empty QString means the engine can run. Any other text is the reason it cannot, which
    // here is only a temporary folder that could not be created.
    QString Indisponivel() const override
    {
        return pasta_.isValid() ? QString() : QStringLiteral("no temporary folder");
    }
    ConfiguracaoBanco Configuracao() const override
    {
        // The database file sits inside this instance's folder and is not created here; the third
        // member of the configuration is left empty.
        return {ConfiguracaoBanco::SQLite, pasta_.filePath(QStringLiteral("tarvelo.db")), {}};
    }

private:
    QTemporaryDir pasta_;
};

const MotorDeTeste SQLite{"SQLite", [] { return std::unique_ptr<BancoDeTeste>(new BancoSQLite); }};
}

// Only one engine is listed. The name generator returns caso.param.nome, so the instantiated cases
// are labelled with "SQLite".
INSTANTIATE_TEST_SUITE_P(SQLite, SuiteDados, ::testing::Values(SQLite),
                         [](const auto& caso) { return std::string(caso.param.nome); });

namespace {
// This fixture holds the checks that only make sense on SQLite. Each test gets a new fixture
// object and therefore its own empty folder.
class DadosSQLite : public ::testing::Test {
protected:
    // Only the path is built here; the file appears only once a connection is opened on it.
    ConfiguracaoBanco Arquivo(const char* nome) const
    {
        return {ConfiguracaoBanco::SQLite, pasta_.filePath(QLatin1String(nome)), {}};
    }
    // Valor returns the first column of the first row. If the statement fails or returns no row,
    // it records a non-fatal failure with the driver's error text and returns an invalid QVariant,
    // so the caller's comparison fails instead of crashing.
    static QVariant Valor(ConexaoBanco& c, const QString& sql)
    {
        QSqlQuery q(c.Banco());
        if (!q.exec(sql) || !q.next()) {
            ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
            return {};
        }
        return q.value(0);
    }
    QTemporaryDir pasta_;
};
}

TEST_F(DadosSQLite, ArquivoCriadoNaPrimeiraConexao)
{
    const ConfiguracaoBanco cfg = Arquivo("novo.db");
    ASSERT_FALSE(QFile::exists(cfg.arquivo));
    ConexaoBanco c(cfg);
    ASSERT_TRUE(c.Conectar()) << c.UltimoErro().toStdString();
    EXPECT_TRUE(QFile::exists(cfg.arquivo));
    EXPECT_TRUE(c.UltimoErro().isEmpty());
    // Calling Conectar again on a connection that is already open must still report success.
    EXPECT_TRUE(c.Conectar()) << "a second call on an open connection is harmless";
}

// Every write durable when the call returns: WAL with a sync on each commit.
TEST_F(DadosSQLite, GravacaoDuravelEEsperaPorOutroPrograma)
{
    ConexaoBanco c(Arquivo("duravel.db"));
    ASSERT_TRUE(c.Conectar()) << c.UltimoErro().toStdString();
    EXPECT_EQ(Valor(c, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(Valor(c, QStringLiteral("PRAGMA synchronous")).toInt(), 2) << "FULL";
    // busy_timeout is in milliseconds: a lock held by another program is waited on for up to 5
    // seconds before failing.
    EXPECT_EQ(Valor(c, QStringLiteral("PRAGMA busy_timeout")).toInt(), 5000);
}

// Money is scaled by 10000 and stored as an integer. For example, 1234567.8912 becomes 12345678912
// and -20.0005 becomes -200005.
TEST_F(DadosSQLite, PontoFixoGuardadoComoInteiroDeDezMilesimos)
{
    ConexaoBanco c(Arquivo("moeda.db"));
    ASSERT_TRUE(c.Conectar()) << c.UltimoErro().toStdString();
    EncerranteAtual e(c);
    ASSERT_TRUE(e.MudaSituacao(1, 1, QStringLiteral("FINALIZADO"), M("-20.0005")));
    ASSERT_TRUE(e.Localiza(1, 1));
    e.setEncerrante(M("1234567.8912"));
    ASSERT_TRUE(e.Altera(1, 1));
    // typeof returning "integer" rules out storage as REAL or TEXT.
    EXPECT_EQ(Valor(c, QStringLiteral("SELECT typeof(Encerrante) FROM EncerranteAtual")).toString(), QStringLiteral("integer"));
    EXPECT_EQ(Valor(c, QStringLiteral("SELECT Encerrante FROM EncerranteAtual")).toLongLong(), 12345678912LL);
    EXPECT_EQ(Valor(c, QStringLiteral("SELECT Litragem FROM EncerranteAtual")).toLongLong(), -200005LL);
}

TEST_F(DadosSQLite, ValorRealGravadoPorOutroProgramaERecusado)
{
    ConexaoBanco c(Arquivo("real.db"));
    ASSERT_TRUE(c.Conectar()) << c.UltimoErro().toStdString();
    QSqlQuery q(c.Banco());
    // The raw insert bypasses the data classes. In SQLite, the literal 5.899 is stored as REAL.
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Produto (Codigo, PrecoVenda) VALUES (1, 5.899)")));
    Produto p(c);
    EXPECT_THROW(p.Localiza(1), ErroExecucao) << "money must never be guessed from a real number";
}

// The bridge keeps the station database and the e-mail outbox open together.
TEST_F(DadosSQLite, DuasConexoesEmArquivosDiferentesConvivem)
{
    ConexaoBanco estacao(Arquivo("estacao.db"));
    ConexaoBanco saida(Arquivo("saida-email.db"));
    ASSERT_TRUE(estacao.Conectar()) << estacao.UltimoErro().toStdString();
    ASSERT_TRUE(saida.Conectar()) << saida.UltimoErro().toStdString();
    // Different connection names keep the two open databases apart.
    EXPECT_NE(estacao.NomeConexao(), saida.NomeConexao());

    MensagemEmail m(saida);
    m.setEmpresa(3);
    ASSERT_TRUE(m.Inclui());
    EncerranteAtual e(estacao);
    ASSERT_TRUE(e.MudaSituacao(3, 1, QStringLiteral("AUTORIZADA"), Moeda()));

    // Both files report a count of 0 instead of a failure in Valor, so each table exists in both
    // files; each row lands only in the file of the connection that wrote it.
    EXPECT_EQ(Valor(saida, QStringLiteral("SELECT COUNT(*) FROM MensagemEmail")).toInt(), 1);
    EXPECT_EQ(Valor(estacao, QStringLiteral("SELECT COUNT(*) FROM MensagemEmail")).toInt(), 0);
    EXPECT_EQ(Valor(saida, QStringLiteral("SELECT COUNT(*) FROM EncerranteAtual")).toInt(), 0);
    EXPECT_EQ(Valor(estacao, QStringLiteral("SELECT COUNT(*) FROM EncerranteAtual")).toInt(), 1);
}

TEST_F(DadosSQLite, ArquivoInalcancavelDaFalsoComMotivoEmUmaLinha)
{
    // Each case gives a label, a configuration and a substring (trecho) that the error text must
    // contain: the unreachable path itself, or "nenhum arquivo" when no file is named.
    const struct { const char* caso; ConfiguracaoBanco cfg; const char* trecho; } casos[] = {
        {"missing folder", Arquivo("nao/existe/tarvelo.db"), "nao/existe/tarvelo.db"},
        {"no file named", {ConfiguracaoBanco::SQLite, {}, {}}, "nenhum arquivo"},
    };
    for (const auto& caso : casos) {
        // SCOPED_TRACE tags any failure inside the loop with the case label.
        SCOPED_TRACE(caso.caso);
        ConexaoBanco c(caso.cfg);
        EXPECT_FALSE(c.Conectar());
        EXPECT_FALSE(c.Conectado());
        EXPECT_TRUE(c.UltimoErro().contains(QLatin1String(caso.trecho))) << c.UltimoErro().toStdString();
        // The error text must stay on a single line.
        EXPECT_FALSE(c.UltimoErro().contains(u'\n'));
    }
}

TEST_F(DadosSQLite, ArquivoQueNaoEBancoDaFalso)
{
    const ConfiguracaoBanco cfg = Arquivo("lixo.db");
    QFile f(cfg.arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' form no SQLite header, so opening the file as a database must fail.
    f.write(QByteArray(4096, 'x'));
    f.close();
    ConexaoBanco c(cfg);
    EXPECT_FALSE(c.Conectar());
    EXPECT_FALSE(c.UltimoErro().isEmpty());
    EXPECT_FALSE(c.UltimoErro().contains(u'\n'));
}
