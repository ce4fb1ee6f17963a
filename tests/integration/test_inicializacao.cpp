// Start-up and shutdown of the real program, headless, on a temporary drive.
#include "PonteTeste.h"
#include "common/Texto1252.h"
#include <QFile>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

QStringList TextosDoLog(const PonteTeste& t)
{
    QStringList textos;
    for (const QString& l : t.LinhasLog()) textos << SemHora(l);
    return textos;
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

    auto segundo = t.IniciaOutro();
    ASSERT_TRUE(t.AguardaFim(*segundo, std::chrono::seconds(10)));
    EXPECT_EQ(segundo->exitCode(), 1);
    EXPECT_TRUE(t.AguardaLinha(QStringLiteral("AutoTarvelo será fechado, pois existe outro aberto")));
    EXPECT_EQ(p.state(), QProcess::Running);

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

    QProcess& outro = t.Inicia();
    ASSERT_TRUE(t.Aguarda([&] { return TextosDoLog(t).count(QStringLiteral("Conectado com Sucesso.")) == 2; },
                          std::chrono::seconds(20)));
    EXPECT_FALSE(t.BytesLog().contains("existe outro aberto"));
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
    EXPECT_EQ(p.state(), QProcess::Running);
    EXPECT_FALSE(TextosDoLog(t).contains(QStringLiteral("Conectado com Sucesso.")));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(t.AguardaFim(p));
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(Inicializacao, NumeroDoEmailVazioDeixaOProgramaParado)
{
    PonteTeste t;
    t.ini[QStringLiteral("EMAIL/Numero do Email")] = QString();
    QProcess& p = t.Inicia();
    ASSERT_TRUE(t.AguardaLinha(QStringLiteral("** ERRO Form Load: ")));
    EXPECT_TRUE(t.LinhasLog().last().contains(QStringLiteral("** ERRO Form Load: Tipos incompatíveis - Err: 13")));
    QThread::msleep(300);
    EXPECT_EQ(p.state(), QProcess::Running);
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

}
