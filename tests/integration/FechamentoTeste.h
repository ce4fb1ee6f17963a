#pragma once
// What tests of the real program share that needs GoogleTest: the fresh
// database a bridge starts on, and the close every test ends with. Kept apart
// from PonteTeste, which the benchmarks link without GoogleTest.
#include "PonteTeste.h"
#include "SimuladorTeste.h"
#include <memory>
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

// SIGTERM, as the service manager stops it: exit 0, and the closing line is
// the log's last (unless the test wrote log files of other hours itself).
inline void FechaComSigterm(PonteTeste& t, QProcess& p, bool fechamentoNaUltimaLinha = true)
{
    ASSERT_TRUE(ProcessoVivo(p)) << qPrintable(t.LinhasLog().join(u'\n'));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(t.AguardaFim(p));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList linhas = t.LinhasLog();
    ASSERT_FALSE(linhas.isEmpty());
    const QString fechamento = QStringLiteral(" Finalizando.");
    if (fechamentoNaUltimaLinha) {
        EXPECT_TRUE(linhas.last().endsWith(fechamento)) << qPrintable(linhas.last());
    } else {
        EXPECT_TRUE(std::any_of(linhas.cbegin(), linhas.cend(), [&](const QString& l) { return l.endsWith(fechamento); }));
    }
}

// A fresh database of the engine given for this bridge, its schema made by the
// bridge itself. A PostgreSQL case is skipped on a machine without a test
// server, outside CI; the caller returns when the test was skipped or failed.
inline void PreparaBancoNovo(BancoPonte::Motor motor, PonteTeste& t, std::unique_ptr<BancoPonte>& banco)
{
    if (motor == BancoPonte::PostgreSQL) {
        QString motivo;
        banco = BancoPonte::PostgreSQLNovo(motivo);
        if (!banco) {
            if (!BancoPonte::PostgreSQLConfigurado() && !EmCI()) GTEST_SKIP() << motivo.toStdString();
            FAIL() << motivo.toStdString();
        }
    } else {
        banco = BancoPonte::SQLiteDaPonte(t);
    }
    banco->ConfiguraPonte(t);
    QString falha;
    ASSERT_TRUE(CriaEsquemaPelaPonte(t, falha)) << falha.toStdString();
}
