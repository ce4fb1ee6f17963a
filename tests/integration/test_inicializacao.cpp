// Start-up and shutdown of the real program, headless, on a temporary drive.
#include "OuvinteNotificacao.h"
#include "PonteTeste.h"
#include "common/Texto1252.h"
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <cstddef>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int VigiaMs = 400;

// Start-up stopped on an error leaves the program idle until it is closed.
// "Still running" only means something some time after the error: the idle
// watchdog, never faster than every half interval, has spoken often enough
// to span more than two seconds since that state, and the kernel still has
// the process then. A program that idles a moment and then quietly leaves
// fails here.
void ContinuaParadoDepoisDoErro(PonteTeste& t, OuvinteNotificacao& o, QProcess& p)
{
    const int vigias = 2 + 2000 / (VigiaMs / 2);
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return o.VigiasDepoisDe("** ERRO Form Load: ") >= vigias; }, std::chrono::seconds(30)))
        << qPrintable(t.LinhasLog().join(u'\n'));
    ASSERT_TRUE(ProcessoVivo(p));
}

QStringList TextosDoLog(const PonteTeste& t)
{
    QStringList textos;
    for (const QString& l : t.LinhasLog()) textos << SemHora(l);
    return textos;
}

// The harness's own liveness check, which every "still running" claim rests
// on: it sees a child that has exited without any wait by QProcess (whose
// state() still says Running then), and leaves its exit status to QProcess.
TEST(Inicializacao, ProcessoVivoPerguntaAoNucleoSemColherOFilho)
{
    QProcess dorme;
    dorme.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(dorme.waitForStarted(5000));
    EXPECT_TRUE(ProcessoVivo(dorme));
    dorme.kill();
    ASSERT_TRUE(dorme.waitForFinished(5000));
    EXPECT_FALSE(ProcessoVivo(dorme));

    QProcess sai;
    sai.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")});
    ASSERT_TRUE(sai.waitForStarted(5000));
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return !ProcessoVivo(sai); }, std::chrono::seconds(10)));
    EXPECT_EQ(sai.state(), QProcess::Running) << "QProcess noticed the exit by itself: this checks nothing";
    ASSERT_TRUE(sai.waitForFinished(5000));
    EXPECT_EQ(sai.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sai.exitCode(), 3);
}

TEST(Inicializacao, SobeComPortaDeVerdadeRecusaSegundaESaiNoSigterm)
{
    PonteTeste t;
    PseudoTerminal pty;
    t.ini[QStringLiteral("AUTOMACAO/Porta de Comunicacao")] = pty.Caminho();
    t.ini[QStringLiteral("AUTOMACAO/Usar IdentFID")] = QStringLiteral("sim");  // lower case counts as not set
    QProcess& p = t.Inicia();
    ASSERT_TRUE(t.AguardaLinha(QStringLiteral("Conectado com Sucesso."))) << qPrintable(TextosDoLog(t).join(u'\n'));

    const QStringList esperado = {
        QStringLiteral(" "),
        QStringLiteral("Tarvelo Automação Company V-4.06.23-a Iniciado."),
        QStringLiteral("Usando DLL da Tarvelo"),
        QStringLiteral("Não Usando IdentFID"),
        QStringLiteral("Conectado ao Banco"),
        QStringLiteral("Conectando com a Porta: ") + pty.Caminho(),
        QStringLiteral("Conectado com Sucesso."),
    };
    EXPECT_EQ(TextosDoLog(t).mid(0, esperado.size()), esperado);
    // Code page 1252 and CR LF on disk.
    EXPECT_TRUE(t.BytesLog().contains("Tarvelo Automa\xE7\xE3o Company V-4.06.23-a Iniciado.\r\n"));
    EXPECT_TRUE(t.BytesLog().startsWith(" \r\n"));
    EXPECT_TRUE(QFile::exists(t.PastaSistema() + QStringLiteral("/AutoTarvelo.db")));

    // The lock is where every bridge for this drive sees it.
    EXPECT_TRUE(QFile::exists(t.PastaSistema() + QStringLiteral("/AutoTarveloCompany.lck")));
    auto segundo = t.IniciaOutro();
    ASSERT_TRUE(t.AguardaFim(*segundo, std::chrono::seconds(10)));
    EXPECT_EQ(segundo->exitCode(), 1);
    EXPECT_TRUE(t.AguardaLinha(QStringLiteral("AutoTarvelo será fechado, pois existe outro aberto")));
    ASSERT_TRUE(ProcessoVivo(p));

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(t.AguardaFim(p));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(TextosDoLog(t).last(), QStringLiteral("Tarvelo Automação Company V-4.06.23-a Finalizando."));
}

TEST(Inicializacao, DepoisDeSigkillSobeDeNovo)
{
    PonteTeste t;
    PseudoTerminal pty;
    t.ini[QStringLiteral("AUTOMACAO/Porta de Comunicacao")] = pty.Caminho();
    QProcess& p = t.Inicia();
    ASSERT_TRUE(t.AguardaLinha(QStringLiteral("Conectado com Sucesso.")));
    p.kill();
    ASSERT_TRUE(t.AguardaFim(p));
    // The killed bridge's lock stays behind; the next start takes it over.
    ASSERT_TRUE(QFile::exists(t.PastaSistema() + QStringLiteral("/AutoTarveloCompany.lck")));

    QProcess& outro = t.Inicia();
    ASSERT_TRUE(t.Aguarda([&] { return TextosDoLog(t).count(QStringLiteral("Conectado com Sucesso.")) == 2; },
                          std::chrono::seconds(20)));
    EXPECT_FALSE(t.BytesLog().contains("existe outro aberto"));
    EXPECT_FALSE(t.BytesLog().contains("trava"));
    ASSERT_TRUE(ProcessoVivo(outro));
    ::kill(pid_t(outro.processId()), SIGTERM);
    ASSERT_TRUE(t.AguardaFim(outro));
    EXPECT_EQ(outro.exitCode(), 0);
}

TEST(Inicializacao, OutroComputadorMostraCaixaEFecha)
{
    PonteTeste t;
    t.ini[QStringLiteral("LOCALIZACAO/Computador com automacao")] = QStringLiteral("OUTRO-PC");
    QProcess& p = t.Inicia();
    ASSERT_TRUE(t.AguardaFim(p));
    EXPECT_EQ(p.exitCode(), 3);
    const QString erro = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(erro.contains(QStringLiteral(
        "Computador Não Autorizado a Executar Este Programa!: O computador configurado para rodar este programa deve ser o: OUTRO-PC\n"
        "Entre em contato com o suporte técnico.\nEste programa será fechado automaticamente.")))
        << qPrintable(erro);
    EXPECT_EQ(TextosDoLog(t).last(), QStringLiteral("Tarvelo Automação Company V-4.06.23-a Finalizando."));
}

TEST(Inicializacao, NomeDaMaquinaEmMinusculasPassa)
{
    PonteTeste t;
    t.ini[QStringLiteral("LOCALIZACAO/Computador com automacao")] = PonteTeste::NomeDestaMaquina().toLower();
    t.ini[QStringLiteral("AUTOMACAO/Nome do Fabricante")] = QStringLiteral("DEMONSTRACAO");
    QProcess& p = t.Inicia();
    ASSERT_TRUE(t.AguardaLinha(QStringLiteral("EM DEMONSTRACAO - DESCONECTADO COM O CONCENTRADOR")));
    ASSERT_TRUE(ProcessoVivo(p));
    EXPECT_FALSE(TextosDoLog(t).contains(QStringLiteral("Conectado com Sucesso.")));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(t.AguardaFim(p));
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(Inicializacao, NumeroDoEmailVazioDeixaOProgramaParado)
{
    PonteTeste t;
    t.ini[QStringLiteral("EMAIL/Numero do Email")] = QString();
    OuvinteNotificacao o;
    ASSERT_TRUE(o.Ligado());
    o.Prepara(t, VigiaMs);
    QProcess& p = t.Inicia();
    ASSERT_TRUE(t.AguardaLinha(QStringLiteral("** ERRO Form Load: ")));
    EXPECT_TRUE(t.LinhasLog().last().contains(QStringLiteral("** ERRO Form Load: Tipos incompatíveis - Err: 13")));
    ContinuaParadoDepoisDoErro(t, o, p);
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(t.AguardaFim(p));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(TextosDoLog(t).last(), QStringLiteral("Tarvelo Automação Company V-4.06.23-a Finalizando."));
}

TEST(Inicializacao, TipoDeBancoDesconhecidoNaoCaiNoArquivoLocal)
{
    PonteTeste t;
    t.ini[QStringLiteral("BANCO/Tipo")] = QStringLiteral("POSTGRES");
    QProcess& p = t.Inicia();
    ASSERT_TRUE(t.AguardaFim(p));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(TextosDoLog(t).contains(QStringLiteral("AutoTarvelo Nao Conectado com o BD")));
    EXPECT_TRUE(TextosDoLog(t).contains(QStringLiteral("[BANCO] Tipo desconhecido: POSTGRES (SQLITE ou POSTGRESQL)")));
    EXPECT_FALSE(QFile::exists(t.PastaSistema() + QStringLiteral("/AutoTarvelo.db")));
}

TEST(Inicializacao, BancoInalcancavelPedeEmailEEncerra)
{
    PonteTeste t;
    t.ini[QStringLiteral("OUTRAS/Codigo da Empresa")] = QStringLiteral("7");
    t.ini[QStringLiteral("OUTRAS/Nome da Empresa")] = QStringLiteral("AUTO POSTO SÃO JOÃO LTDA");
    t.ini[QStringLiteral("BANCO/Tipo")] = QStringLiteral("POSTGRESQL");
    t.ini[QStringLiteral("BANCO/Conexao")] = QStringLiteral("host=127.0.0.1 port=1 dbname=posto user=automacao connect_timeout=2");
    QProcess& p = t.Inicia();
    ASSERT_TRUE(t.AguardaFim(p, std::chrono::seconds(30)));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(TextosDoLog(t).contains(QStringLiteral("AutoTarvelo Nao Conectado com o BD")));
    EXPECT_FALSE(TextosDoLog(t).contains(QStringLiteral("Tarvelo Automação Company V-4.06.23-a Finalizando.")));
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError())
                    .contains(QStringLiteral("Erro de Comunicação!: A automação não irá funcionar por falta de comunicação com o banco de dados!\n"
                                             "Entre em contato com o suporte técnico.")));

    QFile pedido(t.Raiz() + QStringLiteral("/vb5/vrk/vrk_cadastro.ini"));
    ASSERT_TRUE(pedido.open(QIODevice::ReadOnly));
    const QString texto = Texto1252::Decodifica(pedido.readAll());
    const QStringList linhas = texto.split(QStringLiteral("\r\n"));
    ASSERT_GE(linhas.size(), 10);
    EXPECT_EQ(linhas.mid(0, 9), (QStringList {QStringLiteral("[Empresa]"), QStringLiteral("Empresa=007"),
                                              QStringLiteral("NomeEmpresa=AUTO POSTO SÃO JOÃO LTDA"), QStringLiteral(" "),
                                              QStringLiteral("[Programa]"), QStringLiteral("Programa=MovimentoEnviaMensagemEmailRotina"),
                                              QStringLiteral(" "), QStringLiteral("[Email]"),
                                              QStringLiteral("Assunto=AUTO POSTO SÃO :AutoTarvelo!")}));
    EXPECT_TRUE(linhas[9].startsWith(QStringLiteral("Mensagem=Empresa: AUTO POSTO SÃO JOÃO LTDA")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Conexao com banco de dados não ativa ao iniciar o AutoTarvelo.\r\n")));
    EXPECT_FALSE(QFile::exists(t.Raiz() + QStringLiteral("/vb5/vrk/vrk_cadastro.tmp")));
}

// The program as another user: root passes every permission check, so the
// folders' permissions only tell when the bridge runs as someone else.
constexpr uid_t Ninguem = 65534;

std::unique_ptr<QProcess> IniciaComoOutroUsuario(PonteTeste& t)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(t.ambiente);
    p->setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(Ninguem) != 0 || ::setuid(Ninguem) != 0) ::_exit(120);
        // After the change of user, which clears it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    p->start(QStringLiteral(AUTOTARVELO_BIN),
             {QStringLiteral("--sem-janela"), QStringLiteral("--raiz"), t.Raiz(), QStringLiteral("--rede"), t.Rede()});
    p->waitForStarted(5000);
    return p;
}

// Lets the other user reach the drive and write the log, nothing more.
void AbreCaminhoParaOutroUsuario(PonteTeste& t)
{
    ::chmod(QFile::encodeName(QFileInfo(t.Raiz()).path()).constData(), 0755);
    ::chmod(QFile::encodeName(t.PastaLogs()).constData(), 0777);
    for (const QString& n : QDir(t.PastaLogs()).entryList(QDir::Files))
        ::chmod(QFile::encodeName(t.PastaLogs() + u'/' + n).constData(), 0666);
}

// A system folder the bridge cannot write: not "another bridge is open", but
// its own status and a line that says why.
TEST(Inicializacao, PastaDoSistemaSemEscritaSaiComStatusProprio)
{
    PonteTeste t;
    t.EscreveIni();
    std::unique_ptr<QProcess> p;
    if (::geteuid() == 0) {
        AbreCaminhoParaOutroUsuario(t);
        p = IniciaComoOutroUsuario(t);
    } else {
        ASSERT_EQ(::chmod(QFile::encodeName(t.PastaSistema()).constData(), 0555), 0);
        p = t.IniciaOutro();
    }
    ASSERT_TRUE(t.AguardaFim(*p));
    ::chmod(QFile::encodeName(t.PastaSistema()).constData(), 0755);
    EXPECT_EQ(p->exitCode(), 8) << qPrintable(QString::fromUtf8(p->readAllStandardError()));
    const QStringList log = TextosDoLog(t);
    EXPECT_TRUE(log.contains(QStringLiteral("AutoTarvelo será fechado, pois não foi possível criar a trava "
                                            "C:\\Tarvelo\\AutoTarveloCompany\\AutoTarveloCompany.lck: Permissão negada")))
        << qPrintable(log.join(u'\n'));
    EXPECT_FALSE(log.contains(QStringLiteral("AutoTarvelo será fechado, pois existe outro aberto")));
    EXPECT_FALSE(log.contains(QStringLiteral("Usando DLL da Tarvelo")));  // stopped before the configuration
}

// A lock left by a killed bridge of another user in a shared folder with the
// sticky bit cannot be removed: said with its reason, with its own status;
// the station's people can then remove the file named in the line.
TEST(Inicializacao, TravaAbandonadaQueNaoPodeSerRemovidaSaiComStatusProprio)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second user: run as root";
    PonteTeste t;
    PseudoTerminal pty;
    t.ini[QStringLiteral("AUTOMACAO/Porta de Comunicacao")] = pty.Caminho();
    // A folder everyone may write, first without the sticky bit: there the
    // other user could remove the running bridge's lock.
    ASSERT_EQ(::chmod(QFile::encodeName(t.PastaSistema()).constData(), 0777), 0);
    QProcess& primeiro = t.Inicia();
    ASSERT_TRUE(t.AguardaLinha(QStringLiteral("Conectado com Sucesso.")));
    // While it runs, the other user's start is a second instance, even though
    // it cannot see which program holds the lock.
    AbreCaminhoParaOutroUsuario(t);
    {
        auto enquantoRoda = IniciaComoOutroUsuario(t);
        ASSERT_TRUE(t.AguardaFim(*enquantoRoda));
        EXPECT_EQ(enquantoRoda->exitCode(), 1);
        EXPECT_TRUE(TextosDoLog(t).contains(QStringLiteral("AutoTarvelo será fechado, pois existe outro aberto")));
        EXPECT_TRUE(ProcessoVivo(primeiro));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(t.PastaSistema()).constData(), 01777), 0);
    const qint64 pidMorto = primeiro.processId();
    primeiro.kill();
    ASSERT_TRUE(t.AguardaFim(primeiro));

    AbreCaminhoParaOutroUsuario(t);
    auto segundo = IniciaComoOutroUsuario(t);
    ASSERT_TRUE(t.AguardaFim(*segundo));
    EXPECT_EQ(segundo->exitCode(), 8) << qPrintable(QString::fromUtf8(segundo->readAllStandardError()));
    const QStringList log = TextosDoLog(t);
    EXPECT_TRUE(log.contains(QStringLiteral("AutoTarvelo será fechado, pois a trava C:\\Tarvelo\\AutoTarveloCompany\\AutoTarveloCompany.lck"
                                            " deixada pelo processo %1, que não está mais aberto, não pode ser removida: "
                                            "Operação não permitida").arg(pidMorto)))
        << qPrintable(log.join(u'\n'));
    EXPECT_EQ(log.count(QStringLiteral("AutoTarvelo será fechado, pois existe outro aberto")), 1);
    EXPECT_TRUE(QFile::exists(t.PastaSistema() + QStringLiteral("/AutoTarveloCompany.lck")));
}

// 70000 does not fit the company code: start-up stops on the overflow instead
// of storing every sale under company 4464.
TEST(Inicializacao, CodigoDaEmpresaForaDoCampoParaNoEstouro)
{
    PonteTeste t;
    t.ini[QStringLiteral("OUTRAS/Codigo da Empresa")] = QStringLiteral("70000");
    OuvinteNotificacao o;
    ASSERT_TRUE(o.Ligado());
    o.Prepara(t, VigiaMs);
    QProcess& p = t.Inicia();
    ASSERT_TRUE(t.AguardaLinha(QStringLiteral("** ERRO Form Load: ")));
    EXPECT_TRUE(TextosDoLog(t).contains(QStringLiteral("** ERRO Form Load: Estouro - Err: 6"))) << qPrintable(TextosDoLog(t).join(u'\n'));
    EXPECT_FALSE(TextosDoLog(t).contains(QStringLiteral("Conectado ao Banco")));
    ContinuaParadoDepoisDoErro(t, o, p);
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(t.AguardaFim(p));
    EXPECT_EQ(p.exitCode(), 0);
}

// Decimal places are read when the link opens: an overflow there is the
// link's own error line, and start-up closes as for a link that did not open.
TEST(Inicializacao, CasasDecimaisForaDoCampoParamALigacao)
{
    PonteTeste t;
    PseudoTerminal pty;
    t.ini[QStringLiteral("AUTOMACAO/Porta de Comunicacao")] = pty.Caminho();
    t.ini[QStringLiteral("AUTOMACAO/Casas decimais do valor")] = QStringLiteral("99999999999999999999");
    QProcess& p = t.Inicia();
    ASSERT_TRUE(t.AguardaFim(p));
    EXPECT_EQ(p.exitCode(), 4);
    EXPECT_TRUE(TextosDoLog(t).contains(QStringLiteral(
        "** ERRO ao iniciar comunicação com o equipamento da automação. Erro: Estouro - Rotina: IniciaAutomacao")))
        << qPrintable(TextosDoLog(t).join(u'\n'));
}

}
