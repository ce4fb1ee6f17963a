#pragma once
// Harness for tests that run the real program: a temporary drive C: with the
// folders the bridge expects, its INI file, a pseudo-terminal for its port,
// and the process itself.
#include <QByteArray>
#include <QDir>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>

// A pseudo-terminal whose slave side the bridge opens as its serial port.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    QString Caminho() const { return caminho_; }
    int Mestre() const { return mestre_; }
    QByteArray LeTudo();
    void Escreve(const QByteArray& bytes);

private:
    int mestre_ = -1;
    int escravo_ = -1;  // kept open so the line stays raw between openings
    QString caminho_;
};

class PonteTeste {
public:
    PonteTeste();
    ~PonteTeste();

    QString Raiz() const { return dir_.filePath(QStringLiteral("C")); }
    QString Rede() const { return dir_.filePath(QStringLiteral("rede")); }
    QString PastaSistema() const { return Raiz() + QStringLiteral("/Tarvelo/AutoTarveloCompany"); }
    QString PastaLogs() const { return PastaSistema() + QStringLiteral("/Logs"); }

    // INI values as "SECAO/Chave" -> value; written in code page 1252 with CR LF.
    QMap<QString, QString> ini;
    void EscreveIni() const;
    static QString NomeDestaMaquina();

    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    // Starts the program headless on this drive; returns the process.
    QProcess& Inicia();
    // Another process on the same folders (second instance tests).
    std::unique_ptr<QProcess> IniciaOutro();

    // Every log file's lines, in order of the files' names, decoded from 1252.
    QStringList LinhasLog() const;
    QByteArray BytesLog() const;
    // Waits until some log line contains `texto` (or the deadline passes).
    bool AguardaLinha(const QString& texto, std::chrono::milliseconds prazo = std::chrono::seconds(20)) const;
    bool AguardaFim(QProcess& p, std::chrono::milliseconds prazo = std::chrono::seconds(20));
    static bool Aguarda(const std::function<bool()>& condicao, std::chrono::milliseconds prazo);

    QProcess& Processo() { return *processo_; }

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> processo_;
};

// Text of the log lines without their "HH:MM:SS - " prefix.
QString SemHora(const QString& linha);
// The bridge's log lines without their time of day.
QStringList Textos(const PonteTeste& t);
// How many of `linhas` begin with `inicio`.
int Contam(const QStringList& linhas, const QString& inicio);
// Points the symbolic link `link` at `alvo` (a device coming back under its path).
bool Aponta(const QString& link, const QString& alvo);

// Whether the child still runs, asked of the kernel. QProcess::state() only
// changes when that QProcess waits or an event loop runs, so a child that
// exited a moment ago still reads Running there. The exited child is left
// unreaped, so its exit status still reaches QProcess for later checks.
bool ProcessoVivo(const QProcess& p);

// The child is killed when the test's process goes, however it goes (a crash,
// CTest's time limit): a bridge left behind would go on reopening its port by
// path, and the kernel soon hands that pseudo-terminal to another test. Call
// before start().
void MorreComOTeste(QProcess& p);

// Under CI a test whose equipment is missing fails instead of skipping.
bool EmCI();
