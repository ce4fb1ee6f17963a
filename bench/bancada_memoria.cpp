// Bench (d): resident memory of the core while it drains 10,000 sales through
// the polling cycle (scripted port, instant clock, SQLite file on disk with
// durable commits). A bridge runs for months: memory that grows with the sales
// stored would end it one day. Prints VmRSS and VmHWM every thousand sales.
#include "Bancada.h"
#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace Bancada;

namespace {

struct Memoria {
    long rssKb = -1;
    long hwmKb = -1;
};

Memoria LeMemoria()
{
    Memoria m;
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return m;
    for (const QByteArray& linha : f.readAll().split('\n')) {
        const auto valor = [&](const char* chave) { return linha.mid(qstrlen(chave)).trimmed().split(' ').value(0).toLong(); };
        if (linha.startsWith("VmRSS:")) m.rssKb = valor("VmRSS:");
        if (linha.startsWith("VmHWM:")) m.hwmKb = valor("VmHWM:");
    }
    return m;
}

QString Mb(long kb) { return QString::number(double(kb) / 1024.0, 'f', 2); }

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? std::max(1000, std::atoi(argv[1]) / 1000 * 1000) : 10000;

    const QString pasta = PastaDisco();
    Posto posto(pasta);
    Automacao& a = posto.Nucleo();
    posto.Cbc().pendentes = total;
    std::printf("bench (d): banco SQLite em %s (%s), %d vendas pelo ciclo\n", qPrintable(pasta),
                qPrintable(SistemaArquivos(pasta)), total);
    const Memoria inicio = LeMemoria();
    std::printf("bench (d): antes da primeira venda: VmRSS %s MB, VmHWM %s MB\n", qPrintable(Mb(inicio.rssKb)),
                qPrintable(Mb(inicio.hwmKb)));
    std::fflush(stdout);

    Memoria primeiroMilhar;
    const auto t0 = std::chrono::steady_clock::now();
    int passes = 0;
    int relatadas = 0;  // thousands already reported
    while (posto.Cbc().proxima < total) {
        a.LoopAutomacao();
        ++passes;
        // Only the fakes' own records are dropped; the core keeps everything it keeps.
        posto.EsqueceRegistrosDosFakes();
        if (passes > total + 10) {
            std::fprintf(stderr, "bench (d): passes sem venda; o ciclo parou de ler vendas\n%s\n",
                         qPrintable(a.Log().Lista().join(u'\n')));
            return 1;
        }
        const int feitas = posto.Cbc().proxima;
        if (feitas / 1000 > relatadas) {
            relatadas = feitas / 1000;
            const Memoria m = LeMemoria();
            if (relatadas == 1) primeiroMilhar = m;
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("bench (d): %6d vendas: VmRSS %s MB, VmHWM %s MB (%.1f s)\n", feitas, qPrintable(Mb(m.rssKb)),
                        qPrintable(Mb(m.hwmKb)), s);
            std::fflush(stdout);
        }
    }
    const Memoria fim = LeMemoria();
    const int gravadas = posto.ContaVendas();
    const long crescimento = fim.rssKb - primeiroMilhar.rssKb;
    const bool semCrescimento = crescimento <= 0;
    const bool abaixo = fim.hwmKb < 40 * 1024;
    std::printf("bench (d): %d vendas gravadas; pico VmHWM %s MB (meta < 40 MB: %s); VmRSS depois de 1000 %s MB, depois de %d "
                "%s MB, crescimento %s MB (meta: sem crescimento depois do primeiro milhar: %s)\n",
                gravadas, qPrintable(Mb(fim.hwmKb)), abaixo ? "cumprida" : "NÃO cumprida", qPrintable(Mb(primeiroMilhar.rssKb)),
                total, qPrintable(Mb(fim.rssKb)), qPrintable(Mb(crescimento)), semCrescimento ? "cumprida" : "NÃO cumprida");
    return gravadas == total ? 0 : 1;
}
