// A database that refuses the sale's work for a while: busy (another writer
// holds the lock) or refusing the clear of a released sale's mark. Nothing is
// lost and nothing stops for seconds of it; the program closes only when it
// lasts about two minutes, and closes that repeat get one e-mail notice.
#include "NucleoTeste.h"
#include "common/Erros.h"
#include "data/LiberacaoPendente.h"
#include "data/MensagemEmail.h"
#include "sales/OcupacaoBanco.h"

#include <QSqlDatabase>
#include <QRegularExpression>
#include <QSqlError>

namespace {

QString Registro52(const char* total, const char* litros, const char* bico, const char* minuto, const char* encerrante)
{
    // total, litres, price, 00, time, nozzle, day 05, 13 h, minute, month 12,
    // 0000, totalizer, 00, two check characters: 52 characters.
    return u'(' + QLatin1String(total) + QLatin1String(litros) + QStringLiteral("4599000130") + QLatin1String(bico)
        + QStringLiteral("0513") + QLatin1String(minuto) + QStringLiteral("120000") + QLatin1String(encerrante)
        + QStringLiteral("007A)");
}

// A short record: no totalizer, so a genuine twin reads exactly the same.
QString Registro34(const char* total, const char* bico, const char* minuto)
{
    return u'(' + QLatin1String(total) + QStringLiteral("0040005000000130") + QLatin1String(bico) + QStringLiteral("0509")
        + QLatin1String(minuto) + QStringLiteral("xx)");
}

QString Status()
{
    return QStringLiteral("(S") + QString(32, u'L') + QStringLiteral("00015V123022000000000000)");
}

// The states the core reports to the service manager, each change once.
struct NotificadorGravado : Notificador {
    QStringList estados;
    void Estado(const QString& e) override
    {
        if (estados.isEmpty() || estados.last() != e) estados << e;
    }
};


}  // namespace

TEST(ClassificacaoBancoOcupado, CodigosDosDoisMotores)
{
    struct Caso {
        ConfiguracaoBanco::Tipo tipo;
        const char* codigo;
        bool ocupado;
    };
    const std::vector<Caso> casos = {
        {ConfiguracaoBanco::SQLite, "5", true},        // SQLITE_BUSY
        {ConfiguracaoBanco::SQLite, "6", true},        // SQLITE_LOCKED
        {ConfiguracaoBanco::SQLite, "517", true},      // SQLITE_BUSY_SNAPSHOT
        {ConfiguracaoBanco::SQLite, "262", true},      // SQLITE_LOCKED_SHAREDCACHE
        {ConfiguracaoBanco::SQLite, "19", false},      // SQLITE_CONSTRAINT (a trigger's RAISE)
        {ConfiguracaoBanco::SQLite, "1", false},
        {ConfiguracaoBanco::SQLite, "10", false},      // SQLITE_IOERR
        {ConfiguracaoBanco::SQLite, "", false},
        {ConfiguracaoBanco::SQLite, "55P03", false},
        {ConfiguracaoBanco::PostgreSQL, "55P03", true},  // lock_timeout, NOWAIT
        {ConfiguracaoBanco::PostgreSQL, "57014", true},  // statement_timeout
        {ConfiguracaoBanco::PostgreSQL, "40001", true},  // serialization_failure
        {ConfiguracaoBanco::PostgreSQL, "40P01", true},  // deadlock_detected
        {ConfiguracaoBanco::PostgreSQL, "40p01", true},
        {ConfiguracaoBanco::PostgreSQL, "23505", false},  // unique_violation
        {ConfiguracaoBanco::PostgreSQL, "25P03", false},  // idle_in_transaction_session_timeout: the session is gone
        {ConfiguracaoBanco::PostgreSQL, "08006", false},  // connection failure
        {ConfiguracaoBanco::PostgreSQL, "P0001", false},  // a trigger's RAISE EXCEPTION
        {ConfiguracaoBanco::PostgreSQL, "5", false},
        {ConfiguracaoBanco::PostgreSQL, "", false},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(ConexaoBanco::ErroOcupado(c.tipo, QString::fromLatin1(c.codigo)), c.ocupado)
            << (c.tipo == ConfiguracaoBanco::SQLite ? "SQLite " : "PostgreSQL ") << c.codigo;
    }
}

// The codes as Qt's SQLite driver really reports them, through the
// connection's transactions and the record classes' statements alike.
TEST(ClassificacaoBancoOcupado, ErrosReaisDoSQLite)
{
    QTemporaryDir dir;
    ConfiguracaoBanco c;
    c.arquivo = dir.filePath(QStringLiteral("posto.db"));
    ConexaoBanco conexao(c);
    ASSERT_TRUE(conexao.Conectar()) << qPrintable(conexao.UltimoErro());
    ASSERT_TRUE(QSqlQuery(conexao.Banco()).exec(QStringLiteral("PRAGMA busy_timeout=0")));
    LiberacaoPendente marca(conexao);
    {
        QSqlDatabase outro = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outro-programa"));
        outro.setDatabaseName(c.arquivo);
        ASSERT_TRUE(outro.open());
        ASSERT_TRUE(QSqlQuery(outro).exec(QStringLiteral("BEGIN IMMEDIATE")));
        EXPECT_EQ(NumeroDoErro([&] { conexao.IniciaTransacao(); }), Erro::BancoOcupado);
        EXPECT_FALSE(conexao.EmTransacao());
        EXPECT_EQ(NumeroDoErro([&] { marca.Marca(1, 10, QStringLiteral("(x)")); }), Erro::BancoOcupado);
        ASSERT_TRUE(QSqlQuery(outro).exec(QStringLiteral("ROLLBACK")));
        outro.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("outro-programa"));

    // A refusal of the database's own (a trigger) is no busy database.
    ASSERT_TRUE(QSqlQuery(conexao.Banco())
                    .exec(QStringLiteral("CREATE TRIGGER recusa BEFORE DELETE ON LiberacaoPendente"
                                         " BEGIN SELECT RAISE(ABORT, 'limpeza recusada'); END")));
    marca.Marca(1, 10, QStringLiteral("(x)"));
    EXPECT_EQ(NumeroDoErro([&] { marca.Limpa(1); }), Erro::BancoDados);
    EXPECT_EQ(NumeroDoErro([&] { conexao.IniciaTransacao(); }), 0);
    conexao.DesfazTransacao();
}

TEST(OcupacaoBanco, UmaSequenciaDeRecusasEDitaUmaVezEEsgotaEmDoisMinutos)
{
    const QDateTime t0(QDate(2026, 12, 5), QTime(14, 0, 0));
    struct Caso {
        const char* nome;
        std::vector<int> segundos;   // each refusal, from t0
        std::vector<bool> iniciam;   // which of them start a run
        int esgotaEm;                // first second (from t0) at which the last run is over its time
    };
    const std::vector<Caso> casos = {
        {"seguidas", {0, 20, 40, 60, 100}, {true, false, false, false, false}, 120},
        {"pausa maior que o prazo", {0, 20, 150, 170}, {true, false, true, false}, 270},
        {"relogio atrasado", {0, 20, 10}, {true, false, true}, 130},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        OcupacaoBanco o;
        EXPECT_FALSE(o.Ativa());
        std::vector<bool> iniciam;
        for (int s : c.segundos) iniciam.push_back(o.Falha(t0.addSecs(s)));
        EXPECT_EQ(iniciam, c.iniciam);
        EXPECT_FALSE(o.Esgotada(t0.addSecs(c.esgotaEm - 1)));
        EXPECT_TRUE(o.Esgotada(t0.addSecs(c.esgotaEm)));
        o.Termina();
        EXPECT_FALSE(o.Esgotada(t0.addSecs(c.esgotaEm)));
        EXPECT_TRUE(o.Falha(t0.addSecs(c.esgotaEm)));
    }
}

namespace {

// The core in its polling cycle over the scripted concentrator, which holds
// the sales in `vendas` behind its pointer, and another program on the same
// SQLite file that can hold its write lock.
struct BancoOcupadoTeste : NucleoTeste {
    std::deque<QString> vendas;
    NotificadorGravado notificador;
    QString nomeOutro = QStringLiteral("outro-programa-%1").arg(quintptr(this));

    void SetUp() override
    {
        NucleoTeste::SetUp();
        EmOperacao(*a);
        a->DefineNotificador(notificador);
        // The busy answer at once instead of after the 5 s a sale would wait.
        Sql(QStringLiteral("PRAGMA busy_timeout=0"));
        porta.Responde = [this](const QString& c) -> QString {
            if (c == QStringLiteral("(&A)")) return vendas.empty() ? QStringLiteral("(0)") : vendas.front();
            if (c == QStringLiteral("(&I)") && !vendas.empty()) vendas.pop_front();
            if (c == QStringLiteral("(&S)")) return Status();
            return QString();
        };
    }
    void TearDown() override
    {
        {
            QSqlDatabase outro = QSqlDatabase::database(nomeOutro, false);
            if (outro.isOpen()) outro.close();
        }
        if (QSqlDatabase::contains(nomeOutro)) QSqlDatabase::removeDatabase(nomeOutro);
        NucleoTeste::TearDown();
    }

    // Another program takes (and later lets go of) the database's write lock.
    void TravaBanco()
    {
        QSqlDatabase outro = QSqlDatabase::contains(nomeOutro) ? QSqlDatabase::database(nomeOutro)
                                                               : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nomeOutro);
        outro.setDatabaseName(dir.filePath(QStringLiteral("posto.db")));
        ASSERT_TRUE(outro.open());
        ASSERT_TRUE(QSqlQuery(outro).exec(QStringLiteral("BEGIN IMMEDIATE"))) << qPrintable(outro.lastError().text());
    }
    void SoltaBanco() { ASSERT_TRUE(QSqlQuery(QSqlDatabase::database(nomeOutro)).exec(QStringLiteral("ROLLBACK"))); }

    int Conta(const QString& consulta) { return Valor(consulta).toInt(); }
    int Vendas() { return Conta(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")); }
    int Marcas() { return Conta(QStringLiteral("SELECT COUNT(*) FROM LiberacaoPendente")); }
    int Enviados(const QString& c) const { return int(porta.enviados.count(c)); }
    int Linhas(const QString& inicio) const { return int(Eventos().filter(QRegularExpression(u'^' + QRegularExpression::escape(inicio))).size()); }
    void RecusaLimpeza()
    {
        Sql(QStringLiteral("CREATE TRIGGER recusa BEFORE DELETE ON LiberacaoPendente BEGIN SELECT RAISE(ABORT, 'limpeza recusada'); END"));
    }
    // One pass, `segundos` of other work after it on the fake clock.
    void Passe(int segundos = 0)
    {
        a->LoopAutomacao();
        relogio.agora = relogio.agora.addSecs(segundos);
    }
    std::optional<CodigoSaida> PasseAteFechar(int segundos, int maximo)
    {
        for (int i = 0; i < maximo; ++i) {
            try {
                Passe(segundos);
            } catch (const ProgramaEncerrado& fim) {
                return fim.codigo;
            }
        }
        return std::nullopt;
    }
};

const QString LinhaOcupado = QStringLiteral("AutoPedeAbastecimento: banco de dados ocupado, abastecimento não gravado nem liberado");
const QString LinhaLiberado = QStringLiteral("AutoPedeAbastecimento: banco de dados liberado, abastecimento gravado");
const QString LinhaGrave = QStringLiteral("** ERRO GRAVE: O abastecimento acima não foi gravado no banco de dados.");
const QString LinhaMarcaNaoApagada = QStringLiteral("AutoPedeAbastecimento: marca do abastecimento liberado não apagada");
const QString LinhaMarcaApagada = QStringLiteral("AutoPedeAbastecimento: marca do abastecimento liberado apagada");

}  // namespace

// Another program holds the write lock for a few passes: the sale is neither
// stored nor released, each pass goes on with its quiet work, and the sale is
// stored once, and released, on the first pass after the lock goes.
TEST_F(BancoOcupadoTeste, VendaComBancoOcupadoEsperaNoConcentradorEGravaUmaVez)
{
    for (const QString& venda : {Registro52("012345", "012345", "02", "58", "0012345678"), Registro34("002000", "03", "01")}) {
        SCOPED_TRACE(venda.toStdString());
        SetUp();
        Sql(QStringLiteral("DELETE FROM Abastecimento"));
        porta.enviados.clear();
        notificador.estados.clear();
        vendas = {venda};
        TravaBanco();
        for (int passe = 1; passe <= 3; ++passe) {
            Passe();
            EXPECT_EQ(Enviados(QStringLiteral("(&A)")), passe);
            EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 0);
            // The quiet part of the same pass: the pump status.
            EXPECT_EQ(Enviados(QStringLiteral("(&S)")), passe);
        }
        EXPECT_EQ(Linhas(LinhaOcupado), 1);
        EXPECT_TRUE(Eventos().filter(LinhaOcupado).value(0).endsWith(QStringLiteral(" - Err: %1").arg(Erro::BancoOcupado)))
            << qPrintable(Eventos().filter(LinhaOcupado).value(0));
        EXPECT_EQ(Linhas(QStringLiteral("** ERRO")), 0);
        EXPECT_TRUE(notificador.estados.contains(EstadoServico::BancoOcupado));
        SoltaBanco();
        EXPECT_EQ(Vendas(), 0);

        Passe();
        EXPECT_EQ(Vendas(), 1);
        EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 1);
        EXPECT_EQ(Linhas(LinhaLiberado), 1);
        EXPECT_EQ(Linhas(LinhaOcupado), 1);
        EXPECT_EQ(Marcas(), 0);
        EXPECT_EQ(Valor(QStringLiteral("SELECT Situacao FROM EncerranteAtual WHERE Bico = %1").arg(venda.size() == 34 ? 3 : 2)).toString(),
                  QStringLiteral("FINALIZADO"));
        Passe();
        EXPECT_EQ(notificador.estados.last(), EstadoServico::EmOperacao);
        EXPECT_EQ(Vendas(), 1);
        EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 1);
    }
}

// Busy for about two minutes in a row, the sale is given up as any sale not
// stored: status 6, never released.
TEST_F(BancoOcupadoTeste, OcupadoDoisMinutosSeguidosFechaComCodigo6)
{
    vendas = {Registro52("012345", "012345", "02", "58", "0012345678")};
    TravaBanco();
    const QDateTime inicio = relogio.agora;
    const std::optional<CodigoSaida> fim = PasseAteFechar(15, 20);
    ASSERT_TRUE(fim.has_value());
    EXPECT_EQ(*fim, CodigoSaida::VendaNaoGravada);
    const qint64 decorrido = inicio.msecsTo(relogio.agora);
    EXPECT_GE(decorrido, OcupacaoBanco::PrazoMs);
    EXPECT_LT(decorrido, OcupacaoBanco::PrazoMs + 20 * 1000);
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 0);
    EXPECT_EQ(Linhas(LinhaOcupado), 1);
    EXPECT_EQ(Linhas(LinhaGrave), 1);
    SoltaBanco();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("C/Tarvelo/AutoTarveloCompany/FechamentosRepetidos.ini"))));
}

// The clear after "(&I)" is refused for a while: each pass tries it first
// and reads no sale until it goes through, so the genuine twin that the
// concentrator offers next is stored, not taken for the sale offered again.
TEST_F(BancoOcupadoTeste, MarcaRecusadaETentadaACadaPasseSemLerVendas)
{
    const QString curta = Registro34("002000", "03", "01");
    vendas = {curta, curta};
    RecusaLimpeza();
    Passe();
    EXPECT_EQ(Vendas(), 1);
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 1);
    EXPECT_EQ(Marcas(), 1);
    EXPECT_TRUE(a->LimpezaLiberacaoPendente());
    for (int i = 0; i < 3; ++i) Passe(2);
    EXPECT_EQ(Enviados(QStringLiteral("(&A)")), 1);
    EXPECT_EQ(Enviados(QStringLiteral("(&S)")), 3);
    EXPECT_EQ(Linhas(LinhaMarcaNaoApagada), 1);
    EXPECT_EQ(Linhas(QStringLiteral("** ERRO AutoPedeAbastecimento: LiberacaoPendente.Limpa: limpeza recusada")), 1);
    EXPECT_EQ(notificador.estados.last(), EstadoServico::MarcaNaoApagada);

    Sql(QStringLiteral("DROP TRIGGER recusa"));
    Passe();
    EXPECT_FALSE(a->LimpezaLiberacaoPendente());
    EXPECT_EQ(Linhas(LinhaMarcaApagada), 1);
    EXPECT_EQ(Enviados(QStringLiteral("(&A)")), 2);
    // Read right after a release, the twin is taken on the second read in a
    // row (the first could be a late answer).
    Passe();
    EXPECT_EQ(Vendas(), 2);
    EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM Abastecimento WHERE Hora = '09:01:10'")), 1);
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 2);
    EXPECT_EQ(Marcas(), 0);
    Passe();
    EXPECT_EQ(notificador.estados.last(), EstadoServico::EmOperacao);
}

// Closing with the clear still owed tries it once more: the next run then
// stores the genuine twin. Still refused, the mark stays for the next run.
TEST_F(BancoOcupadoTeste, FechamentoTentaAMarcaUmaVezMais)
{
    const QString curta = Registro34("002000", "03", "01");
    vendas = {curta};
    RecusaLimpeza();
    Passe();
    ASSERT_TRUE(a->LimpezaLiberacaoPendente());
    Sql(QStringLiteral("DROP TRIGGER recusa"));
    EXPECT_THROW(a->Descarrega(CodigoSaida::Normal), ProgramaEncerrado);

    SetUp();  // restarted on the same database; the concentrator offers the twin
    vendas = {curta};
    porta.enviados.clear();
    EXPECT_EQ(Marcas(), 0);
    Passe();
    EXPECT_EQ(Vendas(), 2);
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 1);
}

// Refused for about two minutes in a row, the clear closes the program with
// status 6 (a restart is how a connection that no longer works comes back).
TEST_F(BancoOcupadoTeste, MarcaRecusadaDoisMinutosFechaComCodigo6)
{
    vendas = {Registro34("002000", "03", "01"), Registro34("002000", "03", "01")};
    RecusaLimpeza();
    Passe();
    const QDateTime inicio = relogio.agora;
    const std::optional<CodigoSaida> fim = PasseAteFechar(15, 20);
    ASSERT_TRUE(fim.has_value());
    EXPECT_EQ(*fim, CodigoSaida::VendaNaoGravada);
    EXPECT_GE(inicio.msecsTo(relogio.agora), OcupacaoBanco::PrazoMs);
    EXPECT_EQ(Enviados(QStringLiteral("(&A)")), 1);
    EXPECT_EQ(Linhas(QStringLiteral("** ERRO GRAVE: A marca do abastecimento liberado não foi apagada do banco de dados desde ")), 1);
}

// A mark an earlier run left (its sale released, its clear lost) is released
// by this run's first sale: read in that sale's own commit and cleared after
// its "(&I)", so a later twin of the old record is stored.
TEST_F(BancoOcupadoTeste, MarcaDeOutraExecucaoLiberadaPelaPrimeiraVenda)
{
    const QString antiga = Registro34("002000", "03", "01");
    Sql(QStringLiteral("INSERT INTO LiberacaoPendente (CodigoEmpresa, Sequencia, RegistroAutomacao) VALUES (1, 77, '%1')").arg(antiga));
    vendas = {Registro52("012345", "012345", "02", "58", "0012345678"), antiga};
    Passe();
    EXPECT_EQ(Vendas(), 1);
    EXPECT_EQ(Marcas(), 0);
    Passe();
    Passe();
    EXPECT_EQ(Vendas(), 2);
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 2);
}

namespace {

struct FechamentosTeste : BancoOcupadoTeste {
    std::unique_ptr<ConexaoBanco> caixa;
    void SetUp() override
    {
        BancoOcupadoTeste::SetUp();
        // Each notice a message of its own, closed, with its copy.
        a->EmailConcluido = true;
        QDir().mkpath(dir.filePath(QStringLiteral("C/vb5/vrk")));
        QFile f(dir.filePath(QStringLiteral("C/Tarvelo/AutoTarveloCompany/AutoTarveloCompany.INI")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Texto1252::LinhasCRLF({QStringLiteral("[EMAIL]"), QStringLiteral("Email Destinatario=suporte@exemplo.com"),
                                       QStringLiteral("Email Destinatario Copia=copia@exemplo.com")}));
    }
    // Closes with `codigo` at these minutes after the fake clock's start.
    void Fecha(CodigoSaida codigo, int minuto)
    {
        relogio.agora = inicio.addSecs(60 * minuto);
        EXPECT_THROW(a->Descarrega(codigo), ProgramaEncerrado);
    }
    QStringList Mensagens()
    {
        if (!caixa) {
            ConfiguracaoBanco c;
            c.arquivo = dir.filePath(QStringLiteral("C/Tarvelo/AutoTarveloCompany/CaixaSaidaEmail.db"));
            caixa = std::make_unique<ConexaoBanco>(c);
            if (!caixa->Conectar()) return {};
        }
        QStringList t;
        QSqlQuery q(caixa->Banco());
        q.exec(QStringLiteral("SELECT EmailDestinatario, Mensagem FROM MensagemEmail ORDER BY Numero"));
        while (q.next()) t << q.value(0).toString() + u'|' + q.value(1).toString();
        return t;
    }
    const QDateTime inicio = QDateTime(QDate(2026, 12, 5), QTime(14, 10, 0));
};

}  // namespace

// Three closes for a sale not stored within an hour file one notice (and its
// copy); the closes after it in the same series file none; an hour without
// such a close ends the series. Clock closes are counted apart, with their
// own text.
TEST_F(FechamentosTeste, TerceiroFechamentoNaHoraPedeUmAviso)
{
    Fecha(CodigoSaida::VendaNaoGravada, 0);
    Fecha(CodigoSaida::RelogioNaoAtualizado, 5);
    Fecha(CodigoSaida::VendaNaoGravada, 20);
    EXPECT_TRUE(Mensagens().isEmpty());
    Fecha(CodigoSaida::VendaNaoGravada, 50);
    QStringList m = Mensagens();
    ASSERT_EQ(m.size(), 2);
    EXPECT_TRUE(m[0].startsWith(QStringLiteral("suporte@exemplo.com|Empresa: AUTO POSTO TESTE\r\nData: 05/12/2026 as 15:00:00\r\n\r\n"
                                               "O AutoTarvelo foi fechado 3 vezes em menos de uma hora porque um abastecimento não "
                                               "pôde ser gravado no banco de dados (código de saída 6).")))
        << qPrintable(m[0]);
    EXPECT_TRUE(m[0].endsWith(QStringLiteral("Fechamentos: 05/12/2026 14:10:00, 05/12/2026 14:30:00 e 05/12/2026 15:00:00.\r\n")))
        << qPrintable(m[0]);
    EXPECT_TRUE(m[1].startsWith(QStringLiteral("copia@exemplo.com|")));
    QFile pedido(dir.filePath(QStringLiteral("C/vb5/vrk/vrk_cadastro.ini")));
    EXPECT_TRUE(pedido.exists());
    EXPECT_EQ(Linhas(QStringLiteral("Fechamento repetido (código 6): aviso por e-mail na mensagem 1.")), 1);

    // Still within the hour of the last: the same series, told already.
    pedido.remove();
    Fecha(CodigoSaida::VendaNaoGravada, 100);
    Fecha(CodigoSaida::VendaNaoGravada, 130);
    EXPECT_EQ(Mensagens().size(), 2);
    EXPECT_FALSE(pedido.exists());
    EXPECT_EQ(Linhas(QStringLiteral("Fechamento repetido (código 6) já avisado por e-mail (mensagem 1).")), 2);

    // More than an hour without one: a new series, told at its third close.
    Fecha(CodigoSaida::VendaNaoGravada, 200);
    Fecha(CodigoSaida::VendaNaoGravada, 210);
    EXPECT_EQ(Mensagens().size(), 2);
    Fecha(CodigoSaida::VendaNaoGravada, 215);
    EXPECT_EQ(Mensagens().size(), 4);

    // The clock's closes, counted on their own (the one at minute 5 is more
    // than an hour old): the third in a row is told, with its own text.
    Fecha(CodigoSaida::RelogioNaoAtualizado, 216);
    Fecha(CodigoSaida::RelogioNaoAtualizado, 217);
    EXPECT_EQ(Mensagens().size(), 4);
    Fecha(CodigoSaida::RelogioNaoAtualizado, 218);
    m = Mensagens();
    ASSERT_EQ(m.size(), 6);
    EXPECT_TRUE(m[4].contains(QStringLiteral("porque o concentrador não aceitou o acerto do relógio (código de saída 5)."))) << qPrintable(m[4]);
    // A normal close is no restart to count.
    Fecha(CodigoSaida::Normal, 219);
    Fecha(CodigoSaida::Normal, 219);
    Fecha(CodigoSaida::Normal, 219);
    EXPECT_EQ(Mensagens().size(), 6);
}
