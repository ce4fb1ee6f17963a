// The scripted port refuses what the termios port refuses, and answers that
// come late or in pieces: the routines wait a fixed time and take whatever
// arrived, so a late answer is read by whoever reads next, or discarded at
// the start of the next pass. These tests pin what that does to the sales.
#include "NucleoTeste.h"
#include "common/Erros.h"
#include "cards/RegrasCartao.h"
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
        EmOperacao(*a);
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

// ---- "Leitura Antecipada": a whole answer ends the wait

TEST(LeituraAntecipada, FormaInteiraDeCadaResposta)
{
    namespace LA = LeituraAntecipada;
    const QString venda = Venda(7, 100050);
    const QString cartao = QStringLiteral("(?L000007000042ABCDEF0123456789") + QString(18, u'0') + QStringLiteral("7A)");
    struct Caso {
        const char* nome;
        LA::Forma (*forma)(const QString&);
        QString recebido;
        LA::Forma esperada;
    };
    const std::vector<Caso> casos = {
        {"venda inteira", RegrasVenda::RespostaAbastecimentoInteira, venda, LA::Forma::Inteira},
        {"venda curta de 34", RegrasVenda::RespostaAbastecimentoInteira, venda.left(33) + u')', LA::Forma::Inteira},
        {"venda sem o fim", RegrasVenda::RespostaAbastecimentoInteira, venda.left(51), LA::Forma::Incompleta},
        {"34 primeiros de uma de 52", RegrasVenda::RespostaAbastecimentoInteira, venda.left(34), LA::Forma::Incompleta},
        {"venda com mais um", RegrasVenda::RespostaAbastecimentoInteira, venda + u'0', LA::Forma::Incompleta},
        {"sem venda", RegrasVenda::RespostaAbastecimentoInteira, QStringLiteral("(0)"), LA::Forma::InteiraSemPressa},
        {"nada", RegrasVenda::RespostaAbastecimentoInteira, QString(), LA::Forma::Incompleta},
        {"52 sem parênteses", RegrasVenda::RespostaAbastecimentoInteira, u'0' + venda.mid(1), LA::Forma::Incompleta},
        {"registro de cartão", RegrasCartao::RespostaCartaoInteira, cartao, LA::Forma::Inteira},
        {"registro sem o fim", RegrasCartao::RespostaCartaoInteira, cartao.left(51), LA::Forma::Incompleta},
        {"cartão (0)", RegrasCartao::RespostaCartaoInteira, QStringLiteral("(0)"), LA::Forma::Incompleta},
        {"exclusão de 52", RegrasCartao::RespostaExclusaoInteira, cartao, LA::Forma::Inteira},
        {"exclusão de 50", RegrasCartao::RespostaExclusaoInteira, cartao.left(49) + u')', LA::Forma::Inteira},
        {"exclusão de 51", RegrasCartao::RespostaExclusaoInteira, cartao.left(50) + u')', LA::Forma::Incompleta},
        {"cartão inexistente", RegrasCartao::RespostaCartaoInexistenteInteira, cartao.left(36) + u')', LA::Forma::Inteira},
        {"inexistente de 52", RegrasCartao::RespostaCartaoInexistenteInteira, cartao, LA::Forma::Incompleta},
    };
    for (const Caso& c : casos) EXPECT_EQ(c.forma(c.recebido), c.esperada) << c.nome;
}

TEST(LeituraAntecipada, ChaveEGuarda)
{
    namespace LA = LeituraAntecipada;
    EXPECT_TRUE(LA::LigadaPelaChave(QStringLiteral("SIM")));
    for (const char* v : {"NAO", "", "sim", "S", "SIM "}) EXPECT_FALSE(LA::LigadaPelaChave(QString::fromUtf8(v))) << v;
    struct Caso { const char* valor; int ms; bool recusada; };
    for (const Caso& c : std::vector<Caso> {{"", 20, false}, {"20", 20, false}, {"35", 35, false}, {" 40 ", 40, false},
                                            {"19", 20, true}, {"0", 20, true}, {"-5", 20, true}, {"20ms", 20, true},
                                            {"abc", 20, true}}) {
        const LA::Guarda g = LA::GuardaPelaChave(QString::fromUtf8(c.valor));
        EXPECT_EQ(g.Ms, c.ms) << c.valor;
        EXPECT_EQ(g.Recusada, c.recusada) << c.valor;
    }
}

struct LeituraAntecipadaTeste : RespostaAtrasadaTeste {
    void SetUp() override
    {
        RespostaAtrasadaTeste::SetUp();
        a->lLeituraAntecipada = true;
        // A sale read first: the reads that follow drain a backlog, where a
        // whole record ends the wait.
        vendas = {Venda(5, 100000)};
        a->LoopAutomacao();
        ASSERT_EQ(Vendas(), 1);
        Sql(QStringLiteral("DELETE FROM Abastecimento"));
        Sql(QStringLiteral("DELETE FROM EncerranteAtual"));
        porta.enviados.clear();
    }
    // One pass, and how long it took on the fake clock.
    qint64 PasseMs()
    {
        const QDateTime inicio = relogio.agora;
        a->LoopAutomacao();
        return inicio.msecsTo(relogio.agora);
    }
};

// Sales waiting, each record on the line 55 ms after its read (52 characters
// at 9600 baud): with the key off a sale pass takes the fixed 500 + 500 ms;
// with it on, the first read after a quiet pass keeps its fixed wait, and the
// reads of the backlog after it end once the record is whole and the guard
// has passed; the wait around "(&I)" stays. Each sale is stored and released once.
TEST_F(LeituraAntecipadaTeste, DrenagemTerminaCadaLeituraComORegistroInteiro)
{
    constexpr int LinhaMs = 55;
    constexpr int GuardaMs = LeituraAntecipada::GuardaMinimaMs;
    for (const bool ligada : {false, true}) {
        SCOPED_TRACE(ligada ? "ligada" : "desligada");
        a->lLeituraAntecipada = ligada;
        Sql(QStringLiteral("DELETE FROM Abastecimento"));
        porta.enviados.clear();
        // Other sales each round: the core remembers the records it released.
        const int base = ligada ? 200000 : 100000;
        vendas = {Venda(7, base + 50), Venda(8, base + 100), Venda(9, base + 150)};
        porta.Atraso = [](const QString& c) { return c == QStringLiteral("(&A)") ? LinhaMs : 0; };
        for (int k = 0; k < 3; ++k) {
            const qint64 ms = PasseMs();
            if (ligada && k > 0) {
                EXPECT_GE(ms, LinhaMs + GuardaMs + 500);
                EXPECT_LE(ms, LinhaMs + GuardaMs + 2 * LeituraAntecipada::Espera::PassoMs + 500);
            } else {
                EXPECT_EQ(ms, 1000);
            }
        }
        EXPECT_EQ(Vendas(), 3);
        EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 3);
        // Then a quiet pass: the fixed sale query and status query either way.
        EXPECT_EQ(PasseMs(), 1000);
        EXPECT_EQ(Vendas(), 3);
        EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 3);
    }
}

// A quiet pass keeps its length and its commands, whatever the key: "no sale"
// ends nothing early, and the status and in-progress queries keep their waits.
TEST_F(LeituraAntecipadaTeste, PasseQuietoIgualComAChaveDesligadaOuLigada)
{
    porta.Atraso = [](const QString&) { return 5; };
    std::vector<qint64> duracoes[2];
    QStringList enviados[2];
    for (const bool ligada : {false, true}) {
        a->lLeituraAntecipada = ligada;
        a->lAutomacaoFlag = 0;
        porta.enviados.clear();
        for (int k = 0; k < 6; ++k) duracoes[ligada].push_back(PasseMs());
        enviados[ligada] = porta.enviados;
    }
    EXPECT_EQ(duracoes[true], duracoes[false]);
    EXPECT_EQ(duracoes[false], std::vector<qint64>(6, 1000));
    EXPECT_EQ(enviados[true], enviados[false]);
}

// A record that comes in two pieces with a pause longer than the guard inside
// it is not cut: the first piece is no whole answer, and the second arrives
// within the fixed wait.
TEST_F(LeituraAntecipadaTeste, RegistroEmDoisPedacosDentroDaEsperaELidoInteiro)
{
    vendas = {Venda(7, 100050)};
    porta.intervaloPedacosMs = 100;
    porta.Atraso = [](const QString& c) { return c == QStringLiteral("(&A)") ? 50 : 0; };
    auto responde = porta.Responde;
    porta.Responde = [this, responde](const QString& c) {
        porta.pedacos = c == QStringLiteral("(&A)") ? 2 : 1;
        return responde(c);
    };
    const qint64 ms = PasseMs();
    EXPECT_EQ(Vendas(), 1);
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 1);
    EXPECT_GE(ms, 150 + LeituraAntecipada::GuardaMinimaMs + 500);
    EXPECT_LT(ms, 1000);
    EXPECT_TRUE(Eventos().contains(QStringLiteral("AutoPedeAbastecimento: Input=") + Venda(7, 100050)));
}

// Past the fixed wait, late or chopped answers are judged exactly as with the
// key off (the same expectations as the tests above).
TEST_F(LeituraAntecipadaTeste, VendaAtrasadaAlemDaEsperaComoSemAChave)
{
    VendaAtrasada(600, 1);
}

TEST_F(LeituraAntecipadaTeste, VendaEmPedacosAlemDaEsperaComoSemAChave)
{
    VendaAtrasada(0, 2);
}

// The guard keeps a trailing character: one that comes 10 ms after the
// acknowledgement is read with it (and spoils it, as with the fixed wait); one
// that comes after the guard has passed is no part of the answer, and is
// discarded before the next command.
TEST_F(LeituraAntecipadaTeste, GuardaNaoCortaOCaractereQueSegue)
{
    struct Caso { int caudaMs; bool alterado; qint64 esperaMin; qint64 esperaMax; };
    for (const Caso& c : std::vector<Caso> {{10, false, 1000, 1000}, {40, true, 30 + 20, 30 + 20 + 4}}) {
        SCOPED_TRACE(c.caudaMs);
        porta.Responde = [](const QString& comando) {
            return comando.startsWith(QStringLiteral("(&U")) ? QStringLiteral("(U03)") : QStringLiteral("(0)");
        };
        porta.Atraso = [](const QString&) { return 30; };
        porta.Cauda = [](const QString& comando) { return comando.startsWith(QStringLiteral("(&U")) ? QStringLiteral("0") : QString(); };
        porta.atrasoCaudaMs = c.caudaMs;
        const QDateTime inicio = relogio.agora;
        EXPECT_EQ(a->AutoAlteraPrecoBombas(3, QStringLiteral("2759"), false), c.alterado);
        const qint64 ms = inicio.msecsTo(relogio.agora);
        EXPECT_GE(ms, c.esperaMin);
        EXPECT_LE(ms, c.esperaMax);
        EXPECT_EQ(Eventos().last(), QStringLiteral("retorno          ->") + (c.alterado ? QStringLiteral("(U03)") : QStringLiteral("(U03)0"))
                                        + QStringLiteral("<-"));
        // The next command goes out after the stray character has come.
        relogio.agora = relogio.agora.addMSecs(100);
        const int descartesAntes = porta.descartes;
        porta.Cauda = nullptr;
        a->AutoVerificaStatusBombas(false);
        EXPECT_EQ(a->lTimerAutoString, QStringLiteral("(0)"));
        EXPECT_EQ(porta.descartes - descartesAntes, c.alterado ? 1 : 0);
    }
}

// A late answer cut by a discard leaves its tail on the line; with the start
// of the next answer it can make a text of a record's length. Not framed, it
// is no record: nothing is stored or released, and the sale the concentrator
// still holds is stored once on the next read.
TEST_F(RespostaAtrasadaTeste, TextoDeDuasRespostasNoTamanhoDeUmRegistroNaoEGravado)
{
    const QString venda = Venda(7, 100050);
    const QString pedacos = venda.mid(1) + u'(';
    ASSERT_EQ(pedacos.size(), 52);
    vendas = {venda};
    int leituras = 0;
    auto responde = porta.Responde;
    porta.Responde = [&](const QString& c) {
        if (c == QStringLiteral("(&A)") && ++leituras == 1) return pedacos;
        return responde(c);
    };
    a->LoopAutomacao();
    EXPECT_EQ(Vendas(), 0);
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 0);
    EXPECT_TRUE(Eventos().contains(QStringLiteral(
        "** ERRO AutoAtualizaAbastecimento: - Registro sem \"(\" no início ou sem \")\" no fim - lPassoDebugarErroAbast:1 - Err: 13")));
    a->LoopAutomacao();
    a->LoopAutomacao();
    EXPECT_EQ(Vendas(), 1);
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 1);
    EXPECT_EQ(Valor(QStringLiteral("SELECT RegistroAutomacao FROM Abastecimento")).toString(), venda);
}
