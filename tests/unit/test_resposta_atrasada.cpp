// The scripted port refuses what the termios port refuses, and answers that
// come late or in pieces: the routines wait a fixed time and take whatever
// arrived, so a late answer is read by whoever reads next, or discarded at
// the start of the next pass. These tests pin what that does to the sales.
#include "NucleoTeste.h"
#include "common/Erros.h"
#include "concentrator/PortaSerialTermios.h"

#include <deque>
#include <functional>

namespace {

QString Venda(int minuto, int encerrante)
{
    // "(" total, litres, price, 00, time, nozzle 01, day, hour, minute, month,
    // 0000, totalizer, 00, two check characters, ")": 52 characters.
    return QStringLiteral("(001000000500200000013001""0510") + QStringLiteral("%1").arg(minuto, 2, 10, QLatin1Char('0'))
        + QStringLiteral("120000") + QStringLiteral("%1").arg(encerrante, 10, 10, QLatin1Char('0')) + QStringLiteral("007A)");
}

QString Status(QChar situacao = u'L')
{
    return QStringLiteral("(S") + QString(1, situacao).leftJustified(32, u'L') + QStringLiteral("0001")
        + QStringLiteral("5V1230220") + QStringLiteral("0000000000") + u')';
}


}  // namespace

TEST(PortaRoteirizada, RecusaComoAPortaReal)
{
    // Settings and port numbers are judged before any device is touched, so
    // the real port answers them here too: both must give the same error.
    struct Caso { QString settings; int numero; };
    const std::vector<Caso> casos = {
        {QStringLiteral("9600,n,8,1"), 0},          {QStringLiteral("19200,E,7,2"), 0},
        {QStringLiteral("9600,n,8"), Erro::ValorRecusado},   {QStringLiteral("9601,n,8,1"), Erro::ValorRecusado},
        {QStringLiteral("9600,x,8,1"), Erro::ValorRecusado}, {QStringLiteral("9600,n,9,1"), Erro::ValorRecusado},
        {QStringLiteral("9600,n,8,3"), Erro::ValorRecusado}, {QString(), Erro::ValorRecusado},
    };
    for (const Caso& c : casos) {
        PortaSerialRoteirizada falsa;
        PortaSerialTermios real;
        EXPECT_EQ(NumeroDoErro([&] { falsa.setSettings(c.settings); }), c.numero) << qPrintable(c.settings);
        EXPECT_EQ(NumeroDoErro([&] { real.setSettings(c.settings); }), c.numero) << qPrintable(c.settings);
    }
    for (int n : {0, 256, -1}) {
        PortaSerialRoteirizada falsa;
        PortaSerialTermios real;
        EXPECT_EQ(NumeroDoErro([&] { falsa.setCommPort(n); }), Erro::NumeroPortaInvalido) << n;
        EXPECT_EQ(NumeroDoErro([&] { real.setCommPort(n); }), Erro::NumeroPortaInvalido) << n;
    }

    // While open: a second open, another port number or device are refused
    // and leave the port as it was.
    PortaSerialRoteirizada falsa;
    falsa.setCommPort(2);
    falsa.setPortOpen(true);
    EXPECT_EQ(NumeroDoErro([&] { falsa.setPortOpen(true); }), Erro::PortaJaAberta);
    EXPECT_EQ(NumeroDoErro([&] { falsa.setCommPort(3); }), Erro::PortaJaAberta);
    EXPECT_EQ(NumeroDoErro([&] { falsa.setDispositivo(QStringLiteral("/dev/ttyUSB0")); }), Erro::PortaJaAberta);
    EXPECT_TRUE(falsa.PortOpen());
    EXPECT_EQ(falsa.CaminhoDispositivo(), QStringLiteral("COM2"));
    falsa.setPortOpen(false);
    EXPECT_EQ(NumeroDoErro([&] { falsa.setCommPort(3); }), 0);
    EXPECT_EQ(falsa.CaminhoDispositivo(), QStringLiteral("COM3"));
}

struct RespostaAtrasadaTeste : NucleoTeste {
    std::deque<QString> vendas;

    void SetUp() override
    {
        NucleoTeste::SetUp();
        CasasDecimaisUsuais(*a);
        a->lTipoCBC = 5;
        a->lRelogioAtualizado = true;
        a->lVerificarStatusCompleto = false;
        porta.relogio = &relogio;
        porta.Responde = [this](const QString& c) -> QString {
            if (c == QStringLiteral("(&A)")) return vendas.empty() ? QStringLiteral("(0)") : vendas.front();
            if (c == QStringLiteral("(&I)") && !vendas.empty()) vendas.pop_front();
            if (c == QStringLiteral("(&S)")) return Status();
            return QString();
        };
    }
    int Vendas() { return Valor(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")).toInt(); }
    int Enviados(const QString& c) const { return int(porta.enviados.count(c)); }

    // The first answer to "(&A)" comes `atraso` ms late, cut in `pedacos`
    // parts 600 ms apart: past the sale query's 500 ms wait, whole or in part.
    void VendaAtrasada(int atraso, int pedacos)
    {
        const QString venda = Venda(7, 100050);
        vendas = {venda};
        porta.intervaloPedacosMs = 600;
        auto responde = porta.Responde;
        porta.Responde = [this, responde, pedacos](const QString& c) {
            if (c == QStringLiteral("(&A)")) ++respostasVenda;
            porta.pedacos = c == QStringLiteral("(&A)") && respostasVenda == 1 ? pedacos : 1;
            return responde(c);
        };
        porta.Atraso = [this, atraso](const QString& c) {
            return c == QStringLiteral("(&A)") && respostasVenda == 1 ? atraso : 0;
        };

        a->LoopAutomacao();
        const QString lidoPelaVenda = venda.left(pedacos > 1 ? 26 : 0);
        EXPECT_EQ(Vendas(), 0);
        EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 0);
        if (!lidoPelaVenda.isEmpty()) {
            EXPECT_TRUE(Eventos().contains(QStringLiteral("** ERRO Tamanho de retorno do abastecimento desconhecido: Input=")
                                           + lidoPelaVenda));
        }
        // The quiet status reading of the same pass took the rest of the sale,
        // its own answer behind it. Read from its third character, the tail
        // of a chopped record holds the check character "A": a pump seems to
        // be fuelling, and the in-progress query follows (its empty answer
        // records nothing).
        if (pedacos == 1) {
            EXPECT_EQ(a->lTimerAutoString, venda + Status());
            EXPECT_EQ(porta.enviados, (QStringList {QStringLiteral("(&A)"), QStringLiteral("(&S)")}));
        } else {
            EXPECT_EQ(porta.enviados, (QStringList {QStringLiteral("(&A)"), QStringLiteral("(&S)"), QStringLiteral("(&V)")}));
            EXPECT_FALSE(a->Dados().encerranteAtual().Localiza(1, 1));
        }
        EXPECT_FALSE(porta.EmCaminho());

        // The concentrator still holds the sale: the next pass stores it once.
        a->LoopAutomacao();
        EXPECT_EQ(Vendas(), 1);
        EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 1);
        a->LoopAutomacao();
        EXPECT_EQ(Vendas(), 1);
    }

    // "(&I)" is answered, but the sale routine never reads that answer; it
    // comes `atraso` ms after the command.
    void AvancoRespondido(int atraso, int vendasAposDoisPasses)
    {
        vendas = {Venda(7, 100050), Venda(8, 100100)};
        porta.Atraso = [atraso](const QString& c) { return c == QStringLiteral("(&I)") ? atraso : 0; };
        auto responde = porta.Responde;
        porta.Responde = [responde](const QString& c) {
            return c == QStringLiteral("(&I)") ? responde(c) + QStringLiteral("(I)") : responde(c);
        };
        a->LoopAutomacao();
        EXPECT_EQ(Vendas(), 1);
        a->LoopAutomacao();
        EXPECT_EQ(Vendas(), vendasAposDoisPasses);
        EXPECT_EQ(Enviados(QStringLiteral("(&I)")), vendasAposDoisPasses);
        const QString linhaJunta = QStringLiteral("** ERRO Tamanho de retorno do abastecimento desconhecido: Input=(I)")
            + Venda(8, 100100);
        EXPECT_EQ(Eventos().contains(linhaJunta), vendasAposDoisPasses == 1);
        a->LoopAutomacao();
        EXPECT_EQ(Vendas(), 2);
        EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 2);
    }
    int respostasVenda = 0;
};

TEST_F(RespostaAtrasadaTeste, VendaAtrasadaNaoSeGravaNemSeLiberaEVoltaNoPasseSeguinte)
{
    VendaAtrasada(600, 1);
}

TEST_F(RespostaAtrasadaTeste, VendaEmPedacosNaoSeGravaNemSeLiberaEVoltaNoPasseSeguinte)
{
    VendaAtrasada(0, 2);
}

// Arriving within the wait after "(&I)", the answer is thrown away at the
// start of the next pass, and the next sale is read clean.
TEST_F(RespostaAtrasadaTeste, RespostaChegadaAntesDoPasseSeguinteEDescartada)
{
    AvancoRespondido(300, 2);
}

// Arriving after the pass, it is read by the next sale query in front of its
// record: that joined text is neither stored nor released, and the sale is
// read again by the pass after.
TEST_F(RespostaAtrasadaTeste, RespostaChegadaDepoisDoPasseELidaPelaProximaVenda)
{
    AvancoRespondido(700, 1);
}
