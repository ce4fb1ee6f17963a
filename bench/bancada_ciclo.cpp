// Bench (a): what one pass of the polling cycle costs the machine beyond its
// waits. The clock is the instant fake, so the time measured is the pass's own
// work: exchanges with the scripted port, decoding, the database, the log
// files. In service every pass also waits about one second, which is reported
// beside it but not slept.
//
// With --metricas the core also keeps the metrics file (every 15 s of the fake
// clock and at each change of state, as in service), and the quiet passes are
// measured once more without it, right before, so the pass's CPU is compared
// with metrics off and on in the same run. The CPU time is the whole
// process's: the file is written on a thread of its own.
//
// Every pass is measured both ways, "Leitura Antecipada" off and on, with the
// scripted concentrator answering at line speed (9600 baud) on the fake clock:
// a quiet pass must keep its cadence, its CPU and its log lines per hour with
// the key on; a sale pass shows what the key saves of the waits.
#include "Bancada.h"
#include "Comparacao.h"
#include "common/ArquivoMetricas.h"
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Bancada;
using namespace Comparacao;

namespace {

constexpr double MsPorHora = 3600.0 * 1000.0;
// What the CPU of a pass varies from run to run here (repetitions show a few
// per cent): a quiet pass with the key on within it counts as unchanged.
constexpr double RuidoCpu = 1.05;

// Every so many passes the fakes forget what they recorded, so a long run
// measures the core and not the growing lists of the fakes.
constexpr int PassesEntreLimpezas = 256;

bool comMetricas = false;
// The whole process's CPU (the metrics writer's thread too), or with
// --cpu-do-ciclo only the polling thread's: what the cycle itself spends.
bool cpuDoProcesso = true;

// The metrics file of one run, in a folder of its own under `pasta`; none
// when the run is without metrics.
struct ArquivoDaRodada {
    QTemporaryDir dir;
    std::unique_ptr<ArquivoMetricas> arquivo;

    ArquivoDaRodada(const QString& pasta, Automacao& a, bool ligadas) : dir(pasta + QStringLiteral("/metricas-XXXXXX"))
    {
        if (!ligadas) return;
        arquivo = std::make_unique<ArquivoMetricas>(dir.filePath(QStringLiteral("autotarvelo.prom")));
        a.DefineDestinoMetricas(*arquivo);
    }
    // The run wrote the file, and every write worked.
    void Confere(benchmark::State& state)
    {
        if (!arquivo) return;
        arquivo->AguardaGravacoes();
        const DestinoMetricas::Resultado r = arquivo->UltimoResultado();
        if (r.concluidas == 0) state.SkipWithError("metrics on, but the file was never written");
        if (!r.falha.isEmpty()) state.SkipWithError(qPrintable(QStringLiteral("metrics file not written: ") + r.falha));
        state.counters["escritas"] = benchmark::Counter(double(r.concluidas));
    }
};

// The station with the key as asked and the concentrator at line speed.
void Prepara(Posto& posto, bool ligada)
{
    posto.Nucleo().lLeituraAntecipada = ligada;
    posto.RespondeNoRitmo(RitmoLinha);
}

// The service's log lines per hour at this pace: lines written over the waits
// the timed passes would have made.
void ContaLinhas(benchmark::State& state, const Posto& posto, long long antes, long long esperadoMs)
{
    const double linhas = double(posto.LinhasLog() - antes);
    state.counters["linhas_h"] = benchmark::Counter(esperadoMs > 0 ? linhas * MsPorHora / double(esperadoMs) : 0);
}

void Aquece(Posto& posto, int passes)
{
    // The first passes prepare the statements and create the log file.
    for (int i = 0; i < passes; ++i) posto.Nucleo().LoopAutomacao();
    posto.EsqueceRegistrosDosFakes();
}

// A quiet pass: no sale waiting, pump status read, no pump busy; the request
// scan comes on every fifth quiet pass, as in service, unless `sempreVarre`
// makes every pass the fifth.
void PasseQuieto(benchmark::State& state, QString pasta, bool sempreVarre, bool ligada, bool metricasLigadas)
{
    Posto posto(pasta);
    Automacao& a = posto.Nucleo();
    Prepara(posto, ligada);
    ArquivoDaRodada metricas(pasta, a, metricasLigadas);
    Aquece(posto, 5);
    const long long linhasAntes = posto.LinhasLog();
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
    ContaLinhas(state, posto, linhasAntes, esperadoMs);
    // One more pass, untimed, to see that a quiet pass is what was measured:
    // the sale query finds none and the pump status is read.
    posto.EsqueceRegistrosDosFakes();
    a.LoopAutomacao();
    if (posto.Porta().enviados != QStringList {QStringLiteral("(&A)"), QStringLiteral("(&S)")})
        state.SkipWithError("the pass did not exchange (&A) and (&S)");
    if (posto.ContaVendas() != 0) state.SkipWithError("a quiet pass stored a sale");
    if (posto.TemErro()) state.SkipWithError("the core logged an error line");
    metricas.Confere(state);
    state.counters["espera_ms"] = benchmark::Counter(double(esperadoMs), benchmark::Counter::kAvgIterations);
}

// A sale pass: "(&A)" brings a new sale every time; it is decoded, stored with
// durable commits, the nozzle marked finished and "(&I)" sent.
void PasseVenda(benchmark::State& state, QString pasta, bool ligada)
{
    Posto posto(pasta);
    posto.Cbc().pendentes = -1;
    Automacao& a = posto.Nucleo();
    Prepara(posto, ligada);
    ArquivoDaRodada metricas(pasta, a, comMetricas);
    Aquece(posto, 5);
    const int antes = posto.ContaVendas();
    const long long linhasAntes = posto.LinhasLog();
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
    ContaLinhas(state, posto, linhasAntes, esperadoMs);
    // Every timed pass must have stored exactly one sale, or the figure is not
    // the cost of a sale pass.
    if (posto.ContaVendas() - antes != int(state.iterations())) state.SkipWithError("not one stored sale per pass");
    if (posto.TemErro()) state.SkipWithError("the core logged an error line");
    if (comMetricas && a.MetricasServico().Valores().vendas < int(state.iterations())) {
        state.SkipWithError("metrics on, but the sales were not counted");
    }
    metricas.Confere(state);
    state.counters["espera_ms"] = benchmark::Counter(double(esperadoMs), benchmark::Counter::kAvgIterations);
}

// Shows the usual table and keeps the figures for the summary lines.
class Coletor : public benchmark::ConsoleReporter {
public:
    struct Figura {
        double realMs = 0;
        double cpuMs = 0;
        double esperaMs = 0;
        double linhasHora = 0;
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
            const auto l = r.counters.find("linhas_h");
            if (l != r.counters.end()) f.linhasHora = l->second.value;
            // Keyed by the name as registered, without the "/process_time"
            // and "/real_time" marks.
            std::string nome = r.benchmark_name();
            for (const char* m : {"/process_time", "/real_time"}) {
                const std::string::size_type marca = nome.find(m);
                if (marca != std::string::npos) nome.erase(marca, std::strlen(m));
            }
            figuras[nome] = f;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// A quiet pass unchanged against a reference: the same waits and log lines per
// hour, and its CPU within the measure's noise.
bool Inalterado(const Coletor::Figura& f, const Coletor::Figura& referencia)
{
    return f.esperaMs == referencia.esperaMs && f.linhasHora == referencia.linhasHora && f.cpuMs <= referencia.cpuMs * RuidoCpu;
}
const char* MetaCpu(double ms) { return Meta(ms < 1.0); }

}  // namespace

int main(int argc, char** argv)
{
    // Ours, taken out before Google Benchmark reads the rest.
    int n = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--metricas") == 0) comMetricas = true;
        else if (std::strcmp(argv[i], "--cpu-do-ciclo") == 0) cpuDoProcesso = false;
        else argv[n++] = argv[i];
    }
    argc = n;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const QString disco = PastaDisco();
    const QString memoria = PastaMemoria();
    std::printf("bench (a): banco SQLite em disco: %s (%s)%s\n", qPrintable(disco), qPrintable(SistemaArquivos(disco)),
                memoria.isEmpty() ? "; sem tmpfs" : qPrintable(QStringLiteral("; em memória: %1 (%2)").arg(memoria, SistemaArquivos(memoria))));
    std::printf("bench (a): CPU %s\n", cpuDoProcesso ? "do processo inteiro (--cpu-do-ciclo: só a do ciclo)" : "só do ciclo (a linha de execução que roda os passes)");
    std::printf("bench (a): métricas %s\n", comMetricas ? "ligadas (arquivo a cada 15 s do relógio falso e a cada mudança de estado)"
                                                        : "desligadas (--metricas para ligar)");
    std::fflush(stdout);

    const auto registra = [](const std::string& nome, auto&& funcao) {
        auto* b = benchmark::RegisterBenchmark(nome.c_str(), funcao)->Unit(benchmark::kMicrosecond)->UseRealTime();
        if (cpuDoProcesso) b->MeasureProcessCPUTime();
    };
    // `mede(state, key on, metrics on)`; the sale passes keep the metrics as
    // the command line says.
    struct Passe {
        std::string nome;
        const char* texto;
        bool quieto;
        std::function<void(benchmark::State&, bool, bool)> mede;
    };
    std::vector<Passe> passes {
        {"PasseQuieto", "passe quieto (varredura de pedidos a cada 5º)", true,
         [=](benchmark::State& s, bool l, bool m) { PasseQuieto(s, disco, false, l, m); }},
        {"PasseQuietoComVarredura", "passe quieto com varredura de pedidos", true,
         [=](benchmark::State& s, bool l, bool m) { PasseQuieto(s, disco, true, l, m); }},
        {"PasseVenda/disco", "passe de venda, banco em disco", false, [=](benchmark::State& s, bool l, bool) { PasseVenda(s, disco, l); }},
    };
    if (!memoria.isEmpty())
        passes.push_back(
            {"PasseVenda/tmpfs", "passe de venda, banco em tmpfs", false, [=](benchmark::State& s, bool l, bool) { PasseVenda(s, memoria, l); }});
    // Each pass both ways, one after the other: ".../NAO" and ".../SIM" after
    // the key; with metrics, a quiet pass also without them right before
    // (".../sem-metricas"), so both are measured in the same state of the machine.
    const auto nomeDe = [](const Passe& p, bool ligada, bool semMetricas = false) {
        return p.nome + (ligada ? "/SIM" : "/NAO") + (semMetricas ? "/sem-metricas" : "");
    };
    for (const Passe& p : passes) {
        for (const bool ligada : Chaves) {
            if (comMetricas && p.quieto) {
                registra(nomeDe(p, ligada, true), [=](benchmark::State& s) { p.mede(s, ligada, false); });
            }
            registra(nomeDe(p, ligada), [=](benchmark::State& s) { p.mede(s, ligada, comMetricas); });
        }
    }

    Coletor coletor;
    benchmark::RunSpecifiedBenchmarks(&coletor);
    benchmark::Shutdown();

    const auto figura = [&](const std::string& nome) -> const Coletor::Figura* {
        const auto it = coletor.figuras.find(nome);
        return it == coletor.figuras.end() ? nullptr : &it->second;
    };
    const auto linha = [&](const Passe& p, bool ligada) {
        const Coletor::Figura* f = figura(nomeDe(p, ligada));
        if (!f) return;
        const char* chave = NomeChave(ligada);
        if (f->erro) {
            std::printf("bench (a): [%s] %s: ERRO %s\n", chave, p.texto, f->mensagem.c_str());
            return;
        }
        // The goal is about the machine's work: CPU time. Wall time on disk adds
        // the waits for fsync, shown beside it.
        std::printf("bench (a): [%s] %s %s ms (CPU %s ms; esperas que o serviço faria %s ms; %s linhas de log por hora nesse "
                    "ritmo) (meta < 1 ms de CPU: %s)\n",
                    chave, p.texto, qPrintable(Ms(f->realMs)), qPrintable(Ms(f->cpuMs)), qPrintable(Ms(f->esperaMs, 1)),
                    qPrintable(Ms(f->linhasHora, 0)), MetaCpu(f->cpuMs));
    };
    for (const Passe& p : passes) {
        linha(p, false);
        linha(p, true);
        const Coletor::Figura* nao = figura(nomeDe(p, false));
        const Coletor::Figura* sim = figura(nomeDe(p, true));
        if (!nao || !sim || nao->erro || sim->erro) continue;
        // In service a pass lasts its waits and its own time: CPU per hour at that pace.
        const auto cpuHora = [](const Coletor::Figura* f) { return f->cpuMs * MsPorHora / (f->esperaMs + f->realMs); };
        std::printf("bench (a): %s, chave ligada contra desligada (1,0): CPU por passe %.2f (%+.1f us), esperas %.3f, CPU por hora "
                    "de serviço %s contra %s ms, linhas de log por hora %s contra %s",
                    p.texto, sim->cpuMs / nao->cpuMs, (sim->cpuMs - nao->cpuMs) * 1000, sim->esperaMs / nao->esperaMs,
                    qPrintable(Ms(cpuHora(sim), 1)), qPrintable(Ms(cpuHora(nao), 1)), qPrintable(Ms(sim->linhasHora, 0)),
                    qPrintable(Ms(nao->linhasHora, 0)));
        // A quiet pass must not change: the same cadence and log lines, and its
        // CPU within the measure's noise.
        if (p.quieto) std::printf(" (meta: inalterado, CPU até %+.0f%%: %s)", (RuidoCpu - 1) * 100, Meta(Inalterado(*sim, *nao)));
        std::printf("\n");
    }
    // The metrics file must not slow a quiet pass either.
    for (const Passe& p : passes) {
        if (!comMetricas || !p.quieto) continue;
        for (const bool ligada : Chaves) {
            const Coletor::Figura* com = figura(nomeDe(p, ligada));
            const Coletor::Figura* sem = figura(nomeDe(p, ligada, true));
            if (!com || !sem || com->erro || sem->erro) continue;
            std::printf("bench (a): %s [%s], métricas ligadas contra desligadas (1,0): CPU por passe %.2f (%.1f contra "
                        "%.1f us), esperas %.3f, linhas de log por hora %s contra %s (meta: inalterado, CPU até %+.0f%%: %s)\n",
                        p.texto, NomeChave(ligada), com->cpuMs / sem->cpuMs, com->cpuMs * 1000, sem->cpuMs * 1000,
                        com->esperaMs / sem->esperaMs, qPrintable(Ms(com->linhasHora, 0)), qPrintable(Ms(sem->linhasHora, 0)),
                        (RuidoCpu - 1) * 100, Meta(Inalterado(*com, *sem)));
        }
    }
    return 0;
}
