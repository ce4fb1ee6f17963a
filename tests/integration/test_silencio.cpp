// A concentrator that answers nothing, answers that always come late, and a
// re-registration longer than the watchdog, on the real program with the
// concentrator simulator: what the station and the service manager see from
// outside (log, STATUS=, WATCHDOG=1, request stamps, the e-mail request, the
// sales stored).
#include "OuvinteNotificacao.h"
#include "PonteTeste.h"
#include "RequisicaoTeste.h"
#include "SimuladorTeste.h"
#include "common/Texto1252.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

namespace {
using namespace std::chrono_literals;
using Requisicao::PonteComSimulador;

QString S(const char* t) { return QString::fromUtf8(t); }

const QString LinhaSilencio = S("Concentrador sem resposta na porta ");
const QString LinhaVolta = S("Concentrador respondendo de novo na porta ");
const QString LinhaAviso = S("Aviso por e-mail do concentrador sem resposta: ");
const QString LinhaIdentidade = S("Tipo do CBC(3=CBC03, 4=CBC04, 5=CBC05, 6=CBC06)=4");

// ---------------------------------------------------------------------------
// The device comes back with nothing behind it.

class SilencioPorLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ouvinte_.Ligado());
        banco_ = BancoPonte::SQLiteDaPonte(t_);
        banco_->ConfiguraPonte(t_);
        QString falha;
        ASSERT_TRUE(CriaEsquemaPelaPonte(t_, falha)) << falha.toStdString();
        link_ = links_.filePath(S("usb-CBC05-if00-port0"));
        t_.ini[S("AUTOMACAO/Porta de Comunicacao")] = link_;
        t_.ambiente.insert(S("AUTOTARVELO_ESCALA_ESPERAS"), S("0.1"));
        ouvinte_.Prepara(t_, 0);
    }
    void TearDown() override
    {
        if (HasFailure()) std::fprintf(stderr, "%s\n%s\n", qPrintable(Textos(t_).join(u'\n')), qPrintable(ouvinte_.Todas()));
    }
    bool NovoSimulador(const QByteArray& cenario)
    {
        sim_ = std::make_unique<SimuladorTeste>(cenario);
        return !sim_->Porta().isEmpty() && Aponta(link_, sim_->Porta());
    }
    qint64 Solicitacao(const QString& comando)
    {
        if (!banco_->Executa(S("INSERT INTO SolicitacaoFuncao (Comando, Parametro) VALUES ('%1', '')").arg(comando))) return 0;
        return banco_->Valor(S("SELECT MAX(NSU) FROM SolicitacaoFuncao")).toLongLong();
    }
    // The log lines written while `ms` pass.
    QStringList Durante(int ms)
    {
        const qsizetype antes = Textos(t_).size();
        QThread::msleep(static_cast<unsigned long>(ms));
        return Textos(t_).mid(antes);
    }

    OuvinteNotificacao ouvinte_;
    std::unique_ptr<BancoPonte> banco_;
    PonteTeste t_;
    QTemporaryDir links_;
    QString link_;
    std::unique_ptr<SimuladorTeste> sim_;
};

TEST_F(SilencioPorLink, DispositivoVoltaComOConcentradorMudoAtendePedidosSemInundarOLog)
{
    ASSERT_TRUE(NovoSimulador("modelo 4\n")) << sim_->Falha().toStdString();
    QProcess& p = t_.Inicia();
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return sim_->Recebidos("(&A)") > 0; }, 20s)) << "the cycle never asked for a sale";
    ASSERT_TRUE(banco_->Abre()) << banco_->Erro().toStdString();
    // The log of quiet passes with the concentrator there, for reference.
    const QStringList quietos = Durante(4000);
    const int statusNaPartida = Contam(Textos(t_), S("AutoVerificaStatusBombas"));
    ASSERT_GT(statusNaPartida, 0);

    // The adapter is pulled; a device comes back under the path, with the
    // concentrator behind it still silent.
    sim_.reset();
    QFile::remove(link_);
    ASSERT_TRUE(t_.AguardaLinha(S("Porta de comunicação perdida: "), 10s));
    ASSERT_TRUE(NovoSimulador("modelo 4\nsilencio\n")) << sim_->Falha().toStdString();
    ASSERT_TRUE(t_.AguardaLinha(S("Porta de comunicação restabelecida: ") + link_, 10s));

    // The log grows no faster than on quiet passes (the status phase it used
    // to fall into wrote a dozen lines a pass for as long as nothing answered).
    QThread::msleep(2000);
    const QStringList mudos = Durante(4000);
    std::cout << "[ mudo     ] " << mudos.size() << " log lines in 4 s (quiet passes: " << quietos.size() << ")" << std::endl;
    EXPECT_LE(mudos.size(), quietos.size()) << qPrintable(mudos.mid(0, 40).join(u'\n'));
    EXPECT_EQ(Contam(Textos(t_), S("AutoVerificaStatusBombas")), statusNaPartida) << "no status phase after the reopen";

    // Said once, in the log and to the service manager.
    ASSERT_TRUE(t_.AguardaLinha(LinhaSilencio + link_, 1s));
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return ouvinte_.Estados().contains("concentrador sem resposta"); }, 5s));

    // A database request is answered while nothing answers the bridge.
    QElapsedTimer pedido;
    pedido.start();
    const qint64 nsu = Solicitacao(S("AUTOMACAO ATIVADA"));
    ASSERT_GT(nsu, 0) << banco_->Erro().toStdString();
    EXPECT_TRUE(PonteTeste::Aguarda(
        [&] { return banco_->Valor(S("SELECT Retorno FROM SolicitacaoFuncao WHERE NSU = %1").arg(nsu)).toString() == u"OK|@|"; }, 20s));
    std::cout << "[ pedido   ] answered in " << pedido.elapsed() << " ms" << std::endl;
    EXPECT_EQ(Contam(Textos(t_), LinhaSilencio), 1);

    // It answers again: said, its identity logged once, back in operation.
    ASSERT_EQ(sim_->Controle("normal"), "OK");
    ASSERT_TRUE(t_.AguardaLinha(LinhaVolta + link_, 10s));
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return ouvinte_.Estados().endsWith("em operação: 0 vendas"); }, 5s)) << qPrintable(ouvinte_.Todas());
    QThread::msleep(1000);
    EXPECT_EQ(Contam(Textos(t_), LinhaIdentidade), 2) << "start-up's and the return's";
    EXPECT_EQ(ouvinte_.Estados().count("concentrador sem resposta"), 1);

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(t_.AguardaFim(p));
    EXPECT_EQ(p.exitCode(), 0);
}

// ---------------------------------------------------------------------------
// On the simulator's own line.

struct NaPonte : ::testing::Test {
    PonteComSimulador b {BancoPonte::SQLite};
    OuvinteNotificacao ouvinte;

    void TearDown() override
    {
        if (HasFailure()) std::fprintf(stderr, "%s\n", b.Diagnostico().c_str());
    }
};

TEST_F(NaPonte, ConcentradorMudoEmOperacaoAvisaUmaVezPorEmail)
{
    // The ten minutes of service, shortened for the test.
    constexpr int PrazoMs = 3000;
    b.Ponte().ambiente.insert(S("AUTOTARVELO_TESTE_AVISO_SILENCIO_MS"), QString::number(PrazoMs));
    b.DefineEscala(Requisicao::EscalaEsperas);
    REQUISICAO_PREPARA(b, "modelo 4\n");
    const QString pedidoEmail = b.Ponte().Raiz() + S("/vb5/vrk/vrk_cadastro.ini");
    ASSERT_FALSE(QFile::exists(pedidoEmail));

    QElapsedTimer mudo;
    ASSERT_EQ(b.Simulador().Controle("silencio"), "OK");
    mudo.start();
    ASSERT_TRUE(b.AguardaLinha(LinhaSilencio, 10s));
    ASSERT_TRUE(b.AguardaLinha(LinhaAviso, 15s));
    const qint64 aviso = mudo.elapsed();
    std::cout << "[ aviso    ] notice " << aviso << " ms after the concentrator fell silent" << std::endl;
    EXPECT_GE(aviso, PrazoMs);
    ASSERT_TRUE(QFile::exists(pedidoEmail));
    QFile f(pedidoEmail);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Texto1252::Decodifica(f.readAll()).contains(S("Concentrador sem resposta desde ")));
    f.close();

    // Once per outage, however long it lasts.
    QFile::remove(pedidoEmail);
    QThread::msleep(3 * PrazoMs);
    EXPECT_FALSE(QFile::exists(pedidoEmail));
    EXPECT_EQ(b.ContaLinhas(LinhaAviso + b.Simulador().Porta()), 1);
    EXPECT_EQ(Contam(b.Log(), LinhaSilencio), 1);

    ASSERT_EQ(b.Simulador().Controle("normal"), "OK");
    ASSERT_TRUE(b.AguardaLinha(LinhaVolta, 10s));
}

TEST_F(NaPonte, RespostasSempreAtrasadasComGemeasDrenamCincoVendas)
{
    // The real waits: every answer 1.25 s after its command, past the 0.5 s
    // the sale and status queries wait.
    b.DefineEscala(S("1"));
    REQUISICAO_PREPARA(b, "modelo 4\n");
    ASSERT_EQ(b.Simulador().Controle("atraso 1250"), "OK");
    const QByteArray gemea = "venda formato=34 bico=01 valor=002000 litros=004000 preco=5000 dia=05 hora=09 minuto=11";
    const QList<QByteArray> vendas = {
        "venda formato=52 bico=01 valor=001001 litros=002000 preco=5000 dia=05 hora=09 minuto=10 mes=12 encerrante=0000010100",
        gemea,
        gemea,
        "venda formato=52 bico=01 valor=001003 litros=002000 preco=5000 dia=05 hora=09 minuto=12 mes=12 encerrante=0000010300",
        "venda formato=34 bico=01 valor=003000 litros=006000 preco=5000 dia=05 hora=09 minuto=13",
    };
    QElapsedTimer drenagem;
    drenagem.start();
    for (const QByteArray& v : vendas) ASSERT_EQ(b.Simulador().Controle(v), "OK");

    const bool drenou = PonteTeste::Aguarda([&] { return b.Simulador().Estado().value("ponteiro") == "5"; }, 150s);
    const qint64 ms = drenagem.elapsed();
    std::cout << "[ atraso   ] 5 sales released in " << ms << " ms, " << Contam(b.Log(), S("AutoPedeAbastecimento: venda recém-liberada"))
              << " just-released reads" << std::endl;
    ASSERT_TRUE(drenou) << "pointer " << b.Simulador().Estado().value("ponteiro").constData() << " after 150 s";
    // A few passes more, for a late answer that would release or store anything twice.
    QThread::sleep(8);
    EXPECT_EQ(b.VendasGravadas(), 5);
    EXPECT_EQ(b.Simulador().Recebidos("(&I)"), 5);
    const QVariant gemeas = b.Banco().Valor(S("SELECT COUNT(*) FROM Abastecimento GROUP BY RegistroAutomacao ORDER BY COUNT(*) DESC"));
    EXPECT_EQ(gemeas.toInt(), 2) << "the twins twice";
    EXPECT_EQ(b.Banco().Valor(S("SELECT COUNT(DISTINCT RegistroAutomacao) FROM Abastecimento")).toInt(), 4) << "each other sale once";
}

TEST_F(NaPonte, RecadastroDeQuarentaCartoesComVigiaDeDezSegundos)
{
    constexpr int VigiaMs = 10000;
    ASSERT_TRUE(ouvinte.Ligado());
    ouvinte.Prepara(b.Ponte(), VigiaMs);
    // About 30 s for the walk, the delete-all and 41 writes of 625 ms.
    b.DefineEscala(Requisicao::EscalaPercursoLongo);
    QByteArray cenario = "modelo 4\n";
    for (int r = 0; r < 40; ++r) cenario += "cartao " + QByteArray::number(r) + " CA" + QByteArray::number(r).rightJustified(14, '0') + '\n';
    REQUISICAO_PREPARA(b, cenario);

    QElapsedTimer recadastro;
    recadastro.start();
    const qint64 nsu = b.Solicitacao(S("RECADASTRA CARTOES"), S("CB00000000000099|@|"));
    ASSERT_GT(nsu, 0) << qPrintable(b.Banco().Erro());
    ASSERT_TRUE(b.AguardaAnalise(nsu, 20s));
    const qint64 inicio = recadastro.elapsed();
    ASSERT_TRUE(b.AguardaConclusao(nsu, 150s));
    const qint64 fim = recadastro.elapsed();
    std::cout << "[ recadastro ] " << (fim - inicio) << " ms" << std::endl;
    EXPECT_GT(fim - inicio, 2 * VigiaMs);
    EXPECT_EQ(b.LeCarimbos(nsu).retorno.left(5), S("OK|@|"));
    EXPECT_EQ(b.Simulador().Estado().value("cartoes"), "41");

    // Every gap between watchdog messages while it ran, as the kernel timed
    // their arrival, within the interval a service manager allows.
    qint64 anterior = -1, maior = 0;
    int vivos = 0;
    for (const auto& m : ouvinte.Mensagens()) {
        if (m.texto != "WATCHDOG=1") continue;
        if (anterior >= 0) maior = std::max(maior, m.ms - anterior);
        anterior = m.ms;
        ++vivos;
    }
    std::cout << "[ vigia    ] " << vivos << " WATCHDOG=1, longest gap " << maior << " ms" << std::endl;
    EXPECT_GE(vivos, int(fim / VigiaMs));
    EXPECT_LT(maior, VigiaMs) << qPrintable(ouvinte.Todas());
}

}  // namespace
