// The concentrator simulator as the bridge meets it: the real binary on a real
// pseudo-terminal, driven byte by byte, with its transcript read back.
#include "PonteTeste.h"
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Sum of the character codes modulo 256 as two upper-case hex digits,
// worked out here on its own so the test does not lean on the simulator's.
QByteArray Soma(const QByteArray& texto) {
    unsigned s = 0;
    for (char c : texto) s += static_cast<unsigned char>(c);
    return QByteArray::number(s % 256, 16).toUpper().rightJustified(2, '0');
}

QByteArray Quadro(const QByteArray& corpo) { return "(" + corpo + Soma(corpo) + ")"; }

// Bytes as they reach our side of the line, each with the moment it was read.
struct Chegada {
    QByteArray bytes;
    QList<qint64> ns;  // one per byte, on the test's monotonic clock

    // From the first byte to the last.
    double EspalhamentoMs() const { return ns.isEmpty() ? 0.0 : double(ns.last() - ns.first()) / 1e6; }
    // The longest quiet stretch between two bytes: how many bytes came
    // before it, and how long it was.
    std::pair<qsizetype, double> MaiorPausa() const {
        qsizetype antes = 0;
        qint64 maior = -1;
        for (qsizetype i = 1; i < ns.size(); ++i)
            if (ns[i] - ns[i - 1] > maior) {
                maior = ns[i] - ns[i - 1];
                antes = i;
            }
        return {antes, maior < 0 ? 0.0 : double(maior) / 1e6};
    }
};

class SimuladorEmExecucao {
public:
    explicit SimuladorEmExecucao(const QByteArray& cenario, QStringList extras = {}) {
        EXPECT_TRUE(dir_.isValid());
        QFile arquivo(dir_.filePath("cenario.txt"));
        EXPECT_TRUE(arquivo.open(QIODevice::WriteOnly));
        arquivo.write(cenario);
        arquivo.close();
        processo_.setProgram(SIMULADOR_BIN);
        MorreComOTeste(processo_);
        processo_.setArguments(QStringList{"--cenario", arquivo.fileName(), "--transcricao", Transcricao(),
                                           "--controle", Fifo()} +
                               extras);
        processo_.start();
        EXPECT_TRUE(processo_.waitForStarted(5000)) << processo_.errorString().toStdString();
        const QByteArray primeira = LinhaDeSaida();
        EXPECT_TRUE(primeira.startsWith("PORTA /dev/")) << primeira.toStdString();
        porta_ = QString::fromLocal8Bit(primeira.mid(6));
        fd_ = open(porta_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd_, 0);
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
    }

    ~SimuladorEmExecucao() {
        if (fd_ >= 0) close(fd_);
        if (processo_.state() != QProcess::NotRunning) {
            processo_.kill();
            processo_.waitForFinished(2000);
        }
    }

    QString Transcricao() const { return dir_.filePath("transcricao.txt"); }
    QString Fifo() const { return dir_.filePath("controle"); }
    QString Caminho(const QString& nome) const { return dir_.filePath(nome); }
    const QString& Porta() const { return porta_; }
    QProcess& Processo() { return processo_; }

    // As the bridge does: discard what waits, write one command, take what
    // arrives. The answer is complete once the line stays quiet for 60 ms;
    // a command that gets no answer costs `limiteMs`.
    QByteArray Troca(const QByteArray& comando, int limiteMs = 1500) {
        tcflush(fd_, TCIFLUSH);
        EXPECT_EQ(write(fd_, comando.constData(), comando.size()), comando.size());
        QByteArray recebido;
        QElapsedTimer relogio;
        relogio.start();
        while (relogio.elapsed() < limiteMs) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, recebido.isEmpty() ? 20 : 60) <= 0) {
                if (!recebido.isEmpty()) break;
                continue;
            }
            char buffer[512];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) recebido.append(buffer, n);
        }
        return recebido;
    }

    // Writes without discarding what waits (for commands back to back).
    void Escreve(const QByteArray& bytes) {
        EXPECT_EQ(write(fd_, bytes.constData(), bytes.size()), bytes.size());
    }

    // Reads into `c` until it holds `total` bytes or `prazoMs` has passed,
    // noting when each read came back.
    void Le(Chegada& c, qsizetype total, int prazoMs = 3000) {
        QElapsedTimer prazo;
        prazo.start();
        while (c.bytes.size() < total && prazo.elapsed() < prazoMs) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buffer[512];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            const qint64 agora = cronometro_.nsecsElapsed();
            if (n <= 0) continue;
            c.bytes.append(buffer, n);
            for (ssize_t i = 0; i < n; ++i) c.ns << agora;
        }
    }

    // One command and its answer of `tamanho` bytes, timed byte by byte.
    // Anything more that follows within 60 ms is taken too, so a longer
    // answer does not pass for the right one.
    Chegada Recebe(const QByteArray& comando, qsizetype tamanho, int prazoMs = 3000) {
        tcflush(fd_, TCIFLUSH);
        Escreve(comando);
        Chegada c;
        Le(c, tamanho, prazoMs);
        Le(c, tamanho + 1, 60);
        return c;
    }

    // Talks through another path from now on (a port that came back).
    bool ReabrePor(const QString& caminho) {
        if (fd_ >= 0) close(fd_);
        fd_ = open(caminho.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) return false;
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        return tcsetattr(fd_, TCSANOW, &t) == 0;
    }
    int Descritor() const { return fd_; }

    // A control line on stdin; returns the simulator's one-line reply.
    QByteArray Controle(const QByteArray& linha) {
        processo_.write(linha + "\n");
        processo_.waitForBytesWritten(2000);
        return LinhaDeSaida();
    }

    // The "estado" reply as key -> value.
    QMap<QByteArray, QByteArray> Estado() {
        QMap<QByteArray, QByteArray> estado;
        const QByteArray linha = Controle("estado");
        EXPECT_TRUE(linha.startsWith("ESTADO ")) << linha.toStdString();
        for (const QByteArray& par : linha.mid(7).split(' ')) {
            const qsizetype igual = par.indexOf('=');
            if (igual > 0) estado[par.left(igual)] = par.mid(igual + 1);
        }
        return estado;
    }

    // The same through the control FIFO, as a script would.
    QByteArray ControlePelaFifo(const QByteArray& linha) {
        QFile fifo(Fifo());
        EXPECT_TRUE(fifo.open(QIODevice::WriteOnly));
        fifo.write(linha + "\n");
        fifo.close();
        return LinhaDeSaida();
    }

    // Transcript lines without their timestamps, of the given kinds.
    QList<QByteArray> Eventos(const QList<QByteArray>& tipos) const {
        QFile arquivo(Transcricao());
        EXPECT_TRUE(arquivo.open(QIODevice::ReadOnly));
        QList<QByteArray> eventos;
        for (const QByteArray& linha : arquivo.readAll().split('\n')) {
            const qsizetype espaco = linha.indexOf(' ');
            if (espaco <= 0) continue;
            bool numero = false;
            linha.left(espaco).toLongLong(&numero);
            EXPECT_TRUE(numero) << linha.toStdString();
            const QByteArray evento = linha.mid(espaco + 1);
            for (const auto& tipo : tipos)
                if (evento.startsWith(tipo + " ")) eventos << evento;
        }
        return eventos;
    }

private:
    QByteArray LinhaDeSaida() {
        QElapsedTimer relogio;
        relogio.start();
        while (!processo_.canReadLine() && relogio.elapsed() < 5000) processo_.waitForReadyRead(100);
        return processo_.readLine().trimmed();
    }

    QTemporaryDir dir_;
    QProcess processo_;
    QString porta_;
    int fd_ = -1;
    QElapsedTimer cronometro_ = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

// Transcript events of one kind with their timestamps, in order.
QList<std::pair<qint64, QByteArray>> EventosComHora(const QString& transcricao, const QByteArray& tipo) {
    QFile arquivo(transcricao);
    EXPECT_TRUE(arquivo.open(QIODevice::ReadOnly));
    QList<std::pair<qint64, QByteArray>> eventos;
    for (const QByteArray& linha : arquivo.readAll().split('\n')) {
        const QList<QByteArray> partes = linha.split(' ');
        if (partes.size() >= 3 && partes.at(1) == tipo)
            eventos.append({partes.at(0).toLongLong(), linha.mid(partes.at(0).size() + tipo.size() + 2)});
    }
    return eventos;
}

const QByteArray kCartao = "ABCDEF0123456789";

}  // namespace

TEST(Simulador, ConfirmaORelogioComoOCenarioManda) {
    SimuladorEmExecucao sim("relogio_falhas 2\n");
    // The first two attempts go unanswered, the third is taken.
    EXPECT_EQ(sim.Troca("(&H050807)", 400), "");
    EXPECT_EQ(sim.Troca("(&H050807)", 400), "");
    EXPECT_EQ(sim.Troca("(&H050807)"), "(&H)");

    const struct {
        QByteArray modo;
        QByteArray resposta;
    } casos[] = {
        {"zero", "(0)(&H)"},
        {"nul", QByteArray("\0(&H)", 5)},
        {"lixo", "(1)(&H)"},
        {"nunca", ""},
        {"simples", "(&H)"},
    };
    for (const auto& c : casos) {
        ASSERT_EQ(sim.Controle("relogio " + c.modo), "OK");
        EXPECT_EQ(sim.Troca("(&H311259)", c.resposta.isEmpty() ? 400 : 1500), c.resposta) << c.modo.constData();
    }
    EXPECT_TRUE(sim.Controle("relogio talvez").startsWith("ERRO "));
}

TEST(Simulador, StatusTrazCadaCampoNaSuaPosicao) {
    SimuladorEmExecucao sim(
        "modelo 5\nbombas LLLLE\ndip 3F\nfirmware 0207\nrede_ac 0001\noutras ABCDEFGHIJ\n"
        "abastecer 02 000150\nautorizacao 07 " + kCartao + "\n");
    const QByteArray s = sim.Troca("(&S)");
    ASSERT_GE(s.size(), 57);
    // Positions counted from 1, as the bridge reads them.
    const auto pos = [&](int de, int ate) { return s.mid(de - 1, ate - de + 1); };
    EXPECT_EQ(pos(3, 34), "LALLELPLLLLLLLLLLLLLLLLLLLLLLLLL");
    EXPECT_EQ(pos(37, 38), "3F");
    EXPECT_EQ(pos(39, 39), "5");
    EXPECT_EQ(pos(40, 43), "0207");
    EXPECT_EQ(pos(44, 47), "0001");
    EXPECT_EQ(pos(48, 57), "ABCDEFGHIJ");
    EXPECT_EQ(sim.Troca("(&V)"), "(02000150)");
    EXPECT_EQ(sim.Troca(Quadro("?V")), "(07" + kCartao + ")");

    ASSERT_EQ(sim.Controle("comprimento_status 47"), "OK");
    const QByteArray curta = sim.Troca("(&S)");
    EXPECT_EQ(curta, s.left(47));
}

TEST(Simulador, PonteiroPercorreAsVendasSoComAvanco) {
    SimuladorEmExecucao sim(
        "venda bico=01 valor=012345 litros=012345 preco=4599 tempo=0130 dia=05 hora=08 minuto=07 mes=12 "
        "encerrante=0001234567\n"
        "venda formato=34 bico=02 valor=1000 dia=06 hora=09 minuto=10\n"
        "venda cartao=" + kCartao + " bico=03 litros=10000 preco=5000 encerrante=42\n"
        "venda_bruta (ISTO NAO E UM REGISTRO)\n");

    const QByteArray primeira = sim.Troca("(&A)");
    ASSERT_EQ(primeira.size(), 52);
    const auto pos = [](const QByteArray& r, int de, int ate) { return r.mid(de - 1, ate - de + 1); };
    EXPECT_EQ(pos(primeira, 2, 7), "012345");
    EXPECT_EQ(pos(primeira, 8, 13), "012345");
    EXPECT_EQ(pos(primeira, 14, 17), "4599");
    EXPECT_EQ(pos(primeira, 20, 23), "0130");
    EXPECT_EQ(pos(primeira, 24, 25), "01");
    EXPECT_EQ(pos(primeira, 26, 33), "05080712");
    EXPECT_EQ(pos(primeira, 38, 47), "0001234567");
    EXPECT_EQ(pos(primeira, 50, 51), Soma(pos(primeira, 2, 49)));
    EXPECT_EQ(pos(primeira, 52, 52), ")");
    // Without "(&I)" the same sale comes back, however often it is asked for.
    EXPECT_EQ(sim.Troca("(&A)"), primeira);
    EXPECT_EQ(sim.Troca("(&A)"), primeira);

    EXPECT_EQ(sim.Troca("(&I)"), "(0)");
    const QByteArray curta = sim.Troca("(&A)");
    ASSERT_EQ(curta.size(), 34);
    EXPECT_EQ(pos(curta, 2, 7), "001000");
    EXPECT_EQ(pos(curta, 24, 31), "02060910");
    EXPECT_EQ(pos(curta, 32, 33), Soma(pos(curta, 2, 31)));

    EXPECT_EQ(sim.Troca("(&I)"), "(0)");
    const QByteArray cartao = sim.Troca("(&A)");
    ASSERT_EQ(cartao.size(), 75);
    EXPECT_EQ(pos(cartao, 9, 14), "010000");
    EXPECT_EQ(pos(cartao, 15, 18), "5000");
    EXPECT_EQ(pos(cartao, 25, 26), "03");
    EXPECT_EQ(pos(cartao, 39, 48), "0000000042");
    EXPECT_EQ(pos(cartao, 51, 66), kCartao);
    EXPECT_EQ(pos(cartao, 73, 74), Soma(pos(cartao, 2, 72)));

    EXPECT_EQ(sim.Troca("(&I)"), "(0)");
    EXPECT_EQ(sim.Troca("(&A)"), "(ISTO NAO E UM REGISTRO)");
    EXPECT_EQ(sim.Troca("(&I)"), "(0)");
    // All released: "no sale", and a further "(&I)" leaves the pointer where it is.
    EXPECT_EQ(sim.Troca("(&A)"), "(0)");
    EXPECT_EQ(sim.Troca("(&I)"), "(0)");
    EXPECT_EQ(sim.Troca("(&A)"), "(0)");

    const auto ponteiro = sim.Eventos({"PONTEIRO"});
    EXPECT_EQ(ponteiro, (QList<QByteArray>{"PONTEIRO 1", "PONTEIRO 2", "PONTEIRO 3", "PONTEIRO 4", "PONTEIRO 4"}));
    const auto rx = sim.Eventos({"RX"});
    EXPECT_EQ(rx.count("RX (&I)"), 5);
    EXPECT_EQ(rx.count("RX (&A)"), 8);
    const auto tx = sim.Eventos({"TX"});
    ASSERT_FALSE(tx.isEmpty());
    EXPECT_EQ(tx.first(), "TX " + primeira);
}

TEST(Simulador, ComandosDeControleMudamOEstadoEmExecucao) {
    SimuladorEmExecucao sim("modelo 4\n");
    EXPECT_EQ(sim.Troca("(&A)"), "(0)");
    EXPECT_EQ(sim.Troca("(&V)"), "()");

    // A sale added through the FIFO is the next one read.
    ASSERT_EQ(sim.ControlePelaFifo("venda bico=09 valor=777 dia=01 hora=02 minuto=03 mes=04"), "OK");
    const QByteArray venda = sim.Troca("(&A)");
    ASSERT_EQ(venda.size(), 52);
    EXPECT_EQ(venda.mid(1, 6), "000777");
    EXPECT_EQ(venda.mid(23, 2), "09");

    ASSERT_EQ(sim.Controle("abastecer 03 000500"), "OK");
    EXPECT_EQ(sim.Troca("(&S)").mid(2, 4), "LLAL");
    EXPECT_EQ(sim.Troca("(&V)"), "(03000500)");
    ASSERT_EQ(sim.Controle("parar 03"), "OK");
    EXPECT_EQ(sim.Troca("(&S)").mid(2, 4), "LLLL");

    // Faults for the next answer only, then normal answers again.
    ASSERT_EQ(sim.Controle("silencio 1"), "OK");
    EXPECT_EQ(sim.Troca("(&A)", 400), "");
    EXPECT_EQ(sim.Troca("(&A)"), venda);
    ASSERT_EQ(sim.Controle("curta 1"), "OK");
    EXPECT_EQ(sim.Troca("(&A)"), venda.left(51));
    ASSERT_EQ(sim.Controle("longa 1"), "OK");
    EXPECT_EQ(sim.Troca("(&A)"), venda + "0");
    ASSERT_EQ(sim.Controle("embaralhada 1"), "OK");
    const QByteArray embaralhada = sim.Troca("(&A)");
    EXPECT_EQ(embaralhada.size(), 52);
    EXPECT_FALSE(embaralhada.contains('0'));
    EXPECT_EQ(sim.Troca("(&A)"), venda);

    // A late answer arrives after the wait asked for, not before.
    ASSERT_EQ(sim.Controle("atraso 300"), "OK");
    QElapsedTimer relogio;
    relogio.start();
    EXPECT_EQ(sim.Troca("(&A)"), venda);
    EXPECT_GE(relogio.elapsed(), 300);
    ASSERT_EQ(sim.Controle("normal"), "OK");

    EXPECT_TRUE(sim.Controle("estado").startsWith("ESTADO modelo=4 vendas=1 ponteiro=0"));
    EXPECT_TRUE(sim.Controle("venda bico=1").startsWith("ERRO "));
    EXPECT_EQ(sim.Controle("sair"), "OK");
    ASSERT_TRUE(sim.Processo().waitForFinished(3000));
    EXPECT_EQ(sim.Processo().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.Processo().exitCode(), 0);
}

TEST(Simulador, ComandosComChecksum) {
    SimuladorEmExecucao sim(
        "modelo 6\nvenda bico=05\nencerrante 03 1234567890\ncartao 2 1111222233334444\n"
        "cartao_inexistente " + kCartao + " 04 05 06 07 08 0099\n");
    // Register answer: letters, position, cards stored, card, the open part.
    const auto registro = [](const QByteArray& posicao, const QByteArray& quantidade, const QByteArray& cartao) {
        return Quadro("?L" + posicao + quantidade + cartao + QByteArray(18, '0'));
    };
    const struct {
        QByteArray comando;
        QByteArray resposta;  // empty: no answer
    } casos[] = {
        {"(&A)", ""},    // model 6 reads sales only with the framed command
        {"(?V96)", ""},  // wrong checksum
        {Quadro("?V"), "(0)"},
        {Quadro("&U03002759"), "(U03)"},
        {Quadro("&T03l"), Quadro("T03l1234567890")},
        {Quadro("&T04l"), "(0)"},
        {Quadro("?LF000002"), registro("000002", "000001", "1111222233334444")},
        {Quadro("?LF000000"), registro("000000", "000001", "0000000000000000")},
        {Quadro("?LF000003"), registro("000003", "000001", "FFFFFFFFFFFFFFFF")},
        {Quadro("?LF000101"), registro("000101", "000001", "FFFFFFFFFFFFFFFF")},
        {Quadro("?A"), Quadro("A" + kCartao + "0405060708009900")},
        {"(?F00L0000000000000000000000010000000032)", "(0)"},
        {Quadro("?LF000002"), registro("000002", "000000", "FFFFFFFFFFFFFFFF")},
    };
    for (const auto& c : casos)
        EXPECT_EQ(sim.Troca(c.comando, c.resposta.isEmpty() ? 400 : 1500), c.resposta) << c.comando.constData();

    const QByteArray venda = sim.Troca(Quadro("&A"));
    ASSERT_EQ(venda.size(), 52);
    EXPECT_EQ(venda.mid(23, 2), "05");
    EXPECT_EQ(sim.Eventos({"NOTA"}).count("NOTA checksum invalido: sem resposta"), 1);
}

TEST(Simulador, GravaEApagaCartoes) {
    SimuladorEmExecucao sim("cartao 0 1111222233334444\ncartao 1 5555666677778888\n");
    const auto grava = [&](const QByteArray& cartao) {
        return sim.Troca(Quadro("?F27G" + cartao + "0000000000000000"));
    };
    const auto apaga = [&](const QByteArray& cartao, const QByteArray& posicao) {
        return sim.Troca(Quadro("?FFFA" + cartao + "00" + posicao + "00000000"));
    };
    // Deleting register 0 leaves it empty, and the next write takes it.
    const QByteArray apagado = apaga("1111222233334444", "000000");
    ASSERT_EQ(apagado.size(), 52);
    EXPECT_EQ(apagado.mid(3, 6), "000000");
    EXPECT_EQ(apagado.mid(9, 6), "000001");
    EXPECT_EQ(apagado.mid(15, 16), "1111222233334444");
    EXPECT_EQ(sim.Troca(Quadro("?LF000000")).mid(15, 16), "0000000000000000");

    const QByteArray gravado = grava(kCartao);
    ASSERT_EQ(gravado.size(), 52);
    EXPECT_EQ(gravado.mid(3, 6), "000000");
    EXPECT_EQ(gravado.mid(9, 6), "000002");
    EXPECT_EQ(gravado.mid(15, 16), kCartao);
    // The list end moves on with a write past the last card.
    EXPECT_EQ(grava("9999999999999999").mid(3, 6), "000002");
    EXPECT_EQ(sim.Troca(Quadro("?LF000003")).mid(15, 16), "FFFFFFFFFFFFFFFF");

    ASSERT_EQ(sim.Controle("exclusao 50"), "OK");
    const QByteArray em50 = apaga("5555666677778888", "000001");
    ASSERT_EQ(em50.size(), 50);
    EXPECT_EQ(em50.mid(1, 12), "000001000001");
    EXPECT_EQ(em50.mid(15, 16), "5555666677778888");
}

TEST(Simulador, PublicaAPortaETerminaLimpoComSigterm) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString arquivoPorta = dir.filePath("porta.txt");
    const QString link = dir.filePath("ttyCBC");
    SimuladorEmExecucao sim("", {"--arquivo-porta", arquivoPorta, "--link", link});
    QFile arquivo(arquivoPorta);
    ASSERT_TRUE(arquivo.open(QIODevice::ReadOnly));
    EXPECT_EQ(arquivo.readAll().trimmed(), sim.Porta().toLocal8Bit());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), sim.Porta());

    // The bridge closing and reopening its side must find the line still raw.
    {
        const int outro = open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        ASSERT_GE(outro, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(outro, &t), 0);
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
        close(outro);
    }
    EXPECT_EQ(sim.Troca("(&H010000)"), "(&H)");

    sim.Processo().terminate();
    ASSERT_TRUE(sim.Processo().waitForFinished(3000));
    EXPECT_EQ(sim.Processo().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.Processo().exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(sim.Eventos({"RX", "TX"}), (QList<QByteArray>{"RX (&H010000)", "TX (&H)"}));
}

TEST(Simulador, PortaSomeEVoltaAtrasDoMesmoLinkComOMesmoEstado) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath("ttyCBC");
    SimuladorEmExecucao sim("venda formato=34 bico=02 valor=1000 dia=06 hora=09 minuto=10\n", {"--link", link});
    const QByteArray venda = sim.Troca("(&A)");
    ASSERT_EQ(venda.size(), 34);

    // Timed from before the command: the absence starts after this, so the
    // time measured is never shorter than the absence, however slow the
    // machine is to run the lines in between.
    QElapsedTimer relogio;
    relogio.start();
    ASSERT_EQ(sim.Controle("porta_some 400"), "OK");
    // Gone at once: our side of the line hangs up and the link is removed.
    pollfd p{sim.Descritor(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    EXPECT_FALSE(QFileInfo(link).isSymLink());

    while (!QFileInfo(link).isSymLink() && relogio.elapsed() < 5000) QThread::msleep(10);
    ASSERT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_GE(relogio.elapsed(), 390);  // 400 ms, less the rounding of two millisecond clocks
    ASSERT_TRUE(sim.ReabrePor(link));
    // The pointer did not move while the port was away.
    EXPECT_EQ(sim.Troca("(&A)"), venda);

    const auto notas = sim.Eventos({"NOTA"});
    EXPECT_TRUE(notas.contains("NOTA porta sumiu por 400 ms"));
    EXPECT_TRUE(notas.contains("NOTA porta voltou: " + QFileInfo(link).symLinkTarget().toLocal8Bit()));
}

TEST(Simulador, PortaSomePedeMilissegundosESoValeComoControle) {
    SimuladorEmExecucao sim("modelo 4\n");
    EXPECT_EQ(sim.Controle("porta_some 0"), "ERRO uso: porta_some <ms>");
    QTemporaryDir dir;
    QFile cenario(dir.filePath("c.txt"));
    ASSERT_TRUE(cenario.open(QIODevice::WriteOnly));
    cenario.write("porta_some 100\n");
    cenario.close();
    QProcess outro;
    outro.start(SIMULADOR_BIN, {"--cenario", cenario.fileName()});
    ASSERT_TRUE(outro.waitForFinished(5000));
    EXPECT_EQ(outro.exitCode(), 2);
}

TEST(Simulador, MataNoAvancoMataOProcessoQuandoOAvancoChega) {
    SimuladorEmExecucao sim("venda formato=34 bico=02 valor=1000 dia=06 hora=09 minuto=10\n"
                            "venda formato=34 bico=03 valor=2000 dia=06 hora=09 minuto=11\n");
    QProcess vitima;
    vitima.start("sleep", {"60"});
    ASSERT_TRUE(vitima.waitForStarted(5000));
    const QByteArray pid = QByteArray::number(vitima.processId());

    ASSERT_EQ(sim.Controle("mata_no_avanco " + pid), "OK");
    ASSERT_EQ(sim.Controle("perde_avanco 1"), "OK");
    const QByteArray primeira = sim.Troca("(&A)");
    ASSERT_EQ(primeira.size(), 34);
    // A read does not do it (its answer came after the kill would have been noted).
    const auto antes = sim.Eventos({"NOTA"});
    EXPECT_TRUE(std::none_of(antes.begin(), antes.end(), [](const QByteArray& n) { return n.contains("SIGKILL"); }));
    EXPECT_EQ(sim.Troca("(&I)", 300), "");          // the "(&I)" is lost as well
    ASSERT_TRUE(vitima.waitForFinished(3000));
    EXPECT_EQ(vitima.exitStatus(), QProcess::CrashExit);
    // As if the bridge had died before sending it: the same sale again.
    EXPECT_EQ(sim.Troca("(&A)"), primeira);

    // Only the next one: a further "(&I)" moves the pointer and kills nothing.
    EXPECT_EQ(sim.Troca("(&I)"), "(0)");
    const auto notas = sim.Eventos({"NOTA"});
    EXPECT_EQ(notas.count("NOTA SIGKILL enviado ao processo " + pid + " ao receber (&I)"), 1);
    EXPECT_EQ(sim.Eventos({"PONTEIRO"}), QList<QByteArray>{"PONTEIRO 1"});
}

// At 9600 baud 8N1 a character takes 10 / 9600 s, about 1.04 ms: a 52-character
// sale needs about 53 ms from its first character to its last, a 58-character
// status about 59 ms. The lower bounds leave room for a loaded machine; the
// upper one only catches a hang.
TEST(Simulador, RitmoEspalhaARespostaNoTempoDaLinha) {
    SimuladorEmExecucao sim("venda bico=01 valor=012345 litros=012345 preco=4599 dia=05 hora=08 minuto=07 mes=12\n",
                            {"--ritmo", "9600"});
    EXPECT_EQ(sim.Controle("estado").split(' ').last(), "ritmo=9600");

    const Chegada ritmada = sim.Recebe("(&A)", 52);
    ASSERT_EQ(ritmada.bytes.size(), 52);
    EXPECT_GE(ritmada.EspalhamentoMs(), 40.0);
    EXPECT_LE(ritmada.EspalhamentoMs(), 2000.0);
    std::printf("ritmo 9600, venda de 52: %.1f ms do primeiro ao ultimo byte, maior pausa %.2f ms\n",
                ritmada.EspalhamentoMs(), ritmada.MaiorPausa().second);

    // Off: the same answer, all at once.
    ASSERT_EQ(sim.Controle("ritmo 0"), "OK");
    const Chegada deUmaVez = sim.Recebe("(&A)", 52);
    EXPECT_EQ(deUmaVez.bytes, ritmada.bytes);
    EXPECT_LT(deUmaVez.EspalhamentoMs(), 20.0);
    std::printf("sem ritmo, venda de 52: %.2f ms\n", deUmaVez.EspalhamentoMs());

    // On again from the control line.
    ASSERT_EQ(sim.Controle("ritmo 9600"), "OK");
    const Chegada status = sim.Recebe("(&S)", 58);
    ASSERT_EQ(status.bytes.size(), 58);
    EXPECT_TRUE(status.bytes.startsWith("(S") && status.bytes.endsWith(")"));
    EXPECT_GE(status.EspalhamentoMs(), 45.0);
    EXPECT_LE(status.EspalhamentoMs(), 2000.0);
    std::printf("ritmo 9600, status de 58: %.1f ms\n", status.EspalhamentoMs());

    // One TX line per answer, with the whole answer.
    const auto tx = sim.Eventos({"TX"});
    EXPECT_EQ(tx, (QList<QByteArray>{"TX " + ritmada.bytes, "TX " + ritmada.bytes, "TX " + status.bytes}));

    EXPECT_EQ(sim.Controle("ritmo 10"), "ERRO uso: ritmo <baud de 50 a 1000000, 0 desliga>");
    EXPECT_TRUE(sim.Controle("ritmo").startsWith("ERRO "));
    QProcess outro;
    outro.start(SIMULADOR_BIN, {"--ritmo", "depressa"});
    ASSERT_TRUE(outro.waitForFinished(5000));
    EXPECT_EQ(outro.exitCode(), 2);
}

// A real line is serial: answers to commands that come while one is still
// going out follow it, whole and in order, and the commands themselves are
// heard (and noted) as they arrive.
TEST(Simulador, RitmoMantemAsRespostasEmOrdemSemMisturar) {
    SimuladorEmExecucao sim("ritmo 9600\n"
                            "venda bico=01 valor=012345 litros=012345 preco=4599 dia=05 hora=08 minuto=07 mes=12\n");
    ASSERT_EQ(sim.Controle("ritmo 0"), "OK");
    const QByteArray venda = sim.Troca("(&A)");
    const QByteArray status = sim.Troca("(&S)");
    ASSERT_EQ(venda.size(), 52);
    ASSERT_EQ(status.size(), 58);
    ASSERT_EQ(sim.Controle("ritmo 9600"), "OK");

    tcflush(sim.Descritor(), TCIFLUSH);
    sim.Escreve("(&A)");
    sim.Escreve("(&S)");
    Chegada c;
    sim.Le(c, 1);
    // A loaded machine wakes the reader late, with a few characters at once;
    // the check only needs the sale to be still on its way.
    const qsizetype chegados = c.bytes.size();
    ASSERT_GE(chegados, 1);
    ASSERT_LT(chegados, 52) << "the whole sale had arrived before the third command could be sent";
    // A third command while the sale is still on its way.
    sim.Escreve(Quadro("?V"));
    sim.Le(c, 52 + 58 + 3);
    sim.Le(c, 52 + 58 + 4, 60);
    EXPECT_EQ(c.bytes, venda + status + "(0)");
    EXPECT_GE(c.EspalhamentoMs(), 85.0);  // 112 characters: about 117 ms
    EXPECT_LE(c.EspalhamentoMs(), 3000.0);
    std::printf("ritmo 9600, 52 + 58 + 3 em sequencia: %.1f ms\n", c.EspalhamentoMs());

    const auto rx = EventosComHora(sim.Transcricao(), "RX");
    const auto tx = EventosComHora(sim.Transcricao(), "TX");
    ASSERT_EQ(rx.size(), 5);
    ASSERT_EQ(tx.size(), 5);
    EXPECT_EQ(rx[4].second, Quadro("?V"));
    EXPECT_EQ(tx[2].second, venda);
    EXPECT_EQ(tx[3].second, status);
    EXPECT_EQ(tx[4].second, "(0)");
    // The status starts once the sale has gone through (about 54 ms), the
    // short answer once the status has (about 60 ms more); the third command
    // was noted when it came, long before its turn: at least half the rest
    // of the sale's line time before the status began (a simulator that
    // stopped listening while it sends would note it just before).
    EXPECT_GE(tx[3].first - tx[2].first, 40);
    EXPECT_GE(tx[4].first - tx[3].first, 45);
    EXPECT_GE(double(tx[3].first - rx[4].first), double(52 - chegados) * 1.04 / 2) << chegados << " characters had arrived";
}

// "partida": the first half of the answer (rounded down, at least one
// character), a pause inside the frame, then the rest.
TEST(Simulador, PartidaPausaDentroDaResposta) {
    SimuladorEmExecucao sim("venda bico=01 valor=012345 litros=012345 preco=4599 dia=05 hora=08 minuto=07 mes=12\n");
    const QByteArray venda = sim.Troca("(&A)");
    const QByteArray status = sim.Troca("(&S)");
    ASSERT_EQ(venda.size(), 52);
    ASSERT_EQ(status.size(), 58);

    const struct {
        const char* ritmo;
        int pausaMs;
        QByteArray comando;
        QByteArray resposta;
        qsizetype corte;
    } casos[] = {
        {"0", 300, "(&A)", venda, 26},
        {"9600", 150, "(&S)", status, 29},
        {"0", 200, Quadro("?V"), "(0)", 1},
        {"9600", 120, Quadro("?V"), "(0)", 1},
    };
    // How many answers went out split, by the transcript's notes: unlike a
    // measured gap, a machine that stalls cannot fake or hide one.
    const auto partidas = [&] {
        const auto notas = sim.Eventos({"NOTA"});
        return std::count_if(notas.begin(), notas.end(),
                             [](const QByteArray& n) { return n.startsWith("NOTA defeito: partida em "); });
    };
    qsizetype esperadas = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.ritmo) + " baud, " + c.comando.toStdString());
        ASSERT_EQ(sim.Controle("ritmo " + QByteArray(c.ritmo)), "OK");
        ASSERT_EQ(sim.Controle("partida " + QByteArray::number(c.pausaMs) + " 1"), "OK");
        EXPECT_EQ(sim.Estado()["partida"], QByteArray::number(c.pausaMs));
        const Chegada partida = sim.Recebe(c.comando, c.resposta.size());
        EXPECT_EQ(partida.bytes, c.resposta);
        const auto [antes, pausa] = partida.MaiorPausa();
        EXPECT_EQ(antes, c.corte);
        EXPECT_GE(pausa, c.pausaMs - 15.0);
        EXPECT_LE(pausa, c.pausaMs + 1000.0);
        std::printf("partida %d ms a %s baud, %lld caracteres: corte em %lld, pausa medida %.1f ms, total %.1f ms\n",
                    c.pausaMs, c.ritmo, static_cast<long long>(c.resposta.size()), static_cast<long long>(antes),
                    pausa, partida.EspalhamentoMs());
        // Only the next answer: the one after goes whole.
        EXPECT_EQ(sim.Estado()["partida"], "0");
        const Chegada inteira = sim.Recebe(c.comando, c.resposta.size());
        EXPECT_EQ(inteira.bytes, c.resposta);
        EXPECT_EQ(partidas(), ++esperadas);
    }

    // Without a count it lasts until "normal", which leaves the line's speed alone.
    ASSERT_EQ(sim.Controle("ritmo 9600"), "OK");
    ASSERT_EQ(sim.Controle("partida 100"), "OK");
    for (int i = 0; i < 2; ++i) {
        const Chegada c = sim.Recebe("(&A)", 52);
        EXPECT_EQ(c.bytes, venda);
        EXPECT_EQ(c.MaiorPausa().first, 26);
        EXPECT_GE(c.MaiorPausa().second, 85.0);
    }
    EXPECT_EQ(partidas(), esperadas + 2);
    ASSERT_EQ(sim.Controle("normal"), "OK");
    const auto estado = sim.Estado();
    EXPECT_EQ(estado["partida"], "0");
    EXPECT_EQ(estado["ritmo"], "9600");
    const Chegada depois = sim.Recebe("(&A)", 52);
    EXPECT_EQ(depois.bytes, venda);
    EXPECT_EQ(partidas(), esperadas + 2);
    EXPECT_GE(depois.EspalhamentoMs(), 40.0);  // still paced

    // Each split answer is still one TX line, with the split noted.
    const auto notas = sim.Eventos({"NOTA"});
    EXPECT_EQ(notas.count("NOTA defeito: partida em 26+26 caracteres, pausa de 300 ms"), 1);
    EXPECT_EQ(notas.count("NOTA defeito: partida em 1+2 caracteres, pausa de 200 ms"), 1);
    EXPECT_EQ(sim.Eventos({"TX"}).count("TX " + venda), 1 + 2 + 2 + 1);

    EXPECT_TRUE(sim.Controle("partida").startsWith("ERRO "));
    EXPECT_TRUE(sim.Controle("partida 100 0").startsWith("ERRO "));
}

