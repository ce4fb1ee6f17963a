// Bench (e): a full walk of the concentrator's 101 card registers by the real
// bridge, with the real waits and the simulator's answers paced at line speed
// (9600 baud), in one run both ways: "Leitura Antecipada" off, then on. A
// request "AUTOMACAO PESQUISA CARTAO" for a card that no register holds, on a
// concentrator whose list has no end marker within its 101 registers, makes
// the bridge read every register: with the key off 101 reads of 200 ms each
// by design; with it on each read ends once the register's answer is whole
// and the line has stayed quiet for the guard. Whatever the bridge does
// between the reads (log lines, the answer's decoding) is overhead. The
// figures come from the simulator's transcript (millisecond timestamps of
// every command and answer) and from the moments the request file was written
// and its answer appeared.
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
constexpr int RespostaRegistro = 52;  // characters of a register's answer
constexpr double MetaRazao = 2.5;     // walk with the key on against off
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

// What one way measured: the walk's 101 reads in the transcript and the
// request's moments.
struct Varredura {
    std::vector<Leitura> leituras;
    std::optional<long long> comandoSeguinte;
    int outrosNoMeio = 0;
    long long escrito = 0, respondido = 0;
    QString retorno, parametro;
    int erros = 0;
    // The 100 whole reads between the first and the 101st command.
    double EntreComandos() const { return double(leituras.back().comando - leituras.front().comando); }
};

// The bridge walks the registers with the key as asked; nothing on failure.
std::optional<Varredura> Varre(int passo, bool ligada)
{
    Simulador sim(Cenario(passo), RitmoLinha);
    if (!sim.Iniciado()) {
        std::fprintf(stderr, "bench (e): %s\n", qPrintable(sim.Falha()));
        return std::nullopt;
    }
    Ponte ponte(sim.Porta(), ligada);
    std::printf("bench (e): [%s] ponte real na porta %s, esperas reais, simulador a %d baud; aguardando os passes quietos...\n",
                NomeChave(ligada), qPrintable(sim.Porta()), RitmoLinha);
    std::fflush(stdout);
    const auto falha = [&](const QString& motivo) {
        ponte.Falha("bench (e)", motivo);
        return std::nullopt;
    };
    if (!AguardaPassesQuietos(sim, ponte, 2, 60s)) return falha(QStringLiteral("a ponte não chegou aos passes quietos em 60 s"));

    Varredura v;
    const auto escrito = ponte.Pedido(Identificador, QStringLiteral("AUTOMACAO PESQUISA CARTAO"), Procurado + QStringLiteral("|@|"));
    if (!escrito) return falha(QStringLiteral("não foi possível escrever o pedido"));
    const auto respondido = ponte.AguardaResposta(Identificador, 90s);
    if (!respondido) return falha(QStringLiteral("sem resposta em 90 s"));
    v.escrito = *escrito;
    v.respondido = *respondido;
    for (const QString& l : ponte.LeResposta(Identificador)) {
        if (l.startsWith(QStringLiteral("Retorno="))) v.retorno = l.mid(8);
        if (l.startsWith(QStringLiteral("Parametro="))) v.parametro = l.mid(10);
    }
    // The pass that answered ends and the next one begins: its first command
    // closes the last register's wait.
    PonteTeste::Aguarda(
        [&] {
            const auto ev = sim.Eventos();
            return !ev.empty() && ev.back().tipo == "RX" && !ev.back().texto.startsWith("(?LF") && ev.back().ms > *respondido;
        },
        5s);
    ponte.Encerra();
    v.erros = ponte.ContaLinhasLog(QStringLiteral("** ERRO"));

    // The walk in the transcript.
    const std::vector<Evento> ev = sim.Eventos();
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
            v.leituras.push_back(l);
        } else if (!v.leituras.empty()) {
            if (int(v.leituras.size()) == Registros) {
                v.comandoSeguinte = ev[i].ms;
                break;
            }
            ++v.outrosNoMeio;
        }
    }
    bool emOrdem = int(v.leituras.size()) == Registros;
    for (int k = 0; emOrdem && k < Registros; ++k) {
        const Leitura& l = v.leituras[size_t(k)];
        emOrdem = l.posicao == QByteArray::number(k).rightJustified(6, '0') && l.resposta
            && l.textoResposta.size() == RespostaRegistro && l.textoResposta.startsWith("(?L");
    }
    if (!emOrdem) {
        std::fprintf(stderr, "bench (e): a transcrição não tem as %d leituras 000000..000100 respondidas em ordem (tem %zu)\n",
                     Registros, v.leituras.size());
        return falha(QStringLiteral("varredura incompleta"));
    }
    return v;
}

// One way's figures. A read's floor is its fixed wait with the key off; with
// it on, the answer's line time and the guard.
void Imprime(const Varredura& v, bool ligada)
{
    const char* n = NomeChave(ligada);
    const double leitura = ligada ? TempoLinhaMs(RespostaRegistro) + GuardaMs() : EsperaLeituraMs;
    const char* oQue = ligada ? "limite (linha e guarda)" : "esperas";
    const long long primeiro = v.leituras.front().comando;
    const long long ultimaResposta = *v.leituras.back().resposta;
    const double limite101 = Registros * leitura;
    const double limite100 = (Registros - 1) * leitura;

    // First command to the last register's answer, against 101 reads; that
    // span holds only 100 whole ones (the 101st ends after the last answer),
    // so the next span counts the reads that really lie inside.
    const double medido = double(ultimaResposta - primeiro);
    std::printf("bench (e): [%s] 1º (?LF000000..) até a resposta do %dº registro: %.0f ms medidos, %.0f ms de %s (%d x %.1f ms), "
                "razão %.3f",
                n, Registros, medido, limite101, oQue, Registros, leitura, limite101 / medido);
    if (!ligada) std::printf(" (meta >= 0.95: %s)", Meta(limite101 / medido >= 0.95));
    std::printf("\n");
    std::printf("bench (e): [%s] 1º ao %dº comando (100 leituras inteiras dentro): %.0f ms medidos, %.0f ms de %s, razão %.3f", n,
                Registros, v.EntreComandos(), limite100, oQue, limite100 / v.EntreComandos());
    if (!ligada) std::printf(" (meta >= 0.95: %s)", Meta(limite100 / v.EntreComandos() >= 0.95));
    std::printf("\n");
    if (v.comandoSeguinte) {
        const double ateSeguinte = double(*v.comandoSeguinte - primeiro);
        std::printf("bench (e): [%s] 1º comando até o 1º comando depois da varredura (101 leituras, mais a resposta gravada e o "
                    "fim do passe): %.0f ms medidos, razão %.3f\n",
                    n, ateSeguinte, limite101 / ateSeguinte);
    }

    std::vector<double> alemDoLimite, atrasoSimulador;
    for (int k = 0; k < Registros; ++k) {
        const Leitura& l = v.leituras[size_t(k)];
        atrasoSimulador.push_back(double(*l.resposta - l.comando));
        if (k + 1 < Registros) alemDoLimite.push_back(double(v.leituras[size_t(k) + 1].comando - l.comando) - leitura);
    }
    std::printf("bench (e): [%s] por registro, além dos %.1f ms: média %.2f ms, mediana %.0f ms, máx %.0f ms; resposta do "
                "simulador (início): média %.2f ms, máx %.0f ms; outros comandos no meio da varredura: %d\n",
                n, leitura, Media(alemDoLimite), Mediana(alemDoLimite), *std::max_element(alemDoLimite.begin(), alemDoLimite.end()),
                Media(atrasoSimulador), *std::max_element(atrasoSimulador.begin(), atrasoSimulador.end()), v.outrosNoMeio);
    std::printf("bench (e): [%s] pedido inteiro (arquivo escrito -> .AUT apareceu): %lld ms = até a varredura achar o pedido %lld "
                "ms + varredura %.0f ms + da última resposta ao .AUT %lld ms\n",
                n, v.respondido - v.escrito, primeiro - v.escrito, medido, v.respondido - ultimaResposta);
    std::printf("bench (e): [%s] resposta: Retorno=%s Parametro=%s (esperado: OK e |@|, todos lidos sem achar); linhas \"** ERRO\" "
                "no log: %d\n",
                n, qPrintable(v.retorno), qPrintable(v.parametro), v.erros);
}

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
    std::printf("bench (e): %d registros, %d com cartão (%s), sem fim de lista; pedido AUTOMACAO PESQUISA CARTAO %s|@|, uma vez "
                "com cada valor da chave\n",
                Registros, cartoes, cheio ? "todos" : "um a cada 4 e o último", qPrintable(Procurado));
    std::fflush(stdout);

    std::vector<Varredura> varreduras;
    bool correta = true;
    for (const bool ligada : Chaves) {
        const auto v = Varre(passo, ligada);
        if (!v) return 1;
        Imprime(*v, ligada);
        std::fflush(stdout);
        correta = correta && v->retorno == QStringLiteral("OK") && v->parametro == QStringLiteral("|@|");
        varreduras.push_back(*v);
    }
    const double desligada = varreduras[0].EntreComandos(), ligada = varreduras[1].EntreComandos();
    std::printf("bench (e): varredura (1º ao %dº comando), %d baud: %.0f ms com a chave desligada (1,0), %.0f ms ligada: %.2fx mais "
                "rápida (meta >= %.1fx: %s)\n",
                Registros, RitmoLinha, desligada, ligada, desligada / ligada, MetaRazao, Meta(desligada / ligada >= MetaRazao));
    const double pedidoDesligada = double(varreduras[0].respondido - varreduras[0].escrito);
    const double pedidoLigada = double(varreduras[1].respondido - varreduras[1].escrito);
    std::printf("bench (e): pedido inteiro: %.0f ms com a chave desligada, %.0f ms ligada: %.2fx (inclui a espera pela varredura "
                "de pedidos, até cinco passes quietos, que não muda)\n",
                pedidoDesligada, pedidoLigada, pedidoDesligada / pedidoLigada);
    return correta ? 0 : 1;
}
