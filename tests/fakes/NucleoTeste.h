#pragma once
// A core over the fakes and a real SQLite file in a temporary folder, for the
// unit tests of the routines that talk to the concentrator.
#include "Fakes.h"
#include "ConsultaNucleo.h"
#include "core/Automacao.h"
#include "core/ObjetosDados.h"
#include "common/Texto1252.h"
#include "data/ConexaoBanco.h"
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

struct NucleoTeste : ::testing::Test {
    QTemporaryDir dir;
    PortaSerialRoteirizada porta;
    RelogioFalso relogio;
    OperadorRoteirizado operador;
    HostFalso host;
    std::unique_ptr<Automacao> a;

    void SetUp() override
    {
        QDir().mkpath(PastaLogsLocal());
        a = std::make_unique<Automacao>(Ambiente {porta, relogio, operador, host,
                                                  MapaCaminhos(dir.filePath(QStringLiteral("C")), dir.filePath(QStringLiteral("rede")))});
        ConectaPostoTeste(*a, dir.filePath(QStringLiteral("posto.db")));
        porta.aberta = true;
    }

    void TearDown() override
    {
        // The event list tells why a routine took the path it did.
        if (HasFailure() && a) std::fprintf(stderr, "%s\n", qPrintable(a->Log().Lista().join(u'\n')));
    }

    QString PastaLogsLocal() const { return dir.filePath(QStringLiteral("C/Tarvelo/AutoTarveloCompany/Logs")); }

    // The lines of the log file of the fake clock's hour, without their time.
    QStringList LinhasArquivoLog() const
    {
        QFile f(QDir(PastaLogsLocal()).filePath(LogEventos::NomeArquivo(relogio.agora)));
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList t;
        for (const QByteArray& l : f.readAll().split('\n')) {
            const QString linha = Texto1252::Decodifica(l).trimmed();
            if (!linha.isEmpty()) t << linha.mid(11);
        }
        return t;
    }

    void Sql(const QString& comando) { ExecutaSql(*a, comando); }
    QVariant Valor(const QString& consulta) { return ValorSql(*a, consulta); }
    // The event list without the time of day.
    QStringList Eventos() const { return EventosSemHora(*a); }
};
