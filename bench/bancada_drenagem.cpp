// Bench (c): the real bridge draining 20 stored sales from the concentrator
// simulator over a pseudo-terminal, with the real waits and the simulator's
// answers paced at line speed (9600 baud), in one run both ways: "Leitura
// Antecipada" off, then on. With the key off each sale costs the bridge 1000 ms
// of waiting by design (500 ms after the read command, 500 ms after "(&I)");
// with it on the read's wait ends once the record is whole and the line has
// stayed quiet for the guard, so a sale's floor is the record's line time, the
// guard and the fixed 500 ms after "(&I)". Everything else the bridge does
// between the exchanges is overhead. The figures come from the simulator's
// transcript (millisecond timestamps of every command it received): the drain
// rate both ways and its ratio, and each way's time against its floor. Each
// sale must be stored once both ways: 20 rows of 20 distinct records and 20
// "(&I)".
//
// By default the round is the one with a goal: 52-character records at a
// station that is not "*V8*". With --completa it is followed by 75-character
// card records and by a "*V8*" station (a second on each side of "(&I)").
#include "BancadaPonte.h"
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

using namespace BancadaPonte;
using namespace std::chrono_literals;

namespace {

constexpr int Vendas = 20;
constexpr int EsperaLeituraMs = 500;
constexpr double MetaRazao = 1.6;  // the goal of the 52-character round

// One kind of drain: the records' layout and the station's name.
struct Variante {
    const char* nome;
    int formato;
    bool v8;
    // The waits before and after "(&I)", fixed both ways.
    int AntesAvancoMs() const { return v8 ? 1000 : 0; }
    int DepoisAvancoMs() const { return v8 ? 1000 : 500; }
};
const Variante Padrao {"52 caracteres, posto comum", 52, false};
const Variante Extras[] = {{"75 caracteres (cartão), posto comum", 75, false}, {"52 caracteres, posto \"*V8*\"", 52, true}};

bool EhVenda(const QByteArray& resposta)
{
    return resposta.size() == 34 || resposta.size() == 52 || resposta.size() == 75;
}

// The marks of the drain in the transcript: every sale's "(&A)" and "(&I)",
// and the "(&A)" after the last release (the first one that finds none).
struct Drenagem {
    std::vector<long long> leituras;    // "(&A)" that brought a sale
    std::vector<long long> liberacoes;  // "(&I)"
    std::optional<long long> leituraSeguinte;
    int statusNoMeio = 0;               // status queries between the first sale and the end
    int avancos = 0;                    // every "(&I)" in the transcript, to the end
};

Drenagem Marca(const std::vector<Evento>& ev)
{
    Drenagem d;
    for (size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].tipo != "RX") continue;
        if (ev[i].texto == "(&I)") ++d.avancos;
        if (d.leituraSeguinte) continue;
        if (ev[i].texto == "(&A)") {
            const auto r = RespostaDe(ev, i);
            if (int(d.liberacoes.size()) == Vendas) {
                d.leituraSeguinte = ev[i].ms;
                continue;
            }
            // A repeated read of the same sale (before its release) keeps the first mark.
            if (r && EhVenda(ev[*r].texto) && d.leituras.size() == d.liberacoes.size()) d.leituras.push_back(ev[i].ms);
        } else if (ev[i].texto == "(&I)" && !d.leituras.empty()) {
            d.liberacoes.push_back(ev[i].ms);
        } else if (ev[i].texto == "(&S)" && !d.leituras.empty()) {
            ++d.statusNoMeio;
        }
    }
    return d;
}

QByteArray Cenario(const Variante& v)
{
    QByteArray c = "modelo 5\n";
    for (int i = 0; i < Vendas; ++i) {
        c += QStringLiteral("venda formato=%4 bico=%1 valor=005990 litros=010000 preco=5990 tempo=0130 dia=05 hora=10 minuto=%2 "
                            "mes=11 encerrante=%3")
                 .arg(1 + i % 4, 2, 10, QLatin1Char('0'))
                 .arg(i, 2, 10, QLatin1Char('0'))
                 .arg(1000000 + i * 1000, 10, 10, QLatin1Char('0'))
                 .arg(v.formato)
                 .toLatin1();
        if (v.formato == 75) c += " cartao=" + QByteArray::number(4000000000000000LL + i);
        c += '\n';
    }
    return c;
}

// Rows of Abastecimento, and how many distinct records they hold.
std::pair<int, int> VendasNoBanco(const QString& arquivo)
{
    std::pair<int, int> n {-1, -1};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bancada_drenagem"));
        db.setDatabaseName(arquivo);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT RegistroAutomacao) FROM Abastecimento")) && q.next())
                n = {q.value(0).toInt(), q.value(1).toInt()};
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bancada_drenagem"));
    return n;
}

// What one way of one round measured.
struct Rodada {
    bool ligada = false;
    Drenagem d;
    int linhas = -1, distintas = -1;
    int tamanhoDesconhecido = 0;
    double ciclosMs = 0;  // first sale's "(&A)" to the "(&A)" after the 20th "(&I)"
    double Taxa() const { return Vendas * 1000.0 / ciclosMs; }  // sales a second
    bool UmaVezCada() const { return linhas == Vendas && distintas == Vendas && d.avancos == Vendas; }
};

// The bridge drains the round's sales with the key as asked; nothing on failure.
std::optional<Rodada> Drena(const Variante& v, bool ligada)
{
    Simulador sim(Cenario(v), RitmoLinha);
    if (!sim.Iniciado()) {
        std::fprintf(stderr, "bench (c): %s\n", qPrintable(sim.Falha()));
        return std::nullopt;
    }
    Ponte ponte(sim.Porta(), ligada, [&](PonteTeste& t) {
        if (v.v8) t.ini[QStringLiteral("OUTRAS/Nome da Empresa")] = QStringLiteral("AUTO POSTO V8 TESTE");
    });
    std::printf("bench (c): [%s, %s] ponte real na porta %s, simulador com %d vendas a %d baud, esperas reais; aguardando a "
                "drenagem...\n",
                v.nome, NomeChave(ligada), qPrintable(sim.Porta()), Vendas, RitmoLinha);
    std::fflush(stdout);

    Rodada r;
    r.ligada = ligada;
    const bool drenou = PonteTeste::Aguarda(
        [&] {
            r.d = Marca(sim.Eventos());
            return !ponte.Rodando() || r.d.leituraSeguinte.has_value();
        },
        120s);
    const bool rodando = ponte.Rodando();
    ponte.Encerra();
    if (!rodando) {
        ponte.Falha("bench (c)", QStringLiteral("a ponte terminou antes de drenar as vendas"));
        return std::nullopt;
    }
    r.d = Marca(sim.Eventos());
    if (!drenou || !r.d.leituraSeguinte || int(r.d.leituras.size()) != Vendas) {
        ponte.Falha("bench (c)", QStringLiteral("as vendas não foram drenadas em 120 s"));
        return std::nullopt;
    }
    std::tie(r.linhas, r.distintas) = VendasNoBanco(ponte.Teste().PastaSistema() + QStringLiteral("/AutoTarvelo.db"));
    r.tamanhoDesconhecido = ponte.ContaLinhasLog(QStringLiteral("Tamanho de retorno do abastecimento desconhecido"));
    r.ciclosMs = double(*r.d.leituraSeguinte - r.d.leituras.front());
    return r;
}

// One way's figures. The floor of a sale's read is the fixed wait with the key
// off, the record's line time and the guard with it on, except for the first
// read of the backlog, which comes after quiet passes and keeps the fixed
// wait; the waits around "(&I)" are fixed both ways.
void Imprime(const Variante& v, const Rodada& r)
{
    const Drenagem& d = r.d;
    const double leitura = r.ligada ? TempoLinhaMs(v.formato) + GuardaMs() : EsperaLeituraMs;
    const auto leituraDa = [&](int k) { return k == 0 ? double(EsperaLeituraMs) : leitura; };
    const char* oQue = r.ligada ? "limite (1ª leitura fixa, depois linha e guarda; esperas fixas do (&I))" : "esperas";
    // From the first read that brought a sale to the 20th release: 20 reads
    // and the waits before their "(&I)", and 19 waits after one (the 20th
    // release's follows it).
    const double ateUltimaLiberacao = double(d.liberacoes.back() - d.leituras.front());
    const double primeira = EsperaLeituraMs - leitura;
    const double limiteAteLiberacao = primeira + Vendas * (leitura + v.AntesAvancoMs()) + (Vendas - 1) * v.DepoisAvancoMs();
    const double limiteCiclos = primeira + Vendas * (leitura + v.AntesAvancoMs() + v.DepoisAvancoMs());

    std::vector<double> excessoGravacao, excessoPasse;
    for (int k = 0; k < Vendas; ++k) {
        excessoGravacao.push_back(double(d.liberacoes[k] - d.leituras[k]) - leituraDa(k) - v.AntesAvancoMs());
        const long long proxima = k + 1 < Vendas ? d.leituras[k + 1] : *d.leituraSeguinte;
        excessoPasse.push_back(double(proxima - d.liberacoes[k]) - v.DepoisAvancoMs());
    }
    const char* n = NomeChave(r.ligada);
    const double razao = limiteAteLiberacao / ateUltimaLiberacao;
    std::printf("bench (c): [%s] 1º (&A) com venda até o %dº (&I): %.0f ms medidos, %.0f ms de %s, razão %.3f", n, Vendas,
                ateUltimaLiberacao, limiteAteLiberacao, oQue, razao);
    // The Part's timing, kept with the key off: the drain is as fast as its waits allow.
    if (!r.ligada) std::printf(" (meta >= 0.95: %s)", Meta(razao >= 0.95));
    std::printf("\n");
    std::printf("bench (c): [%s] %d ciclos inteiros (1º (&A) com venda até o (&A) seguinte ao %dº (&I)): %.0f ms medidos, %.0f ms "
                "de %s, razão %.3f; %.3f vendas/s\n",
                n, Vendas, Vendas, r.ciclosMs, limiteCiclos, oQue, limiteCiclos / r.ciclosMs, r.Taxa());
    std::printf("bench (c): [%s] por venda, além do limite: (&A)->(&I) média %.1f ms, máx %.0f ms (resposta, decodificação, "
                "gravação, FINALIZADO); (&I)->(&A) média %.1f ms, máx %.0f ms (fim e início de passe)\n",
                n, Media(excessoGravacao), *std::max_element(excessoGravacao.begin(), excessoGravacao.end()), Media(excessoPasse),
                *std::max_element(excessoPasse.begin(), excessoPasse.end()));
    std::printf("bench (c): [%s] no banco da ponte: %d linhas, %d registros distintos, de %d vendas; (&I) na transcrição: %d; "
                "consultas de status no meio da drenagem: %d; linhas \"Tamanho de retorno do abastecimento "
                "desconhecido\": %d (cada venda gravada uma vez: %s)\n",
                n, r.linhas, r.distintas, Vendas, d.avancos, d.statusNoMeio, r.tamanhoDesconhecido,
                r.UmaVezCada() ? "sim" : "NÃO");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // bancada_drenagem [--completa]
    std::vector<Variante> variantes {Padrao};
    if (argc > 1 && std::strcmp(argv[1], "--completa") == 0) variantes.insert(variantes.end(), std::begin(Extras), std::end(Extras));

    bool correta = true;
    for (const Variante& v : variantes) {
        std::vector<Rodada> rodadas;
        for (const bool ligada : Chaves) {
            const auto r = Drena(v, ligada);
            if (!r) return 1;
            Imprime(v, *r);
            std::fflush(stdout);
            correta = correta && r->UmaVezCada() && r->tamanhoDesconhecido == 0;
            rodadas.push_back(*r);
        }
        const double razao = rodadas[1].Taxa() / rodadas[0].Taxa();
        std::printf("bench (c): %s, %d baud: %.3f vendas/s com a chave desligada (1,0), %.3f ligada: %.2fx", v.nome, RitmoLinha,
                    rodadas[0].Taxa(), rodadas[1].Taxa(), razao);
        if (&v == &variantes.front()) std::printf(" (meta >= %.1fx: %s)", MetaRazao, Meta(razao >= MetaRazao));
        std::printf("\n\n");
        std::fflush(stdout);
    }
    return correta ? 0 : 1;
}
