// Bench (b): storing one decoded sale (duplicate tests, the sale row, the
// totalizer carry, the nozzle marked finished and the sale marked as awaiting
// release, one commit; then, as after "(&I)", the mark cleared in a second
// durable write) against the least a durable
// store can cost: one prepared single-row INSERT into a small table, committed
// on its own, on the same file through the same connection (WAL,
// synchronous=FULL). Both are timed in turns, so drifts of the disk hit both
// alike. A plain main: the figure wanted is a ratio.
#include "Bancada.h"
#include "core/ObjetosDados.h"
#include "data/ConexaoBanco.h"
#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

using namespace Bancada;
using Cronometro = std::chrono::steady_clock;

namespace {

double Mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Media(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()); }

double DesdeMs(Cronometro::time_point t0) { return std::chrono::duration<double, std::milli>(Cronometro::now() - t0).count(); }

struct Amostras {
    std::vector<double> venda;      // store + totalizer + nozzle state + mark, one commit; the mark cleared
    std::vector<double> insercao;   // the bare insert
    std::vector<double> limpeza;    // of `venda`, the second commit alone
};

[[noreturn]] void Aborta(const QString& motivo)
{
    std::fprintf(stderr, "bench (b): %s\n", qPrintable(motivo));
    std::exit(1);
}

// The records of one layout: the standard one identifies its sale by its
// totalizer and is stored in one commit; the short one is marked as awaiting
// release in that commit and unmarked in a second one after "(&I)".
struct Layout {
    const char* nome;
    QString (*registro)(int);
    bool duasGravacoes;
};

Amostras Mede(const QString& pasta, int vendas, int aquecimento, const Layout& layout)
{
    Posto posto(pasta);
    Automacao& a = posto.Nucleo();
    QSqlDatabase banco = a.Banco().Banco();
    {
        QSqlQuery q(banco);
        if (!q.exec(QStringLiteral("CREATE TABLE BancadaInsercao (Id INTEGER PRIMARY KEY, Valor INTEGER NOT NULL, Texto TEXT NOT NULL)")))
            Aborta(q.lastError().text());
    }
    QSqlQuery insercao(banco);
    if (!insercao.prepare(QStringLiteral("INSERT INTO BancadaInsercao (Valor, Texto) VALUES (?, ?)"))) Aborta(insercao.lastError().text());

    Amostras r;
    for (int i = 0; i < aquecimento + vendas; ++i) {
        // Decoding is sale reading's part, not storing's: done before the clock
        // starts, as AutoPedeAbastecimento does it right before storing.
        const QString registro = layout.registro(i);
        a.lTimerAutoString = registro;
        if (!a.AutoAtualizaAbastecimento(registro)) Aborta(QStringLiteral("registro não decodificado: ") + registro);

        // What the sale reader does between the answer and "(&I)": duplicate
        // tests, insert, totalizer carry, "FINALIZADO" and the mark, in one
        // commit; and right after "(&I)" the mark cleared, a second commit.
        const auto t0 = Cronometro::now();
        const bool gravou = a.GravaAbastecimentoFinalizado();
        const auto t1 = Cronometro::now();
        if (gravou) a.LimpaLiberacaoPendente();
        const double tVenda = DesdeMs(t0);
        const double tLimpeza = DesdeMs(t1);
        if (!gravou) Aborta(QStringLiteral("venda não gravada: ") + registro + u'\n' + a.Log().Lista().join(u'\n'));

        const auto t2 = Cronometro::now();
        insercao.bindValue(0, i);
        insercao.bindValue(1, registro);
        if (!insercao.exec()) Aborta(insercao.lastError().text());
        const double tInsercao = DesdeMs(t2);

        if (i >= aquecimento) {
            r.venda.push_back(tVenda);
            r.insercao.push_back(tInsercao);
            r.limpeza.push_back(tLimpeza);
        }
    }
    if (posto.ContaVendas() != aquecimento + vendas) Aborta(QStringLiteral("o banco não tem uma linha por venda"));
    return r;
}

void Relata(const char* onde, const QString& pasta, const Layout& layout, const Amostras& r, bool emDisco)
{
    const double venda = Mediana(r.venda);
    const double insercao = Mediana(r.insercao);
    const double razao = venda / insercao;
    // The goal is about durable commits on a disk; on tmpfs nothing waits for
    // the disk and the ratio only shows the work around the commits. It is set
    // for the sale that makes both writes.
    const QString meta = !emDisco ? QStringLiteral("sem fsync: só o trabalho, a meta vale para o disco")
        : !layout.duasGravacoes   ? QStringLiteral("uma gravação; a meta vale para a venda de duas")
                                  : QStringLiteral("meta <= 3.0: ") + (razao <= 3.0 ? QStringLiteral("cumprida") : QStringLiteral("NÃO cumprida"));
    std::printf("bench (b)%s, %s: guardar venda %s ms, insert simples %s ms, razão %s (%s) — medianas de %zu; "
                "arquivo em %s (%s)\n",
                onde, layout.nome, qPrintable(Ms(venda)), qPrintable(Ms(insercao)), qPrintable(Ms(razao, 2)), qPrintable(meta),
                r.venda.size(), qPrintable(pasta), qPrintable(SistemaArquivos(pasta)));
    if (layout.duasGravacoes) {
        std::printf("bench (b)%s, %s:   das duas gravações, a segunda (a marca apagada depois do \"(&I)\"): mediana %s ms\n",
                    onde, layout.nome, qPrintable(Ms(Mediana(r.limpeza))));
    }
    std::printf("bench (b)%s, %s:   médias: guardar venda %s ms, insert simples %s ms, razão %s\n", onde, layout.nome,
                qPrintable(Ms(Media(r.venda))), qPrintable(Ms(Media(r.insercao))),
                qPrintable(Ms(Media(r.venda) / Media(r.insercao), 2)));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int vendas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int aquecimento = 20;

    const Layout layouts[] = {
        {"registro de 52 com encerrante", RegistroVenda, false},
        {"registro curto de 34", RegistroVendaCurta, true},
    };
    const QString disco = PastaDisco();
    // The same on tmpfs: no fsync to wait for, so what is left is the work.
    const QString memoria = PastaMemoria();
    for (const Layout& layout : layouts) {
        Relata("", disco, layout, Mede(disco, vendas, aquecimento, layout), true);
        if (!memoria.isEmpty()) Relata(" em tmpfs", memoria, layout, Mede(memoria, vendas, aquecimento, layout), false);
    }
    return 0;
}
