/*
 * Runs the concentrator simulator as a child process for integration tests, and gives the test its
 * own view of the bridge's database, either on SQLite or on a throwaway PostgreSQL database.
 * SimuladorTeste writes the scenario into a temporary folder and starts the simulator. It takes
 * the port from the simulator's first output line, then pairs each control line on standard input
 * with one reply line on standard output, and re-reads the transcript file the simulator appends
 * to. BancoPonte objects come only from its two factory functions. Each opens its own named Qt
 * connection on the first query and removes it in Fecha; for PostgreSQL it also creates a database
 * through a separate admin connection and drops it in the destructor. CriaEsquemaPelaPonte runs
 * the bridge once in demonstration mode so that the schema exists before a test fills it.
 */
#include "SimuladorTeste.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <csignal>

namespace {
// Qt keys database connections by name in a process-wide registry, so every connection made here
// gets a name no other holds: the prefix plus a count from 1, e.g. "ponte-teste-1", then
// "ponte-teste-2".
QString NomeConexaoUnico(const char* prefixo)
{
    // Static and atomic, so names stay distinct across all objects and threads for the life of the
    // process; relaxed ordering is enough because only the distinct values matter.
    static QAtomicInt contador {0};
    return QStringLiteral("%1-%2").arg(QLatin1String(prefixo)).arg(contador.fetchAndAddRelaxed(1) + 1);
}
}

SimuladorTeste::SimuladorTeste(const QByteArray& cenario)
{
    // Each failure below leaves falha_ set and porta_ empty, which is how callers tell that the
    // simulator did not come up; the object can still be destroyed normally.
    if (!dir_.isValid()) {
        falha_ = QStringLiteral("no temporary folder");
        return;
    }
    QFile arquivo(dir_.filePath(QStringLiteral("cenario.txt")));
    if (!arquivo.open(QIODevice::WriteOnly)) {
        falha_ = QStringLiteral("cannot write the scenario");
        return;
    }
    arquivo.write(cenario);
    // Closed before the simulator starts, so the whole scenario is on disk when the simulator
    // reads it.
    arquivo.close();
    processo_.setProgram(QStringLiteral(SIMULADOR_BIN));
    MorreComOTeste(processo_);
    processo_.setArguments({QStringLiteral("--cenario"), arquivo.fileName(), QStringLiteral("--transcricao"),
                            dir_.filePath(QStringLiteral("transcricao.txt"))});
    processo_.start();
    if (!processo_.waitForStarted(5000)) {
        falha_ = QStringLiteral("simulator did not start: ") + processo_.errorString();
        return;
    }
    // The first stdout line must announce the pseudo-terminal as "PORTA /..."; anything else is
    // reported together with whatever the simulator wrote on standard error.
    const QByteArray primeira = LinhaDeSaida();
    if (!primeira.startsWith("PORTA /")) {
        falha_ = QStringLiteral("simulator said: ") + QString::fromLocal8Bit(primeira)
            + QString::fromLocal8Bit(processo_.readAllStandardError());
        return;
    }
    // mid(6) drops the six characters "PORTA " and keeps the path from its leading slash.
    porta_ = QString::fromLocal8Bit(primeira.mid(6));
}

SimuladorTeste::~SimuladorTeste()
{
    // Killed, with at most 3 s to be reaped; dir_ is destroyed after processo_, so the scenario
    // and transcript files outlive the process.
    if (processo_.state() != QProcess::NotRunning) {
        processo_.kill();
        processo_.waitForFinished(3000);
    }
}

// Waits in 50 ms slices until a whole line is buffered, the deadline passes or the process stops
// running. On timeout readLine returns whatever partial data is buffered, possibly nothing, and
// callers treat that as a failed reply.
QByteArray SimuladorTeste::LinhaDeSaida(int prazoMs)
{
    QElapsedTimer relogio;
    relogio.start();
    while (!processo_.canReadLine() && relogio.elapsed() < prazoMs && processo_.state() == QProcess::Running) {
        processo_.waitForReadyRead(50);
    }
    return processo_.readLine().trimmed();
}

// One request, one reply: the reply is simply the next stdout line, so it pairs with this request
// only if every earlier reply was already read.
QByteArray SimuladorTeste::Controle(const QByteArray& linha)
{
    processo_.write(linha + '\n');
    processo_.waitForBytesWritten(2000);
    return LinhaDeSaida();
}

bool SimuladorTeste::Sincroniza()
{
    // An empty reply after the 5 s wait also gives false.
    return Controle("estado").startsWith("ESTADO ");
}

QMap<QByteArray, QByteArray> SimuladorTeste::Estado()
{
    QMap<QByteArray, QByteArray> estado;
    const QByteArray linha = Controle("estado");
    if (!linha.startsWith("ESTADO ")) return estado;
    // Parses a reply such as "ESTADO a=1 b=xy" into {"a": "1", "b": "xy"}; values cannot hold
    // spaces, because the reply is split on them.
    for (const QByteArray& par : linha.mid(7).split(' ')) {
        const qsizetype igual = par.indexOf('=');
        // Tokens without '=', or starting with it, are skipped; a repeated key keeps its last
        // value.
        if (igual > 0) estado[par.left(igual)] = par.mid(igual + 1);
    }
    return estado;
}

QList<EventoTranscricao> SimuladorTeste::Transcricao() const
{
    QList<EventoTranscricao> eventos;
    // The file is re-read on every call, so each caller sees the transcript as it stands at that
    // moment.
    QFile arquivo(dir_.filePath(QStringLiteral("transcricao.txt")));
    if (!arquivo.open(QIODevice::ReadOnly)) return eventos;
    QList<QByteArray> linhas = arquivo.readAll().split('\n');
    linhas.removeLast();  // after the last newline: empty, or a line still being written
    for (const QByteArray& linha : linhas) {
        // Each line is split at its first two spaces, so the text may itself hold spaces: "123 RX
        // (&S)" gives ms 123, tipo "RX" and texto "(&S)". Lines with fewer than two spaces are
        // dropped.
        const qsizetype a = linha.indexOf(' ');
        const qsizetype b = a < 0 ? -1 : linha.indexOf(' ', a + 1);
        if (b < 0) continue;
        eventos.append({linha.left(a).toLongLong(), linha.mid(a + 1, b - a - 1), linha.mid(b + 1)});
    }
    return eventos;
}

int SimuladorTeste::Recebidos(const QByteArray& comando) const
{
    int n = 0;
    for (const EventoTranscricao& e : Transcricao())
        if (e.tipo == "RX" && e.texto == comando) ++n;
    return n;
}

QList<QByteArray> SimuladorTeste::RecebidosComecando(const QByteArray& inicio) const
{
    QList<QByteArray> r;
    for (const EventoTranscricao& e : Transcricao())
        if (e.tipo == "RX" && e.texto.startsWith(inicio)) r << e.texto;
    return r;
}

// ---------------------------------------------------------------------------

std::unique_ptr<BancoPonte> BancoPonte::SQLiteDaPonte(const PonteTeste& ponte)
{
    // Only names the file; nothing is opened until Abre, so the bridge can create the file first.
    std::unique_ptr<BancoPonte> b(new BancoPonte);
    b->motor_ = SQLite;
    b->arquivo_ = ponte.PastaSistema() + QStringLiteral("/AutoTarvelo.db");
    return b;
}

std::unique_ptr<BancoPonte> BancoPonte::PostgreSQLNovo(QString& motivo)
{
    const QString servidor = qEnvironmentVariable("AUTOTARVELO_PG_TESTE");
    if (servidor.isEmpty()) {
        motivo = QStringLiteral("AUTOTARVELO_PG_TESTE not set (run scripts/postgres-teste.sh)");
        return nullptr;
    }
    std::unique_ptr<BancoPonte> b(new BancoPonte);
    b->motor_ = PostgreSQL;
    b->servidor_ = servidor;
    // Builds the name from the process id and a random 32-bit value as eight lowercase hex digits,
    // e.g. ponte_4312_0a1b2c3d, so parallel test processes and repeated calls get different
    // databases.
    b->nomeBanco_ = QStringLiteral("ponte_%1_%2")
                        .arg(QCoreApplication::applicationPid())
                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    b->conexaoAdmin_ = NomeConexaoUnico("ponte-admin");
    QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), b->conexaoAdmin_);
    // The environment variable's text is handed to the driver whole as its connection options.
    admin.setConnectOptions(servidor);
    // On a failed open the admin connection is not open, so the destructor of the discarded object
    // drops nothing and only removes the connection name.
    if (!admin.open()) {
        motivo = QStringLiteral("PostgreSQL test server not reachable: ") + admin.lastError().text().simplified();
        return nullptr;
    }
    QSqlQuery q(admin);
    if (!q.exec(QStringLiteral("CREATE DATABASE ") + b->nomeBanco_)) {
        motivo = QStringLiteral("CREATE DATABASE failed: ") + q.lastError().text().simplified();
        // Cleared so that the destructor issues no DROP for a database this object did not create.
        b->nomeBanco_.clear();
        return nullptr;
    }
    return b;
}

BancoPonte::~BancoPonte()
{
    // The test's own session is closed before the database it points at is dropped.
    Fecha();
    if (!conexaoAdmin_.isEmpty()) {
        {
            QSqlDatabase admin = QSqlDatabase::database(conexaoAdmin_, false);
            if (admin.isOpen() && !nomeBanco_.isEmpty()) {
                // WITH (FORCE) also ends any session the bridge may still hold on the database.
                QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(nomeBanco_));
            }
            admin.close();
        }
        QSqlDatabase::removeDatabase(conexaoAdmin_);
    }
}

void BancoPonte::Fecha()
{
    // Does nothing when no test connection is open, so both tests and the destructor can call it.
    if (conexaoTeste_.isEmpty()) return;
    {
        QSqlDatabase db = QSqlDatabase::database(conexaoTeste_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(conexaoTeste_);
    // Cleared so that the next Abre opens a fresh connection under a new name.
    conexaoTeste_.clear();
}

QString BancoPonte::ConexaoDoBanco() const
{
    // Any dbname=... in the server text is replaced by this test's database: "host=h
    // dbname=postgres user=u" becomes "host=h user=u dbname=ponte_…", and simplified() collapses
    // the double space left by the removal.
    static const QRegularExpression dbname(QStringLiteral("\\bdbname=\\S+"));
    QString texto = servidor_;
    texto.remove(dbname);
    return texto.simplified() + QStringLiteral(" dbname=") + nomeBanco_;
}

void BancoPonte::ConfiguraPonte(PonteTeste& ponte) const
{
    if (motor_ == SQLite) {
        // Both keys are removed rather than set, so no PostgreSQL choice from an earlier call
        // stays in the ini.
        ponte.ini.remove(QStringLiteral("BANCO/Tipo"));
        ponte.ini.remove(QStringLiteral("BANCO/Conexao"));
        return;
    }
    ponte.ini[QStringLiteral("BANCO/Tipo")] = QStringLiteral("POSTGRESQL");
    ponte.ini[QStringLiteral("BANCO/Conexao")] = ConexaoDoBanco();
}

bool BancoPonte::Abre()
{
    // Opened once per object until Fecha; every later call reuses the same connection.
    if (!conexaoTeste_.isEmpty()) return true;
    const QString nome = NomeConexaoUnico("ponte-teste");
    QSqlDatabase db;
    if (motor_ == SQLite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome);
        db.setDatabaseName(arquivo_);
        // A 5 s busy timeout, so the test's statements wait through the bridge's write
        // transactions instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), nome);
        db.setConnectOptions(ConexaoDoBanco());
    }
    if (!db.open()) {
        erro_ = db.lastError().text();
        // The handle is reset first, so that no copy of the connection is still in use when its
        // name is removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(nome);
        return false;
    }
    if (motor_ == PostgreSQL) QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO WARNING"));
    conexaoTeste_ = nome;
    return true;
}

QSqlDatabase BancoPonte::Conexao() const
{
    return QSqlDatabase::database(conexaoTeste_, false);
}

bool BancoPonte::Executa(const QString& sql)
{
    // Every statement runs on the one test connection, so a BEGIN issued through Executa stays
    // open across calls until a later ROLLBACK or COMMIT.
    if (!Abre()) return false;
    QSqlQuery q(Conexao());
    if (!q.exec(sql)) {
        erro_ = sql + QStringLiteral(": ") + q.lastError().text();
        return false;
    }
    return true;
}

QVariant BancoPonte::Valor(const QString& sql)
{
    if (!Abre()) return {};
    QSqlQuery q(Conexao());
    if (!q.exec(sql)) {
        erro_ = sql + QStringLiteral(": ") + q.lastError().text();
        return {};
    }
    // A query that returns no row also yields an invalid value, without setting erro_.
    return q.next() ? q.value(0) : QVariant();
}

QString BancoPonte::DezMilesimos(const QString& coluna) const
{
    // On SQLite the column is read as it stands, matching LiteralMoeda's plain integer; on
    // PostgreSQL the decimal is scaled, so 500.0000 reads as 5000000.
    return motor_ == SQLite ? coluna : QStringLiteral("CAST(%1 * 10000 AS BIGINT)").arg(coluna);
}

QString BancoPonte::LiteralMoeda(qint64 dezMilesimos) const
{
    if (motor_ == SQLite) return QString::number(dezMilesimos);
    // Works on the absolute value so the sign is written once in front. For PostgreSQL: 5000000
    // gives "500.0000", -12345 gives "-1.2345", and 7 gives "0.0007" thanks to the four-digit zero
    // padding.
    const qint64 absoluto = dezMilesimos < 0 ? -dezMilesimos : dezMilesimos;
    return QStringLiteral("%1%2.%3")
        .arg(dezMilesimos < 0 ? QStringLiteral("-") : QString())
        .arg(absoluto / 10000)
        .arg(absoluto % 10000, 4, 10, QLatin1Char('0'));
}

// ---------------------------------------------------------------------------

bool CriaEsquemaPelaPonte(PonteTeste& ponte, QString& falha)
{
    const QString chave = QStringLiteral("AUTOMACAO/Nome do Fabricante");
    const QString antes = ponte.ini.value(chave);
    // The manufacturer name is set to demonstration only for this one start-up.
    ponte.ini[chave] = QStringLiteral("DEMONSTRACAO");
    QProcess& p = ponte.Inicia();
    const bool subiu = ponte.AguardaLinha(QStringLiteral("EM DEMONSTRACAO - DESCONECTADO COM O CONCENTRADOR"),
                                          std::chrono::seconds(20));
    // The earlier value, or its absence, is restored before any check, so the ini is back as it
    // was on every return path.
    if (antes.isEmpty()) ponte.ini.remove(chave);
    else ponte.ini[chave] = antes;
    if (!subiu) {
        falha = QStringLiteral("demonstration start-up did not come up: ") + ponte.LinhasLog().join(u'\n');
        return false;
    }
    // The run must still be alive here; otherwise the exit code checked below would not be the one
    // produced by SIGTERM.
    if (!ProcessoVivo(p)) {
        falha = QStringLiteral("demonstration run left before it was closed");
        return false;
    }
    ::kill(pid_t(p.processId()), SIGTERM);
    if (!ponte.AguardaFim(p) || p.exitCode() != 0) {
        falha = QStringLiteral("demonstration run did not close with 0");
        return false;
    }
    return true;
}

QString HoraDoEvento(qint64 ms, const char* formato)
{
    // Converts the transcript's milliseconds since the epoch to local time, formatted with a
    // QDateTime pattern such as "hh:mm:ss".
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QLatin1String(formato));
}
