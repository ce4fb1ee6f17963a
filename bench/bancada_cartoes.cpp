// Bench (e): a full walk of the concentrator's 101 card registers by the real
// bridge, with the real waits. A request "AUTOMACAO PESQUISA CARTAO" for a card
// that no register holds, on a concentrator whose list has no end marker within
// its 101 registers, makes the bridge read every register: 101 reads of 200 ms
// each by design. Whatever the bridge does between the reads (log lines, the
// answer's decoding) is overhead. The figures come from the simulator's
// transcript (millisecond timestamps of every command and answer) and from the
// moments the request file was written and its answer appeared.
#include "BancadaPonte.h"
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace BancadaPonte;
using namespace std::chrono_literals;

namespace {

constexpr int Registros = 101;
constexpr int EsperaLeituraMs = 200;
const QString Procurado = QStringLiteral("9999999999999999");
const QString Identificador = QStringLiteral("BANCADAE0000001");  // 15 characters

// Cards in every `passo`-th register and always in the last one (register
// 100), so the registers before it read empty, not as the end of the list, and
// the walk reads all 101.
QByteArray Cenario(int passo)
{
    QByteArray c = "modelo 5\nregistros " + QByteArray::number(Registros) + "\n";
    for (int r = 0; r < Registros; ++r) {
        if (r % passo == 0 || r == Registros - 1)
            c += "cartao " + QByteArray::number(r) + ' ' + QByteArray::number(1000000000000000LL + r) + '\n';
    }
    return c;
}

struct Leitura {
    long long comando = 0;
    std::optional<long long> resposta;
    QByteArray posicao;
    QByteArray textoResposta;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // "cheio": a card in every register (the 101st does not fit in the bridge's
    // list of 100 and costs an error line); otherwise one in every fourth.
    const bool cheio = argc > 1 && std::strcmp(argv[1], "cheio") == 0;
    const int passo = cheio ? 1 : 4;
    int cartoes = 0;
    for (int r = 0; r < Registros; ++r) cartoes += (r % passo == 0 || r == Registros - 1) ? 1 : 0;

    Simulador sim(Cenario(passo));
    if (!sim.Iniciado()) {
        std::fprintf(stderr, "bench (e): %s\n", qPrintable(sim.Falha()));
        return 1;
    }
    Ponte ponte(sim.Porta());
    std::printf("bench (e): ponte real na porta %s, esperas reais; simulador com %d registros, %d com cartão (%s), "
                "sem fim de lista; aguardando os passes quietos...\n",
                qPrintable(sim.Porta()), Registros, cartoes, cheio ? "todos" : "um a cada 4 e o último");
    std::fflush(stdout);
    if (!AguardaPassesQuietos(sim, ponte, 2, 60s))
        return ponte.Falha("bench (e)", QStringLiteral("a ponte não chegou aos passes quietos em 60 s"));

    const auto escrito = ponte.Pedido(Identificador, QStringLiteral("AUTOMACAO PESQUISA CARTAO"), Procurado + QStringLiteral("|@|"));
    if (!escrito) return ponte.Falha("bench (e)", QStringLiteral("não foi possível escrever o pedido"));
    std::printf("bench (e): pedido AUTOMACAO PESQUISA CARTAO %s|@| escrito; aguardando a varredura de %d registros...\n",
                qPrintable(Procurado), Registros);
    std::fflush(stdout);
    const auto respondido = ponte.AguardaResposta(Identificador, 90s);
    if (!respondido) return ponte.Falha("bench (e)", QStringLiteral("sem resposta em 90 s"));
    const QStringList resposta = ponte.LeResposta(Identificador);
    // The pass that answered ends and the next one begins: its first command
    // closes the last register's wait.
    PonteTeste::Aguarda(
        [&] {
            const auto ev = sim.Eventos();
            return !ev.empty() && ev.back().tipo == "RX" && !ev.back().texto.startsWith("(?LF") && ev.back().ms > *respondido;
        },
        5s);
    ponte.Encerra();

    // The walk in the transcript.
    const std::vector<Evento> ev = sim.Eventos();
    std::vector<Leitura> leituras;
    std::optional<long long> comandoSeguinte;
    int outrosNoMeio = 0;
    for (size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].tipo != "RX" || ev[i].ms < *escrito) continue;
        if (ev[i].texto.startsWith("(?LF")) {
            Leitura l;
            l.comando = ev[i].ms;
            l.posicao = ev[i].texto.mid(4, 6);
            if (const auto r = RespostaDe(ev, i)) {
                l.resposta = ev[*r].ms;
                l.textoResposta = ev[*r].texto;
            }
            leituras.push_back(l);
        } else if (!leituras.empty()) {
            if (int(leituras.size()) == Registros) {
                comandoSeguinte = ev[i].ms;
                break;
            }
            ++outrosNoMeio;
        }
    }

    bool emOrdem = int(leituras.size()) == Registros;
    for (int k = 0; emOrdem && k < Registros; ++k) {
        emOrdem = leituras[k].posicao == QByteArray::number(k).rightJustified(6, '0') && leituras[k].resposta
            && leituras[k].textoResposta.size() == 52 && leituras[k].textoResposta.startsWith("(?L");
    }
    if (!emOrdem) {
        std::fprintf(stderr, "bench (e): a transcrição não tem as %d leituras 000000..000100 respondidas em ordem (tem %zu)\n",
                     Registros, leituras.size());
        return ponte.Falha("bench (e)", QStringLiteral("varredura incompleta"));
    }

    const long long primeiro = leituras.front().comando;
    const long long ultimoComando = leituras.back().comando;
    const long long ultimaResposta = *leituras.back().resposta;
    const double esperas101 = Registros * EsperaLeituraMs;
    const double esperas100 = (Registros - 1) * EsperaLeituraMs;

    // As asked: first command to the last register's answer, against 101 waits.
    const double medido = double(ultimaResposta - primeiro);
    const double razao = esperas101 / medido;
    std::printf("bench (e): 1º (?LF000000..) até a resposta do %dº registro: %.0f ms medidos, %.0f ms de esperas (%d x %d ms), "
                "razão %.3f (meta >= 0.95: %s)\n",
                Registros, medido, esperas101, Registros, EsperaLeituraMs, razao, razao >= 0.95 ? "cumprida" : "NÃO cumprida");
    // That span holds only 100 whole waits (the 101st follows the last answer);
    // the two spans below count the waits that really lie inside.
    const double entreComandos = double(ultimoComando - primeiro);
    std::printf("bench (e): 1º ao %dº comando (100 esperas inteiras dentro): %.0f ms medidos, %.0f ms de esperas, razão %.3f "
                "(meta >= 0.95: %s)\n",
                Registros, entreComandos, esperas100, esperas100 / entreComandos,
                esperas100 / entreComandos >= 0.95 ? "cumprida" : "NÃO cumprida");
    if (comandoSeguinte) {
        const double ateSeguinte = double(*comandoSeguinte - primeiro);
        std::printf("bench (e): 1º comando até o 1º comando depois da varredura (101 esperas, mais a resposta gravada e o "
                    "fim do passe): %.0f ms medidos, razão %.3f\n",
                    ateSeguinte, esperas101 / ateSeguinte);
    }

    std::vector<double> alemDaEspera, atrasoSimulador;
    for (int k = 0; k < Registros; ++k) {
        atrasoSimulador.push_back(double(*leituras[k].resposta - leituras[k].comando));
        if (k + 1 < Registros) alemDaEspera.push_back(double(leituras[k + 1].comando - leituras[k].comando) - EsperaLeituraMs);
    }
    std::printf("bench (e): por registro, além dos 200 ms: média %.2f ms, mediana %.0f ms, máx %.0f ms; resposta do simulador: "
                "média %.2f ms, máx %.0f ms; outros comandos no meio da varredura: %d\n",
                Media(alemDaEspera), Mediana(alemDaEspera), *std::max_element(alemDaEspera.begin(), alemDaEspera.end()),
                Media(atrasoSimulador), *std::max_element(atrasoSimulador.begin(), atrasoSimulador.end()), outrosNoMeio);

    const double pedidoInteiro = double(*respondido - *escrito);
    std::printf("bench (e): pedido inteiro (arquivo escrito -> .AUT apareceu): %.0f ms = até a varredura achar o pedido %lld ms "
                "+ varredura %.0f ms + da última resposta ao .AUT %lld ms\n",
                pedidoInteiro, primeiro - *escrito, medido, *respondido - ultimaResposta);

    QString retorno, parametro;
    for (const QString& l : resposta) {
        if (l.startsWith(QStringLiteral("Retorno="))) retorno = l.mid(8);
        if (l.startsWith(QStringLiteral("Parametro="))) parametro = l.mid(10);
    }
    std::printf("bench (e): resposta: Retorno=%s Parametro=%s (esperado: OK e |@|, todos lidos sem achar)\n", qPrintable(retorno),
                qPrintable(parametro));
    return retorno == QStringLiteral("OK") && parametro == QStringLiteral("|@|") ? 0 : 1;
}
