// Bench (d): resident memory of the core while it drains 10,000 sales through
// the polling cycle (scripted port, instant clock, SQLite file on disk with
// durable commits). A bridge runs for months: memory that grows with the sales
// stored would end it one day. Prints VmRSS and VmHWM every thousand sales.
#include "Bancada.h"
#include <QCoreApplication>
#include <QFile>
#include <QSqlDriver>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#ifdef BANCADA_COM_SQLITE
#include "data/ConexaoBanco.h"
#include <sqlite3.h>
#endif

using namespace Bancada;

namespace {

struct Memoria {
    long rssKb = -1;
    long hwmKb = -1;
    // VmRSS split: heap and other private memory, mapped files (code of the
    // libraries as it gets used), shared memory (SQLite's WAL index).
    long anonKb = -1;
    long arquivoKb = -1;
    long shmKb = -1;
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
        if (linha.startsWith("RssAnon:")) m.anonKb = valor("RssAnon:");
        if (linha.startsWith("RssFile:")) m.arquivoKb = valor("RssFile:");
        if (linha.startsWith("RssShmem:")) m.shmKb = valor("RssShmem:");
    }
    return m;
}

QString Mb(long kb) { return QString::number(double(kb) / 1024.0, 'f', 2); }

// What SQLite itself holds: the connection's page cache and all its heap.
// Tells growth of the page cache (bounded by cache_size) from growth of ours.
struct MemoriaSqlite {
    long cacheKb = -1;
    long heapKb = -1;
    QString Texto() const
    {
        if (cacheKb < 0) return {};
        return QStringLiteral("; SQLite: cache de páginas %1 MB, heap %2 MB").arg(Mb(cacheKb), Mb(heapKb));
    }
};

MemoriaSqlite LeMemoriaSqlite(Automacao& a)
{
    MemoriaSqlite m;
#ifdef BANCADA_COM_SQLITE
    const QVariant v = a.Banco().Banco().driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return m;
    sqlite3* h = *static_cast<sqlite3* const*>(v.constData());
    int cache = 0, pico = 0;
    if (sqlite3_db_status(h, SQLITE_DBSTATUS_CACHE_USED, &cache, &pico, 0) != SQLITE_OK) return m;
    m.cacheKb = cache / 1024;
    m.heapKb = long(sqlite3_memory_used() / 1024);
#else
    Q_UNUSED(a);
#endif
    return m;
}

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
    std::printf("bench (d): antes da primeira venda: VmRSS %s MB, VmHWM %s MB%s\n", qPrintable(Mb(inicio.rssKb)),
                qPrintable(Mb(inicio.hwmKb)), qPrintable(LeMemoriaSqlite(a).Texto()));
    std::fflush(stdout);

    Memoria primeiroMilhar;
    MemoriaSqlite sqlitePrimeiroMilhar;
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
            const MemoriaSqlite sq = LeMemoriaSqlite(a);
            if (relatadas == 1) {
                primeiroMilhar = m;
                sqlitePrimeiroMilhar = sq;
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("bench (d): %6d vendas: VmRSS %s MB (anônima %s, arquivos %s, shm %s), VmHWM %s MB%s (%.1f s)\n", feitas,
                        qPrintable(Mb(m.rssKb)), qPrintable(Mb(m.anonKb)), qPrintable(Mb(m.arquivoKb)), qPrintable(Mb(m.shmKb)),
                        qPrintable(Mb(m.hwmKb)), qPrintable(sq.Texto()), s);
            std::fflush(stdout);
        }
    }
    const Memoria fim = LeMemoria();
    const int gravadas = posto.ContaVendas();
    const long crescimento = fim.rssKb - primeiroMilhar.rssKb;
    // RSS moves by whole pages; a few of them over nine thousand sales is no
    // growth (well under a byte per sale), a leak would show as megabytes.
    constexpr long ToleranciaKb = 64;
    const bool semCrescimento = crescimento <= ToleranciaKb;
    const bool abaixo = fim.hwmKb < 40 * 1024;
    std::printf("bench (d): %d vendas gravadas; pico VmHWM %s MB (meta < 40 MB: %s); VmRSS depois de 1000 %s MB, depois de %d "
                "%s MB, crescimento %ld kB (meta: sem crescimento depois do primeiro milhar, tolerância %ld kB: %s)\n",
                gravadas, qPrintable(Mb(fim.hwmKb)), abaixo ? "cumprida" : "NÃO cumprida", qPrintable(Mb(primeiroMilhar.rssKb)),
                total, qPrintable(Mb(fim.rssKb)), crescimento, ToleranciaKb, semCrescimento ? "cumprida" : "NÃO cumprida");
    if (posto.TemErro()) {
        std::fprintf(stderr, "bench (d): o núcleo registrou erro:\n%s\n", qPrintable(a.Log().Lista().join(u'\n')));
        return 1;
    }
    const MemoriaSqlite sqliteFim = LeMemoriaSqlite(a);
    if (sqliteFim.cacheKb >= 0) {
        // SQLite's page cache fills up to its cache_size (2 MB by default) as
        // the tables grow, then stays; what grows besides it is ours.
        std::printf("bench (d): do crescimento, cache de páginas do SQLite %s MB (cheio ao atingir cache_size), o resto %s MB\n",
                    qPrintable(Mb(sqliteFim.cacheKb - sqlitePrimeiroMilhar.cacheKb)),
                    qPrintable(Mb(crescimento - (sqliteFim.cacheKb - sqlitePrimeiroMilhar.cacheKb))));
    }
    return gravadas == total ? 0 : 1;
}
