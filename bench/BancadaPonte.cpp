/*
 * Runs the real bridge as a child process against the concentrator simulator and reads back what
 * happened. Simulador writes the scenario file, starts the simulator and takes the port from its
 * first output line; that port must exist before a Ponte is built on it. Ponte fills PonteTeste's
 * INI and starts the bridge; Pedido, AguardaResposta and LeResposta then exchange files through
 * its folders. LeTranscricao parses the simulator's transcript into events, from which RespostaDe
 * and PassesQuietos find answers and idle cycles.
 */
#include "BancadaPonte.h"
#include "common/Texto1252.h"
#include "concentrator/LeituraAntecipada.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>

namespace BancadaPonte {

long long AgoraMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

int GuardaMs()
{
    return LeituraAntecipada::GuardaMinimaMs;
}

std::vector<Evento> LeTranscricao(const QString& arquivo)
{
    std::vector<Evento> eventos;
    QFile f(arquivo);
    // An unreadable file gives the same empty list as a transcript with no events.
    if (!f.open(QIODevice::ReadOnly)) return eventos;
    for (const QByteArray& linha : f.readAll().split('\n')) {
        const qsizetype a = linha.indexOf(' ');
        // Lines without a space, lines starting with one, and the empty tail after the last '\n'
        // are skipped.
        if (a <= 0) continue;
        const qsizetype b = linha.indexOf(' ', a + 1);
        Evento e;
        bool ok = false;
        e.ms = linha.left(a).toLongLong(&ok);
        if (!ok) continue;
        // With a single space the rest is the type and the text is empty. For example, "1700 TX
        // (0)" gives 1700, "TX" and "(0)", and the text keeps any later spaces.
        e.tipo = b < 0 ? linha.mid(a + 1) : linha.mid(a + 1, b - a - 1);
        e.texto = b < 0 ? QByteArray() : linha.mid(b + 1);
        eventos.push_back(e);
    }
    return eventos;
}

std::optional<size_t> RespostaDe(const std::vector<Evento>& ev, size_t i)
{
    for (size_t j = i + 1; j < ev.size(); ++j) {
        if (ev[j].tipo == "TX") return j;
        // A new command before any TX means this one went unanswered; other event types are passed
        // over.
        if (ev[j].tipo == "RX") break;
    }
    return std::nullopt;
}

int PassesQuietos(const std::vector<Evento>& ev)
{
    int n = 0;
    bool semVenda = false;
    for (size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].tipo != "RX") continue;
        if (ev[i].texto == "(&A)") {
            const auto r = RespostaDe(ev, i);
            // Only an "(&A)" answered "(0)" arms the flag, and any other command clears it. So RX
            // (&A), TX (0), RX (&S) counts 1, while an "(&I)" between them counts nothing.
            semVenda = r && ev[*r].texto == "(0)";
        } else {
            if (ev[i].texto == "(&S)" && semVenda) ++n;
            semVenda = false;
        }
    }
    return n;
}

Simulador::Simulador(const QByteArray& cenario, int ritmo)
{
    const QString arquivo = dir_.filePath(QStringLiteral("cenario.txt"));
    {
        QFile f(arquivo);
        if (!f.open(QIODevice::WriteOnly)) {
            falha_ = QStringLiteral("não foi possível escrever o cenário");
            return;
        }
        f.write(cenario);
    }
    QStringList argumentos {QStringLiteral("--cenario"), arquivo, QStringLiteral("--transcricao"), Transcricao()};
    if (ritmo > 0) argumentos << QStringLiteral("--ritmo") << QString::number(ritmo);
    processo_.start(QStringLiteral(SIMULADOR_BIN), argumentos);
    if (!processo_.waitForStarted(5000)) {
        falha_ = QStringLiteral("o simulador não iniciou");
        return;
    }
    // Waits in 5 s slices until a whole line is ready, and gives up when a wait times out or
    // fails.
    while (!processo_.canReadLine() && processo_.waitForReadyRead(5000)) {}
    const QByteArray primeira = processo_.readLine().trimmed();
    // On any failure porta_ stays empty, so Iniciado() is false and falha_ holds the reason,
    // including the simulator's standard error.
    if (!primeira.startsWith("PORTA ")) {
        falha_ = QStringLiteral("o simulador não deu a porta: ") + QString::fromLocal8Bit(primeira)
            + QString::fromLocal8Bit(processo_.readAllStandardError());
        return;
    }
    porta_ = QString::fromLocal8Bit(primeira.mid(6));
}

Simulador::~Simulador()
{
    if (processo_.state() != QProcess::NotRunning) {
        // Asks politely first, then kills if it has not ended within 5 s.
        processo_.terminate();
        if (!processo_.waitForFinished(5000)) {
            processo_.kill();
            processo_.waitForFinished(5000);
        }
    }
}

Ponte::Ponte(const QString& porta, bool leituraAntecipada, const std::function<void(PonteTeste&)>& ajusta)
{
    // The real waits: nothing scaled.
    teste_.ambiente.remove(QStringLiteral("AUTOTARVELO_ESCALA_ESPERAS"));
    teste_.ini[QStringLiteral("AUTOMACAO/Porta de Comunicacao")] = porta;
    teste_.ini[QStringLiteral("LOCALIZACAO/Pasta da automacao")] = QStringLiteral("Automacao");
    teste_.ini[QStringLiteral("AUTOMACAO/Leitura Antecipada")] = leituraAntecipada ? QStringLiteral("SIM") : QStringLiteral("NAO");
    // Runs after the defaults, so `ajusta` can override any of them.
    if (ajusta) ajusta(teste_);
    QDir().mkpath(PastaRespostas());
    // The process belongs to teste_; only a pointer is kept.
    processo_ = &teste_.Inicia();
}

Ponte::~Ponte()
{
    Encerra();
}

void Ponte::Encerra()
{
    if (Rodando()) ::kill(pid_t(processo_->processId()), SIGTERM);
    // Waits for the end even when the process had already stopped.
    if (processo_) teste_.AguardaFim(*processo_);
}

std::optional<long long> Ponte::Pedido(const QString& identificador, const QString& comando, const QString& parametro) const
{
    // The temporary name does not match "Pedido_*.AUT", and it sits in the same folder, so the
    // rename makes the request appear whole.
    const QString provisorio = PastaPedidos() + QStringLiteral("/escrevendo.tmp");
    QFile f(provisorio);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return std::nullopt;
    f.write(Texto1252::LinhasCRLF({QStringLiteral("[PEDIDO AUTOMACAO]"), QStringLiteral("Comando=") + comando,
                                   QStringLiteral("Origem=") + Origem, QStringLiteral("Parametro=") + parametro}));
    f.close();
    // QFile::rename does not overwrite, so an identifier whose request file is still there fails
    // here.
    if (!QFile::rename(provisorio, PastaPedidos() + QStringLiteral("/Pedido_") + identificador + QStringLiteral(".AUT")))
        return std::nullopt;
    return AgoraMs();
}

std::optional<long long> Ponte::AguardaResposta(const QString& identificador, std::chrono::milliseconds prazo) const
{
    const QString caminho = CaminhoResposta(identificador);
    // The file is looked for before the deadline is checked, so an answer present at the deadline
    // still counts. The moment returned is when it was seen, up to one 2 ms sleep late.
    const long long limite = AgoraMs() + prazo.count();
    while (!QFile::exists(caminho)) {
        if (AgoraMs() > limite) return std::nullopt;
        QThread::msleep(2);
    }
    return AgoraMs();
}

QStringList Ponte::LeResposta(const QString& identificador) const
{
    QFile f(CaminhoResposta(identificador));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList linhas = Texto1252::Decodifica(f.readAll()).split(QStringLiteral("\r\n"));
    // Only the empty piece left by the final CR LF is dropped.
    if (!linhas.isEmpty() && linhas.last().isEmpty()) linhas.removeLast();
    return linhas;
}

int Ponte::Falha(const char* bancada, const QString& motivo) const
{
    std::fprintf(stderr, "%s: %s\n", bancada, qPrintable(motivo));
    const QStringList linhas = teste_.LinhasLog();
    // At most the last 30 lines; the start is clamped at 0 for shorter logs.
    for (qsizetype i = std::max<qsizetype>(0, linhas.size() - 30); i < linhas.size(); ++i)
        std::fprintf(stderr, "  %s\n", qPrintable(linhas[i]));
    // Returns 1 so a benchmark can return it as its exit code.
    return 1;
}

int Ponte::ContaLinhasLog(const QString& texto) const
{
    int n = 0;
    // Counts lines, not occurrences within a line.
    for (const QString& l : teste_.LinhasLog()) n += l.contains(texto) ? 1 : 0;
    return n;
}

bool AguardaPassesQuietos(const Simulador& sim, Ponte& ponte, int n, std::chrono::milliseconds prazo)
{
    bool rodando = true;
    // Each check re-reads the whole transcript. An ended bridge stops the wait, and the result is
    // still false even if the count was reached.
    const bool chegou = PonteTeste::Aguarda(
        [&] {
            rodando = ponte.Rodando();
            return !rodando || PassesQuietos(sim.Eventos()) >= n;
        },
        prazo);
    return chegou && rodando;
}

double Mediana(std::vector<double> v)
{
    // Takes v by value, so the caller's order is kept. For example, {3,1,2,4} sorts to 1,2,3,4 and
    // gives (2+3)/2 = 2.5.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double Media(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v) s += x;
    // An empty list gives 0, not a division by zero.
    return v.empty() ? 0 : s / double(v.size());
}

}  // namespace BancadaPonte
