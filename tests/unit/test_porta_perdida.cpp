// A serial device that goes away under the open port, and the paused port:
// the pace of a pass with no port, the outage said once and again every ten
// minutes, the device tried again every few seconds, one e-mail notice, and
// the requests still served. Over the scripted port and the fake clock.
#include "NucleoTeste.h"
#include "common/Erros.h"
#include "common/Ini.h"
#include "concentrator/PerdaPorta.h"
#include "requests/RegrasRequisicao.h"
#include <QSqlError>
#include <ostream>

static void PrintTo(const QString& texto, std::ostream* os) { *os << '"' << texto.toStdString() << '"'; }

namespace {

const QString Dispositivo = QStringLiteral("/dev/serial/by-id/usb-CBC05-if00-port0");
const QString LinhaPerda = QStringLiteral("Porta de comunicação perdida: ") + Dispositivo + QStringLiteral(" - Erro de entrada/saída");
const QString LinhaVolta = QStringLiteral("Porta de comunicação restabelecida: ") + Dispositivo;

QString Status()
{
    return QStringLiteral("(S") + QString(32, u'L') + QStringLiteral("00") + QStringLiteral("01") + QStringLiteral("5")
        + QStringLiteral("V123") + QStringLiteral("0220") + QStringLiteral("0000000000") + u')';
}

struct PortaPerdidaTeste : NucleoTeste {
    QString Raiz() const { return dir.filePath(QStringLiteral("C")); }
    QString PastaPedidos() const { return Raiz() + QStringLiteral("/Automacao"); }
    QString PastaDe(const QString& origem) const { return dir.filePath(QStringLiteral("rede/")) + origem + QStringLiteral("/Automacao"); }
    QString ArquivoPedidoEmail() const { return Raiz() + QStringLiteral("/vb5/vrk/vrk_cadastro.ini"); }

    void SetUp() override
    {
        QDir().mkpath(PastaPedidos());
        QDir().mkpath(PastaDe(QStringLiteral("PDV01")));
        QDir().mkpath(QFileInfo(ArquivoPedidoEmail()).path());
        NucleoTeste::SetUp();
        a->PastaAutomacao = QStringLiteral("Automacao");
        a->PastaRequisicoes = QStringLiteral("C:\\Automacao\\");
        a->PadraoRequisicoes = QStringLiteral("Pedido_*.AUT");
        a->PortaComunicacao = Dispositivo;
        EmOperacao(*a);
        porta.dispositivo = Dispositivo;
        porta.Responde = [](const QString& c) { return c == u"(&S)" ? Status() : QStringLiteral("(0)"); };
    }

    // The adapter is pulled and stays away: the next pass meets the hang-up.
    void Desliga()
    {
        porta.desligamento = QStringLiteral("Erro de entrada/saída");
        porta.falhaAoAbrir = true;
    }
    // Passes until the fake clock has moved `ms` on.
    void PassaTempo(qint64 ms)
    {
        const QDateTime fim = relogio.agora.addMSecs(ms);
        while (relogio.agora < fim) a->LoopAutomacao();
    }
    int Conta(const QString& inicio) const
    {
        int n = 0;
        for (const QString& l : Eventos()) n += l.startsWith(inicio);
        return n;
    }

    void Pedido(const QString& id, const QString& comando)
    {
        QFile f(PastaPedidos() + QStringLiteral("/Pedido_") + id + QStringLiteral(".AUT"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Texto1252::LinhasCRLF({QStringLiteral("[PEDIDO AUTOMACAO]"), QStringLiteral("Comando=") + comando,
                                       QStringLiteral("Origem=PDV01"), QStringLiteral("Parametro=")}));
    }
    QString Retorno(const QString& id)
    {
        return LeIni(QStringLiteral("RETORNO AUTOMACAO"), QStringLiteral("Retorno"),
                     PastaDe(QStringLiteral("PDV01")) + QStringLiteral("/Retorno_") + id + QStringLiteral(".AUT"));
    }
    int32_t Solicitacao(const QString& comando)
    {
        QSqlQuery q(a->Banco().Banco());
        q.prepare(QStringLiteral("INSERT INTO SolicitacaoFuncao (Comando, Parametro) VALUES (?, '')"));
        q.addBindValue(comando);
        EXPECT_TRUE(q.exec()) << qPrintable(q.lastError().text());
        return q.lastInsertId().toInt();
    }
};

TEST_F(PortaPerdidaTeste, DispositivoAusenteLogaUmaVezADezMinutosETentaDeNovoSemGirar)
{
    a->LoopAutomacao();  // a pass with the device there
    ASSERT_TRUE(porta.aberta);
    const int linhasAntes = int(Eventos().size());
    relogio.esperas.clear();
    const QString desde = relogio.agora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    Desliga();

    PassaTempo(25 * 60 * 1000);

    EXPECT_FALSE(porta.aberta);
    EXPECT_TRUE(a->lPortaPerdida.Perdida());
    // Once at once, again at 10 and 20 minutes with the time it went away.
    const QStringList perdas = Eventos().filter(QStringLiteral("Porta de comunicação perdida: "));
    ASSERT_EQ(perdas.size(), 3) << qPrintable(perdas.join(u'\n'));
    EXPECT_EQ(perdas[0], LinhaPerda);
    EXPECT_EQ(perdas[1], LinhaPerda + QStringLiteral(" - desde ") + desde);
    EXPECT_EQ(perdas[2], perdas[1]);
    // Every pass without the port takes the time of a quiet pass: 25 minutes
    // are 1,500 passes, not hundreds of thousands.
    EXPECT_EQ(relogio.esperas, std::vector<int>(25 * 60, 1000));
    // The device path is tried every three seconds, not on every pass.
    EXPECT_NEAR(porta.tentativasAbertura, 25 * 60 / 3, 1);
    // Nothing else is written about it: no error line per pass.
    EXPECT_EQ(Conta(QStringLiteral("** ERRO")), 0) << qPrintable(Eventos().join(u'\n'));
    EXPECT_LE(int(Eventos().size()) - linhasAntes, 5) << qPrintable(Eventos().mid(linhasAntes).join(u'\n'));
}

TEST_F(PortaPerdidaTeste, DezMinutosSemODispositivoGeramUmAvisoPorEmail)
{
    a->NomeEmpresa = QStringLiteral("AUTO POSTO CENTRAL LTDA");
    Desliga();
    a->LoopAutomacao();
    PassaTempo(10 * 60 * 1000 - 2000);
    EXPECT_FALSE(QFile::exists(ArquivoPedidoEmail()));
    PassaTempo(3000);
    ASSERT_TRUE(QFile::exists(ArquivoPedidoEmail()));
    EXPECT_EQ(Conta(QStringLiteral("Aviso por e-mail da porta de comunicação perdida: ") + Dispositivo), 1);

    const QString assunto = LeIni(QStringLiteral("Email"), QStringLiteral("Assunto"), ArquivoPedidoEmail());
    QFile pedido(ArquivoPedidoEmail());
    ASSERT_TRUE(pedido.open(QIODevice::ReadOnly));
    const QString mensagem = Texto1252::Decodifica(pedido.readAll());
    pedido.close();
    EXPECT_EQ(assunto, QStringLiteral("AUTO POSTO CENT:AutoTarvelo!"));
    EXPECT_TRUE(mensagem.contains(Dispositivo)) << qPrintable(mensagem);
    EXPECT_TRUE(mensagem.contains(QStringLiteral("desde 05/12/2026 14:10:00"))) << qPrintable(mensagem);

    // Once per outage: another hour away files nothing more.
    QFile::remove(ArquivoPedidoEmail());
    PassaTempo(60 * 60 * 1000);
    EXPECT_FALSE(QFile::exists(ArquivoPedidoEmail()));
    EXPECT_EQ(Conta(QStringLiteral("Aviso por e-mail da porta de comunicação perdida")), 1);

    // A new outage is a new notice.
    porta.falhaAoAbrir = false;
    PassaTempo(4000);
    ASSERT_TRUE(porta.aberta);
    Desliga();
    PassaTempo(11 * 60 * 1000);
    EXPECT_TRUE(QFile::exists(ArquivoPedidoEmail()));
    EXPECT_EQ(Conta(QStringLiteral("Aviso por e-mail da porta de comunicação perdida")), 2);
}

TEST_F(PortaPerdidaTeste, PedidosSaoAtendidosComODispositivoAusente)
{
    Desliga();
    a->LoopAutomacao();
    ASSERT_TRUE(a->lPortaPerdida.Perdida());

    // A database request that needs no concentrator is approved within five passes.
    const int32_t nsu = Solicitacao(QStringLiteral("AUTOMACAO ATIVADA"));
    for (int i = 0; i < 5; ++i) a->LoopAutomacao();
    EXPECT_EQ(Valor(QStringLiteral("SELECT Retorno FROM SolicitacaoFuncao WHERE NSU = %1").arg(nsu)).toString(), QStringLiteral("OK|@|"));

    // One that needs it gets its failure result.
    const int32_t encerrante = Solicitacao(QStringLiteral("AUTOMACAO LEITURA ENCERRANTE"));
    for (int i = 0; i < 5; ++i) a->LoopAutomacao();
    EXPECT_EQ(Valor(QStringLiteral("SELECT Retorno FROM SolicitacaoFuncao WHERE NSU = %1").arg(encerrante)).toString(),
              QStringLiteral("Erro na Execução do Comando|@|"));

    // A request file is answered, and the close request ends the program.
    Pedido(QStringLiteral("202612051410001"), QStringLiteral("AUTOMACAO ATIVADA"));
    for (int i = 0; i < 5; ++i) a->LoopAutomacao();
    EXPECT_EQ(Retorno(QStringLiteral("202612051410001")), QStringLiteral("OK"));
    Pedido(QStringLiteral("202612051410002"), QStringLiteral("AUTOMACAO FECHA"));
    try {
        for (int i = 0; i < 5; ++i) a->LoopAutomacao();
        FAIL() << "the close request must end the program";
    } catch (const ProgramaEncerrado& fim) {
        EXPECT_EQ(fim.codigo, CodigoSaida::Normal);
    }
}

TEST_F(PortaPerdidaTeste, DispositivoQueVoltaRetomaComoDepoisDaPausa)
{
    Desliga();
    PassaTempo(20 * 1000);
    ASSERT_TRUE(a->lPortaPerdida.Perdida());
    porta.falhaAoAbrir = false;
    porta.enviados.clear();
    const int descartes = porta.descartes;

    // Within the three seconds between tries, without a pass that talks to a
    // port it has not reopened.
    a->LoopAutomacao();
    a->LoopAutomacao();
    a->LoopAutomacao();
    ASSERT_TRUE(porta.aberta) << qPrintable(Eventos().join(u'\n'));
    EXPECT_FALSE(a->lPortaPerdida.Perdida());
    EXPECT_EQ(Conta(LinhaVolta), 1);
    EXPECT_GT(porta.descartes, descartes);  // what waited on the returning line is discarded
    // Resumed as after un-pause, the sales first, with no status phase: the
    // concentrator's identity is logged once, from the first quiet pass's
    // status line.
    ASSERT_FALSE(porta.enviados.isEmpty());
    EXPECT_EQ(porta.enviados.first(), QStringLiteral("(&A)"));
    EXPECT_FALSE(a->lVerificarStatusCompleto);
    a->LoopAutomacao();
    EXPECT_EQ(Conta(QStringLiteral("Tipo do CBC(3=CBC03, 4=CBC04, 5=CBC05, 6=CBC06)=5")), 1);
    EXPECT_EQ(Conta(QStringLiteral("** ERRO")), 0) << qPrintable(Eventos().join(u'\n'));
}

TEST_F(PortaPerdidaTeste, VendaGravadaSemLiberarAntesDaPerdaNaoSePerdeNemDuplica)
{
    // The adapter is pulled between the sale's commit and its "(&I)": the
    // concentrator offers the same sale again once the device is back.
    const QString curto = QStringLiteral("(002000004000500000013003050901xx)");
    const QString padrao = QStringLiteral("(0123450123454599000130020513581200000012345678007A)");
    for (const QString& registro : {curto, padrao}) {
        SCOPED_TRACE(registro.toStdString());
        Sql(QStringLiteral("DELETE FROM Abastecimento"));
        a->lVerificarStatusCompleto = false;
        a->lAutomacaoFlag = 1;
        bool liberada = false;
        porta.enviados.clear();
        porta.Responde = [&](const QString& c) -> QString {
            if (c == u"(&A)") return liberada ? QStringLiteral("(0)") : registro;
            if (c == u"(&I)") liberada = true;
            return c == u"(&S)" ? Status() : QStringLiteral("(0)");
        };
        porta.desligaNoComando = QStringLiteral("(&I)");
        porta.falhaAoAbrir = true;
        a->LoopAutomacao();
        ASSERT_FALSE(porta.aberta);
        EXPECT_EQ(Valor(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")).toInt(), 1);
        EXPECT_FALSE(liberada);

        PassaTempo(30 * 1000);
        porta.falhaAoAbrir = false;
        PassaTempo(10 * 1000);
        ASSERT_TRUE(porta.aberta);
        EXPECT_TRUE(liberada);
        EXPECT_EQ(porta.enviados.count(QStringLiteral("(&I)")), 1);
        EXPECT_EQ(Valor(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")).toInt(), 1);
    }
}

TEST_F(PortaPerdidaTeste, ContadorVaiAUmAoVoltar)
{
    Desliga();
    a->LoopAutomacao();
    porta.falhaAoAbrir = false;
    a->lVerificarStatusCompleto = false;
    relogio.agora = relogio.agora.addSecs(5);
    a->AcompanhaPortaPerdida();
    EXPECT_TRUE(porta.aberta);
    EXPECT_EQ(a->lAutomacaoFlag, 1);
    // No status phase: the identity waits for the first status line instead.
    EXPECT_FALSE(a->lVerificarStatusCompleto);
    EXPECT_TRUE(a->lSilencio.StatusDetalhadoPendente());
}

TEST_F(PortaPerdidaTeste, DesligamentoNoMeioDoPasseAbreAPerdaUmaVez)
{
    // The line hangs up after the pass's discard, during the sale query.
    operador.AoProcessarEventos = [&] {
        if (porta.aberta && a->lAutomacaoFlag == 2) Desliga();
    };
    a->lAutomacaoFlag = 1;
    a->LoopAutomacao();  // quiet pass, flag 2
    a->LoopAutomacao();  // hang-up inside AutoPedeAbastecimento
    EXPECT_FALSE(porta.aberta);
    EXPECT_EQ(Conta(QStringLiteral("** ERRO AutoPedeAbastecimento: ") + Dispositivo + QStringLiteral(": Erro de entrada/saída - Err: 8012")), 1)
        << qPrintable(Eventos().join(u'\n'));
    operador.AoProcessarEventos = nullptr;
    PassaTempo(60 * 1000);
    EXPECT_EQ(Conta(LinhaPerda), 1);
    EXPECT_LE(Conta(QStringLiteral("** ERRO")), 3);  // the rest of that one pass
}

TEST_F(PortaPerdidaTeste, PausaNaoReabreSozinhaEPasseLevaUmSegundo)
{
    // Paused with the port open: closed on purpose, not an outage.
    a->lAutomacaoPausada = true;
    porta.aberta = false;
    relogio.esperas.clear();
    for (int i = 0; i < 5; ++i) a->LoopAutomacao();
    EXPECT_EQ(Conta(QStringLiteral("LoopAutomacao: Automacao em pausa.")), 5);
    EXPECT_GT(Conta(QStringLiteral("** ERRO AutoPedeAbastecimento: Operação válida somente com a porta aberta")), 0);
    EXPECT_EQ(relogio.TotalEsperado(), 5 * 1000);
    EXPECT_EQ(a->lAutomacaoFlag, 0);  // the fifth pass looked for a request
    EXPECT_EQ(porta.tentativasAbertura, 0);
    EXPECT_EQ(Conta(QStringLiteral("Porta de comunicação perdida")), 0);

    // Paused while the device is away: no tries either, however long.
    a->lAutomacaoPausada = false;
    porta.aberta = true;
    Desliga();
    a->LoopAutomacao();
    ASSERT_TRUE(a->lPortaPerdida.Perdida());
    a->lAutomacaoPausada = true;
    const int tentativas = porta.tentativasAbertura;
    PassaTempo(60 * 1000);
    EXPECT_EQ(porta.tentativasAbertura, tentativas);

    // Un-pausing with the device still away keeps the outage, said once; with
    // the device back it resumes.
    a->lAutomacaoPausada = false;
    EXPECT_FALSE(a->ReabrePortaComunicacao());
    EXPECT_EQ(Conta(QStringLiteral("Porta de comunicação perdida")), 1);
    porta.falhaAoAbrir = false;
    EXPECT_TRUE(a->ReabrePortaComunicacao());
    EXPECT_EQ(Conta(LinhaVolta), 1);
    EXPECT_EQ(a->lAutomacaoFlag, 1);
}

TEST_F(PortaPerdidaTeste, TirarPausaSemODispositivoComecaAPerda)
{
    a->lAutomacaoPausada = true;
    porta.aberta = false;
    porta.falhaAoAbrir = true;
    a->lAutomacaoPausada = false;
    EXPECT_FALSE(a->ReabrePortaComunicacao());
    EXPECT_TRUE(a->lPortaPerdida.Perdida());
    EXPECT_EQ(Conta(QStringLiteral("Porta de comunicação perdida: ") + Dispositivo + QStringLiteral(" - O hardware não está disponível")), 1)
        << qPrintable(Eventos().join(u'\n'));
    porta.falhaAoAbrir = false;
    PassaTempo(4000);
    EXPECT_TRUE(porta.aberta);
    EXPECT_EQ(Conta(LinhaVolta), 1);
}

// The pause and un-pause requests from another program while the device is
// away: the pause is taken without an error, and the un-pause is answered and
// lifts it, leaving the outage to reopen the device when it is back.
TEST_F(PortaPerdidaTeste, PausaETiraPausaPorPedidoComODispositivoAusente)
{
    porta.aberta = true;
    Desliga();
    a->LoopAutomacao();
    ASSERT_TRUE(a->lPortaPerdida.Perdida());

    Pedido(QStringLiteral("000000000000001"), QStringLiteral("AUTOMACAO PAUSA"));
    PassaTempo(6000);
    EXPECT_TRUE(a->lAutomacaoPausada);
    EXPECT_EQ(Conta(QStringLiteral("AutomacaoPausa: Status=0-")), 1) << qPrintable(Eventos().join(u'\n'));
    EXPECT_EQ(Conta(QStringLiteral("** ERRO AutomacaoPausa")), 0);

    QFile::remove(PastaPedidos() + QStringLiteral("/Pedido_000000000000001.AUT"));
    Pedido(QStringLiteral("000000000000002"), QStringLiteral("TIRA PAUSA AUTOMACAO"));
    PassaTempo(6000);
    EXPECT_FALSE(a->lAutomacaoPausada);
    EXPECT_EQ(Retorno(QStringLiteral("000000000000002")), QStringLiteral("OK"));
    EXPECT_TRUE(a->lPortaPerdida.Perdida());
    EXPECT_FALSE(porta.aberta);
    EXPECT_EQ(Conta(QStringLiteral("Erro LeRequisicaoAutomacao")), 0);

    QFile::remove(PastaPedidos() + QStringLiteral("/Pedido_000000000000002.AUT"));
    porta.falhaAoAbrir = false;
    PassaTempo(4000);
    EXPECT_TRUE(porta.aberta);
    EXPECT_EQ(Conta(LinhaVolta), 1);
}

TEST(PerdaPorta, RelogioAtrasadoNaoAdiaNemAdiantaOsPrazos)
{
    const QDateTime t0(QDate(2026, 12, 5), QTime(14, 0, 0));
    PerdaPorta p;
    EXPECT_FALSE(p.ReaberturaDevida(t0.addSecs(100)));  // no outage, nothing due
    p.Inicia(t0, QStringLiteral("x"));
    EXPECT_FALSE(p.ReaberturaDevida(t0.addMSecs(2999)));
    EXPECT_TRUE(p.ReaberturaDevida(t0.addSecs(3)));
    EXPECT_FALSE(p.ReaberturaDevida(t0.addSecs(4)));
    // The PC's clock set back an hour: the count restarts from the new time,
    // it does not wait an hour.
    const QDateTime atras = t0.addSecs(-3600);
    EXPECT_FALSE(p.ReaberturaDevida(atras));
    EXPECT_TRUE(p.ReaberturaDevida(atras.addSecs(3)));
    EXPECT_FALSE(p.AvisoDevido(atras));
    EXPECT_TRUE(p.AvisoDevido(atras.addSecs(600)));
    EXPECT_FALSE(p.AvisoDevido(atras.addSecs(6000)));
    p.Termina();
    EXPECT_FALSE(p.Perdida());
    EXPECT_FALSE(p.RegistroDevido(atras.addSecs(6000)));
}

}  // namespace
