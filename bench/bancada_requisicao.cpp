// Bench (f): how long a requester waits for the real bridge to answer a request
// file when no sale is waiting. The cycle looks for requests on every fifth
// quiet pass, and a quiet pass is about one second of waits (sale query and
// status query, 500 ms each), so a request written at a random moment waits
// between nothing and five passes before it is read. "AUTOMACAO ATIVADA" does
// nothing but answer, so the time measured is the wait for the scan plus the
// answer's writing. The requests go in at random moments (seeded, the seed is
// printed) after the bridge has reached its quiet passes.
#include "BancadaPonte.h"
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace BancadaPonte;
using namespace std::chrono_literals;

namespace {

constexpr int EsperaVendaMs = 500;
constexpr int EsperaStatusMs = 500;
constexpr int PassesEntreVarreduras = 5;
// Within five quiet passes of about 1 s each, plus the scan and the answer.
constexpr double MetaMs = 6000;

// The cycle's passes in the transcript between two moments: each "(&A)" that
// found no sale starts a quiet pass, and the pass lasts until the next "(&A)".
struct Passes {
    std::vector<double> duracao;  // "(&A)" to the next "(&A)"
    std::vector<double> cauda;    // from the "(&S)" answer's wait end to the next "(&A)": what the pass does after its waits
};

Passes MedePasses(const std::vector<Evento>& ev, long long de, long long ate)
{
    Passes p;
    std::optional<long long> inicio, status;
    for (size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].tipo != "RX" || ev[i].ms < de || ev[i].ms > ate) continue;
        if (ev[i].texto == "(&A)") {
            if (inicio && status) {
                p.duracao.push_back(double(ev[i].ms - *inicio));
                p.cauda.push_back(double(ev[i].ms - *status) - EsperaStatusMs);
            }
            inicio = ev[i].ms;
            status.reset();
        } else if (ev[i].texto == "(&S)") {
            status = ev[i].ms;
        } else {
            // Anything else (a request's own commands) is not a quiet pass.
            inicio.reset();
            status.reset();
        }
    }
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // bancada_requisicao [amostras [semente]]
    const int amostras = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const unsigned semente = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : std::random_device {}();
    std::mt19937 gerador(semente);
    // A random phase of the scan's period: 0 to 5 s after the previous answer.
    std::uniform_int_distribution<int> atraso(0, PassesEntreVarreduras * (EsperaVendaMs + EsperaStatusMs) - 1);

    Simulador sim("modelo 5\n");
    if (!sim.Iniciado()) {
        std::fprintf(stderr, "bench (f): %s\n", qPrintable(sim.Falha()));
        return 1;
    }
    Ponte ponte(sim.Porta());
    std::printf("bench (f): ponte real na porta %s, esperas reais, sem vendas; %d pedidos AUTOMACAO ATIVADA, semente %u; "
                "aguardando os passes quietos...\n",
                qPrintable(sim.Porta()), amostras, semente);
    std::fflush(stdout);
    if (!AguardaPassesQuietos(sim, ponte, 2, 60s))
        return ponte.Falha("bench (f)", QStringLiteral("a ponte não chegou aos passes quietos em 60 s"));

    const long long inicio = AgoraMs();
    std::vector<double> tempos;
    for (int k = 0; k < amostras; ++k) {
        const int ms = atraso(gerador);
        QThread::msleep(unsigned(ms));
        const QString id = QStringLiteral("BANCADAF%1").arg(k + 1, 7, 10, QLatin1Char('0'));
        const auto escrito = ponte.Pedido(id, QStringLiteral("AUTOMACAO ATIVADA"), QString());
        if (!escrito) return ponte.Falha("bench (f)", QStringLiteral("não foi possível escrever o pedido ") + id);
        const auto respondido = ponte.AguardaResposta(id, 30s);
        if (!respondido) return ponte.Falha("bench (f)", QStringLiteral("sem resposta a ") + id + QStringLiteral(" em 30 s"));
        const QStringList resposta = ponte.LeResposta(id);
        if (!resposta.contains(QStringLiteral("Retorno=OK")) || !resposta.contains(QStringLiteral("Comando=AUTOMACAO ATIVADA")))
            return ponte.Falha("bench (f)", QStringLiteral("resposta inesperada a ") + id + QStringLiteral(": ")
                                                + resposta.join(QStringLiteral(" / ")));
        // The requester consumes its answer, as the station's programs do.
        QFile::remove(ponte.CaminhoResposta(id));
        tempos.push_back(double(*respondido - *escrito));
        std::printf("bench (f): amostra %d: escrito %d ms depois %s, resposta em %.0f ms\n", k + 1, ms,
                    k == 0 ? "do 2º passe quieto visto" : "da resposta anterior", tempos.back());
        std::fflush(stdout);
    }
    const long long fim = AgoraMs();
    ponte.Encerra();

    const double minimo = *std::min_element(tempos.begin(), tempos.end());
    const double maximo = *std::max_element(tempos.begin(), tempos.end());
    std::printf("bench (f): pedido escrito -> .AUT apareceu, %d amostras (semente %u): mín %.0f ms, mediana %.0f ms, máx %.0f ms "
                "(meta: máx <= %.0f ms, cinco passes quietos: %s)\n",
                amostras, semente, minimo, Mediana(tempos), maximo, MetaMs, maximo <= MetaMs ? "cumprida" : "NÃO cumprida");

    // Where the time goes: the passes the requests waited through.
    const Passes p = MedePasses(sim.Eventos(), inicio, fim);
    if (!p.duracao.empty()) {
        std::printf("bench (f): %zu passes quietos no período: duração média %.1f ms, mediana %.0f ms, máx %.0f ms "
                    "(esperas: %d ms); depois das esperas, até o passe seguinte: mediana %.0f ms, máx %.0f ms\n",
                    p.duracao.size(), Media(p.duracao), Mediana(p.duracao), *std::max_element(p.duracao.begin(), p.duracao.end()),
                    EsperaVendaMs + EsperaStatusMs, Mediana(p.cauda), *std::max_element(p.cauda.begin(), p.cauda.end()));
        std::printf("bench (f): %d passes entre varreduras: %.0f ms pela duração média do passe\n", PassesEntreVarreduras,
                    PassesEntreVarreduras * Media(p.duracao));
    }
    return 0;
}
