// Bench (f): how long a requester waits for the real bridge to answer a request
// file when no sale is waiting. The cycle looks for requests on every fifth
// quiet pass, and a quiet pass is about one second of waits (sale query and
// status query, 500 ms each), so a request written at a random moment waits
// between nothing and five passes before it is read. "AUTOMACAO ATIVADA" does
// nothing but answer, so the time measured is the wait for the scan plus the
// answer's writing. The requests go in at random moments (seeded, the seed is
// printed) after the bridge has reached its quiet passes. The simulator's
// answers go at line speed (9600 baud), and the run is made both ways with the
// same moments: "Leitura Antecipada" off, then on. A quiet pass keeps its
// length with the key on (the sale query that finds none waits its 500 ms, the
// status query its fixed wait), so the goal is no slower.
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
constexpr double Ruido = 1.05;       // "no slower" with the key on, within the machine's noise
constexpr int Identificadores = 7;  // digits after "BANCADAF", 15 characters in all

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

// What one way measured: each request's time from file to answer, and the
// quiet passes they waited through.
struct Rodada {
    std::vector<double> tempos;
    Passes passes;
    double Maximo() const { return *std::max_element(tempos.begin(), tempos.end()); }
};

// The bridge answers `amostras` requests written at the seeded moments, with
// the key as asked; nothing on failure.
std::optional<Rodada> Mede(bool ligada, int amostras, unsigned semente)
{
    std::mt19937 gerador(semente);
    // A random phase of the scan's period: 0 to 5 s after the previous answer.
    std::uniform_int_distribution<int> atraso(0, PassesEntreVarreduras * (EsperaVendaMs + EsperaStatusMs) - 1);

    Simulador sim("modelo 5\n", RitmoLinha);
    if (!sim.Iniciado()) {
        std::fprintf(stderr, "bench (f): %s\n", qPrintable(sim.Falha()));
        return std::nullopt;
    }
    Ponte ponte(sim.Porta(), ligada);
    const char* n = NomeChave(ligada);
    std::printf("bench (f): [%s] ponte real na porta %s, esperas reais, sem vendas, simulador a %d baud; aguardando os passes "
                "quietos...\n",
                n, qPrintable(sim.Porta()), RitmoLinha);
    std::fflush(stdout);
    const auto falha = [&](const QString& motivo) {
        ponte.Falha("bench (f)", motivo);
        return std::nullopt;
    };
    if (!AguardaPassesQuietos(sim, ponte, 2, 60s)) return falha(QStringLiteral("a ponte não chegou aos passes quietos em 60 s"));

    Rodada r;
    const long long inicio = AgoraMs();
    for (int k = 0; k < amostras; ++k) {
        const int ms = atraso(gerador);
        QThread::msleep(unsigned(ms));
        const QString id = QStringLiteral("BANCADAF%1").arg(k + 1, Identificadores, 10, QLatin1Char('0'));
        const auto escrito = ponte.Pedido(id, QStringLiteral("AUTOMACAO ATIVADA"), QString());
        if (!escrito) return falha(QStringLiteral("não foi possível escrever o pedido ") + id);
        const auto respondido = ponte.AguardaResposta(id, 30s);
        if (!respondido) return falha(QStringLiteral("sem resposta a ") + id + QStringLiteral(" em 30 s"));
        const QStringList resposta = ponte.LeResposta(id);
        if (!resposta.contains(QStringLiteral("Retorno=OK")) || !resposta.contains(QStringLiteral("Comando=AUTOMACAO ATIVADA")))
            return falha(QStringLiteral("resposta inesperada a ") + id + QStringLiteral(": ") + resposta.join(QStringLiteral(" / ")));
        // The requester consumes its answer, as the station's programs do.
        QFile::remove(ponte.CaminhoResposta(id));
        r.tempos.push_back(double(*respondido - *escrito));
        std::printf("bench (f): [%s] amostra %d: escrito %d ms depois %s, resposta em %.0f ms\n", n, k + 1, ms,
                    k == 0 ? "do 2º passe quieto visto" : "da resposta anterior", r.tempos.back());
        std::fflush(stdout);
    }
    const long long fim = AgoraMs();
    ponte.Encerra();
    r.passes = MedePasses(sim.Eventos(), inicio, fim);
    return r;
}

void Imprime(const Rodada& r, bool ligada, unsigned semente)
{
    const char* n = NomeChave(ligada);
    std::printf("bench (f): [%s] pedido escrito -> .AUT apareceu, %zu amostras (semente %u): mín %.0f ms, mediana %.0f ms, máx %.0f "
                "ms (meta: máx <= %.0f ms, cinco passes quietos: %s)\n",
                n, r.tempos.size(), semente, *std::min_element(r.tempos.begin(), r.tempos.end()), Mediana(r.tempos), r.Maximo(),
                MetaMs, Meta(r.Maximo() <= MetaMs));
    // Where the time goes: the passes the requests waited through.
    const Passes& p = r.passes;
    if (p.duracao.empty()) return;
    std::printf("bench (f): [%s] %zu passes quietos no período: duração média %.1f ms, mediana %.0f ms, máx %.0f ms (esperas: %d ms); "
                "depois das esperas, até o passe seguinte: mediana %.0f ms, máx %.0f ms\n",
                n, p.duracao.size(), Media(p.duracao), Mediana(p.duracao), *std::max_element(p.duracao.begin(), p.duracao.end()),
                EsperaVendaMs + EsperaStatusMs, Mediana(p.cauda), *std::max_element(p.cauda.begin(), p.cauda.end()));
    std::printf("bench (f): [%s] %d passes entre varreduras: %.0f ms pela duração média do passe\n", n, PassesEntreVarreduras,
                PassesEntreVarreduras * Media(p.duracao));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // bancada_requisicao [amostras [semente]]; the same moments both ways.
    const int amostras = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const unsigned semente = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : std::random_device {}();
    std::printf("bench (f): %d pedidos AUTOMACAO ATIVADA com cada valor da chave, nos mesmos momentos (semente %u)\n", amostras,
                semente);
    std::vector<Rodada> rodadas;
    for (const bool ligada : Chaves) {
        const auto r = Mede(ligada, amostras, semente);
        if (!r) return 1;
        Imprime(*r, ligada, semente);
        std::fflush(stdout);
        rodadas.push_back(*r);
    }
    const double desligada = Mediana(rodadas[0].tempos), ligada = Mediana(rodadas[1].tempos);
    const double passoDesligada = Media(rodadas[0].passes.duracao), passoLigada = Media(rodadas[1].passes.duracao);
    // The same moments both ways: the samples differ only by what the key
    // changes, up to the machine's noise (a few per cent is allowed for it).
    std::printf("bench (f): pedido -> resposta, mediana: %.0f ms com a chave desligada (1,0), %.0f ms ligada: %.3f; máx %.0f e %.0f "
                "ms; passe quieto médio %.1f e %.1f ms (meta: não mais lento, até %.0f%% de ruído: %s)\n",
                desligada, ligada, ligada / desligada, rodadas[0].Maximo(), rodadas[1].Maximo(), passoDesligada, passoLigada,
                (Ruido - 1) * 100, Meta(ligada <= desligada * Ruido));
    return 0;
}

