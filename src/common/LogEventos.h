#pragma once
// The event log: every event goes to the hourly log file and to the event list
// of the window. The file is opened and closed for every line, so nothing is
// lost when the program is ended abruptly.
#include "common/Operador.h"
#include "common/Relogio.h"
#include <QStringList>
#include <functional>

class LogEventos {
public:
    static constexpr int LinhasNaLista = 200;

    // `pastaLogs` is the local folder that stands for the log folder.
    LogEventos(QString pastaLogs, Relogio& relogio, Operador& operador);

    // "AUTOMACAO_dd_mm_yyyy_HH.LOG" for the hour of `quando`.
    static QString NomeArquivo(const QDateTime& quando);
    // The time of day as the lines carry it: "HH:MM:SS".
    static QString Hora(const QDateTime& quando);

    void GravaArquivoLog(const QString& texto);
    void RegistraEvento(const QString& texto);

    const QStringList& Lista() const { return lista_; }
    // Called after each line added to the list (the window refreshes itself).
    std::function<void(const QString&)> AoAdicionarLinha;
    // Called with every line meant for the log file, as the file carries it
    // (without its line end), whether or not the file took it: the service
    // mirrors them to its journal.
    std::function<void(const QString&)> AoGravarLinha;

private:
    QString pastaLogs_;
    Relogio& relogio_;
    Operador& operador_;
    QStringList lista_;
};
