#pragma once
// The close every test of the real program ends with. Kept apart from
// PonteTeste, which the benchmarks link without GoogleTest.
#include "PonteTeste.h"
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
