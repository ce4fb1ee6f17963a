// Concentrator simulator: answers the bridge's commands on a pseudo-terminal
// (or a real serial device) from a scenario, so the bridge can be tried and
// tested without a pump concentrator. The rules live in Concentrador and
// Cenario; this file only moves bytes between the line, the control inputs
// and the transcript.
#include "Cenario.h"
#include "Concentrador.h"
#include "Linha.h"
#include "Moldura.h"
#include "SeparadorComandos.h"
#include "Transcricao.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int gPipeSinal[2] = {-1, -1};

void AoSinal(int) {
    const char c = 's';
    [[maybe_unused]] const ssize_t n = write(gPipeSinal[1], &c, 1);
}

void Imprime(const QByteArray& linha) {
    std::fwrite(linha.constData(), 1, linha.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void ImprimeErro(const QString& texto) {
    std::fprintf(stderr, "simulador_concentrador: %s\n", texto.toLocal8Bit().constData());
}

// 8N1: a start bit, eight data bits and a stop bit for every character.
constexpr qint64 kBitsPorCaractere = 10;

// One answer on its way out. Every character has its own due time, worked out
// from the moment the answer starts: a loop that wakes late sends at once what
// is due by then, and its lateness never adds up from one character to the next.
struct RespostaPendente {
    qint64 quandoNs;  // monotonic ns: the earliest start (the command, plus "atraso")
    QByteArray bytes;
    qsizetype corte = 0;  // "partida": characters before the pause (0 = whole)
    qint64 pausaNs = 0;
    // Set when the first character is due.
    qint64 inicioNs = -1;
    qint64 caractereNs = 0;  // line time of one character; 0 = all at once
    qsizetype enviados = 0;
    bool falhou = false;

    qint64 DevidoNs(qsizetype i) const {
        return inicioNs + i * caractereNs + (corte > 0 && i >= corte ? pausaNs : 0);
    }
    // When the line is free again: the last character has gone through.
    qint64 FimNs() const { return DevidoNs(bytes.size()); }
};

// Lines typed on stdin or the control FIFO, cut at "\n".
struct EntradaControle {
    int fd = -1;
    QByteArray acumulado;
};

class Simulador {
public:
    Simulador(EstadoConcentrador& estado, Linha linha, Transcricao& transcricao)
        : estado_(estado), concentrador_(estado), linha_(std::move(linha)), transcricao_(transcricao) {
        relogio_.start();
    }

    void AdicionaControle(int fd) { controles_.push_back({fd, {}}); }
    // The link "--link" made: a port that comes back is put behind it again.
    void DefineLink(const QString& link, bool pty) {
        link_ = link;
        pty_ = pty;
    }

    int Executa() {
        while (!sair_) {
            std::vector<pollfd> fds;
            fds.push_back({linha_.fd, POLLIN, 0});
            fds.push_back({gPipeSinal[0], POLLIN, 0});
            for (const auto& c : controles_) fds.push_back({c.fd, POLLIN, 0});
            qint64 proximo = ProximoEnvioNs();
            const qint64 volta = voltaPortaEm_ < 0 ? -1 : voltaPortaEm_ * 1000000;
            if (volta >= 0 && (proximo < 0 || volta < proximo)) proximo = volta;
            // Nanoseconds, not poll's milliseconds: a paced character is due
            // every 1.04 ms at 9600 baud.
            timespec espera{};
            if (proximo >= 0) {
                const qint64 falta = std::max<qint64>(0, proximo - AgoraNs());
                espera.tv_sec = static_cast<time_t>(falta / 1000000000);
                espera.tv_nsec = static_cast<long>(falta % 1000000000);
            }
            const int n = ppoll(fds.data(), fds.size(), proximo < 0 ? nullptr : &espera, nullptr);
            if (n < 0 && errno != EINTR) {
                ImprimeErro(QStringLiteral("poll falhou"));
                return 1;
            }
            if (voltaPortaEm_ >= 0 && relogio_.elapsed() >= voltaPortaEm_ && !VoltaPorta()) return 1;
            EnviaVencidas();
            if (n <= 0) continue;
            if (fds[1].revents) {
                transcricao_.Registra("NOTA", "sinal recebido: fim");
                break;
            }
            if (linha_.fd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) LeLinha();
            for (size_t i = 0; i < controles_.size(); ++i)
                if (fds[i + 2].revents) LeControle(controles_[i]);
            controles_.erase(std::remove_if(controles_.begin(), controles_.end(),
                                            [](const EntradaControle& c) { return c.fd < 0; }),
                             controles_.end());
        }
        return 0;
    }

    // The scenario file, run line by line before the line is opened.
    static bool CarregaCenario(const QString& caminho, EstadoConcentrador& estado) {
        QFile arquivo(caminho);
        if (!arquivo.open(QIODevice::ReadOnly)) {
            ImprimeErro(QStringLiteral("nao abriu o cenario %1").arg(caminho));
            return false;
        }
        int numero = 0;
        while (!arquivo.atEnd()) {
            const QByteArray linha = arquivo.readLine();
            ++numero;
            const auto r = Cenario::AplicaLinha(linha, estado, 0, QDateTime::currentDateTime());
            if (!r.erro.isEmpty()) {
                ImprimeErro(QStringLiteral("%1:%2: %3").arg(caminho).arg(numero).arg(r.erro));
                return false;
            }
        }
        return true;
    }

private:
    void LeLinha() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(linha_.fd, buffer, sizeof buffer);
            if (n <= 0) return;
            for (const auto& p : separador_.Recebe(QByteArray(buffer, n))) {
                if (p.tipo == Pedaco::Tipo::Lixo) {
                    transcricao_.Registra("LIXO", Moldura::Escapa(p.bytes));
                    continue;
                }
                TrataComando(p.bytes);
            }
        }
    }

    void TrataComando(const QByteArray& comando) {
        transcricao_.Registra("RX", Moldura::Escapa(comando));
        if (comando == "(&I)" && estado_.matarNoAvancoRestantes > 0) MataNoAvanco();
        const Tratamento t = concentrador_.Trata(comando, relogio_.elapsed());
        for (const auto& nota : t.notas) transcricao_.Registra("NOTA", nota);
        if (t.ponteiro) transcricao_.Registra("PONTEIRO", QByteArray::number(*t.ponteiro));
        if (!t.resposta) return;
        qint64 quando = AgoraNs() + qint64(estado_.atrasoMs) * 1000000;
        // Answers leave in the order their commands came, late or not.
        if (!pendentes_.empty()) quando = std::max(quando, pendentes_.back().quandoNs);
        RespostaPendente r{quando, *t.resposta};
        r.corte = t.corte;
        r.pausaNs = qint64(t.pausaMs) * 1000000;
        pendentes_.push_back(r);
        EnviaVencidas();
    }

    qint64 AgoraNs() const { return relogio_.nsecsElapsed(); }

    // The line is serial: an answer starts only once the one before it has
    // gone through, however early its command came.
    qint64 InicioNs(const RespostaPendente& r) const { return std::max(r.quandoNs, linhaLivreNs_); }

    // When the next character is due; -1 when nothing waits to go out.
    qint64 ProximoEnvioNs() const {
        if (pendentes_.empty()) return -1;
        const RespostaPendente& r = pendentes_.front();
        return r.inicioNs < 0 ? InicioNs(r) : r.DevidoNs(r.enviados);
    }

    void EnviaVencidas() {
        while (!pendentes_.empty()) {
            RespostaPendente& r = pendentes_.front();
            const qint64 agora = AgoraNs();
            if (r.inicioNs < 0) {
                if (InicioNs(r) > agora) return;
                r.inicioNs = InicioNs(r);
                // The speed asked for when the answer starts holds to its end.
                r.caractereNs = estado_.ritmoBaud > 0 ? kBitsPorCaractere * 1000000000 / estado_.ritmoBaud : 0;
                // Noted before it goes out, so whoever got the answer finds its line already there.
                transcricao_.Registra("TX", Moldura::Escapa(r.bytes));
            }
            qsizetype devidos = r.enviados;
            while (devidos < r.bytes.size() && r.DevidoNs(devidos) <= agora) ++devidos;
            if (devidos > r.enviados) {
                if (!EscreveTudo(linha_.fd, r.bytes.mid(r.enviados, devidos - r.enviados)) && !r.falhou) {
                    r.falhou = true;
                    transcricao_.Registra("NOTA", "falha ao escrever a resposta acima");
                }
                r.enviados = devidos;
            }
            if (r.enviados < r.bytes.size()) return;
            linhaLivreNs_ = r.FimNs();
            pendentes_.pop_front();
        }
    }

    void LeControle(EntradaControle& c) {
        char buffer[4096];
        const ssize_t n = read(c.fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            // stdin closed (for instance started from a script with </dev/null):
            // keep answering the line, only stop listening here.
            c.fd = -1;
            return;
        }
        if (n < 0) return;
        c.acumulado += QByteArray(buffer, n);
        qsizetype fim;
        while ((fim = c.acumulado.indexOf('\n')) >= 0) {
            const QByteArray linha = c.acumulado.left(fim).trimmed();
            c.acumulado.remove(0, fim + 1);
            if (!linha.isEmpty()) AplicaControle(linha);
            if (sair_) return;
        }
    }

    void AplicaControle(const QByteArray& linha) {
        transcricao_.Registra("CONTROLE", Moldura::Escapa(linha));
        const auto r = Cenario::AplicaLinha(linha, estado_, relogio_.elapsed(), QDateTime::currentDateTime());
        if (!r.erro.isEmpty()) {
            Imprime("ERRO " + r.erro.toLocal8Bit());
            return;
        }
        switch (r.acao) {
        case Cenario::Acao::MostraEstado: Imprime(Cenario::Resumo(estado_)); break;
        case Cenario::Acao::Sair:
            Imprime("OK");
            transcricao_.Registra("NOTA", "sair: fim");
            sair_ = true;
            break;
        case Cenario::Acao::Nenhuma:
            if (estado_.portaAusenteMs > 0) {
                const int ms = estado_.portaAusenteMs;
                estado_.portaAusenteMs = 0;
                if (!pty_) {
                    Imprime("ERRO porta_some so com o pty do simulador");
                    break;
                }
                SomePorta(ms);
            }
            Imprime("OK");
            break;
        }
    }

    // The bridge dies the moment its "(&I)" reaches the line: with the
    // "(&I)" also lost, it is as if it had died between storing the sale and
    // sending it.
    void MataNoAvanco() {
        --estado_.matarNoAvancoRestantes;
        const pid_t pid = static_cast<pid_t>(estado_.matarNoAvancoPid);
        const bool ok = ::kill(pid, SIGKILL) == 0;
        transcricao_.Registra("NOTA", (ok ? "SIGKILL enviado ao processo " : "SIGKILL falhou para o processo ") +
                                          QByteArray::number(pid) + " ao receber (&I)");
    }

    // The device unplugged: the pseudo-terminal closes (the bridge's side
    // reads an error) and the link goes; the concentrator keeps its state.
    // Answers still waiting to go out are lost with the line.
    void SomePorta(int ms) {
        if (!pendentes_.empty())
            transcricao_.Registra("NOTA", QByteArray::number(qsizetype(pendentes_.size())) + " resposta(s) perdida(s) com a porta");
        pendentes_.clear();
        linhaLivreNs_ = 0;
        if (linha_.fd >= 0) {
            if (linha_.escravoAberto >= 0) close(linha_.escravoAberto);
            close(linha_.fd);
            linha_.fd = -1;
            linha_.escravoAberto = -1;
        }
        if (!link_.isEmpty()) unlink(link_.toLocal8Bit().constData());
        separador_ = SeparadorComandos();
        voltaPortaEm_ = relogio_.elapsed() + ms;
        transcricao_.Registra("NOTA", "porta sumiu por " + QByteArray::number(ms) + " ms");
    }

    // A new pseudo-terminal, behind the same link (swapped in one rename, so
    // the link never points at nothing once it is back).
    bool VoltaPorta() {
        voltaPortaEm_ = -1;
        Linha nova = AbrePseudoTerminal();
        if (!nova.erro.isEmpty()) {
            ImprimeErro(nova.erro);
            return false;
        }
        linha_ = nova;
        if (!link_.isEmpty()) {
            const QByteArray provisorio = (link_ + QStringLiteral(".novo")).toLocal8Bit();
            unlink(provisorio.constData());
            if (symlink(linha_.caminho.toLocal8Bit().constData(), provisorio.constData()) != 0 ||
                rename(provisorio.constData(), link_.toLocal8Bit().constData()) != 0) {
                ImprimeErro(QStringLiteral("nao refez o link %1").arg(link_));
                return false;
            }
        }
        transcricao_.Registra("NOTA", "porta voltou: " + linha_.caminho.toLocal8Bit());
        return true;
    }

public:
    // The line as it is now (a vanished port comes back on another pty).
    const Linha& LinhaAtual() const { return linha_; }

private:

    EstadoConcentrador& estado_;
    Concentrador concentrador_;
    Linha linha_;
    Transcricao& transcricao_;
    SeparadorComandos separador_;
    QElapsedTimer relogio_;
    std::deque<RespostaPendente> pendentes_;
    qint64 linhaLivreNs_ = 0;  // monotonic ns when the last answer has gone through
    std::vector<EntradaControle> controles_;
    bool sair_ = false;
    QString link_;
    bool pty_ = false;
    qint64 voltaPortaEm_ = -1;  // monotonic ms when a vanished port comes back
};

int AbreFifo(const QString& caminho, int& escritorReserva) {
    const QByteArray nome = caminho.toLocal8Bit();
    struct stat st{};
    if (stat(nome.constData(), &st) != 0) {
        if (mkfifo(nome.constData(), 0600) != 0) return -1;
    } else if (!S_ISFIFO(st.st_mode)) {
        errno = EEXIST;
        return -1;
    }
    const int fd = open(nome.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Our own writer keeps the FIFO from reading end-of-file every time a
    // script that wrote one command closes it.
    escritorReserva = open(nome.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("simulador_concentrador");

    QCommandLineParser parser;
    parser.setApplicationDescription("Simulador do concentrador de bombas para o AutoTarvelo (veja LEIAME.md).");
    parser.addHelpOption();
    const QCommandLineOption optCenario("cenario", "Arquivo de cenario a carregar.", "ARQUIVO");
    const QCommandLineOption optTranscricao("transcricao", "Arquivo de transcricao (RX/TX).", "ARQUIVO");
    const QCommandLineOption optControle("controle", "FIFO de comandos de controle (criada se faltar).", "FIFO");
    const QCommandLineOption optArquivoPorta("arquivo-porta", "Escreve o caminho da porta neste arquivo.", "ARQUIVO");
    const QCommandLineOption optLink("link", "Cria um link simbolico para o pty.", "CAMINHO");
    const QCommandLineOption optDispositivo("dispositivo", "Usa este dispositivo serial em vez de um pty.", "DISPOSITIVO");
    const QCommandLineOption optRitmo("ritmo", "Respostas no ritmo da linha a este baud (0: de uma vez).", "BAUD");
    parser.addOptions({optCenario, optTranscricao, optControle, optArquivoPorta, optLink, optDispositivo, optRitmo});
    parser.process(app);

    std::signal(SIGPIPE, SIG_IGN);
    EstadoConcentrador estado;
    if (parser.isSet(optCenario) && !Simulador::CarregaCenario(parser.value(optCenario), estado)) return 2;
    // After the scenario, so the command line has the last word.
    if (parser.isSet(optRitmo)) {
        const auto r = Cenario::AplicaLinha("ritmo " + parser.value(optRitmo).toLocal8Bit(), estado, 0,
                                            QDateTime::currentDateTime());
        if (!r.erro.isEmpty()) {
            ImprimeErro(QStringLiteral("--ritmo: %1").arg(r.erro));
            return 2;
        }
    }
    if (estado.portaAusenteMs > 0) {
        ImprimeErro(QStringLiteral("porta_some vale so como comando de controle"));
        return 2;
    }

    Transcricao transcricao;
    if (parser.isSet(optTranscricao) && !transcricao.Abre(parser.value(optTranscricao))) {
        ImprimeErro(QStringLiteral("nao abriu a transcricao %1").arg(parser.value(optTranscricao)));
        return 2;
    }

    Linha linha = parser.isSet(optDispositivo) ? AbreDispositivo(parser.value(optDispositivo)) : AbrePseudoTerminal();
    if (!linha.erro.isEmpty()) {
        ImprimeErro(linha.erro);
        return 2;
    }

    QString link;
    if (parser.isSet(optLink)) {
        link = parser.value(optLink);
        const QByteArray nome = link.toLocal8Bit();
        struct stat st{};
        if (lstat(nome.constData(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(nome.constData());
        if (symlink(linha.caminho.toLocal8Bit().constData(), nome.constData()) != 0) {
            ImprimeErro(QStringLiteral("nao criou o link %1").arg(link));
            return 2;
        }
    }

    if (pipe2(gPipeSinal, O_CLOEXEC | O_NONBLOCK) != 0) return 2;
    struct sigaction sa{};
    sa.sa_handler = AoSinal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    Simulador simulador(estado, linha, transcricao);
    simulador.DefineLink(link, !parser.isSet(optDispositivo));
    int escritorReserva = -1;
    if (parser.isSet(optControle)) {
        const int fifo = AbreFifo(parser.value(optControle), escritorReserva);
        if (fifo < 0) {
            ImprimeErro(QStringLiteral("nao abriu a FIFO de controle %1").arg(parser.value(optControle)));
            return 2;
        }
        simulador.AdicionaControle(fifo);
    }
    fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    simulador.AdicionaControle(STDIN_FILENO);

    // The port file is written last: whoever waits for it may start talking at once.
    if (parser.isSet(optArquivoPorta)) {
        QSaveFile arquivo(parser.value(optArquivoPorta));
        if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(linha.caminho.toLocal8Bit() + "\n") < 0 ||
            !arquivo.commit()) {
            ImprimeErro(QStringLiteral("nao escreveu %1").arg(parser.value(optArquivoPorta)));
            return 2;
        }
    }
    transcricao.Registra("NOTA", "inicio porta=" + linha.caminho.toLocal8Bit());
    Imprime("PORTA " + linha.caminho.toLocal8Bit());

    const int codigo = simulador.Executa();

    if (!link.isEmpty()) unlink(link.toLocal8Bit().constData());
    if (escritorReserva >= 0) close(escritorReserva);
    const Linha& fim = simulador.LinhaAtual();
    if (fim.escravoAberto >= 0) close(fim.escravoAberto);
    if (fim.fd >= 0) close(fim.fd);
    return codigo;
}
