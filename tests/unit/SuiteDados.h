/*
 * Defines a parameterised gtest fixture that runs the same data-access checks once for every
 * MotorDeTeste the suite is instantiated with. SetUp asks the engine's factory for a BancoDeTeste,
 * skips or fails when it reports a reason, then opens a ConexaoBanco on its configuration;
 * TearDown closes that connection before dropping the database. Each test drives the data classes
 * (Abastecimento, EncerranteAtual, SolicitacaoFuncao and the rest) through the shared connection
 * and cross-checks them with raw SQL through Sql, SqlValor and Conta. Some tests open further
 * ConexaoBanco objects on the same configuration to check reconnection, migration, concurrent
 * first connections and what another connection sees.
 */
#pragma once
// The data-access behaviours every engine must show, written once and run
// against a real SQLite file (testes_unidade) and a real PostgreSQL server
// (testes_integracao). Each engine supplies a fresh, empty database per test.
#include "common/Erros.h"
#include "data/Abastecimento.h"
#include "data/CadastroBico.h"
#include "data/CadastroCartao.h"
#include "data/ConexaoBanco.h"
#include "data/ConversaoBico.h"
#include "data/EncerranteAtual.h"
#include "data/Estoque.h"
#include "data/MensagemEmail.h"
#include "data/ParametroEmpresa.h"
#include "data/Produto.h"
#include "data/RegistroQuarentena.h"
#include "data/RevisaoAbastecimento.h"
#include "data/SolicitacaoFuncao.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <functional>
#include <thread>
#include <vector>
#include <memory>
#include <ostream>

// A fresh database for one test, dropped when the object goes.
class BancoDeTeste {
public:
    // Virtual so that deleting through the std::unique_ptr<BancoDeTeste> held by the fixture runs
    // the engine's own destructor, which is where the database goes away.
    virtual ~BancoDeTeste() = default;
    // Empty when usable; otherwise why not (e.g. no server configured).
    virtual QString Indisponivel() const { return {}; }
    // Whether a missing database fails the test instead of skipping it.
    virtual bool Obrigatorio() const { return false; }
    // Tests call this again and again to open extra connections and expect to see the same rows,
    // so every call must describe the same database.
    virtual ConfiguracaoBanco Configuracao() const = 0;
};

// One engine as a test parameter: nome labels it in gtest output through PrintTo, and cria is
// called in every SetUp (and once more by the concurrent-start test), so each call must yield a
// new, empty database.
struct MotorDeTeste {
    const char* nome;
    std::function<std::unique_ptr<BancoDeTeste>()> cria;
};
// gtest finds this by argument-dependent lookup when it prints a parameter; without it the
// parameter would be shown as a dump of its bytes.
inline void PrintTo(const MotorDeTeste& m, std::ostream* os) { *os << m.nome; }

// The result of Moeda::DeTexto is dereferenced unchecked, so only text that parses may be passed;
// every literal in this file is a decimal with at most four fractional digits, such as "118.0059".
inline Moeda M(const char* texto) { return *Moeda::DeTexto(QString::fromLatin1(texto)); }

// The schema version these tests expect, written out: taken from the program
// it would follow any change of its constant, migration or not.
constexpr int VersaoEsquemaEsperada = 3;

// TestWithParam makes GetParam() return the engine of the current instantiation; the fixture owns
// that engine's database and one open connection for the whole test.
class SuiteDados : public ::testing::TestWithParam<MotorDeTeste> {
protected:
    void SetUp() override
    {
        // A new database for every test, so no test sees another's rows or schema changes.
        banco_ = GetParam().cria();
        const QString motivo = banco_->Indisponivel();
        // FAIL() and GTEST_SKIP() both return from SetUp, and gtest then does not run the test
        // body, so conexao_ stays null only in tests that never start.
        if (!motivo.isEmpty()) {
            if (banco_->Obrigatorio()) FAIL() << motivo.toStdString();
            GTEST_SKIP() << motivo.toStdString();
        }
        // The first tests show that Conectar is also what creates or migrates the schema;
        // ASSERT_TRUE ends the test here with UltimoErro if it fails.
        conexao_ = std::make_unique<ConexaoBanco>(banco_->Configuracao());
        ASSERT_TRUE(conexao_->Conectar()) << conexao_->UltimoErro().toStdString();
    }
    void TearDown() override
    {
        // The connection is released before the database it points at, so the database goes only
        // after nothing is connected to it.
        conexao_.reset();
        banco_.reset();
    }

    // Raw SQL as the station's other programs would write it.
    void Sql(const QString& sql)
    {
        // ASSERT_TRUE inside a void helper returns only from Sql, not from the calling test, so a
        // caller goes on after a failed statement with the failure already recorded.
        QSqlQuery q(conexao_->Banco());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    // Returns the first column of the first row; an error or an empty result records a non-fatal
    // failure and yields an invalid QVariant, which toInt() turns into 0 and toString() into an
    // empty string.
    QVariant SqlValor(const QString& sql)
    {
        QSqlQuery q(conexao_->Banco());
        if (!q.exec(sql) || !q.next()) {
            ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
            return {};
        }
        return q.value(0);
    }
    // The table name is pasted into the SQL as is, which lets a caller pass a table followed by a
    // WHERE clause, as the quarantine test does.
    int Conta(const QString& tabela) { return SqlValor(QStringLiteral("SELECT COUNT(*) FROM ") + tabela).toInt(); }

    // A sale with every one of its 22 values distinct from the defaults.
    static void PreencheVenda(Abastecimento& a, const QString& registro)
    {
        // Every field is set, so an Abastecimento reused across inserts is wholly overwritten; the
        // caller picks only the raw record, and tests that search with LocalizaRegistro give each
        // row its own.
        a.setCodigoEmpresa(7);
        a.setData(QDate(2024, 3, 5));
        a.setHora(QTime(7, 8, 9));
        a.setTempoAbastecimento(QStringLiteral("00:02:31"));
        a.setBico(4);
        a.setProduto(12);
        a.setValorUnitario(M("5.899"));
        a.setLitragem(M("20.001"));
        // 5.899 × 20.001 = 117.985899, not 118.0059, so the total is not derived from price and
        // litres: the data classes must store exactly what they are given.
        a.setValorTotal(M("118.0059"));
        a.setNumeroAuxiliar1(1);
        a.setNumeroAuxiliar2(-2);
        // 5000000000 is beyond the 32-bit range, so NumeroAuxiliar3 must keep 64 bits to read it
        // back.
        a.setNumeroAuxiliar3(5000000000LL);
        a.setTextoAuxiliar1(QStringLiteral("um"));
        a.setEncerrante(M("1234567.8912"));
        a.setRegistroAutomacao(registro);
        a.setTextoAuxiliar2(QStringLiteral("dois"));
        // Text with an accented letter checks that the character encoding survives the round trip.
        a.setTextoAuxiliar3(QStringLiteral("três"));
        // The smallest negative step at four decimals, so sign and last digit are checked
        // together.
        a.setValorAuxiliar(M("-0.0001"));
        // 1234567.8912 − 1234547.8902 = 20.0010, the litres of the sale, so the opening and
        // closing totalisers agree with Litragem.
        a.setEncerranteInicial(M("1234547.8902"));
        a.setTextoBico(QStringLiteral("GASOLINA COMUM"));
        a.setCodigoVinculado(99887);
        a.setValorParametro2(3);
    }

    // Declared before conexao_, so in the implicit destruction order the connection also goes
    // first.
    std::unique_ptr<BancoDeTeste> banco_;
    // Null when SetUp skipped or failed; a test that resets it to check reconnection or migration
    // must not call Sql, SqlValor or Conta afterwards.
    std::unique_ptr<ConexaoBanco> conexao_;
};

// The tables and columns the station's other programs rely on, as documented
// in docs/ESQUEMA-BANCO.md.
TEST_P(SuiteDados, PrimeiraConexaoCriaTodasAsTabelasDocumentadas)
{
    // Each table is checked by selecting its listed columns from a query that matches no row, so a
    // missing table or column makes the statement fail while no data needs to exist.
    const struct { const char* tabela; const char* colunas; } documentadas[] = {
        {"SolicitacaoFuncao", "NSU, Comando, Parametro, HoraAnalise, HoraAprovado, HoraCancelamento, Versao, Retorno"},
        {"EncerranteAtual", "CodigoEmpresa, Bico, Encerrante, Situacao, Litragem"},
        {"CadastroCartao", "CodigoEmpresa, NumeroCartao, PosicaoRegistro, CodigoVinculado"},
        {"CadastroBico", "CodigoEmpresa, Bico, Produto, Texto"},
        {"Produto", "Codigo, PrecoVenda"},
        {"Estoque", "CodigoEmpresa, Produto, PrecoVenda"},
        {"ParametroEmpresa", "CodigoEmpresa, Numero, Valor"},
        {"ConversaoBico", "Codigo, Bico"},
        {"Abastecimento",
         "Sequencia, CodigoEmpresa, Data, Hora, TempoAbastecimento, Bico, Produto, ValorUnitario, Litragem, "
         "ValorTotal, NumeroAuxiliar1, NumeroAuxiliar2, NumeroAuxiliar3, TextoAuxiliar1, Encerrante, "
         "RegistroAutomacao, TextoAuxiliar2, TextoAuxiliar3, ValorAuxiliar, EncerranteInicial, TextoBico, "
         "CodigoVinculado, ValorParametro2"},
        {"MensagemEmail",
         "Numero, Empresa, Situacao, NomeRemetente, NomeDestinatario, EmailRemetente, EmailDestinatario, "
         "Assunto, Mensagem, DataHora, DataHoraCadastro, IP, Enviado, Concluido"},
        {"LiberacaoPendente", "CodigoEmpresa, Sequencia, RegistroAutomacao"},
        {"RegistroQuarentena",
         "Numero, CodigoEmpresa, RegistroAutomacao, Motivo, DataPrimeiraLeitura, HoraPrimeiraLeitura, DataUltimaLeitura, "
         "HoraUltimaLeitura, Leituras, Liberado, RegistroCorrigido, Sequencia"},
        {"RevisaoAbastecimento", "Sequencia, CodigoEmpresa, SequenciaIrma, Data, Hora"},
        {"VersaoEsquema", "Versao"},
    };
    for (const auto& t : documentadas) {
        SCOPED_TRACE(t.tabela);
        Sql(QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0").arg(QLatin1String(t.colunas), QLatin1String(t.tabela)));
        // Every table must start empty except VersaoEsquema, which holds one row per applied
        // version, so its count equals VersaoEsquemaEsperada: rows 1, 2 and 3, as the migration
        // test lists them.
        EXPECT_EQ(Conta(QLatin1String(t.tabela)),
                  t.tabela == std::string("VersaoEsquema") ? VersaoEsquemaEsperada : 0);
    }
    // The connection's own reading of the version must agree with the rows counted above.
    EXPECT_EQ(conexao_->VersaoEsquema(), VersaoEsquemaEsperada);
}

TEST_P(SuiteDados, ReconectarNaoRecriaNemApagaNada)
{
    // A row inserted behind the data classes, to prove later connections keep existing data.
    Sql(QStringLiteral("INSERT INTO Produto (Codigo, PrecoVenda) VALUES (1, 0)"));
    conexao_.reset();
    // Two passes: the second connects to a database that a reconnection has already touched, and
    // still must change nothing.
    for (int vez = 0; vez < 2; ++vez) {
        ConexaoBanco outra(banco_->Configuracao());
        ASSERT_TRUE(outra.Conectar()) << outra.UltimoErro().toStdString();
        EXPECT_EQ(outra.VersaoEsquema(), VersaoEsquemaEsperada);
        Produto p(outra);
        EXPECT_TRUE(p.Localiza(1));
        QSqlQuery q(outra.Banco());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM VersaoEsquema")) && q.next());
        // Had the migration run again the table would hold more rows than the version number.
        EXPECT_EQ(q.value(0).toInt(), VersaoEsquemaEsperada) << "the migration ran again";
    }
}

// Several programs (or bridges) starting at once on an empty database: every
// one connects, and the schema is made once.
TEST_P(SuiteDados, ProgramasQueIniciamJuntosPreparamOEsquemaUmaVez)
{
    // A second database, separate from the fixture's, so it is still empty when the threads start;
    // the fixture's own connection has already made its schema.
    const std::unique_ptr<BancoDeTeste> novo = GetParam().cria();
    // Only checked, not skipped: SetUp already showed that this engine is available.
    ASSERT_TRUE(novo->Indisponivel().isEmpty());
    const ConfiguracaoBanco cfg = novo->Configuracao();
    constexpr int programas = 4;
    // int rather than bool because std::vector<bool> packs bits, and concurrent writes to
    // different elements would then touch the same memory; each thread writes only its own index.
    std::vector<int> conectou(programas, 0);
    std::vector<QString> erros(programas);
    std::vector<std::thread> threads;
    for (int i = 0; i < programas; ++i) {
        // Each thread opens its own ConexaoBanco on a copy of nothing but cfg; the shared vectors
        // are read only after every thread has been joined.
        threads.emplace_back([&, i] {
            ConexaoBanco c(cfg);
            conectou[i] = c.Conectar() ? 1 : 0;
            erros[i] = c.UltimoErro();
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < programas; ++i) EXPECT_EQ(conectou[i], 1) << erros[i].toStdString();

    // A fifth connection, after all four have finished, confirms the version rows were written
    // once and not once per program.
    ConexaoBanco c(cfg);
    ASSERT_TRUE(c.Conectar()) << c.UltimoErro().toStdString();
    QSqlQuery q(c.Banco());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM VersaoEsquema")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), VersaoEsquemaEsperada);
}

// A station's database as version 2 left it, with sales, a release mark and
// a sale of another program's own columns: migrated in place on the next
// connection, nothing of it lost or changed, the new tables ready.
TEST_P(SuiteDados, VersaoDoisComVendasMigraParaTresNoLugar)
{
    // Two sales differing only by one second in Hora, so Localiza can pick out each one after the
    // migration.
    int32_t primeira = 0, segunda = 0;
    {
        Abastecimento a(*conexao_);
        // Both sales carry the same raw record on the same date, which the sibling lookup relies
        // on later.
        PreencheVenda(a, QStringLiteral("(0123450123454599000130020513581200000012345678007A)"));
        ASSERT_TRUE(a.Inclui());
        primeira = a.Sequencia();
        a.setHora(QTime(7, 8, 10));
        ASSERT_TRUE(a.Inclui());
        segunda = a.Sequencia();
    }
    // A release mark pointing at the second sale; it must come through the migration with its
    // Sequencia intact.
    Sql(QStringLiteral("INSERT INTO LiberacaoPendente (CodigoEmpresa, Sequencia, RegistroAutomacao) VALUES (7, %1, 'R')").arg(segunda));
    // What version 3 adds, taken away again: version 2 as it was.
    Sql(QStringLiteral("DROP TABLE RegistroQuarentena"));
    Sql(QStringLiteral("DROP TABLE RevisaoAbastecimento"));
    // Without removing the row for version 3, the next connection would see version 3 and skip the
    // migration.
    Sql(QStringLiteral("DELETE FROM VersaoEsquema WHERE Versao = 3"));
    // ASSERT, so a database that did not reach version 2 stops the test here instead of producing
    // misleading migration results.
    ASSERT_EQ(SqlValor(QStringLiteral("SELECT MAX(Versao) FROM VersaoEsquema")).toInt(), 2);
    // The only connection open while the migration runs is then migrada.
    conexao_.reset();

    ConexaoBanco migrada(banco_->Configuracao());
    ASSERT_TRUE(migrada.Conectar()) << migrada.UltimoErro().toStdString();
    EXPECT_EQ(migrada.VersaoEsquema(), 3);
    QSqlQuery q(migrada.Banco());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT Versao FROM VersaoEsquema ORDER BY Versao")));
    QList<int> versoes;
    while (q.next()) versoes << q.value(0).toInt();
    // The versions table keeps every step, so after migration it lists 1, 2 and 3 and not only the
    // latest.
    EXPECT_EQ(versoes, (QList<int> {1, 2, 3}));

    Abastecimento b(migrada);
    ASSERT_TRUE(b.Localiza(7, QDate(2024, 3, 5), QTime(7, 8, 9), 4));
    // Compared with the value from before the migration: sales must not be renumbered, since
    // LiberacaoPendente and the new tables refer to them by Sequencia.
    EXPECT_EQ(b.Sequencia(), primeira);
    EXPECT_EQ(b.ValorTotal(), M("118.0059"));
    EXPECT_EQ(b.Encerrante(), M("1234567.8912"));
    EXPECT_EQ(b.CodigoVinculado(), 99887);
    ASSERT_TRUE(b.Localiza(7, QDate(2024, 3, 5), QTime(7, 8, 10), 4));
    EXPECT_EQ(b.Sequencia(), segunda);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT Sequencia FROM LiberacaoPendente WHERE CodigoEmpresa = 7")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), segunda);

    // The new tables take their rows.
    RegistroQuarentena quarentena(migrada);
    const QDateTime t(QDate(2024, 3, 5), QTime(7, 9, 0));
    // Inclui returns the new entry's Numero, positive on success; the last argument is the read
    // count, stored as Leituras.
    EXPECT_GT(quarentena.Inclui(7, QStringLiteral("(R)"), QStringLiteral("m"), t, t.addSecs(60), 5), 0);
    RevisaoAbastecimento revisao(migrada);
    // Searching from the second sale must find the first, proving migrated rows are found by the
    // code that uses the new tables.
    EXPECT_EQ(revisao.LocalizaIrma(7, QStringLiteral("(0123450123454599000130020513581200000012345678007A)"), QDate(2024, 3, 5), segunda),
              primeira);
    // Its effect is checked by the row count below, not by a return value.
    revisao.Inclui(7, segunda, primeira, t);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM RegistroQuarentena")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM RevisaoAbastecimento")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}

TEST_P(SuiteDados, BancoDeVersaoMaisNovaEUsadoComoEsta)
{
    // A version newer than this code: the table then holds rows 1, 2, 3 and 99, and VersaoEsquema
    // must report 99, the highest, not the count of 4.
    Sql(QStringLiteral("INSERT INTO VersaoEsquema (Versao) VALUES (99)"));
    ConexaoBanco outra(banco_->Configuracao());
    ASSERT_TRUE(outra.Conectar()) << outra.UltimoErro().toStdString();
    EXPECT_EQ(outra.VersaoEsquema(), 99);
}

TEST_P(SuiteDados, ProximaPendenteOfereceOMaisAntigoNuncaCarimbado)
{
    SolicitacaoFuncao s(*conexao_);
    // 0 means nothing is waiting, both on an empty table and once every row is stamped.
    EXPECT_EQ(s.ProximaPendente(), 0);
    // Inserted out of order, so getting 10 first shows ordering by NSU and not by insertion.
    for (int nsu : {30, 10, 20, 40}) {
        Sql(QStringLiteral("INSERT INTO SolicitacaoFuncao (NSU, Comando, Parametro) VALUES (%1, 'CMD%1', 'P|@|')").arg(nsu));
    }
    EXPECT_EQ(s.ProximaPendente(), 10);
    // Asking only reads; a request stops being offered once it is stamped.
    EXPECT_EQ(s.ProximaPendente(), 10) << "asking does not take the request";

    ASSERT_TRUE(s.DefineHoraAnalise(10, QTime(8, 0, 0), QStringLiteral("4.06.23")));
    EXPECT_EQ(s.ProximaPendente(), 20) << "a request stamped for analysis is not offered again";

    // Answered by someone without an analysis stamp: not waiting either.
    ASSERT_TRUE(s.DefineHoraCancelamento(20, QTime(8, 0, 1), QStringLiteral("v"), QStringLiteral("X|@|")));
    ASSERT_TRUE(s.DefineHoraAprovado(30, QTime(8, 0, 2), QStringLiteral("v"), QStringLiteral("OK|@|")));
    // Requests 20 and 30 never got an analysis stamp yet leave the queue, so any one of the three
    // stamps ends a request's wait.
    EXPECT_EQ(s.ProximaPendente(), 40);
    ASSERT_TRUE(s.DefineHoraAnalise(40, QTime(8, 0, 3), QStringLiteral("v")));
    EXPECT_EQ(s.ProximaPendente(), 0);
}

TEST_P(SuiteDados, SolicitacaoSemNSUGanhaNumeroDoBanco)
{
    // No NSU given: the database must number the row itself, as the positive value from
    // ProximaPendente shows.
    Sql(QStringLiteral("INSERT INTO SolicitacaoFuncao (Comando, Parametro) VALUES ('AUTOMACAO ATIVA', '')"));
    Sql(QStringLiteral("INSERT INTO SolicitacaoFuncao (Comando, Parametro) VALUES ('AUTOMACAO PAUSA', '')"));
    SolicitacaoFuncao s(*conexao_);
    const int32_t primeiro = s.ProximaPendente();
    ASSERT_GT(primeiro, 0);
    ASSERT_TRUE(s.Localiza(primeiro));
    EXPECT_EQ(s.Comando(), QStringLiteral("AUTOMACAO ATIVA"));
    // The queue offers one request at a time, so the first must be stamped before the second can
    // be reached.
    ASSERT_TRUE(s.DefineHoraAnalise(primeiro, QTime(9, 0, 0), QStringLiteral("v")));
    const int32_t segundo = s.ProximaPendente();
    // Database numbering grows with insertion order, so the later request gets the larger NSU.
    EXPECT_GT(segundo, primeiro);
    ASSERT_TRUE(s.Localiza(segundo));
    EXPECT_EQ(s.Comando(), QStringLiteral("AUTOMACAO PAUSA"));
}

TEST_P(SuiteDados, SolicitacaoCarimbosGravamHoraVersaoERetorno)
{
    // The parameter is stored with its separators and must read back unchanged.
    Sql(QStringLiteral("INSERT INTO SolicitacaoFuncao (NSU, Comando, Parametro) "
                       "VALUES (5, 'AUTOMACAO PESQUISA CARTAO', '0123456789ABCDEF|@|')"));
    Sql(QStringLiteral("INSERT INTO SolicitacaoFuncao (NSU, Comando, Parametro) VALUES (6, 'X', '')"));
    SolicitacaoFuncao s(*conexao_);
    ASSERT_TRUE(s.Localiza(5));
    EXPECT_EQ(s.NSU(), 5);
    EXPECT_EQ(s.Comando(), QStringLiteral("AUTOMACAO PESQUISA CARTAO"));
    EXPECT_EQ(s.Parametro(), QStringLiteral("0123456789ABCDEF|@|"));
    // An unstamped request reads its times as empty optionals.
    EXPECT_FALSE(s.HoraAnalise().has_value());

    EXPECT_TRUE(s.DefineHoraAnalise(5, QTime(10, 11, 12), QStringLiteral("4.06.23")));
    EXPECT_TRUE(s.DefineHoraAprovado(5, QTime(10, 11, 15), QStringLiteral("4.06.23"), QStringLiteral("OK|@|000012|@|")));
    // Stamps on request 6 must not leak into request 5.
    EXPECT_TRUE(s.DefineHoraCancelamento(6, QTime(23, 59, 59), QStringLiteral("4.06.24"), QStringLiteral("ERRO|@|")));

    ASSERT_TRUE(s.Localiza(5));
    EXPECT_EQ(s.HoraAnalise(), QTime(10, 11, 12));
    EXPECT_EQ(s.HoraAprovado(), QTime(10, 11, 15));
    EXPECT_FALSE(s.HoraCancelamento().has_value());
    EXPECT_EQ(s.Versao(), QStringLiteral("4.06.23"));
    // Retorno holds the answer text of the stamp that carried one, exactly as given.
    EXPECT_EQ(s.Retorno(), QStringLiteral("OK|@|000012|@|"));
    // What the requesting program reads back.
    EXPECT_EQ(SqlValor(QStringLiteral("SELECT CAST(HoraAprovado AS TEXT) FROM SolicitacaoFuncao WHERE NSU = 5")).toString(),
              QStringLiteral("10:11:15"));

    ASSERT_TRUE(s.Localiza(6));
    EXPECT_EQ(s.HoraCancelamento(), QTime(23, 59, 59));
    EXPECT_FALSE(s.HoraAprovado().has_value());
    EXPECT_EQ(s.Retorno(), QStringLiteral("ERRO|@|"));
}

TEST_P(SuiteDados, SolicitacaoInexistente)
{
    Sql(QStringLiteral("INSERT INTO SolicitacaoFuncao (NSU, Comando, Parametro) VALUES (5, 'X', 'Y')"));
    SolicitacaoFuncao s(*conexao_);
    ASSERT_TRUE(s.Localiza(5));
    // A failed Localiza clears the object, so NSU() reads 0 and nothing of request 5 remains.
    EXPECT_FALSE(s.Localiza(6));
    EXPECT_EQ(s.NSU(), 0);
    EXPECT_EQ(s.Comando(), QString()) << "properties of the previous row must not linger";
    // Each stamp on a missing NSU returns false and creates no row, as the count of 1 afterwards
    // shows.
    EXPECT_FALSE(s.DefineHoraAnalise(6, QTime(1, 2, 3), QStringLiteral("v")));
    EXPECT_FALSE(s.DefineHoraAprovado(6, QTime(1, 2, 3), QStringLiteral("v"), QStringLiteral("OK|@|")));
    EXPECT_FALSE(s.DefineHoraCancelamento(6, QTime(1, 2, 3), QStringLiteral("v"), QStringLiteral("E|@|")));
    EXPECT_EQ(Conta(QStringLiteral("SolicitacaoFuncao")), 1);
}

TEST_P(SuiteDados, CadastroCartaoLocalizaEAlteraPosicao)
{
    Sql(QStringLiteral("INSERT INTO CadastroCartao (CodigoEmpresa, NumeroCartao, PosicaoRegistro, CodigoVinculado) "
                       "VALUES (7, '0123456789ABCDEF', '000001', 4321)"));
    CadastroCartao c(*conexao_);
    ASSERT_TRUE(c.Localiza(7, QStringLiteral("0123456789ABCDEF")));
    EXPECT_EQ(c.CodigoVinculado(), 4321);
    EXPECT_EQ(c.PosicaoRegistro(), QStringLiteral("000001"));
    // Only PosicaoRegistro is changed; CodigoVinculado must read back unchanged through a fresh
    // object.
    c.setPosicaoRegistro(QStringLiteral("000123"));
    EXPECT_TRUE(c.Altera(7, QStringLiteral("0123456789ABCDEF")));

    // A second object reads the row afresh, so the check does not rest on c's own fields.
    CadastroCartao outro(*conexao_);
    ASSERT_TRUE(outro.Localiza(7, QStringLiteral("0123456789ABCDEF")));
    EXPECT_EQ(outro.PosicaoRegistro(), QStringLiteral("000123"));
    EXPECT_EQ(outro.CodigoVinculado(), 4321);

    // The company code is part of the key: the same card number under company 8 is not found, and
    // the miss resets CodigoVinculado to 0.
    EXPECT_FALSE(c.Localiza(8, QStringLiteral("0123456789ABCDEF"))) << "another company's card";
    EXPECT_EQ(c.CodigoVinculado(), 0);
    EXPECT_FALSE(c.Localiza(7, QStringLiteral("0123456789ABCDEE")));
    c.setPosicaoRegistro(QStringLiteral("000009"));
    // A key with no row makes Altera return false.
    EXPECT_FALSE(c.Altera(7, QStringLiteral("FFFFFFFFFFFFFFFF")));
    EXPECT_EQ(Conta(QStringLiteral("CadastroCartao")), 1) << "Altera must not register a card";
}

TEST_P(SuiteDados, ConsultasDeCadastroAchamSoAChaveExata)
{
    Sql(QStringLiteral("INSERT INTO CadastroBico (CodigoEmpresa, Bico, Produto, Texto) VALUES (7, 4, 12, 'DIESEL S10')"));
    // Prices are built with conexao_->ValorMoeda, so the raw insert writes the form the connection
    // uses for Moeda, and Produto and Estoque must read it back as the same four-decimal value.
    Sql(QStringLiteral("INSERT INTO Produto (Codigo, PrecoVenda) VALUES (12, %1)").arg(conexao_->ValorMoeda(M("6.199")).toString()));
    Sql(QStringLiteral("INSERT INTO Estoque (CodigoEmpresa, Produto, PrecoVenda) VALUES (7, 12, %1)").arg(conexao_->ValorMoeda(M("6.0999")).toString()));
    // Valor is text, so the parameter reads back as the string "3".
    Sql(QStringLiteral("INSERT INTO ParametroEmpresa (CodigoEmpresa, Numero, Valor) VALUES (7, 2, '3')"));

    CadastroBico cb(*conexao_);
    ASSERT_TRUE(cb.Localiza(7, 4));
    EXPECT_EQ(cb.Produto(), 12);
    EXPECT_EQ(cb.Texto(), QStringLiteral("DIESEL S10"));
    // Each class keys on all its lookup arguments and clears its fields on a miss: product 0 and
    // empty text after nozzle 5 is not found.
    EXPECT_FALSE(cb.Localiza(7, 5));
    EXPECT_EQ(cb.Produto(), 0);
    EXPECT_EQ(cb.Texto(), QString());
    EXPECT_FALSE(cb.Localiza(8, 4));

    Produto p(*conexao_);
    ASSERT_TRUE(p.Localiza(12));
    EXPECT_EQ(p.PrecoVenda(), M("6.199"));
    EXPECT_FALSE(p.Localiza(13));
    // A default Moeda is what a miss leaves behind.
    EXPECT_EQ(p.PrecoVenda(), Moeda());

    Estoque e(*conexao_);
    ASSERT_TRUE(e.Localiza(7, 12));
    // Estoque's price for company 7 differs from Produto's for the same product, so reading from
    // the wrong table would show.
    EXPECT_EQ(e.PrecoVenda(), M("6.0999"));
    EXPECT_FALSE(e.Localiza(8, 12));
    EXPECT_EQ(e.PrecoVenda(), Moeda());
    EXPECT_FALSE(e.Localiza(7, 13));

    ParametroEmpresa pe(*conexao_);
    ASSERT_TRUE(pe.Localiza(7, 2));
    EXPECT_EQ(pe.Valor(), QStringLiteral("3"));
    EXPECT_FALSE(pe.Localiza(7, 3));
    EXPECT_EQ(pe.Valor(), QString());
    EXPECT_FALSE(pe.Localiza(6, 2));
}

TEST_P(SuiteDados, AbastecimentoGuardaOs22ValoresExatos)
{
    // A long raw record, to check that nothing of RegistroAutomacao is cut short.
    const QString registro = QStringLiteral("0123456789012345678901234567890123456789012345678901234567890123456789ABCDE");
    Abastecimento a(*conexao_);
    PreencheVenda(a, registro);
    ASSERT_TRUE(a.Inclui());
    // Inclui fills in Sequencia from the database, positive on success.
    EXPECT_GT(a.Sequencia(), 0);

    Abastecimento lido(*conexao_);
    // Read back through a second object by the raw record, so no value comes from a's own fields.
    ASSERT_TRUE(lido.LocalizaRegistro(7, registro));
    EXPECT_EQ(lido.Sequencia(), a.Sequencia());
    EXPECT_EQ(lido.CodigoEmpresa(), 7);
    EXPECT_EQ(lido.Data(), QDate(2024, 3, 5));
    EXPECT_EQ(lido.Hora(), QTime(7, 8, 9));
    EXPECT_EQ(lido.TempoAbastecimento(), QStringLiteral("00:02:31"));
    EXPECT_EQ(lido.Bico(), 4);
    EXPECT_EQ(lido.Produto(), 12);
    EXPECT_EQ(lido.ValorUnitario(), M("5.899"));
    EXPECT_EQ(lido.Litragem(), M("20.001"));
    EXPECT_EQ(lido.ValorTotal(), M("118.0059"));
    EXPECT_EQ(lido.NumeroAuxiliar1(), 1);
    EXPECT_EQ(lido.NumeroAuxiliar2(), -2);
    EXPECT_EQ(lido.NumeroAuxiliar3(), 5000000000LL);
    EXPECT_EQ(lido.TextoAuxiliar1(), QStringLiteral("um"));
    EXPECT_EQ(lido.Encerrante(), M("1234567.8912"));
    EXPECT_EQ(lido.RegistroAutomacao(), registro);
    EXPECT_EQ(lido.TextoAuxiliar2(), QStringLiteral("dois"));
    EXPECT_EQ(lido.TextoAuxiliar3(), QStringLiteral("três"));
    EXPECT_EQ(lido.ValorAuxiliar(), M("-0.0001"));
    EXPECT_EQ(lido.EncerranteInicial(), M("1234547.8902"));
    EXPECT_EQ(lido.TextoBico(), QStringLiteral("GASOLINA COMUM"));
    EXPECT_EQ(lido.CodigoVinculado(), 99887);
    EXPECT_EQ(lido.ValorParametro2(), 3);

    // Dates and times as the back office reads them.
    EXPECT_EQ(SqlValor(QStringLiteral("SELECT CAST(Data AS TEXT) FROM Abastecimento")).toString(), QStringLiteral("2024-03-05"));
    // Times come back zero-padded as hh:mm:ss, with no fraction of a second.
    EXPECT_EQ(SqlValor(QStringLiteral("SELECT CAST(Hora AS TEXT) FROM Abastecimento")).toString(), QStringLiteral("07:08:09"));
}

TEST_P(SuiteDados, AbastecimentoComTextosVaziosGuardaTextoVazio)
{
    // Only company, date and time set; the text fields left at their defaults must be stored as
    // empty strings, because the query compares with '' and a NULL would not match.
    Abastecimento a(*conexao_);
    a.setCodigoEmpresa(1);
    a.setData(QDate(2024, 1, 1));
    a.setHora(QTime(0, 0, 0));
    ASSERT_TRUE(a.Inclui());
    EXPECT_EQ(SqlValor(QStringLiteral("SELECT COUNT(*) FROM Abastecimento WHERE TextoAuxiliar1 = '' "
                                      "AND RegistroAutomacao = '' AND TextoBico = ''")).toInt(), 1);
}

TEST_P(SuiteDados, AbastecimentoLocalizaPorEmpresaDataHoraEBico)
{
    Abastecimento a(*conexao_);
    PreencheVenda(a, QStringLiteral("R1"));
    ASSERT_TRUE(a.Inclui());
    Abastecimento b(*conexao_);
    ASSERT_TRUE(b.Localiza(7, QDate(2024, 3, 5), QTime(7, 8, 9), 4));
    EXPECT_EQ(b.RegistroAutomacao(), QStringLiteral("R1"));

    // Each row changes exactly one of the four key parts from the stored sale, so every part is
    // shown to be required.
    const struct { int16_t empresa; QDate data; QTime hora; int16_t bico; } outros[] = {
        {8, QDate(2024, 3, 5), QTime(7, 8, 9), 4},
        {7, QDate(2024, 3, 6), QTime(7, 8, 9), 4},
        {7, QDate(2024, 3, 5), QTime(7, 8, 10), 4},
        {7, QDate(2024, 3, 5), QTime(7, 8, 9), 5},
    };
    for (const auto& o : outros) {
        SCOPED_TRACE(testing::Message() << o.empresa << ' ' << o.data.toString(Qt::ISODate).toStdString() << ' '
                                        << o.hora.toString().toStdString() << ' ' << o.bico);
        EXPECT_FALSE(b.Localiza(o.empresa, o.data, o.hora, o.bico));
        // After each miss the object is cleared, down to Sequencia 0.
        EXPECT_EQ(b.RegistroAutomacao(), QString());
        EXPECT_EQ(b.Sequencia(), 0);
    }
    EXPECT_FALSE(b.LocalizaRegistro(8, QStringLiteral("R1")));
    // LocalizaRegistro matches the whole record, not a prefix: "R" does not find "R1".
    EXPECT_FALSE(b.LocalizaRegistro(7, QStringLiteral("R")));
}

TEST_P(SuiteDados, AbastecimentoRepetidoNaMesmaChaveEGuardadoEOPrimeiroEAchado)
{
    Abastecimento a(*conexao_);
    PreencheVenda(a, QStringLiteral("PRIMEIRO"));
    ASSERT_TRUE(a.Inclui());
    const int32_t primeiro = a.Sequencia();
    // Same company, date, time and nozzle as the first sale: both rows are kept, so these four do
    // not form a unique key.
    a.setRegistroAutomacao(QStringLiteral("SEGUNDO"));
    ASSERT_TRUE(a.Inclui());
    EXPECT_GT(a.Sequencia(), primeiro);
    EXPECT_EQ(Conta(QStringLiteral("Abastecimento")), 2);
    Abastecimento b(*conexao_);
    ASSERT_TRUE(b.Localiza(7, QDate(2024, 3, 5), QTime(7, 8, 9), 4));
    // With two rows on one key, Localiza returns the earlier one.
    EXPECT_EQ(b.RegistroAutomacao(), QStringLiteral("PRIMEIRO"));
}

TEST_P(SuiteDados, GravacaoVisivelParaOutraConexaoAoRetornar)
{
    // The reader connects before the writes, so it must see rows committed after it opened.
    ConexaoBanco leitor(banco_->Configuracao());
    ASSERT_TRUE(leitor.Conectar()) << leitor.UltimoErro().toStdString();
    Abastecimento a(*conexao_);
    PreencheVenda(a, QStringLiteral("VISIVEL"));
    ASSERT_TRUE(a.Inclui());
    MensagemEmail m(*conexao_);
    m.setEmpresa(7);
    ASSERT_TRUE(m.Inclui());
    {
        Abastecimento b(leitor);
        EXPECT_TRUE(b.LocalizaRegistro(7, QStringLiteral("VISIVEL")));
        MensagemEmail n(leitor);
        EXPECT_TRUE(n.Localiza(7, m.Numero()));
    }
}

TEST_P(SuiteDados, PontoFixoIdaEVoltaExata)
{
    // Values at the edges of four-decimal fixed point: zero, the smallest step either side of it,
    // and fourteen integer digits, so both the scale and the width of the columns are exercised.
    const char* valores[] = {"1234567.8912", "0", "-0.0001", "0.0001", "0.5", "999999.9999",
                             "99999999999999.9999", "-99999999999999.9999"};
    EncerranteAtual e(*conexao_);
    Abastecimento a(*conexao_);
    Abastecimento b(*conexao_);
    // One nozzle per value, so every MudaSituacao creates a new row instead of changing an old
    // one.
    int16_t bico = 1;
    for (const char* texto : valores) {
        SCOPED_TRACE(texto);
        const Moeda v = M(texto);
        // MudaSituacao creates the row and sets Litragem; Encerrante is then written through
        // Altera and checked on its own.
        ASSERT_TRUE(e.MudaSituacao(1, bico, QStringLiteral("FINALIZADO"), v));
        ASSERT_TRUE(e.Localiza(1, bico));
        EXPECT_EQ(e.Litragem(), v);
        e.setEncerrante(v);
        ASSERT_TRUE(e.Altera(1, bico));
        ASSERT_TRUE(e.Localiza(1, bico));
        EXPECT_EQ(e.Encerrante(), v);

        // The value's text doubles as the raw record, giving each sale its own key for
        // LocalizaRegistro.
        PreencheVenda(a, QLatin1String(texto));
        a.setValorTotal(v);
        a.setEncerrante(v);
        ASSERT_TRUE(a.Inclui());
        ASSERT_TRUE(b.LocalizaRegistro(7, QLatin1String(texto)));
        EXPECT_EQ(b.ValorTotal(), v);
        EXPECT_EQ(b.Encerrante(), v);
        ++bico;
    }
}

TEST_P(SuiteDados, TransacaoDesfeitaNaoDeixaNada)
{
    EncerranteAtual e(*conexao_);
    // The row and its totaliser of 1000 are committed before the transaction starts, so the
    // rollback has a committed value to return to.
    ASSERT_TRUE(e.MudaSituacao(7, 4, QStringLiteral("ABASTECEND"), M("1")));
    ASSERT_TRUE(e.Localiza(7, 4));
    e.setEncerrante(M("1000"));
    ASSERT_TRUE(e.Altera(7, 4));

    Abastecimento a(*conexao_);
    // Everything up to DesfazTransacao goes through this one connection, so both the new sale and
    // the changed totaliser are undone.
    conexao_->IniciaTransacao();
    EXPECT_TRUE(conexao_->EmTransacao());
    PreencheVenda(a, QStringLiteral("DESFEITO"));
    ASSERT_TRUE(a.Inclui());
    e.setEncerrante(M("1020.001"));
    ASSERT_TRUE(e.Altera(7, 4));
    conexao_->DesfazTransacao();
    EXPECT_FALSE(conexao_->EmTransacao());

    EXPECT_EQ(Conta(QStringLiteral("Abastecimento")), 0);
    ASSERT_TRUE(e.Localiza(7, 4));
    // 1000, not 1020.001: the update made inside the transaction is gone.
    EXPECT_EQ(e.Encerrante(), M("1000"));
}

TEST_P(SuiteDados, TransacaoDeBlocoDesfazAoSairPorErroEConfirmaQuandoPedido)
{
    Abastecimento a(*conexao_);
    // The insert itself must succeed, so that what the block's end undoes is
    // a real row; only the error thrown after it is caught.
    QString erro;
    // When the exception leaves the try block, TransacaoBanco's destructor runs during unwinding
    // and undoes the open transaction, so the catch already sees the connection out of it.
    try {
        TransacaoBanco t(*conexao_);
        PreencheVenda(a, QStringLiteral("PERDIDO"));
        ASSERT_TRUE(a.Inclui());
        ASSERT_EQ(Conta(QStringLiteral("Abastecimento")), 1);
        // The description given here must reach the catch unchanged.
        throw ErroExecucao(Erro::BancoDados, QStringLiteral("falha no meio"));
    } catch (const ErroExecucao& e) {
        erro = e.Descricao();
    }
    EXPECT_EQ(erro, QStringLiteral("falha no meio"));
    EXPECT_FALSE(conexao_->EmTransacao());
    EXPECT_EQ(Conta(QStringLiteral("Abastecimento")), 0);

    {
        TransacaoBanco t(*conexao_);
        PreencheVenda(a, QStringLiteral("CONFIRMADO"));
        ASSERT_TRUE(a.Inclui());
        // Confirma commits; leaving the block afterwards must not undo it.
        t.Confirma();
    }
    // A second connection proves the commit reached the database and not only this connection's
    // view.
    ConexaoBanco leitor(banco_->Configuracao());
    ASSERT_TRUE(leitor.Conectar());
    Abastecimento b(leitor);
    EXPECT_TRUE(b.LocalizaRegistro(7, QStringLiteral("CONFIRMADO")));
}

// A step under a savepoint that fails is undone alone: the transaction goes on
// and commits the rest (on PostgreSQL a failed statement would otherwise spoil
// the whole transaction).
TEST_P(SuiteDados, PontoDeSalvamentoDesfazSoOPassoQueFalhou)
{
    Abastecimento a(*conexao_);
    {
        TransacaoBanco t(*conexao_);
        PreencheVenda(a, QStringLiteral("FICA"));
        ASSERT_TRUE(a.Inclui());
        {
            // The same savepoint name is used again in the next block, so after Desfaz the name
            // must be free to be taken again.
            PontoSalvamento p(*conexao_, QStringLiteral("Passo"));
            PreencheVenda(a, QStringLiteral("SAI"));
            ASSERT_TRUE(a.Inclui());
            QSqlQuery q(conexao_->Banco());
            EXPECT_FALSE(q.exec(QStringLiteral("SELECT * FROM TabelaQueNaoExiste")));
            // Rolls back to the savepoint: "SAI" goes, while "FICA", inserted before the
            // savepoint, stays in the transaction.
            p.Desfaz();
        }
        {
            PontoSalvamento p(*conexao_, QStringLiteral("Passo"));
            PreencheVenda(a, QStringLiteral("TAMBEM FICA"));
            ASSERT_TRUE(a.Inclui());
            // Libera keeps the savepoint's work as part of the outer transaction, so it commits
            // with Confirma.
            p.Libera();
        }
        t.Confirma();
    }
    ConexaoBanco leitor(banco_->Configuracao());
    ASSERT_TRUE(leitor.Conectar());
    Abastecimento b(leitor);
    EXPECT_TRUE(b.LocalizaRegistro(7, QStringLiteral("FICA")));
    EXPECT_FALSE(b.LocalizaRegistro(7, QStringLiteral("SAI")));
    EXPECT_TRUE(b.LocalizaRegistro(7, QStringLiteral("TAMBEM FICA")));
}

TEST_P(SuiteDados, TransacaoForaDeOrdemDaErro)
{
    // Three misuses: committing or undoing with no transaction open, and starting one inside
    // another.
    const std::function<void()> passos[] = {
        [&] { conexao_->ConfirmaTransacao(); },
        [&] { conexao_->DesfazTransacao(); },
        [&] { conexao_->IniciaTransacao(); conexao_->IniciaTransacao(); },
    };
    for (const auto& passo : passos) {
        try {
            passo();
            // ADD_FAILURE rather than FAIL, so the loop still tries the remaining steps.
            ADD_FAILURE() << "no error";
        } catch (const ErroExecucao& e) {
            EXPECT_EQ(e.Numero(), Erro::BancoDados);
            // Errors raised by ConexaoBanco begin with the class name.
            EXPECT_TRUE(e.Descricao().startsWith(QStringLiteral("ConexaoBanco."))) << e.what();
        }
    }
    // The double start left the first transaction open; this undoes it so the test ends with
    // nothing pending.
    conexao_->DesfazTransacao();
}

TEST_P(SuiteDados, ConversaoBicoSemLinhasUsaDoisDigitos)
{
    ConversaoBico c(*conexao_);
    // With an empty table a code maps to a nozzle only when it is exactly two decimal digits; a
    // third digit, a space, a letter or an empty string gives 0.
    const struct { const char* codigo; int16_t bico; } porCodigo[] = {
        {"03", 3}, {"12", 12}, {"99", 99}, {"00", 0}, {"3", 0}, {"003", 0}, {" 3", 0}, {"A1", 0}, {"", 0},
    };
    for (const auto& caso : porCodigo) {
        EXPECT_EQ(c.ObtemBicoPorCodigo(QLatin1String(caso.codigo)), caso.bico) << '"' << caso.codigo << '"';
    }
    // The reverse direction accepts 1 to 99 and writes two zero-padded digits; 0, 100 and negative
    // numbers give an empty code.
    const struct { int16_t bico; const char* codigo; } porBico[] = {
        {3, "03"}, {12, "12"}, {99, "99"}, {0, ""}, {100, ""}, {-1, ""},
    };
    for (const auto& caso : porBico) {
        EXPECT_EQ(c.ObtemCodigoPorBico(caso.bico), QLatin1String(caso.codigo)) << caso.bico;
    }
}

TEST_P(SuiteDados, ConversaoBicoComLinhasUsaATabelaSemRepetirCodigo)
{
    // The station renumbered two nozzles: code "A1" is nozzle 17, code "05"
    // is nozzle 7. Nozzle 5 and code "07" lost their defaults to those pairs.
    Sql(QStringLiteral("INSERT INTO ConversaoBico (Codigo, Bico) VALUES ('A1', 17)"));
    Sql(QStringLiteral("INSERT INTO ConversaoBico (Codigo, Bico) VALUES ('05', 7)"));
    ConversaoBico c(*conexao_);
    // "17" also yields 0, since nozzle 17 now belongs to "A1"; a code and nozzle the table does
    // not mention, like "03" and 3, keep the two-digit default.
    const struct { const char* codigo; int16_t bico; } porCodigo[] = {
        {"A1", 17}, {"05", 7}, {"07", 0}, {"17", 0}, {"03", 3},
    };
    for (const auto& caso : porCodigo) {
        EXPECT_EQ(c.ObtemBicoPorCodigo(QLatin1String(caso.codigo)), caso.bico) << '"' << caso.codigo << '"';
    }
    const struct { int16_t bico; const char* codigo; } porBico[] = {
        {17, "A1"}, {7, "05"}, {5, ""}, {3, "03"},
    };
    for (const auto& caso : porBico) {
        EXPECT_EQ(c.ObtemCodigoPorBico(caso.bico), QLatin1String(caso.codigo)) << caso.bico;
    }
}

TEST_P(SuiteDados, EncerranteAtualAlteraSoOQueExiste)
{
    EncerranteAtual e(*conexao_);
    // An empty table gives false.
    EXPECT_FALSE(e.Localiza(7, 4));
    e.setEncerrante(M("10"));
    EXPECT_FALSE(e.Altera(7, 4)) << "an unregistered nozzle is reported, not created";
    EXPECT_EQ(Conta(QStringLiteral("EncerranteAtual")), 0);

    // The totaliser is inserted directly, as another program would, through ValorMoeda.
    Sql(QStringLiteral("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante) VALUES (7, 4, %1)")
            .arg(conexao_->ValorMoeda(M("1234567.89")).toString()));
    ASSERT_TRUE(e.Localiza(7, 4));
    EXPECT_EQ(e.Encerrante(), M("1234567.89"));
    e.setEncerrante(M("1234600"));
    EXPECT_TRUE(e.Altera(7, 4));
    ASSERT_TRUE(e.Localiza(7, 4));
    EXPECT_EQ(e.Encerrante(), M("1234600"));
    // A miss for company 8 resets Encerrante to a default Moeda.
    EXPECT_FALSE(e.Localiza(8, 4));
    EXPECT_EQ(e.Encerrante(), Moeda());
}

TEST_P(SuiteDados, MudaSituacaoCriaALinhaEDepoisSoMudaSituacaoELitragem)
{
    EncerranteAtual e(*conexao_);
    // On a nozzle with no row, MudaSituacao inserts one holding only Situacao and Litragem, so
    // Encerrante reads as a default Moeda.
    EXPECT_TRUE(e.MudaSituacao(7, 4, QStringLiteral("ABASTECEND"), M("12.34")));
    ASSERT_TRUE(e.Localiza(7, 4));
    EXPECT_EQ(e.Encerrante(), Moeda());
    EXPECT_EQ(e.Situacao(), QStringLiteral("ABASTECEND"));
    EXPECT_EQ(e.Litragem(), M("12.34"));

    e.setEncerrante(M("5000.5"));
    ASSERT_TRUE(e.Altera(7, 4));
    // On an existing row MudaSituacao changes Situacao and Litragem only and keeps the 5000.5 set
    // by Altera; the long text with accents must be kept whole.
    EXPECT_TRUE(e.MudaSituacao(7, 4, QStringLiteral("Abastecimento Incluido para correção."), M("20")));
    ASSERT_TRUE(e.Localiza(7, 4));
    EXPECT_EQ(e.Encerrante(), M("5000.5"));
    EXPECT_EQ(e.Situacao(), QStringLiteral("Abastecimento Incluido para correção."));
    EXPECT_EQ(e.Litragem(), M("20"));
    EXPECT_EQ(Conta(QStringLiteral("EncerranteAtual")), 1);

    // Nozzle 0 is refused with false, and no row is made.
    EXPECT_FALSE(e.MudaSituacao(7, 0, QStringLiteral("ABASTECEND"), M("1"))) << "nozzle 0 is an unknown code";
    EXPECT_EQ(Conta(QStringLiteral("EncerranteAtual")), 1);
}

TEST_P(SuiteDados, AlteraEncerranteNaoDesfazSituacaoGravadaNoMeio)
{
    // Two objects on one row: totalizador reads it while it says ABASTECEND and 3, then estado
    // changes it to FINALIZADO and 30 behind totalizador's back.
    EncerranteAtual totalizador(*conexao_);
    EncerranteAtual estado(*conexao_);
    ASSERT_TRUE(estado.MudaSituacao(7, 4, QStringLiteral("ABASTECEND"), M("3")));
    ASSERT_TRUE(totalizador.Localiza(7, 4));
    ASSERT_TRUE(estado.MudaSituacao(7, 4, QStringLiteral("FINALIZADO"), M("30")));
    totalizador.setEncerrante(M("100"));
    // Altera must write only Encerrante; had it written back the situation and litres it read
    // earlier, estado would find ABASTECEND and 3 again.
    ASSERT_TRUE(totalizador.Altera(7, 4));
    ASSERT_TRUE(estado.Localiza(7, 4));
    EXPECT_EQ(estado.Situacao(), QStringLiteral("FINALIZADO"));
    EXPECT_EQ(estado.Litragem(), M("30"));
    EXPECT_EQ(estado.Encerrante(), M("100"));
}

TEST_P(SuiteDados, MensagemEmailNumeraIncluiLocalizaEAltera)
{
    MensagemEmail m(*conexao_);
    m.setEmpresa(7);
    m.setSituacao(1);
    m.setNomeRemetente(QStringLiteral("POSTO EXEMPLO"));
    m.setNomeDestinatario(QStringLiteral("Suporte"));
    m.setEmailRemetente(QStringLiteral("posto@example.com"));
    m.setEmailDestinatario(QStringLiteral("suporte@example.com"));
    m.setAssunto(QStringLiteral("POSTO EXEMPLO:AutoTarvelo!"));
    m.setMensagem(QStringLiteral("Empresa: POSTO EXEMPLO\r\nData: 05/03/2024 as 07:08:09\r\n\r\n"));
    m.setDataHora(QStringLiteral("05/03/2024 07:08:09"));
    m.setDataHoraCadastro(QStringLiteral("05/03/2024 07:08:09"));
    m.setIP(QStringLiteral("192.168.0.10"));
    m.setEnviado(0);
    m.setConcluido(false);
    // Inclui fills in Numero from the database.
    ASSERT_TRUE(m.Inclui());
    const int32_t numero = m.Numero();
    EXPECT_GT(numero, 0);
    // The copy for the second address: the caller finds it at Numero + 1.
    m.setEmailDestinatario(QStringLiteral("copia@example.com"));
    ASSERT_TRUE(m.Inclui());
    // Two inserts in a row on an otherwise idle table get consecutive numbers.
    EXPECT_EQ(m.Numero(), numero + 1);

    MensagemEmail l(*conexao_);
    ASSERT_TRUE(l.Localiza(7, numero));
    EXPECT_EQ(l.Numero(), numero);
    EXPECT_EQ(l.Empresa(), 7);
    EXPECT_EQ(l.Situacao(), 1);
    EXPECT_EQ(l.NomeRemetente(), QStringLiteral("POSTO EXEMPLO"));
    EXPECT_EQ(l.NomeDestinatario(), QStringLiteral("Suporte"));
    EXPECT_EQ(l.EmailRemetente(), QStringLiteral("posto@example.com"));
    EXPECT_EQ(l.EmailDestinatario(), QStringLiteral("suporte@example.com"));
    EXPECT_EQ(l.Assunto(), QStringLiteral("POSTO EXEMPLO:AutoTarvelo!"));
    EXPECT_EQ(l.Mensagem(), QStringLiteral("Empresa: POSTO EXEMPLO\r\nData: 05/03/2024 as 07:08:09\r\n\r\n"));
    EXPECT_EQ(l.DataHora(), QStringLiteral("05/03/2024 07:08:09"));
    EXPECT_EQ(l.DataHoraCadastro(), QStringLiteral("05/03/2024 07:08:09"));
    EXPECT_EQ(l.IP(), QStringLiteral("192.168.0.10"));
    EXPECT_EQ(l.Enviado(), 0);
    EXPECT_FALSE(l.Concluido());

    l.setMensagem(l.Mensagem() + QStringLiteral("\r\nmais uma vez"));
    l.setConcluido(true);
    // Altera takes company and number as its key, so only message numero changes.
    ASSERT_TRUE(l.Altera(7, numero));
    MensagemEmail r(*conexao_);
    ASSERT_TRUE(r.Localiza(7, numero));
    // The appended text is kept exactly, CR LF pairs included.
    EXPECT_TRUE(r.Mensagem().endsWith(QStringLiteral("\r\n\r\n\r\nmais uma vez")));
    EXPECT_TRUE(r.Concluido());
    ASSERT_TRUE(r.Localiza(7, numero + 1));
    EXPECT_EQ(r.EmailDestinatario(), QStringLiteral("copia@example.com"));
    EXPECT_FALSE(r.Concluido()) << "Altera touched only its own message";

    EXPECT_FALSE(r.Localiza(8, numero)) << "another company's message";
    EXPECT_EQ(r.Numero(), 0);
    EXPECT_FALSE(r.Localiza(7, numero + 2));
    // Altera on a missing number returns false, and the count stays at 2.
    EXPECT_FALSE(r.Altera(7, numero + 2));
    EXPECT_EQ(Conta(QStringLiteral("MensagemEmail")), 2);
}

TEST_P(SuiteDados, MensagemEmailNuncaReusaNumero)
{
    MensagemEmail m(*conexao_);
    m.setEmpresa(1);
    ASSERT_TRUE(m.Inclui());
    ASSERT_TRUE(m.Inclui());
    const int32_t apagado = m.Numero();
    // The highest number is deleted behind the class's back; the next Inclui must still go past
    // it, so numbering cannot be the largest remaining Numero plus one.
    Sql(QStringLiteral("DELETE FROM MensagemEmail WHERE Numero = %1").arg(apagado));
    ASSERT_TRUE(m.Inclui());
    EXPECT_GT(m.Numero(), apagado);
}

TEST_P(SuiteDados, FalhaDoBancoViraErroExecucaoComAOperacao)
{
    Abastecimento a(*conexao_);
    PreencheVenda(a, QStringLiteral("SEM DATA"));
    a.setData(QDate());  // NULL into a required column
    // Inclui reports a database failure by throwing ErroExecucao rather than by returning false.
    try {
        a.Inclui();
        FAIL() << "no error";
    } catch (const ErroExecucao& e) {
        EXPECT_EQ(e.Numero(), Erro::BancoDados);
        // The description starts with class and method and stays on one line, even when the
        // driver's message has several.
        EXPECT_TRUE(e.Descricao().startsWith(QStringLiteral("Abastecimento.Inclui: "))) << e.what();
        EXPECT_FALSE(e.Descricao().contains(u'\n'));
    }
    // The object still works after the failure.
    a.setData(QDate(2024, 3, 5));
    // Once the date is set again, the same object inserts normally.
    EXPECT_TRUE(a.Inclui());
}

TEST_P(SuiteDados, SemConexaoAsOperacoesFalhamComErro)
{
    // Conectar is never called on this connection.
    ConexaoBanco fechada(banco_->Configuracao());
    // A read from each of three data classes and a transaction start, each of which must throw.
    const std::function<void()> operacoes[] = {
        [&] { SolicitacaoFuncao(fechada).ProximaPendente(); },
        [&] { EncerranteAtual(fechada).Localiza(1, 1); },
        [&] { ConversaoBico(fechada).ObtemBicoPorCodigo(QStringLiteral("01")); },
        [&] { fechada.IniciaTransacao(); },
    };
    for (const auto& op : operacoes) {
        try {
            op();
            ADD_FAILURE() << "no error";
        } catch (const ErroExecucao& e) {
            EXPECT_EQ(e.Numero(), Erro::BancoDados);
            // The description says the connection is missing with the text "não conectado".
            EXPECT_TRUE(e.Descricao().contains(QStringLiteral("não conectado"))) << e.what();
        }
    }
}

// A refused record set aside: kept raw with its reads, found as "not released"
// until the "(&I)" went out, and handed to the reconciliation once the back
// office filled in its correction, until it became a sale.
TEST_P(SuiteDados, RegistroQuarentenaGuardaOBrutoAteSerCorrigidoEGravado)
{
    RegistroQuarentena r(*conexao_);
    const QString bruto = QStringLiteral("(0123450123454599000130020525581200000012345678007A)");
    const QDateTime primeira(QDate(2026, 12, 5), QTime(14, 10, 0));
    const QDateTime ultima(QDate(2026, 12, 5), QTime(14, 11, 2));
    // Motivo, the first and last reads and the read count, 62 here, are stored alongside the raw
    // record.
    const int32_t numero = r.Inclui(7, bruto, QStringLiteral("Tipos incompatíveis no campo hora e minuto"), primeira, ultima, 62);
    ASSERT_GT(numero, 0);
    // A new entry has an empty correction and Sequencia 0 until later steps fill them in.
    EXPECT_EQ(Conta(QStringLiteral("RegistroQuarentena WHERE RegistroCorrigido = '' AND Sequencia = 0")), 1);
    // Date and time of each read are kept in separate columns, written in the same text forms as
    // the sales.
    EXPECT_EQ(SqlValor(QStringLiteral("SELECT CAST(HoraUltimaLeitura AS TEXT) FROM RegistroQuarentena")).toString(), QStringLiteral("14:11:02"));
    EXPECT_EQ(SqlValor(QStringLiteral("SELECT CAST(DataPrimeiraLeitura AS TEXT) FROM RegistroQuarentena")).toString(),
              QStringLiteral("2026-12-05"));

    const std::optional<RegistroQuarentena::Linha> achado = r.LocalizaNaoLiberado(7, bruto);
    ASSERT_TRUE(achado.has_value());
    EXPECT_EQ(achado->Numero, numero);
    EXPECT_EQ(achado->Motivo, QStringLiteral("Tipos incompatíveis no campo hora e minuto"));
    EXPECT_EQ(achado->PrimeiraLeitura, primeira);
    EXPECT_EQ(achado->UltimaLeitura, ultima);
    EXPECT_EQ(achado->Leituras, 62);
    // Company and the whole raw record are both part of the lookup; changing only the last
    // characters gives a miss.
    EXPECT_FALSE(r.LocalizaNaoLiberado(8, bruto).has_value());
    EXPECT_FALSE(r.LocalizaNaoLiberado(7, bruto.left(50) + QStringLiteral("7B)")).has_value());
    // MarcaLiberado takes the entry out of LocalizaNaoLiberado's results.
    r.MarcaLiberado(numero);
    EXPECT_FALSE(r.LocalizaNaoLiberado(7, bruto).has_value());

    // Corrigidos lists only entries of the company whose RegistroCorrigido is filled and whose
    // Sequencia is still 0, released or not.
    EXPECT_TRUE(r.Corrigidos(7).isEmpty());
    const QString corrigido = QStringLiteral("(0123450123454599000130020513581200000012345678007A)");
    // The correction is written by raw SQL, as the back office would write it.
    Sql(QStringLiteral("UPDATE RegistroQuarentena SET RegistroCorrigido = '%1' WHERE Numero = %2").arg(corrigido).arg(numero));
    const QList<RegistroQuarentena::Linha> corrigidos = r.Corrigidos(7);
    ASSERT_EQ(corrigidos.size(), 1);
    EXPECT_EQ(corrigidos[0].Numero, numero);
    EXPECT_EQ(corrigidos[0].RegistroCorrigido, corrigido);
    EXPECT_EQ(corrigidos[0].RegistroAutomacao, bruto);
    EXPECT_EQ(corrigidos[0].PrimeiraLeitura, primeira);
    EXPECT_TRUE(r.Corrigidos(8).isEmpty());
    // Sequencia 41 links the entry to the sale it became, and from then on Corrigidos no longer
    // offers it.
    r.DefineSequencia(numero, 41);
    EXPECT_TRUE(r.Corrigidos(7).isEmpty());
}

// The twin's sibling: the newest earlier sale of the company with the very
// same raw record on the same date.
TEST_P(SuiteDados, RevisaoAbastecimentoAchaAIrmaDoMesmoRegistroEData)
{
    Abastecimento a(*conexao_);
    std::vector<int32_t> s;
    // Rows 0, 1 and 5 share company, date and record; rows 2, 3 and 4 each differ from them in one
    // of the three.
    const struct { int16_t empresa; QDate data; const char* registro; } linhas[] = {
        {7, QDate(2024, 3, 5), "(R)"}, {7, QDate(2024, 3, 5), "(R)"}, {7, QDate(2024, 3, 5), "(S)"},
        {8, QDate(2024, 3, 5), "(R)"}, {7, QDate(2024, 4, 5), "(R)"}, {7, QDate(2024, 3, 5), "(R)"},
    };
    for (const auto& l : linhas) {
        PreencheVenda(a, QLatin1String(l.registro));
        a.setCodigoEmpresa(l.empresa);
        a.setData(l.data);
        ASSERT_TRUE(a.Inclui());
        s.push_back(a.Sequencia());
    }
    RevisaoAbastecimento r(*conexao_);
    // From s[5] the newest earlier match is s[1], not s[0]; from s[1] it is s[0], and s[0] has
    // none, giving 0.
    EXPECT_EQ(r.LocalizaIrma(7, QStringLiteral("(R)"), QDate(2024, 3, 5), s[5]), s[1]);
    EXPECT_EQ(r.LocalizaIrma(7, QStringLiteral("(R)"), QDate(2024, 3, 5), s[1]), s[0]);
    EXPECT_EQ(r.LocalizaIrma(7, QStringLiteral("(R)"), QDate(2024, 3, 5), s[0]), 0);
    EXPECT_EQ(r.LocalizaIrma(7, QStringLiteral("(S)"), QDate(2024, 3, 5), s[2]), 0);
    // The given Sequencia only bounds the search from above; it need not belong to the same
    // company or date, as s[5] shows when finding s[3] for company 8 and s[4] for April.
    EXPECT_EQ(r.LocalizaIrma(8, QStringLiteral("(R)"), QDate(2024, 3, 5), s[5]), s[3]);
    EXPECT_EQ(r.LocalizaIrma(7, QStringLiteral("(R)"), QDate(2024, 4, 5), s[5]), s[4]);

    // Stores the pair with the moment of the revision, split into date and time columns.
    r.Inclui(7, s[5], s[1], QDateTime(QDate(2024, 3, 5), QTime(7, 9, 30)));
    EXPECT_EQ(SqlValor(QStringLiteral("SELECT SequenciaIrma FROM RevisaoAbastecimento WHERE Sequencia = %1").arg(s[5])).toInt(), s[1]);
    EXPECT_EQ(SqlValor(QStringLiteral("SELECT CAST(Data AS TEXT) || ' ' || CAST(Hora AS TEXT) FROM RevisaoAbastecimento")).toString(),
              QStringLiteral("2024-03-05 07:09:30"));
    // One row per sale.
    EXPECT_THROW(r.Inclui(7, s[5], s[0], QDateTime(QDate(2024, 3, 5), QTime(7, 9, 31))), ErroExecucao);
}
