// A serial device that vanishes and comes back, and the paused port, on the
// real program: the bridge reaches its concentrator through a symbolic link
// (as it would through /dev/serial/by-id), the simulator behind it is killed
// and the link removed, then a new simulator on a new pseudo-terminal is put
// behind the same link. The real port is also held against real
// pseudo-terminals that hang up, fall silent or lose their device node.
#include "CpuProcesso.h"
#include "PonteTeste.h"
#include "SimuladorTeste.h"
#include "common/Erros.h"
#include "common/Texto1252.h"
#include "concentrator/PortaSerialTermios.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

namespace {
using namespace std::chrono_literals;

const QString kEscala = QStringLiteral("0.1");

// ---------------------------------------------------------------------------
// The port itself against real pseudo-terminals.

struct PortaNoPty : ::testing::Test {
    QTemporaryDir dir;
    QString link;
    std::unique_ptr<PseudoTerminal> pty;
    PortaSerialTermios porta;

    void SetUp() override
    {
        link = dir.filePath(QStringLiteral("ttyCBC"));
        pty = std::make_unique<PseudoTerminal>();
        ASSERT_TRUE(Aponta(link, pty->Caminho()));
        porta.setDispositivo(link);
        porta.setSettings(QStringLiteral("9600,n,8,1"));
        porta.setPortOpen(true);
    }
    // Whether `n` characters reached the port: a pty hands on what its master
    // wrote a little later, so wait for them instead of guessing how long.
    bool ChegaramNaPorta(int n)
    {
        return PonteTeste::Aguarda([&] { return porta.InBufferCount() >= n; }, std::chrono::seconds(5));
    }
    // Descriptors this process holds on `caminho`.
    static int DescritoresPara(const QString& caminho)
    {
        int n = 0;
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot))
            n += fd.symLinkTarget() == caminho;
        return n;
    }
};

TEST_F(PortaNoPty, LinhaSilenciosaNaoEPerda)
{
    EXPECT_EQ(porta.Input(), QString());
    EXPECT_EQ(porta.InBufferCount(), 0);
    pty->Escreve("(0)");
    ASSERT_TRUE(ChegaramNaPorta(3));
    EXPECT_EQ(porta.Input(), QStringLiteral("(0)"));
    EXPECT_TRUE(porta.PortOpen());
    EXPECT_TRUE(porta.MotivoPerda().isEmpty());
}

struct CasoDesligamento {
    const char* nome;
    std::function<void(PortaSerial&)> usa;
};

TEST_F(PortaNoPty, OutroLadoFechadoEPerdaEmQualquerOperacao)
{
    const CasoDesligamento casos[] = {
        {"discard", [](PortaSerial& p) { p.setInBufferCount(0); }},
        {"count", [](PortaSerial& p) { (void)p.InBufferCount(); }},
        {"read", [](PortaSerial& p) { (void)p.Input(); }},
        {"write", [](PortaSerial& p) { p.Output(QStringLiteral("(&S)")); }},
    };
    for (const CasoDesligamento& caso : casos) {
        SCOPED_TRACE(caso.nome);
        if (!porta.PortOpen()) {
            pty = std::make_unique<PseudoTerminal>();
            ASSERT_TRUE(Aponta(link, pty->Caminho()));
            porta.setPortOpen(true);
        }
        const QString dispositivo = pty->Caminho();
        ASSERT_EQ(DescritoresPara(dispositivo), 2);  // ours and the pseudo-terminal's own
        pty.reset();
        try {
            caso.usa(porta);
            ADD_FAILURE() << "a hung-up line must not pass for a silent one";
        } catch (const ErroExecucao& e) {
            EXPECT_EQ(e.Numero(), Erro::PortaPerdida);
            EXPECT_EQ(e.Descricao(), link + QStringLiteral(": Erro de entrada/saída"));
        }
        EXPECT_FALSE(porta.PortOpen());
        EXPECT_EQ(porta.MotivoPerda(), QStringLiteral("Erro de entrada/saída"));
        // The dead descriptor is released at once.
        EXPECT_EQ(DescritoresPara(dispositivo), 0);
        // An operation after that is the closed port's, not a second hang-up.
        try {
            porta.Input();
            ADD_FAILURE();
        } catch (const ErroExecucao& e) {
            EXPECT_EQ(e.Numero(), Erro::PortaFechada);
        }
    }
}

TEST_F(PortaNoPty, NoDoDispositivoApagadoEPerdaEVoltaPeloMesmoCaminho)
{
    ASSERT_TRUE(QFile::remove(link));
    try {
        porta.Input();
        FAIL() << "a device node that is gone must be told from a silent line";
    } catch (const ErroExecucao& e) {
        EXPECT_EQ(e.Numero(), Erro::PortaPerdida);
    }
    EXPECT_EQ(porta.MotivoPerda(), QStringLiteral("Caminho não encontrado"));
    try {
        porta.setPortOpen(true);
        FAIL();
    } catch (const ErroExecucao& e) {
        EXPECT_EQ(e.Descricao(), link + QStringLiteral(": Caminho não encontrado"));  // Portuguese, not the C library's text
    }
    auto novo = std::make_unique<PseudoTerminal>();
    ASSERT_TRUE(Aponta(link, novo->Caminho()));
    porta.setPortOpen(true);
    EXPECT_TRUE(porta.MotivoPerda().isEmpty());
    novo->Escreve("(0)");
    ASSERT_TRUE(ChegaramNaPorta(3));
    EXPECT_EQ(porta.Input(), QStringLiteral("(0)"));
}

// ---------------------------------------------------------------------------
// The real program.

QByteArray Venda(int n)
{
    return "venda formato=52 bico=01 valor=00" + QByteArray::number(1000 + n) + " litros=002000 preco=5000 dia=10 hora=12 minuto="
        + QByteArray::number(10 + n) + " mes=06 encerrante=00000" + QByteArray::number(10000 + n * 100) + '\n';
}

class PontePorLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        banco_ = BancoPonte::SQLiteDaPonte(t_);
        banco_->ConfiguraPonte(t_);
        QString falha;
        ASSERT_TRUE(CriaEsquemaPelaPonte(t_, falha)) << falha.toStdString();
        link_ = links_.filePath(QStringLiteral("usb-CBC05-if00-port0"));
        t_.ini[QStringLiteral("AUTOMACAO/Porta de Comunicacao")] = link_;
        t_.ambiente.insert(QStringLiteral("AUTOTARVELO_ESCALA_ESPERAS"), kEscala);
    }
    void TearDown() override
    {
        if (HasFailure()) std::fprintf(stderr, "%s\n", qPrintable(Textos(t_).join(u'\n')));
    }

    bool NovoSimulador(const QByteArray& cenario)
    {
        sim_ = std::make_unique<SimuladorTeste>(cenario);
        return !sim_->Porta().isEmpty() && Aponta(link_, sim_->Porta());
    }
    QProcess& IniciaPronta()
    {
        QProcess& p = t_.Inicia();
        EXPECT_TRUE(PonteTeste::Aguarda([&] { return sim_->Recebidos("(&A)") > 0; }, 20s)) << "the cycle never asked for a sale";
        EXPECT_TRUE(banco_->Abre()) << banco_->Erro().toStdString();
        return p;
    }
    qint64 Solicitacao(const QString& comando)
    {
        if (!banco_->Executa(QStringLiteral("INSERT INTO SolicitacaoFuncao (Comando, Parametro) VALUES ('%1', '')").arg(comando))) return 0;
        return banco_->Valor(QStringLiteral("SELECT MAX(NSU) FROM SolicitacaoFuncao")).toLongLong();
    }
    void FechaComSigterm(QProcess& p)
    {
        ASSERT_TRUE(ProcessoVivo(p));
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(t_.AguardaFim(p));
        EXPECT_EQ(p.exitCode(), 0);
    }

    std::unique_ptr<BancoPonte> banco_;
    PonteTeste t_;
    QTemporaryDir links_;
    QString link_;
    std::unique_ptr<SimuladorTeste> sim_;
};

TEST_F(PontePorLink, DispositivoSomeEVoltaSemInundarONemPararOsPedidos)
{
    ASSERT_TRUE(NovoSimulador("modelo 4\n")) << sim_->Falha().toStdString();
    QProcess& p = IniciaPronta();
    ASSERT_FALSE(HasFailure());
    const qint64 pid = p.processId();

    // The adapter is pulled: the far side closes and the node goes away.
    const int linhasAntes = int(t_.LinhasLog().size());
    const double cpuAntes = SegundosCpuDoProcesso(pid);
    QElapsedTimer ausente;
    ausente.start();
    sim_.reset();
    QFile::remove(link_);

    const QString perda = QStringLiteral("Porta de comunicação perdida: ") + link_ + QStringLiteral(" - ");
    ASSERT_TRUE(t_.AguardaLinha(perda, 10s));
    // A database request is answered while the device is away.
    const qint64 nsu = Solicitacao(QStringLiteral("AUTOMACAO ATIVADA"));
    ASSERT_GT(nsu, 0) << banco_->Erro().toStdString();
    ASSERT_TRUE(PonteTeste::Aguarda(
        [&] { return banco_->Valor(QStringLiteral("SELECT Retorno FROM SolicitacaoFuncao WHERE NSU = %1").arg(nsu)).toString() == u"OK|@|"; },
        10s));
    while (ausente.elapsed() < 8000) QThread::msleep(100);
    const double cpu = SegundosCpuDoProcesso(pid) - cpuAntes;
    const double segundos = double(ausente.elapsed()) / 1000.0;
    const QStringList durante = Textos(t_).mid(linhasAntes);
    std::cout << "[ ausente  ] " << segundos << " s: " << cpu << " s of CPU, " << durante.size() << " log lines" << std::endl;

    // Said once; the request's own lines and the error lines of the one pass
    // that met the hang-up are all the rest (the old loop wrote ~30,000 lines
    // a second).
    EXPECT_EQ(Contam(durante, perda), 1);
    EXPECT_LE(durante.size(), 30) << qPrintable(durante.join(u'\n'));
    // Well under a tenth of a core (the old loop took ~70%).
    ASSERT_GE(cpu, 0.0);
    EXPECT_LT(cpu, 0.1 * FatorLentidaoCpu * segundos) << cpu << " s of CPU in " << segundos << " s";

    // The device comes back under the same path, with three sales waiting.
    ASSERT_TRUE(NovoSimulador("modelo 4\n" + Venda(1) + Venda(2) + Venda(3))) << sim_->Falha().toStdString();
    ASSERT_TRUE(t_.AguardaLinha(QStringLiteral("Porta de comunicação restabelecida: ") + link_, 10s));
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return sim_->Recebidos("(&I)") >= 3 && sim_->Recebidos("(&A)") > 3; }, 20s));
    EXPECT_EQ(banco_->Valor(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")).toInt(), 3);
    EXPECT_EQ(sim_->Recebidos("(&I)"), 3);
    // Resumed with the sales at once, no status phase first; the identity
    // of the concentrator is logged once from a quiet pass's status line.
    const QList<EventoTranscricao> eventos = sim_->Transcricao();
    for (const EventoTranscricao& e : eventos) {
        if (e.tipo != "RX" || e.texto.startsWith("(&H")) continue;
        EXPECT_EQ(e.texto, QByteArray("(&A)")) << "first command after the return";
        break;
    }
    const QString identidade = QStringLiteral("Tipo do CBC(3=CBC03, 4=CBC04, 5=CBC05, 6=CBC06)=4");
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return Contam(Textos(t_), identidade) >= 2; }, 10s)) << "start-up's and the return's";
    QThread::msleep(1000);
    EXPECT_EQ(Contam(Textos(t_), identidade), 2);
    FechaComSigterm(p);
}

TEST_F(PontePorLink, PausaNaoInundaEOPedidoDeTirarAPausaAindaChega)
{
    ASSERT_TRUE(NovoSimulador("modelo 4\n")) << sim_->Falha().toStdString();
    QProcess& p = IniciaPronta();
    ASSERT_FALSE(HasFailure());
    const qint64 pid = p.processId();
    const QString pasta = t_.Raiz() + QStringLiteral("/Automacao/");
    QDir().mkpath(t_.Rede() + QStringLiteral("/PDV01/Automacao"));
    auto pedido = [&](const QString& id, const QString& comando) {
        QFile f(pasta + QStringLiteral("x.tmp"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Texto1252::LinhasCRLF({QStringLiteral("[PEDIDO AUTOMACAO]"), QStringLiteral("Comando=") + comando,
                                       QStringLiteral("Origem=PDV01"), QStringLiteral("Parametro=")}));
        f.close();
        ASSERT_TRUE(QFile::rename(f.fileName(), pasta + QStringLiteral("Pedido_") + id + QStringLiteral(".AUT")));
    };

    pedido(QStringLiteral("202612051410001"), QStringLiteral("AUTOMACAO PAUSA"));
    ASSERT_TRUE(t_.AguardaLinha(QStringLiteral("LoopAutomacao: Automacao em pausa."), 10s));
    const int linhasAntes = int(t_.LinhasLog().size());
    const double cpuAntes = SegundosCpuDoProcesso(pid);
    const int consultasAntes = sim_->Recebidos("(&A)");
    QElapsedTimer pausado;
    pausado.start();
    QThread::sleep(5);
    const double cpu = SegundosCpuDoProcesso(pid) - cpuAntes;
    const double segundos = double(pausado.elapsed()) / 1000.0;
    const QStringList durante = Textos(t_).mid(linhasAntes);
    std::cout << "[ pausa    ] " << segundos << " s: " << cpu << " s of CPU, " << durante.size() << " log lines" << std::endl;

    // Each pass keeps its lines (the pause line and the failing exchanges) but
    // takes the time of a quiet pass: 100 ms at this test's scale of the waits.
    const int passes = Contam(durante, QStringLiteral("LoopAutomacao: Automacao em pausa."));
    EXPECT_GE(passes, 10);
    EXPECT_LE(passes, int(segundos * 10) + 2) << passes << " paused passes in " << segundos << " s";
    EXPECT_LE(durante.size(), passes * 4 + 10);
    EXPECT_GT(Contam(durante, QStringLiteral("** ERRO AutoPedeAbastecimento: Operação válida somente com a porta aberta")), 0);
    EXPECT_EQ(Contam(durante, QStringLiteral("Porta de comunicação perdida")), 0);
    ASSERT_GE(cpu, 0.0);
    EXPECT_LT(cpu, 0.1 * FatorLentidaoCpu * segundos) << cpu << " s of CPU in " << segundos << " s";
    // Paused, the port stays closed: the bridge does not reopen it by itself.
    const int consultas = sim_->Recebidos("(&A)");
    EXPECT_EQ(consultas, consultasAntes);

    QFile::remove(pasta + QStringLiteral("Pedido_202612051410001.AUT"));
    pedido(QStringLiteral("202612051410002"), QStringLiteral("TIRA PAUSA AUTOMACAO"));
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return sim_->Recebidos("(&A)") > consultas; }, 10s)) << "the un-pause was not received";
    FechaComSigterm(p);
}

}  // namespace
