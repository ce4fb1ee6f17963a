// Bench (g): the real bridge without its concentrator port, with the real
// waits. The bridge reaches the simulator through a symbolic link, as through
// /dev/serial/by-id. Three stretches of the same length are measured on the
// running process: the quiet cycle with the port (for reference), the device
// gone (simulator ended, link removed), the automation paused by the
// "AUTOMACAO PAUSA" request, and a device back under the path with the
// concentrator behind it silent. For each: CPU per second of the process
// (from /proc/<pid>/stat) and what the log grows by, in lines and bytes per
// minute. Also how long the bridge takes to find the device again under the
// same path, and to answer the un-pause.
#include "BancadaPonte.h"
#include "CpuProcesso.h"
#include "PonteTeste.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <memory>

namespace {
using namespace std::chrono_literals;
using BancadaPonte::Ponte;
using BancadaPonte::Simulador;

const QByteArray Cenario = "modelo 5\n";
// The same concentrator, answering nothing at all.
const QByteArray CenarioMudo = "modelo 5\nsilencio\n";

struct Medida {
    double segundos = 0;
    double cpu = 0;
    qsizetype linhas = 0;
    qsizetype bytes = 0;
};

Medida Mede(PonteTeste& ponte, qint64 pid, int segundos)
{
    Medida m;
    const qsizetype linhas = ponte.LinhasLog().size();
    const qsizetype bytes = ponte.BytesLog().size();
    const double cpu = SegundosCpuDoProcesso(pid);
    QElapsedTimer relogio;
    relogio.start();
    QThread::sleep(static_cast<unsigned long>(segundos));
    m.cpu = SegundosCpuDoProcesso(pid) - cpu;
    m.segundos = double(relogio.elapsed()) / 1000.0;
    m.linhas = ponte.LinhasLog().size() - linhas;
    m.bytes = ponte.BytesLog().size() - bytes;
    return m;
}

void Imprime(const char* estado, const Medida& m, bool comMeta)
{
    const double porMinuto = 60.0 / m.segundos;
    const double nucleo = 100.0 * m.cpu / m.segundos;
    std::printf("bench (g): %-26s %5.1f s medidos: CPU %.3f s (%.2f%% de um núcleo%s); log %.0f linhas/min, %.1f kB/min "
                "(%.1f MB/hora)\n",
                estado, m.segundos, m.cpu, nucleo, comMeta ? (nucleo < 5.0 ? ", meta < 5%: cumprida" : ", meta < 5%: NÃO cumprida") : "",
                double(m.linhas) * porMinuto, double(m.bytes) * porMinuto / 1024.0, double(m.bytes) * porMinuto * 60.0 / 1048576.0);
    std::fflush(stdout);
}

// Sale queries the simulator received: the cycle talking to the concentrator.
int ConsultasDeVenda(const Simulador& sim)
{
    const auto ev = sim.Eventos();
    return int(std::count_if(ev.begin(), ev.end(), [](const BancadaPonte::Evento& e) { return e.tipo == "RX" && e.texto == "(&A)"; }));
}

int Falha(Ponte& ponte, const QString& motivo)
{
    return ponte.Falha("g", motivo);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int segundos = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("usb-CBC05-if00-port0"));

    auto sim = std::make_unique<Simulador>(Cenario);
    if (!sim->Iniciado() || !Aponta(link, sim->Porta())) {
        std::fprintf(stderr, "bench (g): o simulador não iniciou: %s\n", qPrintable(sim->Falha()));
        return 1;
    }
    Ponte ponte(link);
    PonteTeste& teste = ponte.Teste();
    std::printf("bench (g): ponte real em %s (link para o pty do simulador), esperas reais, %d s por trecho\n", qPrintable(link),
                segundos);
    std::fflush(stdout);
    if (!BancadaPonte::AguardaPassesQuietos(*sim, ponte, 2, 30s)) return Falha(ponte, QStringLiteral("sem passes quietos"));
    const qint64 pid = teste.Processo().processId();

    // Reference: the quiet cycle with the concentrator there.
    Imprime("ciclo quieto com a porta:", Mede(teste, pid, segundos), false);

    // The device goes away: the far side closes and the link is removed.
    const qsizetype antesDaPerda = teste.LinhasLog().size();
    sim.reset();
    QFile::remove(link);
    if (!teste.AguardaLinha(QStringLiteral("Porta de comunicação perdida: "), 10s))
        return Falha(ponte, QStringLiteral("a perda da porta não foi registrada"));
    const qsizetype naPerda = teste.LinhasLog().size() - antesDaPerda;
    const Medida ausente = Mede(teste, pid, segundos);
    std::printf("bench (g): linhas de log escritas na perda, antes do trecho medido: %lld\n", static_cast<long long>(naPerda));
    for (const QString& l : teste.LinhasLog().mid(antesDaPerda, naPerda)) std::printf("bench (g):     %s\n", qPrintable(l));
    Imprime("dispositivo ausente:", ausente, true);
    if (!ponte.Rodando()) return Falha(ponte, QStringLiteral("a ponte terminou sem a porta"));

    // It comes back under the same path.
    sim = std::make_unique<Simulador>(Cenario);
    QElapsedTimer volta;
    volta.start();
    if (!sim->Iniciado() || !Aponta(link, sim->Porta())) return Falha(ponte, QStringLiteral("o segundo simulador não iniciou"));
    if (!teste.AguardaLinha(QStringLiteral("Porta de comunicação restabelecida: "), 30s))
        return Falha(ponte, QStringLiteral("a porta não foi reaberta"));
    std::printf("bench (g): porta de volta no mesmo caminho: reaberta em %lld ms (tentativas a cada 3 s)\n",
                static_cast<long long>(volta.elapsed()));
    if (!BancadaPonte::AguardaPassesQuietos(*sim, ponte, 2, 30s)) return Falha(ponte, QStringLiteral("sem passes quietos na volta"));

    // Paused by request.
    if (!ponte.Pedido(QStringLiteral("202612130000001"), QStringLiteral("AUTOMACAO PAUSA"), QString()))
        return Falha(ponte, QStringLiteral("pedido de pausa não escrito"));
    if (!teste.AguardaLinha(QStringLiteral("LoopAutomacao: Automacao em pausa."), 15s))
        return Falha(ponte, QStringLiteral("a pausa não chegou"));
    const Medida pausada = Mede(teste, pid, segundos);
    Imprime("automação em pausa:", pausada, true);

    const int consultas = ConsultasDeVenda(*sim);
    QElapsedTimer tira;
    tira.start();
    if (!ponte.Pedido(QStringLiteral("202612130000002"), QStringLiteral("TIRA PAUSA AUTOMACAO"), QString()))
        return Falha(ponte, QStringLiteral("pedido de tirar a pausa não escrito"));
    const bool voltou = PonteTeste::Aguarda(
        [&] {
            return ConsultasDeVenda(*sim) > consultas;
        },
        15s);
    if (!voltou) return Falha(ponte, QStringLiteral("a pausa não foi tirada"));
    std::printf("bench (g): TIRA PAUSA AUTOMACAO até a primeira consulta de venda: %lld ms (varredura a cada 5 passes de ~1 s)\n",
                static_cast<long long>(tira.elapsed()));

    // The device is swapped for one whose concentrator never answers: the
    // bridge reopens it and, after five unanswered passes, says so once.
    const auto perdas = [&teste] { return teste.LinhasLog().filter(QStringLiteral(" - Porta de comunicação perdida: ")).size(); };
    const qsizetype perdasAntes = perdas();
    sim.reset();
    QFile::remove(link);
    if (!PonteTeste::Aguarda([&] { return perdas() > perdasAntes; }, 10s))
        return Falha(ponte, QStringLiteral("a segunda perda da porta não foi registrada"));
    const qsizetype antesDaVolta = teste.LinhasLog().size();
    sim = std::make_unique<Simulador>(CenarioMudo);
    QElapsedTimer semResposta;
    semResposta.start();
    if (!sim->Iniciado() || !Aponta(link, sim->Porta())) return Falha(ponte, QStringLiteral("o simulador mudo não iniciou"));
    if (!teste.AguardaLinha(QStringLiteral("Concentrador sem resposta na porta "), 60s))
        return Falha(ponte, QStringLiteral("o concentrador sem resposta não foi registrado"));
    const qsizetype naVolta = teste.LinhasLog().size() - antesDaVolta;
    std::printf("bench (g): dispositivo de volta com o concentrador mudo: estado dito em %lld ms; linhas de log até ali: %lld\n",
                static_cast<long long>(semResposta.elapsed()), static_cast<long long>(naVolta));
    for (const QString& l : teste.LinhasLog().mid(antesDaVolta, naVolta)) std::printf("bench (g):     %s\n", qPrintable(l));
    const Medida muda = Mede(teste, pid, segundos);
    Imprime("concentrador sem resposta:", muda, true);
    if (!ponte.Rodando()) return Falha(ponte, QStringLiteral("a ponte terminou com o concentrador mudo"));
    ponte.Encerra();
    return ausente.cpu / ausente.segundos < 0.05 && pausada.cpu / pausada.segundos < 0.05 && muda.cpu / muda.segundos < 0.05 ? 0 : 1;
}
