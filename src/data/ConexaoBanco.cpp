#include "data/ConexaoBanco.h"

#include "common/Erros.h"
#include "data/Esquema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QStringList>
#include <atomic>
#include <utility>

namespace {
// Every ConexaoBanco gets its own Qt connection name: the bridge keeps the
// station database and its e-mail outbox open side by side.
QString NovoNomeConexao()
{
    static std::atomic<int> contador{0};
    return QStringLiteral("AutoTarvelo.ConexaoBanco.%1").arg(++contador);
}

// One line for the log: drivers report several lines (libpq ends its messages
// with a newline and adds hints on the next ones).
QString UmaLinha(const QString& texto) { return texto.simplified(); }

QString TextoErro(const QSqlError& e)
{
    QString t = UmaLinha(e.text());
    return t.isEmpty() ? QStringLiteral("erro desconhecido do banco de dados") : t;
}

// Taken whenever a program creates or migrates the schema on PostgreSQL, so two
// bridges (or a bridge and an installer) starting together do not both try.
constexpr qint64 ChaveBloqueioEsquema = 0x4175746F54617276;  // "AutoTarv"

struct ParametroConexao {
    QString chave;
    QString valor;
};

// libpq keyword=value text: blanks between pairs, blanks allowed around '=',
// a value either single-quoted or up to the next blank, backslash escaping the
// next character in both forms.
std::optional<QList<ParametroConexao>> LeParametrosConexao(const QString& texto, QString& erro)
{
    QList<ParametroConexao> pares;
    qsizetype i = 0;
    const qsizetype n = texto.size();
    auto pulaBrancos = [&] { while (i < n && texto[i].isSpace()) ++i; };
    while (true) {
        pulaBrancos();
        if (i >= n) break;
        QString chave;
        while (i < n && !texto[i].isSpace() && texto[i] != u'=') chave += texto[i++];
        pulaBrancos();
        if (i >= n || texto[i] != u'=' || chave.isEmpty()) {
            erro = QStringLiteral("texto de conexão do PostgreSQL inválido perto de \"%1\": use palavra=valor")
                       .arg(chave);
            return std::nullopt;
        }
        ++i;
        pulaBrancos();
        QString valor;
        if (i < n && texto[i] == u'\'') {
            ++i;
            bool fechou = false;
            while (i < n) {
                if (texto[i] == u'\\' && i + 1 < n) { valor += texto[i + 1]; i += 2; continue; }
                if (texto[i] == u'\'') { fechou = true; ++i; break; }
                valor += texto[i++];
            }
            if (!fechou) {
                erro = QStringLiteral("texto de conexão do PostgreSQL inválido: aspas sem fechamento no valor de \"%1\"")
                           .arg(chave);
                return std::nullopt;
            }
        } else {
            while (i < n && !texto[i].isSpace()) {
                if (texto[i] == u'\\' && i + 1 < n) { valor += texto[i + 1]; i += 2; continue; }
                valor += texto[i++];
            }
        }
        pares.append({chave, valor});
    }
    return pares;
}

// A bridge that lost its power or its network leaves a half-open session on
// the server, holding the row locks of its last sale (the nozzle's
// EncerranteAtual row, the mark) for as long as the system's TCP timeout,
// about two hours, and every restart would block on them. Keepalives on both
// sides drop such a session within about half a minute; a transaction left
// idle is ended after a minute; and a lock held by another program is waited
// for 20 s at most, then told as a busy database. The station's connection
// text may set any of these itself.
const QList<ParametroConexao> ParametrosCliente = {
    {QStringLiteral("keepalives_idle"), QStringLiteral("10")},
    {QStringLiteral("keepalives_interval"), QStringLiteral("5")},
    {QStringLiteral("keepalives_count"), QStringLiteral("3")},
};
const QList<ParametroConexao> ParametrosServidor = {
    {QStringLiteral("tcp_keepalives_idle"), QStringLiteral("10")},
    {QStringLiteral("tcp_keepalives_interval"), QStringLiteral("5")},
    {QStringLiteral("tcp_keepalives_count"), QStringLiteral("3")},
    {QStringLiteral("idle_in_transaction_session_timeout"), QStringLiteral("60s")},
    {QStringLiteral("lock_timeout"), QStringLiteral("20s")},
};

// The server settings an `options` value already sets ("-c name=value",
// "-cname=value" or "--name=value"), in lower case, '-' read as '_'.
QStringList ParametrosDeOpcoes(const QString& opcoes)
{
    static const QRegularExpression ajuste(QStringLiteral("(?:^|\\s)(?:-c\\s*|--)([A-Za-z0-9_.-]+)\\s*="));
    QStringList nomes;
    for (auto it = ajuste.globalMatch(opcoes); it.hasNext();) {
        nomes << it.next().captured(1).toLower().replace(u'-', u'_');
    }
    return nomes;
}

QString AspasLibpq(QString v)
{
    v.replace(u'\\', QStringLiteral("\\\\"));
    v.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + v + u'\'';
}
}

ConexaoBanco::ConexaoBanco(ConfiguracaoBanco configuracao)
    : configuracao_(std::move(configuracao)), nome_(NovoNomeConexao())
{
}

ConexaoBanco::~ConexaoBanco()
{
    controles_.clear();
    if (banco_.isValid()) {
        if (emTransacao_) {
            QSqlQuery(banco_).exec(QStringLiteral("ROLLBACK"));
        }
        banco_.close();
    }
    banco_ = QSqlDatabase();
    if (QSqlDatabase::contains(nome_)) {
        QSqlDatabase::removeDatabase(nome_);
    }
}

int ConexaoBanco::VersaoEsquemaAtual() { return Esquema::VersaoAtual(); }

bool ConexaoBanco::ErroOcupado(ConfiguracaoBanco::Tipo tipo, const QString& codigoNativo)
{
    if (tipo == ConfiguracaoBanco::SQLite) {
        bool numero = false;
        const int codigo = codigoNativo.toInt(&numero);
        // SQLITE_BUSY 5 and SQLITE_LOCKED 6; an extended code keeps the
        // primary one in its low byte (SQLITE_BUSY_SNAPSHOT is 517).
        return numero && ((codigo & 0xFF) == 5 || (codigo & 0xFF) == 6);
    }
    // SQLSTATE: lock_not_available (lock_timeout, NOWAIT), query_canceled
    // (statement_timeout), serialization_failure, deadlock_detected.
    static const QStringList ocupado = {QStringLiteral("55P03"), QStringLiteral("57014"), QStringLiteral("40001"),
                                        QStringLiteral("40P01")};
    return ocupado.contains(codigoNativo.trimmed().toUpper());
}

int ConexaoBanco::NumeroErro(const QSqlError& erro) const
{
    return ErroOcupado(Tipo(), erro.nativeErrorCode()) ? Erro::BancoOcupado : Erro::BancoDados;
}

bool ConexaoBanco::Conectado() const { return conectado_ && banco_.isOpen(); }

bool ConexaoBanco::Falha(const QString& motivo)
{
    ultimoErro_ = UmaLinha(motivo);
    if (banco_.isValid()) banco_.close();
    conectado_ = false;
    return false;
}

bool ConexaoBanco::Conectar()
{
    if (Conectado()) return true;
    ultimoErro_.clear();
    const bool aberto = configuracao_.tipo == ConfiguracaoBanco::PostgreSQL ? AbrePostgreSQL()
                                                                           : AbreSQLite();
    if (!aberto) return false;
    if (!PreparaEsquema()) return false;
    conectado_ = true;
    return true;
}

bool ConexaoBanco::AbreSQLite()
{
    if (configuracao_.arquivo.isEmpty()) {
        return Falha(QStringLiteral("SQLite: nenhum arquivo de banco de dados configurado"));
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        return Falha(QStringLiteral("SQLite: driver QSQLITE do Qt não instalado"));
    }
    if (!banco_.isValid()) banco_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome_);
    banco_.setDatabaseName(configuracao_.arquivo);
    if (!banco_.open()) {
        return Falha(QStringLiteral("SQLite: não foi possível abrir %1: %2")
                         .arg(configuracao_.arquivo, TextoErro(banco_.lastError())));
    }
    QSqlQuery q(banco_);
    auto falhaPragma = [&](const QString& motivo) {
        q.finish();
        return Falha(QStringLiteral("SQLite: %1: %2").arg(configuracao_.arquivo, motivo));
    };
    // Another program holding the file for a moment makes us wait, not fail;
    // set first, since switching to WAL itself needs the file for a moment.
    if (!q.exec(QStringLiteral("PRAGMA busy_timeout=5000"))) return falhaPragma(TextoErro(q.lastError()));
    q.finish();
    // WAL with synchronous=FULL: every commit is on disk when it returns (the
    // WAL is synced on each commit), with one sync per commit instead of the
    // three or four of a rollback journal, and readers (the back office, the
    // e-mail sender) never block the sale being written. WAL needs every
    // program on the same computer as the file, which is how the SQLite
    // database is used; a station network uses PostgreSQL.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) return falhaPragma(TextoErro(q.lastError()));
    if (!q.next() || q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        return falhaPragma(QStringLiteral("o modo WAL não foi aceito"));
    }
    q.finish();
    if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL"))) return falhaPragma(TextoErro(q.lastError()));
    q.finish();
    // The bridge runs for months: a small page cache keeps its memory flat
    // from its first hours on, and the system's file cache holds the rest.
    if (!q.exec(QStringLiteral("PRAGMA cache_size=-256"))) return falhaPragma(TextoErro(q.lastError()));
    q.finish();
    return true;
}

bool ConexaoBanco::AbrePostgreSQL()
{
    QString erro;
    const auto pares = LeParametrosConexao(configuracao_.conexao, erro);
    if (!pares) return Falha(erro);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        return Falha(QStringLiteral("PostgreSQL: driver QPSQL do Qt não instalado"));
    }
    QString host, banco, usuario;
    int porta = -1;
    QStringList opcoes;
    bool comTempoLimite = false;
    QStringList chavesDadas;
    QString opcoesServidor;
    for (const ParametroConexao& p : *pares) {
        const QString chave = p.chave.toLower();
        if (chave == QLatin1String("password")) {
            return Falha(QStringLiteral(
                "PostgreSQL: o texto de conexão não pode conter password=; a senha fica no arquivo "
                "de senhas do PostgreSQL (~/.pgpass ou PGPASSFILE) ou em PGPASSWORD"));
        }
        if (chave == QLatin1String("host")) {
            host = p.valor;
        } else if (chave == QLatin1String("port")) {
            bool ok = false;
            porta = p.valor.toInt(&ok);
            if (!ok || porta <= 0 || porta > 65535) {
                return Falha(QStringLiteral("PostgreSQL: porta inválida no texto de conexão: %1").arg(p.valor));
            }
        } else if (chave == QLatin1String("dbname")) {
            banco = p.valor;
        } else if (chave == QLatin1String("user")) {
            usuario = p.valor;
        } else {
            // Qt hands the options to libpq with ';' turned into blanks.
            if (p.valor.contains(u';')) {
                return Falha(QStringLiteral("PostgreSQL: o valor de %1 não pode conter ';'").arg(p.chave));
            }
            chavesDadas << chave;
            if (chave == QLatin1String("options")) {
                opcoesServidor = p.valor;
                continue;
            }
            opcoes << p.chave + u'=' + AspasLibpq(p.valor);
            if (chave == QLatin1String("connect_timeout")) comTempoLimite = true;
        }
    }
    for (const ParametroConexao& p : ParametrosCliente) {
        if (!chavesDadas.contains(p.chave)) opcoes << p.chave + u'=' + p.valor;
    }
    const QStringList ajustados = ParametrosDeOpcoes(opcoesServidor);
    for (const ParametroConexao& p : ParametrosServidor) {
        if (!ajustados.contains(p.chave)) opcoesServidor += QStringLiteral(" -c ") + p.chave + u'=' + p.valor;
    }
    opcoes << QStringLiteral("options=") + AspasLibpq(opcoesServidor.trimmed());
    // A server that does not answer at all (switched off, cable out) would
    // otherwise hold start-up for the system's TCP timeout, minutes long.
    if (!comTempoLimite) opcoes << QStringLiteral("connect_timeout=10");
    if (!banco_.isValid()) banco_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), nome_);
    banco_.setHostName(host);
    banco_.setPort(porta);
    banco_.setDatabaseName(banco);
    banco_.setUserName(usuario);
    banco_.setConnectOptions(opcoes.join(u';'));
    // NUMERIC comes back as exact text, never through a double.
    banco_.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!banco_.open()) {
        // The connection text carries no password (refused above), so it may be
        // shown to say which server was not reached.
        return Falha(QStringLiteral("PostgreSQL: não foi possível conectar (%1): %2")
                         .arg(configuracao_.conexao.simplified(), TextoErro(banco_.lastError())));
    }
    return true;
}

bool ConexaoBanco::PreparaEsquema()
{
    const bool pg = configuracao_.tipo == ConfiguracaoBanco::PostgreSQL;
    const QString onde = pg ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
    QSqlQuery q(banco_);
    QString passo;
    auto executa = [&](const QString& sql) {
        passo = sql.left(60).simplified();
        const bool ok = q.exec(sql);
        if (ok) q.finish();
        return ok;
    };
    auto desfazEFalha = [&] {
        const QString motivo = TextoErro(q.lastError());
        q.finish();
        QSqlQuery(banco_).exec(QStringLiteral("ROLLBACK"));
        return Falha(QStringLiteral("%1: não foi possível preparar o esquema do banco (%2): %3")
                         .arg(onde, passo, motivo));
    };

    // The server's notices ("relation ... already exists, skipping" from every
    // IF NOT EXISTS) would reach the program's standard error through the Qt
    // driver on each start; warnings and errors still come through.
    if (pg && !executa(QStringLiteral("SET client_min_messages TO WARNING"))) return desfazEFalha();

    // The whole check-and-migrate runs in one write transaction, so a second
    // program starting at the same moment waits and then finds it done.
    if (!executa(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"))) {
        return desfazEFalha();
    }
    if (pg && !executa(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(ChaveBloqueioEsquema))) {
        return desfazEFalha();
    }
    if (!executa(QStringLiteral("CREATE TABLE IF NOT EXISTS VersaoEsquema (Versao INTEGER NOT NULL)"))) {
        return desfazEFalha();
    }
    passo = QStringLiteral("SELECT MAX(Versao) FROM VersaoEsquema");
    if (!q.exec(passo) || !q.next()) return desfazEFalha();
    int versao = q.value(0).isNull() ? 0 : q.value(0).toInt();
    q.finish();

    // A database already at a newer version (a newer bridge ran here) is used
    // as it is: later versions only add to the schema.
    for (int v = versao + 1; v <= Esquema::VersaoAtual(); ++v) {
        for (const QString& sql : Esquema::Migracao(v, configuracao_.tipo)) {
            if (!executa(sql)) return desfazEFalha();
        }
        if (!executa(QStringLiteral("INSERT INTO VersaoEsquema (Versao) VALUES (%1)").arg(v))) {
            return desfazEFalha();
        }
        versao = v;
    }
    if (!executa(QStringLiteral("COMMIT"))) return desfazEFalha();
    versaoEsquema_ = versao;
    return true;
}

void ConexaoBanco::ExecutaControle(const QString& sql, const char* operacao)
{
    if (!Conectado()) {
        throw ErroExecucao(Erro::BancoDados,
                           QStringLiteral("ConexaoBanco.%1: banco de dados não conectado").arg(QLatin1String(operacao)));
    }
    if (Tipo() == ConfiguracaoBanco::PostgreSQL) {
        // The server does not take transaction control as a prepared statement.
        QSqlQuery q(banco_);
        if (!q.exec(sql)) {
            throw ErroExecucao(NumeroErro(q.lastError()), QStringLiteral("ConexaoBanco.%1: %2")
                                                              .arg(QLatin1String(operacao), TextoErro(q.lastError())));
        }
        return;
    }
    // On SQLite prepared once: a sale costs one BEGIN and one COMMIT, and
    // building a new query for each shows in the time a sale takes to store.
    auto it = controles_.find(sql);
    if (it == controles_.end()) {
        QSqlQuery nova(banco_);
        if (!nova.prepare(sql)) {
            throw ErroExecucao(Erro::BancoDados, QStringLiteral("ConexaoBanco.%1: %2")
                                                     .arg(QLatin1String(operacao), TextoErro(nova.lastError())));
        }
        it = controles_.emplace(sql, std::move(nova)).first;
    }
    QSqlQuery& q = it->second;
    const bool ok = q.exec();
    q.finish();
    if (!ok) {
        throw ErroExecucao(NumeroErro(q.lastError()), QStringLiteral("ConexaoBanco.%1: %2")
                                                          .arg(QLatin1String(operacao), TextoErro(q.lastError())));
    }
}

bool ConexaoBanco::TomaBloqueioEmpresa(int16_t codigoEmpresa)
{
    if (Tipo() != ConfiguracaoBanco::PostgreSQL) return true;
    if (!Conectado()) {
        throw ErroExecucao(Erro::BancoDados, QStringLiteral("ConexaoBanco.TomaBloqueioEmpresa: banco de dados não conectado"));
    }
    QSqlQuery q(banco_);
    q.prepare(QStringLiteral("SELECT pg_try_advisory_lock(CAST(? AS INTEGER), CAST(? AS INTEGER))"));
    q.addBindValue(ChaveBloqueioEmpresa);
    q.addBindValue(int(codigoEmpresa));
    if (!q.exec() || !q.next()) {
        throw ErroExecucao(NumeroErro(q.lastError()),
                           QStringLiteral("ConexaoBanco.TomaBloqueioEmpresa: %1").arg(TextoErro(q.lastError())));
    }
    const bool tomado = LeLogico(q.value(0));
    q.finish();
    return tomado;
}

void ConexaoBanco::IniciaTransacao()
{
    if (emTransacao_) {
        throw ErroExecucao(Erro::BancoDados, QStringLiteral("ConexaoBanco.IniciaTransacao: já existe uma transação aberta"));
    }
    // IMMEDIATE takes the write lock now: a transaction that only asked for it
    // at its first write could find another writer ahead and fail halfway.
    ExecutaControle(Tipo() == ConfiguracaoBanco::PostgreSQL ? QStringLiteral("BEGIN")
                                                            : QStringLiteral("BEGIN IMMEDIATE"),
                    "IniciaTransacao");
    emTransacao_ = true;
}

void ConexaoBanco::ConfirmaTransacao()
{
    if (!emTransacao_) {
        throw ErroExecucao(Erro::BancoDados, QStringLiteral("ConexaoBanco.ConfirmaTransacao: nenhuma transação aberta"));
    }
    try {
        ExecutaControle(QStringLiteral("COMMIT"), "ConfirmaTransacao");
    } catch (...) {
        // A commit that failed stored nothing; leave no transaction hanging for
        // the next statement to fall into.
        QSqlQuery(banco_).exec(QStringLiteral("ROLLBACK"));
        emTransacao_ = false;
        throw;
    }
    emTransacao_ = false;
}

void ConexaoBanco::DesfazTransacao()
{
    if (!emTransacao_) {
        throw ErroExecucao(Erro::BancoDados, QStringLiteral("ConexaoBanco.DesfazTransacao: nenhuma transação aberta"));
    }
    emTransacao_ = false;
    ExecutaControle(QStringLiteral("ROLLBACK"), "DesfazTransacao");
}

void ConexaoBanco::CriaPontoSalvamento(const QString& nome)
{
    ExecutaControle(QStringLiteral("SAVEPOINT ") + nome, "CriaPontoSalvamento");
}

void ConexaoBanco::DesfazAtePontoSalvamento(const QString& nome)
{
    ExecutaControle(QStringLiteral("ROLLBACK TO SAVEPOINT ") + nome, "DesfazAtePontoSalvamento");
    // Rolling back keeps the savepoint open; it goes with its release.
    ExecutaControle(QStringLiteral("RELEASE SAVEPOINT ") + nome, "DesfazAtePontoSalvamento");
}

void ConexaoBanco::LiberaPontoSalvamento(const QString& nome)
{
    ExecutaControle(QStringLiteral("RELEASE SAVEPOINT ") + nome, "LiberaPontoSalvamento");
}

QVariant ConexaoBanco::ValorMoeda(Moeda m) const
{
    if (Tipo() == ConfiguracaoBanco::PostgreSQL) return m.Texto();
    return QVariant(qlonglong(m.DezMilesimos()));
}

Moeda ConexaoBanco::LeMoeda(const QVariant& v) const
{
    if (v.isNull()) return Moeda();
    if (Tipo() == ConfiguracaoBanco::PostgreSQL) {
        if (const auto m = Moeda::DeTexto(v.toString())) return *m;
    } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        return Moeda::DeDezMilesimos(v.toLongLong());
    }
    // A value another program wrote in a form this column must not hold (a
    // real number in an SQLite ten-thousandths column): never guess at money.
    throw ErroExecucao(Erro::BancoDados,
                       QStringLiteral("valor de ponto fixo inválido no banco de dados: %1").arg(v.toString()));
}

QVariant ConexaoBanco::ValorTexto(const QString& s)
{
    // A null QString would be bound as SQL NULL; empty text is stored as ''.
    return s.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(s);
}

QVariant ConexaoBanco::ValorData(const QDate& d)
{
    return d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant();
}

QDate ConexaoBanco::LeData(const QVariant& v)
{
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDate) return v.toDate();
    return QDate::fromString(v.toString(), Qt::ISODate);
}

QVariant ConexaoBanco::ValorHora(const QTime& h)
{
    return h.isValid() ? QVariant(h.toString(QStringLiteral("HH:mm:ss"))) : QVariant();
}

QVariant ConexaoBanco::ValorHora(const std::optional<QTime>& h)
{
    return h ? ValorHora(*h) : QVariant();
}

std::optional<QTime> ConexaoBanco::LeHora(const QVariant& v)
{
    if (v.isNull()) return std::nullopt;
    const QTime h = v.typeId() == QMetaType::QTime ? v.toTime()
                                                   : QTime::fromString(v.toString(), Qt::ISODate);
    if (!h.isValid()) return std::nullopt;
    return h;
}

QVariant ConexaoBanco::ValorLogico(bool b) const
{
    if (Tipo() == ConfiguracaoBanco::PostgreSQL) return QString(b ? QLatin1String("true") : QLatin1String("false"));
    return QVariant(b ? 1 : 0);
}

bool ConexaoBanco::LeLogico(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("t") || s == QLatin1String("true") || s == QLatin1String("1");
    }
    return v.toBool();
}

TransacaoBanco::TransacaoBanco(ConexaoBanco& conexao) : conexao_(conexao)
{
    conexao_.IniciaTransacao();
}

TransacaoBanco::~TransacaoBanco()
{
    if (!aberta_) return;
    try {
        conexao_.DesfazTransacao();
    } catch (const ErroExecucao&) {
        // Leaving the block because of an earlier error: that error is the one
        // the caller logs, and a destructor must not throw. A rollback that
        // failed leaves nothing committed either.
    }
}

void TransacaoBanco::Confirma()
{
    aberta_ = false;
    conexao_.ConfirmaTransacao();
}

PontoSalvamento::PontoSalvamento(ConexaoBanco& conexao, QString nome) : conexao_(conexao), nome_(std::move(nome))
{
    conexao_.CriaPontoSalvamento(nome_);
}

PontoSalvamento::~PontoSalvamento()
{
    if (!aberto_) return;
    // Left by an exception: undo quietly. The caller logs that first error and
    // does not commit, so a failed undo leaves nothing behind either.
    try {
        conexao_.DesfazAtePontoSalvamento(nome_);
    } catch (const ErroExecucao&) {
    }
}

void PontoSalvamento::Libera()
{
    aberto_ = false;
    conexao_.LiberaPontoSalvamento(nome_);
}

void PontoSalvamento::Desfaz()
{
    aberto_ = false;
    conexao_.DesfazAtePontoSalvamento(nome_);
}

ErroExecucao ConexaoBanco::SemConexao()
{
    return ErroExecucao(Erro::ConexaoFechada, QStringLiteral("Operação não permitida sem conexão com o banco de dados"));
}
