// Bench (a): what one pass of the polling cycle costs the machine beyond its
// waits. The clock is the instant fake, so the time measured is the pass's own
// work: exchanges with the scripted port, decoding, the database, the log
// files. In service every pass also waits about one second, which is reported
// beside it but not slept.
#include "Bancada.h"
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

using namespace Bancada;

namespace {

// Every so many passes the fakes forget what they recorded, so a long run
// measures the core and not the growing lists of the fakes.
constexpr int PassesEntreLimpezas = 256;

void Aquece(Posto& posto, int passes)
{
    // The first passes prepare the statements and create the log file.
    for (int i = 0; i < passes; ++i) posto.Nucleo().LoopAutomacao();
    posto.EsqueceRegistrosDosFakes();
}

// A quiet pass: no sale waiting, pump status read, no pump busy; the request
// scan comes on every fifth quiet pass, as in service, unless `sempreVarre`
// makes every pass the fifth.
void PasseQuieto(benchmark::State& state, QString pasta, bool sempreVarre)
{
    Posto posto(pasta);
    Automacao& a = posto.Nucleo();
    Aquece(posto, 5);
    long long esperadoMs = 0;
    int desdeLimpeza = 0;
    for (auto _ : state) {
        if (sempreVarre) a.lAutomacaoFlag = 4;
        a.LoopAutomacao();
        if (++desdeLimpeza == PassesEntreLimpezas) {
            esperadoMs += posto.Relogio().TotalEsperado();
            posto.EsqueceRegistrosDosFakes();
            desdeLimpeza = 0;
        }
    }
    esperadoMs += posto.Relogio().TotalEsperado();
    // One more pass, untimed, to see that a quiet pass is what was measured:
    // the sale query finds none and the pump status is read.
    posto.EsqueceRegistrosDosFakes();
    a.LoopAutomacao();
    if (posto.Porta().enviados != QStringList {QStringLiteral("(&A)"), QStringLiteral("(&S)")})
        state.SkipWithError("the pass did not exchange (&A) and (&S)");
    if (posto.ContaVendas() != 0) state.SkipWithError("a quiet pass stored a sale");
    if (posto.TemErro()) state.SkipWithError("the core logged an error line");
    state.counters["espera_ms"] = benchmark::Counter(double(esperadoMs), benchmark::Counter::kAvgIterations);
}

// A sale pass: "(&A)" brings a new sale every time; it is decoded, stored with
// durable commits, the nozzle marked finished and "(&I)" sent.
void PasseVenda(benchmark::State& state, QString pasta)
{
    Posto posto(pasta);
    posto.Cbc().pendentes = -1;
    Automacao& a = posto.Nucleo();
    Aquece(posto, 5);
    const int antes = posto.ContaVendas();
    long long esperadoMs = 0;
    int desdeLimpeza = 0;
    for (auto _ : state) {
        a.LoopAutomacao();
        if (++desdeLimpeza == PassesEntreLimpezas) {
            esperadoMs += posto.Relogio().TotalEsperado();
            posto.EsqueceRegistrosDosFakes();
            desdeLimpeza = 0;
        }
    }
    esperadoMs += posto.Relogio().TotalEsperado();
    // Every timed pass must have stored exactly one sale, or the figure is not
    // the cost of a sale pass.
    if (posto.ContaVendas() - antes != int(state.iterations())) state.SkipWithError("not one stored sale per pass");
    if (posto.TemErro()) state.SkipWithError("the core logged an error line");
    state.counters["espera_ms"] = benchmark::Counter(double(esperadoMs), benchmark::Counter::kAvgIterations);
}

// Shows the usual table and keeps the figures for the summary lines.
class Coletor : public benchmark::ConsoleReporter {
public:
    struct Figura {
        double realMs = 0;
        double cpuMs = 0;
        double esperaMs = 0;
        bool erro = false;
        std::string mensagem;
    };
    std::map<std::string, Figura> figuras;

    // Plain text: the figures usually go to a file or a pipe.
    Coletor() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            Figura f;
            f.erro = r.error_occurred;
            f.mensagem = r.error_message;
            f.realMs = r.GetAdjustedRealTime() / 1000.0;  // microseconds
            f.cpuMs = r.GetAdjustedCPUTime() / 1000.0;
            const auto e = r.counters.find("espera_ms");
            if (e != r.counters.end()) f.esperaMs = e->second.value;
            // Keyed by the name as registered, without the "/real_time" mark.
            std::string nome = r.benchmark_name();
            const std::string::size_type marca = nome.find("/real_time");
            if (marca != std::string::npos) nome.erase(marca);
            figuras[nome] = f;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

QString Meta(double ms) { return ms < 1.0 ? QStringLiteral("cumprida") : QStringLiteral("NÃO cumprida"); }

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const QString disco = PastaDisco();
    const QString memoria = PastaMemoria();
    std::printf("bench (a): banco SQLite em disco: %s (%s)%s\n", qPrintable(disco), qPrintable(SistemaArquivos(disco)),
                memoria.isEmpty() ? "; sem tmpfs" : qPrintable(QStringLiteral("; em memória: %1 (%2)").arg(memoria, SistemaArquivos(memoria))));
    std::fflush(stdout);

    const auto registra = [](const char* nome, auto&& funcao) {
        benchmark::RegisterBenchmark(nome, funcao)->Unit(benchmark::kMicrosecond)->UseRealTime();
    };
    registra("PasseQuieto", [=](benchmark::State& s) { PasseQuieto(s, disco, false); });
    registra("PasseQuietoComVarredura", [=](benchmark::State& s) { PasseQuieto(s, disco, true); });
    registra("PasseVenda/disco", [=](benchmark::State& s) { PasseVenda(s, disco); });
    if (!memoria.isEmpty()) registra("PasseVenda/tmpfs", [=](benchmark::State& s) { PasseVenda(s, memoria); });

    Coletor coletor;
    benchmark::RunSpecifiedBenchmarks(&coletor);
    benchmark::Shutdown();

    const auto linha = [&](const char* nome, const char* texto) {
        const auto it = coletor.figuras.find(nome);
        if (it == coletor.figuras.end()) return;
        const Coletor::Figura& f = it->second;
        if (f.erro) {
            std::printf("bench (a): %s: ERRO %s\n", texto, f.mensagem.c_str());
            return;
        }
        // The goal is about the machine's work: CPU time. Wall time on disk adds
        // the waits for fsync, shown beside it.
        std::printf("bench (a): %s %s ms (CPU %s ms; esperas que o serviço faria %s ms) (meta < 1 ms de CPU: %s)\n", texto,
                    qPrintable(Ms(f.realMs)), qPrintable(Ms(f.cpuMs)), qPrintable(Ms(f.esperaMs, 0)),
                    qPrintable(Meta(f.cpuMs)));
    };
    linha("PasseQuieto", "passe quieto (varredura de pedidos a cada 5º)");
    linha("PasseQuietoComVarredura", "passe quieto com varredura de pedidos");
    linha("PasseVenda/disco", "passe de venda, banco em disco");
    linha("PasseVenda/tmpfs", "passe de venda, banco em tmpfs");
    return 0;
}
