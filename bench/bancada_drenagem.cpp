// Bench (c): the real bridge draining 20 stored sales from the concentrator
// simulator over a pseudo-terminal, with the real waits. Each sale costs the
// bridge 1000 ms of waiting by design (500 ms after the read command, 500 ms
// after "(&I)"); everything else it does between the exchanges is overhead.
// The figure is waits / measured time, taken from the simulator's transcript
// (millisecond timestamps of every command it received).
#include "BancadaPonte.h"
#include "PonteTeste.h"
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int Vendas = 20;
constexpr int EsperaLeituraMs = 500;
constexpr int EsperaPonteiroMs = 500;

using BancadaPonte::Evento;
using BancadaPonte::LeTranscricao;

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
};

Drenagem Marca(const std::vector<Evento>& ev)
{
    Drenagem d;
    for (size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].tipo != "RX") continue;
        if (ev[i].texto == "(&A)") {
            std::optional<QByteArray> resposta;
            for (size_t j = i + 1; j < ev.size() && !resposta; ++j) {
                if (ev[j].tipo == "TX") resposta = ev[j].texto;
                if (ev[j].tipo == "RX") break;
            }
            if (int(d.liberacoes.size()) == Vendas) {
                d.leituraSeguinte = ev[i].ms;
                break;
            }
            // A repeated read of the same sale (before its release) keeps the first mark.
            if (resposta && EhVenda(*resposta) && d.leituras.size() == d.liberacoes.size()) d.leituras.push_back(ev[i].ms);
        } else if (ev[i].texto == "(&I)" && !d.leituras.empty()) {
            d.liberacoes.push_back(ev[i].ms);
        } else if (ev[i].texto == "(&S)" && !d.leituras.empty()) {
            ++d.statusNoMeio;
        }
    }
    return d;
}

QByteArray Cenario()
{
    QByteArray c = "modelo 5\n";
    for (int i = 0; i < Vendas; ++i) {
        c += QStringLiteral("venda bico=%1 valor=005990 litros=010000 preco=5990 tempo=0130 dia=05 hora=10 minuto=%2 mes=11 "
                            "encerrante=%3\n")
                 .arg(1 + i % 4, 2, 10, QLatin1Char('0'))
                 .arg(i, 2, 10, QLatin1Char('0'))
                 .arg(1000000 + i * 1000, 10, 10, QLatin1Char('0'))
                 .toLatin1();
    }
    return c;
}

int VendasNoBanco(const QString& arquivo)
{
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bancada_drenagem"));
        db.setDatabaseName(arquivo);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")) && q.next()) n = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bancada_drenagem"));
    return n;
}

double Media(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / double(v.size());
}

int Falha(const char* motivo, PonteTeste& ponte)
{
    std::fprintf(stderr, "bench (c): %s\n", motivo);
    const QStringList linhas = ponte.LinhasLog();
    for (qsizetype i = std::max<qsizetype>(0, linhas.size() - 30); i < linhas.size(); ++i)
        std::fprintf(stderr, "  %s\n", qPrintable(linhas[i]));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString cenario = dir.filePath(QStringLiteral("cenario.txt"));
    const QString transcricao = dir.filePath(QStringLiteral("transcricao.txt"));
    {
        QFile f(cenario);
        f.open(QIODevice::WriteOnly);
        f.write(Cenario());
    }

    QProcess simulador;
    simulador.start(QStringLiteral(SIMULADOR_BIN), {QStringLiteral("--cenario"), cenario, QStringLiteral("--transcricao"), transcricao});
    if (!simulador.waitForStarted(5000)) {
        std::fprintf(stderr, "bench (c): o simulador não iniciou\n");
        return 1;
    }
    while (!simulador.canReadLine() && simulador.waitForReadyRead(5000)) {}
    const QByteArray primeira = simulador.readLine().trimmed();
    if (!primeira.startsWith("PORTA ")) {
        std::fprintf(stderr, "bench (c): o simulador não deu a porta: %s\n", primeira.constData());
        return 1;
    }
    const QString porta = QString::fromLocal8Bit(primeira.mid(6));

    PonteTeste ponte;
    // The real waits: nothing scaled.
    ponte.ambiente.remove(QStringLiteral("AUTOTARVELO_ESCALA_ESPERAS"));
    ponte.ini[QStringLiteral("AUTOMACAO/Porta de Comunicacao")] = porta;
    QProcess& processo = ponte.Inicia();
    std::printf("bench (c): ponte real na porta %s, simulador com %d vendas, esperas reais; aguardando a drenagem...\n",
                qPrintable(porta), Vendas);
    std::fflush(stdout);

    Drenagem d;
    const bool drenou = PonteTeste::Aguarda(
        [&] {
            if (!ProcessoVivo(processo)) return true;
            d = Marca(LeTranscricao(transcricao));
            return d.leituraSeguinte.has_value();
        },
        std::chrono::seconds(120));
    const bool rodando = ProcessoVivo(processo);
    if (rodando) ::kill(pid_t(processo.processId()), SIGTERM);
    ponte.AguardaFim(processo);
    simulador.terminate();
    simulador.waitForFinished(5000);
    if (!rodando) return Falha("a ponte terminou antes de drenar as vendas", ponte);
    if (!drenou || !d.leituraSeguinte || int(d.leituras.size()) != Vendas)
        return Falha("as vendas não foram drenadas em 120 s", ponte);

    const int noBanco = VendasNoBanco(ponte.PastaSistema() + QStringLiteral("/AutoTarvelo.db"));

    // From the first read that brought a sale to the 20th release: 20 read
    // waits and 19 release waits lie inside (the 20th release's wait follows it).
    const double ateUltimaLiberacao = double(d.liberacoes.back() - d.leituras.front());
    const double esperasAteLiberacao = Vendas * EsperaLeituraMs + (Vendas - 1) * EsperaPonteiroMs;
    // To the read after the 20th release: 20 whole sale cycles, 1000 ms of waits each.
    const double ciclosInteiros = double(*d.leituraSeguinte - d.leituras.front());
    const double esperasCiclos = Vendas * (EsperaLeituraMs + EsperaPonteiroMs);

    std::vector<double> excessoGravacao, excessoPasse;
    for (int k = 0; k < Vendas; ++k) {
        excessoGravacao.push_back(double(d.liberacoes[k] - d.leituras[k]) - EsperaLeituraMs);
        const long long proxima = k + 1 < Vendas ? d.leituras[k + 1] : *d.leituraSeguinte;
        excessoPasse.push_back(double(proxima - d.liberacoes[k]) - EsperaPonteiroMs);
    }

    const double razao = esperasAteLiberacao / ateUltimaLiberacao;
    std::printf("bench (c): 1º (&A) com venda até o %dº (&I): %.0f ms medidos, %.0f ms de esperas dentro, razão %.3f (meta >= 0.95: %s)\n",
                Vendas, ateUltimaLiberacao, esperasAteLiberacao, razao, razao >= 0.95 ? "cumprida" : "NÃO cumprida");
    std::printf("bench (c): %d ciclos inteiros (1º (&A) com venda até o (&A) seguinte ao %dº (&I)): %.0f ms medidos, %.0f ms de esperas, "
                "razão %.3f\n",
                Vendas, Vendas, ciclosInteiros, esperasCiclos, esperasCiclos / ciclosInteiros);
    std::printf("bench (c): por venda, além das esperas: (&A)->(&I) média %.1f ms, máx %.0f ms (resposta, decodificação, gravação, "
                "FINALIZADO); (&I)->(&A) média %.1f ms, máx %.0f ms (fim e início de passe)\n",
                Media(excessoGravacao), *std::max_element(excessoGravacao.begin(), excessoGravacao.end()), Media(excessoPasse),
                *std::max_element(excessoPasse.begin(), excessoPasse.end()));
    std::printf("bench (c): vendas no banco da ponte: %d de %d; consultas de status no meio da drenagem: %d\n", noBanco, Vendas,
                d.statusNoMeio);
    return noBanco == Vendas ? 0 : 1;
}
