#pragma once
// CPU time a running process has used so far (user + system), in seconds,
// from /proc/<pid>/stat; a negative value when it cannot be read. The count
// moves in clock ticks (10 ms here): measure over seconds, not a single pass.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <unistd.h>

// A program built with the sanitizers takes several times the CPU for the same
// work: limits on a process's CPU are scaled by this there.
#ifdef AUTOTARVELO_SANITIZADO
constexpr double FatorLentidaoCpu = 3.0;
#else
constexpr double FatorLentidaoCpu = 1.0;
#endif

inline double SegundosCpuDoProcesso(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray linha = f.readAll();
    // The command name, field 2, may hold spaces: count from its closing ")".
    const qsizetype fim = linha.lastIndexOf(')');
    if (fim < 0) return -1;
    const QList<QByteArray> campos = linha.mid(fim + 2).split(' ');
    // Fields 14 (utime) and 15 (stime) of the whole line are 12 and 13 here.
    if (campos.size() < 13) return -1;
    return double(campos[11].toLongLong() + campos[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}
