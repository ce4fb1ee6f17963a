// Opening the serial link from the configuration, and the e-mail request that
// start-up files when the station database is down.
#include "NucleoTeste.h"
#include "data/MensagemEmail.h"

namespace {

struct ConfiguracaoTeste : NucleoTeste {
    // Truncate replaces the whole INI on each call, so every loop case sees only its own keys. An
    // ASSERT failure here returns from this helper only, and the test goes on.
    void EscreveIni(const QStringList& linhas)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("C/Tarvelo/AutoTarveloCompany")));
        QFile f(dir.filePath(QStringLiteral("C/Tarvelo/AutoTarveloCompany/AutoTarveloCompany.INI")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Texto1252::LinhasCRLF(linhas));
    }
};

// Only the fourth character of the port name is read. "COM10" gives port 1. "COM" has no fourth
// character and "COMX" has no digit there, so both give 0, which is refused. A device path is
// passed through with commPort left at 0.
TEST_F(ConfiguracaoTeste, PortaPeloQuartoCaractereECasasDecimais)
{
    struct Caso { QString porta; bool ok; int commPort; QString dispositivo; };
    const std::vector<Caso> casos = {
        {QStringLiteral("COM1"), true, 1, QString()},
        {QStringLiteral("COM10"), true, 1, QString()},   // only the fourth character counts
        {QStringLiteral("COM"), false, 0, QString()},    // port 0 is refused
        {QString(), false, 0, QString()},
        {QStringLiteral("COMX"), false, 0, QString()},
        {QStringLiteral("/dev/ttyUSB0"), true, 0, QStringLiteral("/dev/ttyUSB0")},
    };
    for (const Caso& c : casos) {
        EscreveIni({QStringLiteral("[AUTOMACAO]"), QStringLiteral("Porta de Comunicacao=") + c.porta,
                    QStringLiteral("Casas decimais da litragem=0"), QStringLiteral("Casas decimais do valor=4")});
        porta = PortaSerialRoteirizada();
        // A nonzero flag before the call shows that a successful start clears it to 0.
        a->lAutomacaoFlag = 7;
        EXPECT_EQ(a->IniciaAutomacao(), c.ok) << qPrintable(c.porta);
        EXPECT_EQ(porta.aberta, c.ok) << qPrintable(c.porta);
        EXPECT_EQ(porta.commPort, c.commPort) << qPrintable(c.porta);
        EXPECT_EQ(porta.dispositivo, c.dispositivo) << qPrintable(c.porta);
        if (c.ok) {
            EXPECT_EQ(porta.settings, QStringLiteral("9600,n,8,1"));
            EXPECT_EQ(a->lAutomacaoFlag, 0);
            EXPECT_EQ(Eventos().last(), QStringLiteral("Conectado com Sucesso."));
        } else {
            EXPECT_TRUE(Eventos().last().startsWith(QStringLiteral("** ERRO ao iniciar comunicação com o equipamento da automação. Erro: ")))
                << qPrintable(Eventos().last());
            EXPECT_TRUE(Eventos().last().endsWith(QStringLiteral(" - Rotina: IniciaAutomacao")));
        }
    }
    // After the loop, the INI's litragem value of 0 still leaves CasasDecimaisLitragem at 3, valor
    // takes the 4 from the INI, and CasasDecimaisValorTotal is 2 with no key for it in the INI.
    EXPECT_EQ(a->CasasDecimaisLitragem, 3);
    EXPECT_EQ(a->CasasDecimaisValor, 4);
    EXPECT_EQ(a->CasasDecimaisValorTotal, 2);
}

// With the DEMONSTRACAO manufacturer, start-up succeeds without opening the port and logs only the
// connecting line.
TEST_F(ConfiguracaoTeste, DemonstracaoEPortaJaAberta)
{
    EscreveIni({QStringLiteral("[AUTOMACAO]"), QStringLiteral("Nome do Fabricante=DEMONSTRACAO"), QStringLiteral("Porta de Comunicacao=COM2")});
    porta.aberta = false;
    EXPECT_TRUE(a->IniciaAutomacao());
    EXPECT_FALSE(porta.aberta);
    EXPECT_EQ(Eventos(), QStringList {QStringLiteral("Conectando com a Porta: COM2")});

    EscreveIni({QStringLiteral("[AUTOMACAO]"), QStringLiteral("Porta de Comunicacao=COM2")});
    porta.aberta = true;
    EXPECT_TRUE(a->IniciaAutomacao());
    // When the port is already open, start-up returns true without touching it, so commPort keeps
    // its initial 0.
    EXPECT_EQ(porta.commPort, 0);  // nothing changed on an open port
    EXPECT_EQ(Eventos().last(), QStringLiteral("Conectando com a Porta: COM2"));
}

struct EmailTeste : ConfiguracaoTeste {
    std::unique_ptr<ConexaoBanco> caixa;
    void SetUp() override
    {
        ConfiguracaoTeste::SetUp();
        // C/vb5/vrk is where the request file vrk_cadastro.ini is written; the EMAIL section
        // supplies the sender and both recipients.
        QDir().mkpath(dir.filePath(QStringLiteral("C/vb5/vrk")));
        EscreveIni({QStringLiteral("[EMAIL]"), QStringLiteral("Nome Destinatario=Suporte"),
                    QStringLiteral("Email Remetente=posto@exemplo.com"), QStringLiteral("Email Destinatario=suporte@exemplo.com"),
                    QStringLiteral("Email Destinatario Copia=copia@exemplo.com")});
    }
    // The outbox connection is opened lazily, on first use, and then reused. EXPECT rather than
    // ASSERT is used because this function must still return a reference.
    ConexaoBanco& Caixa()
    {
        if (!caixa) {
            ConfiguracaoBanco c;
            c.arquivo = dir.filePath(QStringLiteral("C/Tarvelo/AutoTarveloCompany/CaixaSaidaEmail.db"));
            caixa = std::make_unique<ConexaoBanco>(c);
            EXPECT_TRUE(caixa->Conectar());
        }
        return *caixa;
    }
};

TEST_F(EmailTeste, NovaMensagemEACopiaParaOSegundoEndereco)
{
    a->NumeroEmail = 0;
    // The fifth argument true leaves NumeroEmail at 0. Message 5/1 goes to the main recipient and
    // 5/2 to the copy address.
    EXPECT_TRUE(a->GeraPedidoEmail(QStringLiteral("5"), QStringLiteral("AUTO POSTO CENTRAL LTDA"), QStringLiteral("AutoTarvelo!"),
                                   QStringLiteral("aviso"), true, 0));
    EXPECT_EQ(a->NumeroEmail, 0);
    MensagemEmail m(Caixa());
    ASSERT_TRUE(m.Localiza(5, 1));
    EXPECT_EQ(m.EmailDestinatario(), QStringLiteral("suporte@exemplo.com"));
    // The subject is the company name cut to 15 characters, "AUTO POSTO CENT", then ":" and the
    // given subject.
    EXPECT_EQ(m.Assunto(), QStringLiteral("AUTO POSTO CENT:AutoTarvelo!"));
    EXPECT_EQ(m.NomeDestinatario(), QStringLiteral("Suporte"));
    EXPECT_EQ(m.IP(), QStringLiteral("192.168.0.10"));
    EXPECT_EQ(m.DataHora(), QStringLiteral("05/12/2026 14:10:00"));
    EXPECT_EQ(m.Situacao(), 1);
    ASSERT_TRUE(m.Localiza(5, 2));
    EXPECT_EQ(m.EmailDestinatario(), QStringLiteral("copia@exemplo.com"));
    EXPECT_EQ(m.Mensagem(), QStringLiteral("aviso"));

    QFile pedido(dir.filePath(QStringLiteral("C/vb5/vrk/vrk_cadastro.ini")));
    ASSERT_TRUE(pedido.open(QIODevice::ReadOnly));
    // The company code is zero-padded to three digits, "005". Sections are separated by lines
    // holding a single space, and every line ends in CR LF.
    EXPECT_EQ(pedido.readAll(), QByteArray("[Empresa]\r\nEmpresa=005\r\nNomeEmpresa=AUTO POSTO CENTRAL LTDA\r\n \r\n[Programa]\r\n"
                                           "Programa=MovimentoEnviaMensagemEmailRotina\r\n \r\n[Email]\r\n"
                                           "Assunto=AUTO POSTO CENT:AutoTarvelo!\r\nMensagem=aviso\r\n"));
}

TEST_F(EmailTeste, MensagemAbertaRecebeOAvisoESubstituiOPedidoAntigo)
{
    a->NumeroEmail = 0;
    a->GeraPedidoEmail(QStringLiteral("5"), QStringLiteral("POSTO"), QStringLiteral("AutoTarvelo!"), QStringLiteral("primeiro"), false, 0);
    // With the fifth argument false, the message stays open and its number, 1, is kept in
    // NumeroEmail.
    EXPECT_EQ(a->NumeroEmail, 1);  // not completed: it stays open
    a->CodigoEmpresa = 5;
    // Passing 1 as the last argument, with CodigoEmpresa at 5, appends the new text to open
    // message 5/1, joined by CR LF.
    a->GeraPedidoEmail(QStringLiteral("5"), QStringLiteral("POSTO"), QStringLiteral("AutoTarvelo!"), QStringLiteral("segundo"), false, 1);
    MensagemEmail m(Caixa());
    ASSERT_TRUE(m.Localiza(5, 1));
    EXPECT_EQ(m.Mensagem(), QStringLiteral("primeiro\r\nsegundo"));
    QFile pedido(dir.filePath(QStringLiteral("C/vb5/vrk/vrk_cadastro.ini")));
    ASSERT_TRUE(pedido.open(QIODevice::ReadOnly));
    const QByteArray conteudo = pedido.readAll();
    EXPECT_TRUE(conteudo.endsWith("Mensagem=segundo\r\n"));
    // The request file is rewritten rather than appended to: it holds one [Empresa] section and
    // only the latest text.
    EXPECT_EQ(conteudo.count("[Empresa]"), 1);
}

TEST_F(EmailTeste, PastaAusenteMostraErroInterno)
{
    QDir(dir.filePath(QStringLiteral("C/vb5"))).removeRecursively();
    // Without the vb5 folder the request file cannot be written: the call returns false and shows
    // exactly one box.
    EXPECT_FALSE(a->GeraPedidoEmail(QStringLiteral("5"), QStringLiteral("POSTO"), QStringLiteral("AutoTarvelo!"), QStringLiteral("x"), true, 0));
    ASSERT_EQ(operador.caixas.size(), 1u);
    EXPECT_EQ(operador.caixas[0].titulo, QStringLiteral("Erro Interno!"));
    EXPECT_TRUE(operador.caixas[0].texto.startsWith(QStringLiteral("Erro ao gravar Vrk_Cadastro.ini!\n")));
}

// A restart during an outage whose message is no longer in the outbox (sent
// and cleared): the outage was told once already, so nothing new is queued.
TEST_F(EmailTeste, QuedaJaAvisadaSemAMensagemNaCaixaNaoPedeDeNovo)
{
    QFile marca(dir.filePath(QStringLiteral("C/Tarvelo/AutoTarveloCompany/QuedaBanco.ini")));
    ASSERT_TRUE(marca.open(QIODevice::WriteOnly));
    // The marker records that outage message 7 was already sent. Since message 7 is not in the
    // outbox, no new message, request file or box follows; only a log line does.
    marca.write(Texto1252::LinhasCRLF({QStringLiteral("[QUEDA DO BANCO]"), QStringLiteral("Numero do Email=7")}));
    marca.close();
    a->CodigoEmpresa = 5;
    a->AvisaBancoForaDoAr(QStringLiteral("aviso"));
    EXPECT_FALSE(MensagemEmail(Caixa()).Localiza(5, 1));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("C/vb5/vrk/vrk_cadastro.ini"))));
    EXPECT_TRUE(operador.caixas.empty());
    EXPECT_EQ(Eventos().last(), QStringLiteral("Queda do banco já avisada por e-mail (mensagem 7, não está mais na caixa de saída)"));

    // The database is reached: the next outage is told again.
    a->EncerraQuedaDoBanco();
    EXPECT_FALSE(marca.exists());
    a->AvisaBancoForaDoAr(QStringLiteral("outra queda"));
    MensagemEmail m(Caixa());
    ASSERT_TRUE(m.Localiza(5, 1));
    EXPECT_EQ(m.Mensagem(), QStringLiteral("outra queda"));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("C/vb5/vrk/vrk_cadastro.ini"))));
    EXPECT_TRUE(marca.exists());
}

}
