#pragma once
// What the in-process benchmarks share: the automation core over the scripted
// port and the instant clock, on a real SQLite file with the station's usual
// rows, and a concentrator script that hands out an endless run of distinct
// sales. Nothing here is timed; the benchmarks time what they call.
#include "Fakes.h"
#include "core/Automacao.h"
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace Bancada {

// Nozzles the station has; sales go round them.
constexpr int Bicos = 4;
// Distinct sales the generator can make before it repeats a nozzle, day and
// minute (which would turn later sales into same-minute duplicates).
constexpr int VendasDistintas = Bicos * 28 * 24 * 60;

// The i-th sale as the concentrator sends it: a 52-character standard record
// with its closing checksum, on its own nozzle, day and minute, with the
// nozzle's totalizer moving forward sale after sale.
QString RegistroVenda(int i);
// The same sales as short 34-character records (no totalizer).
QString RegistroVendaCurta(int i);

// The 58-character pump-status answer with every pump free.
QString StatusLivre();

// Folder for the database file: AUTOTARVELO_BANCADA_PASTA when set, or the
// system's temporary folder (/tmp: the normal disk here).
QString PastaDisco();
// A tmpfs folder (/dev/shm) when there is one, else empty: commits there do
// not wait for the disk, which separates the program's own time from fsync.
QString PastaMemoria();
// "ext4", "tmpfs", ... for the file system holding `pasta`.
QString SistemaArquivos(const QString& pasta);

// What the concentrator answers: "(&A)" gives the next sale while any are
// waiting (or "(0)"), "(&I)" moves on to the following one, "(&S)" gives the
// status line. Answers nothing to anything else.
struct Concentrador {
    int proxima = 0;        // index of the sale "(&A)" reads
    long long pendentes = 0;  // sales waiting; negative: never runs out
    QString Responde(const QString& comando);
};

// The core ready for the polling cycle: clock set, status complete, model 5,
// the port open, requests looked for in "C:\Automacao\", and a database with
// the nozzles, their codes, product, stock price and totalizer rows.
class Posto {
public:
    // `pastaBase`: where the temporary drive C: and the database file go.
    explicit Posto(const QString& pastaBase);
    ~Posto();

    Automacao& Nucleo() { return *a_; }
    PortaSerialRoteirizada& Porta() { return porta_; }
    RelogioFalso& Relogio() { return relogio_; }
    Concentrador& Cbc() { return cbc_; }
    QString ArquivoBanco() const;
    int ContaVendas();
    // The concentrator answers at line speed on the fake clock: each answer
    // arrives whole once its characters would have crossed a line at `baud`
    // (10 bits each), so an exchange that ends its wait on a whole answer
    // ("Leitura Antecipada") has something to wait for.
    void RespondeNoRitmo(int baud);
    // Lines the core has written to its log files.
    long long LinhasLog() const { return linhasLog_; }
    // The fakes keep every command and wait they saw; a long run drops them so
    // that only the core's own memory and time are measured.
    void EsqueceRegistrosDosFakes();
    // An "** ERRO" line among the events kept in the window's list: the run
    // took a failure path and its figures are not the ones wanted.
    bool TemErro();

private:
    void Executa(const QString& sql);

    QTemporaryDir dir_;
    PortaSerialRoteirizada porta_;
    RelogioFalso relogio_;
    OperadorRoteirizado operador_;
    HostFalso host_;
    Concentrador cbc_;
    long long linhasLog_ = 0;
    std::unique_ptr<Automacao> a_;
};

// Milliseconds as the report lines print them.
QString Ms(double ms, int casas = 3);

}  // namespace Bancada
