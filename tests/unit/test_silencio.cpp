// A concentrator that stops answering behind a serial device that is there,
// and a line whose answers all come late: the state said once, the pace and
// the log of a quiet pass, the requests served, one e-mail notice, no status
// phase after a reopened device, and the drain of the line before a
// just-released sale read again is believed. Over the scripted port and the
// fake clock.
#include "NucleoTeste.h"
#include "common/Ini.h"
#include "concentrator/SilencioConcentrador.h"
#include "sales/DrenagemLinha.h"
#include <QSqlError>
#include <deque>

namespace {

QString S(const char* t) { return QString::fromUtf8(t); }

const QString Dispositivo = S("/dev/serial/by-id/usb-CBC05-if00-port0");
const QString LinhaSilencio = S("Concentrador sem resposta na porta ") + Dispositivo;
const QString LinhaVolta = S("Concentrador respondendo de novo na porta ") + Dispositivo;
const QString LinhaAviso = S("Aviso por e-mail do concentrador sem resposta: ") + Dispositivo;
const QString LinhaIdentidade = S("Tipo do CBC(3=CBC03, 4=CBC04, 5=CBC05, 6=CBC06)=5");

QString Status()
{
    return S("(S") + QString(32, u'L') + S("00") + S("01") + S("5") + S("V123") + S("0220") + S("0000000000") + u')';
}

// A standard 52-character record of minute `minuto` and totalizer `encerrante`.
QString Venda52(int minuto, int encerrante)
{
    return S("(001000000500200000013001""0510") + QStringLiteral("%1").arg(minuto, 2, 10, QLatin1Char('0')) + S("120000")
        + QStringLiteral("%1").arg(encerrante, 10, 10, QLatin1Char('0')) + S("007A)");
}

// A short record: no totalizer, so two fuellings alike give the same text.
QString Venda34(int minuto)
{
    return S("(0020000040005000000130030509") + QStringLiteral("%1").arg(minuto, 2, 10, QLatin1Char('0')) + S("xx)");
}

// The states the core reports, each change once, and the watchdog calls.
struct NotificadorGravado : Notificador {
    QStringList estados;
    void Estado(const QString& e) override
    {
        if (estados.isEmpty() || estados.last() != e) estados << e;
    }
};

// ---- Rules ----

TEST(SilencioConcentrador, CincoPassesSeguidosSemRespostaEUmAvisoPorInterrupcao)
{
    const QDateTime t0(QDate(2026, 12, 5), QTime(14, 0, 0));
    using M = SilencioConcentrador::Mudanca;
    SilencioConcentrador s;
    // An answered pass in between starts the count again.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.Passe(t0.addSecs(i), false), M::Nenhuma);
    EXPECT_EQ(s.Passe(t0.addSecs(4), true), M::Nenhuma);
    for (int i = 5; i < 9; ++i) EXPECT_EQ(s.Passe(t0.addSecs(i), false), M::Nenhuma) << i;
    EXPECT_FALSE(s.SemResposta());
    EXPECT_EQ(s.Passe(t0.addSecs(9), false), M::Entrou);
    EXPECT_TRUE(s.SemResposta());
    EXPECT_EQ(s.Desde(), t0.addSecs(5));  // the first unanswered pass of the run
    EXPECT_EQ(s.Passe(t0.addSecs(10), false), M::Nenhuma);

    const int64_t prazo = SilencioConcentrador::PrazoAvisoMs;
    EXPECT_FALSE(s.AvisoDevido(t0.addSecs(5).addMSecs(prazo - 1), prazo));
    EXPECT_TRUE(s.AvisoDevido(t0.addSecs(5).addMSecs(prazo), prazo));
    EXPECT_FALSE(s.AvisoDevido(t0.addSecs(5).addMSecs(2 * prazo), prazo));  // once per outage

    EXPECT_EQ(s.Passe(t0.addSecs(4000), true), M::Saiu);
    EXPECT_EQ(s.Passe(t0.addSecs(4001), true), M::Nenhuma);
    // A new outage is a new notice.
    for (int i = 0; i < 5; ++i) s.Passe(t0.addSecs(5000 + i), false);
    ASSERT_TRUE(s.SemResposta());
    EXPECT_TRUE(s.AvisoDevido(t0.addSecs(5000).addMSecs(prazo), prazo));

    // A device that comes back with nothing behind it goes on with the
    // device's outage: its start, and its notice if it was already filed.
    struct Caso { bool avisada; bool avisoDevido; };
    for (const Caso c : {Caso {false, true}, Caso {true, false}}) {
        SilencioConcentrador r;
        r.ContinuaInterrupcao(t0, c.avisada);
        for (int i = 0; i < 5; ++i) r.Passe(t0.addSecs(30 + i), false);
        ASSERT_TRUE(r.SemResposta());
        EXPECT_EQ(r.Desde(), t0);
        EXPECT_FALSE(r.AvisoDevido(t0.addMSecs(prazo - 1), prazo));
        EXPECT_EQ(r.AvisoDevido(t0.addMSecs(prazo), prazo), c.avisoDevido);
    }
    // One that answers before going quiet ends that outage.
    SilencioConcentrador r;
    r.ContinuaInterrupcao(t0, false);
    r.Passe(t0.addSecs(30), true);
    for (int i = 0; i < 5; ++i) r.Passe(t0.addSecs(40 + i), false);
    EXPECT_EQ(r.Desde(), t0.addSecs(40));

    // Device lost or paused: nothing counted so far stands.
    SilencioConcentrador p;
    for (int i = 0; i < 4; ++i) p.Passe(t0.addSecs(i), false);
    p.Interrompe();
    EXPECT_EQ(p.Passe(t0.addSecs(5), false), M::Nenhuma);
}

TEST(SilencioConcentrador, RespostasQueContam)
{
    struct Caso { QString resposta; bool venda; bool status; };
    const std::vector<Caso> casos = {
        {S("(0)"), true, false},
        {Venda52(7, 100050), true, false},
        {Venda34(7), true, false},
        {Status(), false, true},
        {Status().left(40), false, true},  // a short status line is still the concentrator
        {QString(), false, false},
        {S("(&A)"), false, false},         // an echo of the command
        {S("xyz"), false, false},
        {S("ATZ\r\nOK\r\n"), false, false},
        {Venda52(7, 100050).left(51), false, false},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(RespostaConcentrador::DeVenda(c.resposta), c.venda) << qPrintable(c.resposta);
        EXPECT_EQ(RespostaConcentrador::DeStatus(c.resposta), c.status) << qPrintable(c.resposta);
    }
}

TEST(DrenagemLinha, QuietaDepoisDeUmSegundoSemNadaEsgotadaEmDez)
{
    using E = DrenagemLinha::Estado;
    struct Caso { const char* nome; std::vector<int> chegadasMs; E fim; int totalMs; };
    const std::vector<Caso> casos = {
        {"nada chega", {}, E::Quieta, 1000},
        {"um resto logo depois", {100, 300}, E::Quieta, 1300},
        {"respostas atrasadas", {800, 1300}, E::Quieta, 2300},
        {"algo a cada 900 ms", {900, 1800, 2700, 3600, 4500, 5400, 6300, 7200, 8100, 9000, 9900}, E::Esgotada, 10000},
        {"quieta no último passo do prazo", {900, 1800, 2700, 3600, 4500, 5400, 6300, 7200, 8100, 9000}, E::Quieta, 10000},
        {"quieta antes do prazo", {900, 1800, 2700, 3600, 4500, 5400, 6300, 7200, 8000}, E::Quieta, 9000},
    };
    for (const Caso& c : casos) {
        DrenagemLinha d;
        E estado = E::Drenando;
        int t = 0;
        while (estado == E::Drenando) {
            t += DrenagemLinha::PassoMs;
            bool chegou = false;
            for (int ms : c.chegadasMs) chegou = chegou || (ms > t - DrenagemLinha::PassoMs && ms <= t);
            estado = d.Passo(DrenagemLinha::PassoMs, chegou);
        }
        EXPECT_EQ(estado, c.fim) << c.nome;
        EXPECT_EQ(d.TotalMs(), c.totalMs) << c.nome;
    }
}

// ---- The core ----

struct SilencioTeste : NucleoTeste {
    NotificadorGravado notificador;
    bool mudo = false;
    std::deque<QString> vendas;

    QString Raiz() const { return dir.filePath(S("C")); }
    QString ArquivoPedidoEmail() const { return Raiz() + S("/vb5/vrk/vrk_cadastro.ini"); }

    void SetUp() override
    {
        QDir().mkpath(Raiz() + S("/Automacao"));
        QDir().mkpath(QFileInfo(ArquivoPedidoEmail()).path());
        NucleoTeste::SetUp();
        CasasDecimaisUsuais(*a);
        a->PastaAutomacao = S("Automacao");
        a->PastaRequisicoes = S("C:\\Automacao\\");
        a->PadraoRequisicoes = S("Pedido_*.AUT");
        a->PortaComunicacao = Dispositivo;
        a->lTipoCBC = 5;
        a->lRelogioAtualizado = true;
        a->lVerificarStatusCompleto = false;
        a->DefineNotificador(notificador);
        Sql(S("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem) VALUES (1, 1, 0, '', 0)"));
        porta.dispositivo = Dispositivo;
        porta.Responde = [this](const QString& c) -> QString {
            if (mudo) return QString();
            if (c == u"(&A)") return vendas.empty() ? S("(0)") : vendas.front();
            if (c == u"(&I)" && !vendas.empty()) vendas.pop_front();
            if (c == u"(&S)") return Status();
            return S("(0)");
        };
    }

    // Passes of the cycle as the program runs them, until the fake clock has
    // moved `ms` on.
    void PassaTempo(qint64 ms)
    {
        const QDateTime fim = relogio.agora.addMSecs(ms);
        while (relogio.agora < fim) {
            a->LoopAutomacao();
            a->InformaServico();
        }
    }
    int Conta(const QString& inicio) const
    {
        int n = 0;
        for (const QString& l : Eventos()) n += l.startsWith(inicio);
        return n;
    }
    int32_t Solicitacao(const QString& comando)
    {
        QSqlQuery q(a->Banco().Banco());
        q.prepare(S("INSERT INTO SolicitacaoFuncao (Comando, Parametro) VALUES (?, '')"));
        q.addBindValue(comando);
        EXPECT_TRUE(q.exec()) << qPrintable(q.lastError().text());
        return q.lastInsertId().toInt();
    }
    QString Retorno(int32_t nsu) { return Valor(S("SELECT Retorno FROM SolicitacaoFuncao WHERE NSU = %1").arg(nsu)).toString(); }
};

TEST_F(SilencioTeste, ConcentradorQueSeCalaEmOperacaoDizUmaVezAtendePedidosEAvisaAosDezMinutos)
{
    a->NomeEmpresa = S("AUTO POSTO CENTRAL LTDA");
    PassaTempo(10 * 1000);
    const int linhasAntes = int(Eventos().size());
    ASSERT_EQ(notificador.estados, QStringList {EstadoServico::EmOperacao});

    mudo = true;
    a->LoopAutomacao();
    // The silence counts from the first pass that went unanswered.
    const QString desde = relogio.agora.toString(S("dd/MM/yyyy HH:mm:ss"));
    for (int i = 0; i < 3; ++i) a->LoopAutomacao();
    EXPECT_EQ(Conta(LinhaSilencio), 0);
    a->LoopAutomacao();
    a->InformaServico();
    // The fifth pass in a row with nothing: said once, to the log and the manager.
    ASSERT_EQ(Conta(LinhaSilencio), 1) << qPrintable(Eventos().join(u'\n'));
    EXPECT_EQ(Eventos().last(), LinhaSilencio + S(": nenhuma resposta válida em 5 passes seguidos (desde ") + desde
                                    + S("); os pedidos continuam sendo atendidos."));
    EXPECT_EQ(notificador.estados.last(), EstadoServico::ConcentradorSemResposta);

    // Each pass takes a quiet pass's second, and asks only for the status.
    porta.enviados.clear();
    relogio.esperas.clear();
    a->LoopAutomacao();
    EXPECT_EQ(porta.enviados, QStringList {S("(&S)")});
    EXPECT_EQ(relogio.TotalEsperado(), 1000);

    // A database request is answered within the five passes of a round.
    const int32_t nsu = Solicitacao(S("AUTOMACAO ATIVADA"));
    for (int i = 0; i < 5; ++i) a->LoopAutomacao();
    EXPECT_EQ(Retorno(nsu), S("OK|@|"));
    const int linhasPedido = int(Eventos().size());

    // Nothing more in the log, one notice by e-mail at ten minutes.
    PassaTempo(10 * 60 * 1000 - 20 * 1000);
    EXPECT_FALSE(QFile::exists(ArquivoPedidoEmail()));
    EXPECT_EQ(int(Eventos().size()), linhasPedido) << qPrintable(Eventos().mid(linhasPedido).join(u'\n'));
    PassaTempo(20 * 1000);
    ASSERT_TRUE(QFile::exists(ArquivoPedidoEmail()));
    EXPECT_EQ(Conta(LinhaAviso), 1);
    QFile pedido(ArquivoPedidoEmail());
    ASSERT_TRUE(pedido.open(QIODevice::ReadOnly));
    const QString mensagem = Texto1252::Decodifica(pedido.readAll());
    EXPECT_TRUE(mensagem.contains(S("Concentrador sem resposta desde ") + desde + S(" na porta ") + Dispositivo)) << qPrintable(mensagem);
    QFile::remove(ArquivoPedidoEmail());
    PassaTempo(60 * 60 * 1000);
    EXPECT_FALSE(QFile::exists(ArquivoPedidoEmail()));
    EXPECT_EQ(int(Eventos().size()), linhasPedido + 1) << qPrintable(Eventos().mid(linhasPedido).join(u'\n'));
    EXPECT_EQ(notificador.estados, (QStringList {EstadoServico::EmOperacao, EstadoServico::ConcentradorSemResposta}));

    // It answers again: a line, its identity once, and the sales are read.
    mudo = false;
    vendas = {Venda52(7, 100050)};
    PassaTempo(10 * 1000);
    EXPECT_EQ(Conta(LinhaVolta), 1);
    EXPECT_EQ(Conta(LinhaIdentidade), 1);
    EXPECT_EQ(Valor(S("SELECT COUNT(*) FROM Abastecimento")).toInt(), 1);
    EXPECT_EQ(notificador.estados.last(), EstadoServico::EmOperacao);
    EXPECT_EQ(Conta(S("** ERRO")), 0) << qPrintable(Eventos().mid(linhasAntes).join(u'\n'));
}

TEST_F(SilencioTeste, DispositivoQueVoltaSemNadaAtrasNaoEntraNaFaseDeStatus)
{
    // The adapter is pulled; it comes back with the concentrator still off.
    PassaTempo(5000);
    const QDateTime perda = relogio.agora;
    porta.desligamento = S("Erro de entrada/saída");
    porta.falhaAoAbrir = true;
    PassaTempo(4 * 60 * 1000);
    ASSERT_TRUE(a->lPortaPerdida.Perdida());
    mudo = true;
    porta.falhaAoAbrir = false;
    porta.enviados.clear();
    const int linhasAntes = int(Eventos().size());
    PassaTempo(10 * 1000);
    ASSERT_TRUE(porta.aberta);

    // Passes as in operation from the first: a sale query first, no verbose
    // status (the old status phase wrote a dozen lines a pass for as long as
    // nothing answered), then the silent state's status queries only.
    ASSERT_FALSE(porta.enviados.isEmpty());
    EXPECT_EQ(porta.enviados.first(), S("(&A)"));
    EXPECT_EQ(Conta(LinhaSilencio), 1);
    EXPECT_EQ(Conta(S("AutoVerificaStatusBombas")), 0);
    const QStringList depois = Eventos().mid(linhasAntes);
    EXPECT_LE(depois.size(), 2) << qPrintable(depois.join(u'\n'));
    EXPECT_EQ(notificador.estados.last(), EstadoServico::ConcentradorSemResposta);
    // The outage is the device's, from when it went away: the notice comes
    // ten minutes after that, not after the return.
    EXPECT_TRUE(depois.last().contains(S("(desde ") + perda.toString(S("dd/MM/yyyy HH:mm:ss")))) << qPrintable(depois.last());
    PassaTempo(10 * 60 * 1000 - perda.msecsTo(relogio.agora) - 2000);
    EXPECT_EQ(Conta(LinhaAviso), 0);
    PassaTempo(4000);
    EXPECT_EQ(Conta(LinhaAviso), 1);
    EXPECT_EQ(Conta(S("Aviso por e-mail da porta de comunicação perdida")), 0);
}

TEST_F(SilencioTeste, DispositivoQueVoltaAposOAvisoNaoAvisaDeNovo)
{
    porta.desligamento = S("Erro de entrada/saída");
    porta.falhaAoAbrir = true;
    PassaTempo(11 * 60 * 1000);
    ASSERT_EQ(Conta(S("Aviso por e-mail da porta de comunicação perdida")), 1);
    mudo = true;
    porta.falhaAoAbrir = false;
    PassaTempo(60 * 60 * 1000);
    EXPECT_EQ(Conta(LinhaSilencio), 1);
    EXPECT_EQ(Conta(LinhaAviso), 0);
}

TEST_F(SilencioTeste, DispositivoQueVoltaComOConcentradorRegistraAIdentidadeUmaVezSemAtrasarAsVendas)
{
    porta.desligamento = S("Erro de entrada/saída");
    porta.falhaAoAbrir = true;
    PassaTempo(20 * 1000);
    vendas = {Venda52(7, 100050), Venda52(8, 100100)};
    porta.falhaAoAbrir = false;
    porta.enviados.clear();
    PassaTempo(30 * 1000);
    ASSERT_TRUE(porta.aberta);
    EXPECT_EQ(porta.enviados.first(), S("(&A)"));
    EXPECT_EQ(Valor(S("SELECT COUNT(*) FROM Abastecimento")).toInt(), 2);
    EXPECT_EQ(Conta(LinhaIdentidade), 1);
    EXPECT_EQ(Conta(S("AutoVerificaStatusBombas: Input=")), 1);
    EXPECT_EQ(Conta(LinhaSilencio), 0);
    EXPECT_EQ(notificador.estados.last(), EstadoServico::EmOperacao);
}

TEST_F(SilencioTeste, PausaNaoEConcentradorSemResposta)
{
    PassaTempo(3000);
    a->lAutomacaoPausada = true;
    porta.aberta = false;
    PassaTempo(60 * 1000);
    EXPECT_EQ(Conta(LinhaSilencio), 0);
    EXPECT_EQ(notificador.estados.last(), EstadoServico::EmPausa);
    // Lifted with the concentrator still there: nothing to say either.
    a->lAutomacaoPausada = false;
    porta.aberta = true;
    PassaTempo(10 * 1000);
    EXPECT_EQ(Conta(LinhaSilencio), 0);
    EXPECT_EQ(notificador.estados.last(), EstadoServico::EmOperacao);
}

// ---- Late answers ----

struct AtrasoTeste : SilencioTeste {
    void SetUp() override
    {
        SilencioTeste::SetUp();
        porta.relogio = &relogio;
    }
    int Linhas(const QString& registro)
    {
        return Valor(S("SELECT COUNT(*) FROM Abastecimento WHERE RegistroAutomacao = '%1'").arg(registro)).toInt();
    }
};

TEST_F(AtrasoTeste, RespostasSempreAtrasadasDrenamCincoVendasComGemeos)
{
    // Every answer 1.25 s after its command, past every wait of the routines.
    porta.Atraso = [](const QString&) { return 1250; };
    const QString gemea = Venda34(9);
    const std::vector<QString> oferecidas = {Venda52(7, 100050), gemea, gemea, Venda52(8, 100100), Venda34(11)};
    vendas = std::deque<QString>(oferecidas.begin(), oferecidas.end());
    const QDateTime inicio = relogio.agora;
    while (!vendas.empty() && inicio.secsTo(relogio.agora) < 150) a->LoopAutomacao();
    PassaTempo(10 * 1000);

    EXPECT_TRUE(vendas.empty()) << inicio.secsTo(relogio.agora) << " s";
    EXPECT_EQ(porta.enviados.count(S("(&I)")), 5);
    EXPECT_EQ(Valor(S("SELECT COUNT(*) FROM Abastecimento")).toInt(), 5);
    EXPECT_EQ(Linhas(oferecidas[0]), 1);
    EXPECT_EQ(Linhas(gemea), 2);
    EXPECT_EQ(Linhas(oferecidas[3]), 1);
    EXPECT_EQ(Linhas(oferecidas[4]), 1);
    // One drain for each release read back, no livelock of confirmations.
    EXPECT_LE(Conta(S("AutoPedeAbastecimento: venda recém-liberada lida de novo")), 5);
    EXPECT_EQ(Conta(S("AutoPedeAbastecimento: venda recém-liberada lida de novo, confirmada")), 0);
    EXPECT_EQ(Conta(LinhaSilencio), 0);
}

TEST_F(AtrasoTeste, LinhaQueNuncaFicaQuietaVoltaAsDuasLeiturasSeguidas)
{
    // The first "(&I)" is lost on the line. 0.6 s after it comes the late
    // answer to a read sent before it, then ten seconds of noise: the drain
    // never finds a quiet second, and only two reads in a row take the sale.
    const QString primeira = Venda52(7, 100050), segunda = Venda52(8, 100100);
    vendas = {primeira, segunda};
    int avancos = 0;
    auto responde = porta.Responde;
    porta.Responde = [&, responde](const QString& c) {
        porta.pedacos = 1;
        if (c == u"(&I)" && ++avancos == 1) {
            porta.pedacos = 21;
            return primeira + QString(20 * 52, u'~');
        }
        return responde(c);
    };
    porta.intervaloPedacosMs = 500;
    porta.Atraso = [&](const QString& c) { return c == u"(&I)" && avancos == 1 ? 600 : 0; };

    a->LoopAutomacao();  // the first sale, stored and "released"
    ASSERT_EQ(avancos, 1);
    ASSERT_EQ(Linhas(primeira), 1);
    a->LoopAutomacao();
    EXPECT_EQ(Conta(S("AutoPedeAbastecimento: venda recém-liberada lida de novo; a linha não ficou quieta em 10 s")), 1)
        << qPrintable(Eventos().join(u'\n'));
    EXPECT_EQ(Conta(S("AutoPedeAbastecimento: venda recém-liberada lida de novo, confirmada na próxima leitura")), 1);
    EXPECT_EQ(porta.enviados.count(S("(&I)")), 1);
    // The concentrator does offer it again: taken on the second read in a
    // row, as a sale already stored, and then the next one.
    PassaTempo(30 * 1000);
    EXPECT_TRUE(vendas.empty());
    EXPECT_EQ(porta.enviados.count(S("(&I)")), 3);
    EXPECT_EQ(Linhas(primeira), 1);
    EXPECT_EQ(Linhas(segunda), 1);
    EXPECT_EQ(Conta(S("AutoPedeAbastecimento: venda recém-liberada lida de novo")), 2);
}

}  // namespace
