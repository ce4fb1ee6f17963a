#pragma once
// What a station that runs the bridge as a service needs besides the shells:
// the service manager's notifications, the log mirrored to the journal, the
// metrics file for a chain's monitoring (--metricas), and the reconciliation
// from one hour's log without a window (--conferencia).
#include "common/ArquivoMetricas.h"
#include "common/Caminhos.h"
#include "common/NotificaSistema.h"
#include "common/Operador.h"
#include <QCommandLineParser>
#include <QDate>
#include <memory>
#include <optional>

class Automacao;

namespace Servico {

// Exit statuses of --conferencia beyond those of the bridge (2: the station
// database could not be reached, as at start-up).
enum class SaidaConferencia : int {
    Concluida = 0,
    SemBanco = 2,
    ArquivoInexistente = 9,  // no log file for that hour
    ArgumentoInvalido = 10,  // not "DD/MM/YYYY HH"
};

// --espelhar-log, --metricas and --conferencia.
void AcrescentaOpcoes(QCommandLineParser& p);

// Whether every log line should also go to standard error: under a service
// manager that reads it into its journal (JOURNAL_STREAM), or when asked.
bool EspelhaLog(const QCommandLineParser& p);

// The metrics file: --metricas, else AUTOTARVELO_METRICAS, as an absolute
// local path; empty when neither names one (no file is written).
QString ArquivoDeMetricas(const QCommandLineParser& p);

// Ties the core to the service manager for the life of the process: the
// notifier (nothing is sent without NOTIFY_SOCKET), the journal mirror and
// the metrics file (none unless named).
class Preparo {
public:
    Preparo(const QCommandLineParser& p, Automacao& nucleo);
    Preparo(const Preparo&) = delete;
    Preparo& operator=(const Preparo&) = delete;

private:
    NotificaSistema notificador_;
    std::unique_ptr<ArquivoMetricas> metricas_;
};

// Writes one log line to standard error in UTF-8, whole, at once.
void EspelhaLinha(const QString& linha);

// The operator of the reconciliation without a window: the date and the hour
// asked for are those given on the command line, every box is answered with
// OK and printed to standard output.
class OperadorConferencia : public Operador {
public:
    OperadorConferencia(QDate data, int hora) : data_(data), hora_(hora) {}
    void CaixaMensagem(const QString& texto, const QString& titulo, Icone icone) override;
    std::optional<QString> CaixaEntrada(const QString& pergunta, const QString& titulo,
                                        const QString& padrao) override;
    void ProcessaEventos() override {}

    bool ArquivoInexistente() const { return arquivoInexistente_; }
    int Incluidos() const { return incluidos_; }

private:
    QDate data_;
    int hora_;
    bool arquivoInexistente_ = false;
    int incluidos_ = 0;
};

// --conferencia DD/MM/YYYY HH: nothing when it was not asked for, else the
// exit status. Takes no single-instance lock and never opens the serial port,
// so it may run beside the service.
std::optional<int> ExecutaConferenciaSePedida(const QCommandLineParser& p, const MapaCaminhos& caminhos);

}
