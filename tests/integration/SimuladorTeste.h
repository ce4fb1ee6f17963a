#pragma once
// Harness for the tests that put the real bridge in front of the concentrator
// simulator: the simulator process with its scenario, control line and
// transcript, and the bridge's own database (its SQLite file, or a database of
// its own on the PostgreSQL test server) as the test reads and prepares it.
#include "PonteTeste.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// One line of the simulator's transcript: "<ms since 1970> <TIPO> <texto>".
struct EventoTranscricao {
    qint64 ms = 0;
    QByteArray tipo;
    QByteArray texto;
};

// The concentrator simulator on a pseudo-terminal of its own.
class SimuladorTeste {
public:
    explicit SimuladorTeste(const QByteArray& cenario);
    ~SimuladorTeste();

    // Empty when the simulator did not come up (the reason is in Falha()).
    QString Porta() const { return porta_; }
    QString Falha() const { return falha_; }

    // A control line on standard input; returns the simulator's one-line reply.
    QByteArray Controle(const QByteArray& linha);
    // The "estado" reply as key -> value.
    QMap<QByteArray, QByteArray> Estado();

    // Returns once everything the line brought before this call is in the
    // transcript: the simulator reads its line before its control input when
    // both wait, and notes each command before it answers anything, so the
    // reply to a control line comes after every earlier command's RX line.
    // A test that checks what a program it has just seen exit sent calls it
    // first.
    bool Sincroniza();
    // Every complete line written to the transcript so far.
    QList<EventoTranscricao> Transcricao() const;
    // How many commands equal to `comando` (RX) the simulator received.
    int Recebidos(const QByteArray& comando) const;
    // RX texts that start with `inicio`.
    QList<QByteArray> RecebidosComecando(const QByteArray& inicio) const;

    QProcess& Processo() { return processo_; }

private:
    QByteArray LinhaDeSaida(int prazoMs = 5000);

    QTemporaryDir dir_;
    QProcess processo_;
    QString porta_;
    QString falha_;
};

// The bridge's database as the test sees it.
class BancoPonte {
public:
    enum Motor { SQLite, PostgreSQL };

    // The SQLite file the bridge uses on this drive (created by the bridge).
    static std::unique_ptr<BancoPonte> SQLiteDaPonte(const PonteTeste& ponte);
    // A freshly created, uniquely named database on the PostgreSQL test server
    // of AUTOTARVELO_PG_TESTE, dropped with the object. Null with `motivo`
    // set when the server is not configured or not reachable.
    static std::unique_ptr<BancoPonte> PostgreSQLNovo(QString& motivo);
    static bool PostgreSQLConfigurado() { return !qEnvironmentVariable("AUTOTARVELO_PG_TESTE").isEmpty(); }

    ~BancoPonte();

    Motor Tipo() const { return motor_; }
    // Points the bridge's [BANCO] keys at this database.
    void ConfiguraPonte(PonteTeste& ponte) const;

    // Opens (once) the test's own connection; false with the reason in Erro().
    bool Abre();
    QSqlDatabase Conexao() const;
    // Runs one statement; false with the reason in Erro().
    bool Executa(const QString& sql);
    // The first column of the first row, or an invalid value.
    QVariant Valor(const QString& sql);
    QString Erro() const { return erro_; }

    // SQL that reads a fixed-point column as a whole count of ten-thousandths,
    // the same on both engines.
    QString DezMilesimos(const QString& coluna) const;
    // A fixed-point literal for this engine from ten-thousandths.
    QString LiteralMoeda(qint64 dezMilesimos) const;

    void Fecha();

private:
    // The server's connection text pointed at this test's database.
    QString ConexaoDoBanco() const;

    BancoPonte() = default;
    Motor motor_ = SQLite;
    QString arquivo_;         // SQLite
    QString servidor_;        // PostgreSQL: the server's connection text
    QString nomeBanco_;       // PostgreSQL: this test's database
    QString conexaoAdmin_;    // Qt connection names
    QString conexaoTeste_;
    QString erro_;
};

// The bridge's start-up in demonstration mode creates the schema; the test can
// then fill registry tables or add triggers before the real run.
bool CriaEsquemaPelaPonte(PonteTeste& ponte, QString& falha);

// Time of day in the simulator's transcript clock.
QString HoraDoEvento(qint64 ms, const char* formato);
