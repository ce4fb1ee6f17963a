#pragma once
// The station database connection: opens SQLite or PostgreSQL, makes the schema
// ready, and offers the transactions the sale store needs to write a sale and
// its totalizer carry together. The record classes (Abastecimento,
// EncerranteAtual, ...) each take a ConexaoBanco& and talk through it.
#include "common/Erros.h"
#include "common/Moeda.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <map>
#include <QString>
#include <QTime>
#include <QVariant>
#include <optional>

struct ConfiguracaoBanco {
    enum Tipo { SQLite, PostgreSQL };
    Tipo tipo = SQLite;
    // SQLite: path of the local database file; created with its schema on the
    // first connection.
    QString arquivo;
    // PostgreSQL: libpq keyword=value text, e.g.
    // "host=127.0.0.1 port=5433 dbname=tarvelo user=postgres". Never a password:
    // libpq finds it in the password file (~/.pgpass, PGPASSFILE) or PGPASSWORD.
    QString conexao;
};

class ConexaoBanco {
public:
    explicit ConexaoBanco(ConfiguracaoBanco configuracao);
    // The record objects built on this connection must be gone before it is.
    ~ConexaoBanco();
    ConexaoBanco(const ConexaoBanco&) = delete;
    ConexaoBanco& operator=(const ConexaoBanco&) = delete;

    // True when the connection is open and the schema is ready. False when the
    // server or file cannot be reached or the schema cannot be made ready;
    // UltimoErro then says why in one line. Calling it again while connected
    // changes nothing and answers True.
    bool Conectar();
    bool Conectado() const;
    QString UltimoErro() const { return ultimoErro_; }

    // Explicit transaction around several writes (a sale row and its totalizer).
    // Outside one, every write is its own transaction, durable when the call
    // returns. Failures throw ErroExecucao(Erro::BancoDados), or
    // Erro::BancoOcupado when the database was only busy.
    void IniciaTransacao();
    void ConfirmaTransacao();
    void DesfazTransacao();
    bool EmTransacao() const { return emTransacao_; }
    // Savepoints inside the open transaction: on PostgreSQL a failed statement
    // spoils the whole transaction, so a step whose failure must not cost the
    // rest runs under one and is undone alone.
    void CriaPontoSalvamento(const QString& nome);
    void DesfazAtePontoSalvamento(const QString& nome);
    void LiberaPontoSalvamento(const QString& nome);

    // Whether a failure with the driver's code `codigoNativo` means the
    // database was busy, so that the statement wrote nothing and may be tried
    // again: SQLite's busy or locked (the primary code, whatever extended one
    // came with it), PostgreSQL's lock timeout, statement timeout,
    // serialization failure or deadlock.
    static bool ErroOcupado(ConfiguracaoBanco::Tipo tipo, const QString& codigoNativo);
    // The error number for a failed statement: Erro::BancoOcupado or Erro::BancoDados.
    int NumeroErro(const QSqlError& erro) const;

    // PostgreSQL: the session's advisory lock of one company's bridge, keyed
    // on (ChaveBloqueioEmpresa, company code) and kept until the connection
    // closes. False when another session holds it: two bridges of one company
    // would share its sale mark. Always true on SQLite, whose file only one
    // bridge opens (the single-instance lock of its folder).
    bool TomaBloqueioEmpresa(int16_t codigoEmpresa);
    static constexpr int32_t ChaveBloqueioEmpresa = 0x41545643;  // "ATVC"

    ConfiguracaoBanco::Tipo Tipo() const { return configuracao_.tipo; }
    // Schema version recorded in the database (0 before Conectar).
    int VersaoEsquema() const { return versaoEsquema_; }
    // The schema version this program creates and migrates to.
    static int VersaoEsquemaAtual();
    // The error of a record class asked for with no connection made at all:
    // each routine catches it as any other database failure.
    static ErroExecucao SemConexao();
    // The Qt connection, for the record classes (and for tests that look at the
    // stored rows the way the station's other programs do).
    QSqlDatabase Banco() const { return banco_; }
    QString NomeConexao() const { return nome_; }

    // Values as each engine stores them: fixed-point as INTEGER ten-thousandths
    // on SQLite and as exact text into NUMERIC(18,4) on PostgreSQL; dates and
    // times as ISO text ("YYYY-MM-DD", "HH:MM:SS"); flags as 0/1 or boolean.
    QVariant ValorMoeda(Moeda m) const;
    Moeda LeMoeda(const QVariant& v) const;
    static QVariant ValorTexto(const QString& s);
    static QVariant ValorData(const QDate& d);
    static QDate LeData(const QVariant& v);
    static QVariant ValorHora(const QTime& h);
    static QVariant ValorHora(const std::optional<QTime>& h);
    static std::optional<QTime> LeHora(const QVariant& v);
    QVariant ValorLogico(bool b) const;
    static bool LeLogico(const QVariant& v);

private:
    bool AbreSQLite();
    bool AbrePostgreSQL();
    bool PreparaEsquema();
    bool Falha(const QString& motivo);
    void ExecutaControle(const QString& sql, const char* operacao);

    ConfiguracaoBanco configuracao_;
    QString nome_;
    QSqlDatabase banco_;
    QString ultimoErro_;
    bool conectado_ = false;
    bool emTransacao_ = false;
    int versaoEsquema_ = 0;
    std::map<QString, QSqlQuery> controles_;  // BEGIN, COMMIT, ROLLBACK
};

// Savepoint for one step inside a transaction: created on construction,
// undone on leaving the block unless Libera or Desfaz was called. Desfaz throws
// when the database refuses it: the transaction is then beyond repair and must
// not be committed.
class PontoSalvamento {
public:
    PontoSalvamento(ConexaoBanco& conexao, QString nome);
    ~PontoSalvamento();
    PontoSalvamento(const PontoSalvamento&) = delete;
    PontoSalvamento& operator=(const PontoSalvamento&) = delete;
    void Libera();
    void Desfaz();

private:
    ConexaoBanco& conexao_;
    QString nome_;
    bool aberto_ = true;
};

// Transaction for one block: begun on construction, undone on leaving the block
// unless Confirma was called. Keeps a thrown ErroExecucao from leaving half a
// sale behind.
class TransacaoBanco {
public:
    explicit TransacaoBanco(ConexaoBanco& conexao);
    ~TransacaoBanco();
    TransacaoBanco(const TransacaoBanco&) = delete;
    TransacaoBanco& operator=(const TransacaoBanco&) = delete;
    void Confirma();

private:
    ConexaoBanco& conexao_;
    bool aberta_ = true;
};
