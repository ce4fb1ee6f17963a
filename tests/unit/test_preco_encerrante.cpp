// Price change and totalizer reading through the scripted serial port and the
// fake clock, over a real SQLite file.
#include "NucleoTeste.h"
#include <vector>

namespace {

// Turns UTF-8 literals into text, so the accented log lines compare correctly.
QString S(const char* t) { return QString::fromUtf8(t); }

struct PrecoEncerranteTeste : NucleoTeste {
    // The reading is stored in ten-thousandths. The reading code only updates rows that already
    // exist, so each test creates the rows it expects to change.
    void LinhaEncerrante(int bico, qint64 dezMilesimos)
    {
        Sql(QStringLiteral("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem) VALUES (1, %1, %2, '', 0)")
                .arg(bico)
                .arg(dezMilesimos));
    }
    // Uses toLongLong because stored values pass the int range; nozzle 12 below is 9748148153 ×
    // 100.
    qint64 Encerrante(int bico)
    {
        return Valor(QStringLiteral("SELECT Encerrante FROM EncerranteAtual WHERE CodigoEmpresa = 1 AND Bico = %1").arg(bico)).toLongLong();
    }
};

// An 18-character totalizer answer: the reading at positions 6-15.
QString RespostaEncerrante(const QString& codigo, const QString& dezDigitos)
{
    // "(T", a two-character code, "x", ten digits, then "abc": 18 characters in all.
    return S("(T") + codigo + u'x' + dezDigitos + S("abc");
}

// ---- Price ----

TEST_F(PrecoEncerranteTeste, PrecoAlteradoSoComARespostaExata)
{
    // sobra is text already waiting on the line. The price path does not discard it, so it comes
    // before the answer and spoils it.
    struct Caso { QString sobra; QString resposta; bool alterado; };
    const std::vector<Caso> casos = {
        {QString(), S("(U03)"), true},
        {QString(), S("(U03)\r"), false},
        {QString(), S("(U03)5A"), false},
        {QString(), S("(U04)"), false},
        {QString(), QString(), false},
        {S("x"), S("(U03)"), false},  // what already waited is not discarded: it spoils the answer
    };
    for (const Caso& c : casos) {
        porta.enviados.clear();
        relogio.esperas.clear();
        const qsizetype antes = Eventos().size();
        porta.aguardando = c.sobra;
        porta.respostas = {c.resposta};
        EXPECT_EQ(a->AutoAlteraPrecoBombas(3, S("2759"), false), c.alterado) << qPrintable(c.resposta);
        // Whatever the answer, exactly one command goes out and there is exactly one 1000 ms wait.
        EXPECT_EQ(porta.enviados, QStringList {S("(&U0300275915)")});
        EXPECT_EQ(relogio.esperas, std::vector<int> {1000});
        // With the third argument false there is no Input line. The raw line shows the waiting
        // text joined to the answer, so it can differ from the expected "(U03)".
        EXPECT_EQ(Eventos().mid(antes), (QStringList {S("AutoAlteraPrecoBombas Bico: 03 Output=(&U0300275915)"),
                                                      S("provavel retorno ->(U03)<-"),
                                                      S("retorno          ->") + c.sobra + c.resposta + S("<-")}))
            << qPrintable(c.resposta);
    }
}

// The ConversaoBico code "A1" takes the place of the two-digit nozzle number in both the command
// and the expected answer. The log still names nozzle 05, and with the third argument true it adds
// the Input line and blank lines around the exchange.
TEST_F(PrecoEncerranteTeste, PrecoUsaOCodigoDoBicoRenumeradoELogaTudo)
{
    Sql(S("INSERT INTO ConversaoBico (Codigo, Bico) VALUES ('A1', 5)"));
    porta.respostas = {S("(UA1)")};
    EXPECT_TRUE(a->AutoAlteraPrecoBombas(5, S("1999"), true));
    EXPECT_EQ(porta.enviados, QStringList {S("(&UA100199929)")});
    EXPECT_EQ(Eventos(), (QStringList {QString(), S("AutoAlteraPrecoBombas Bico: 05 Output=(&UA100199929)"),
                                       S("AutoAlteraPrecoBombas: Input=(UA1)"), S("provavel retorno ->(UA1)<-"),
                                       S("retorno          ->(UA1)<-"), QString()}));
}

// Each refused price or nozzle writes one log line and stops before the port and the wait. A code
// with ")" or one three characters long is refused just like nozzles 0 and 150, which have no
// code.
TEST_F(PrecoEncerranteTeste, PrecoOuBicoForaDeFormaNuncaChegamAPorta)
{
    Sql(S("INSERT INTO ConversaoBico (Codigo, Bico) VALUES ('7)', 7)"));
    Sql(S("INSERT INTO ConversaoBico (Codigo, Bico) VALUES ('008', 8)"));
    struct Caso { int16_t bico; QString preco; QString linha; };
    const std::vector<Caso> casos = {
        {3, S("12)(&I"), S("AutoAlteraPrecoBombas: preço recusado: \"12)(&I\"")},
        {3, QString(), S("AutoAlteraPrecoBombas: preço recusado: \"\"")},
        {3, S("27,59"), S("AutoAlteraPrecoBombas: preço recusado: \"27,59\"")},
        {150, S("2759"), S("AutoAlteraPrecoBombas: bico recusado: 150 - código no concentrador: \"\"")},
        {0, S("2759"), S("AutoAlteraPrecoBombas: bico recusado: 0 - código no concentrador: \"\"")},
        {7, S("2759"), S("AutoAlteraPrecoBombas: bico recusado: 7 - código no concentrador: \"7)\"")},
        {8, S("2759"), S("AutoAlteraPrecoBombas: bico recusado: 8 - código no concentrador: \"008\"")},
    };
    // The port would answer anything, so the empty enviados at the end proves that nothing was
    // sent.
    porta.Responde = [](const QString&) { return S("(U03)"); };
    for (const Caso& c : casos) {
        const qsizetype antes = Eventos().size();
        EXPECT_FALSE(a->AutoAlteraPrecoBombas(c.bico, c.preco, true)) << qPrintable(c.linha);
        EXPECT_EQ(Eventos().mid(antes), QStringList {c.linha});
    }
    EXPECT_TRUE(porta.enviados.isEmpty());
    EXPECT_TRUE(relogio.esperas.empty());
}

TEST_F(PrecoEncerranteTeste, PrecoComAPortaFechadaEFalso)
{
    porta.aberta = false;
    EXPECT_FALSE(a->AutoAlteraPrecoBombas(3, S("2759"), false));
    EXPECT_EQ(Eventos().last(), S("** ERRO AutoAlteraPrecoBombas: Operação válida somente com a porta aberta - Err: 8018"));
}

// ---- Totalizers ----

TEST_F(PrecoEncerranteTeste, EncerrantesDeDozeBicosGravadosEmCadaLinha)
{
    // digitos gives each nozzle its own ten-digit reading, b × 812345679 + 5 padded with zeros;
    // nozzle 1 reads "0812345684".
    a->QuantidadeBicos = 12;
    for (int b = 1; b <= 12; ++b) LinhaEncerrante(b, 0);
    const auto digitos = [](int b) { return QStringLiteral("%1").arg(qint64(b) * 812345679LL + 5, 10, 10, QLatin1Char('0')); };
    porta.Responde = [&](const QString& comando) {
        // In "(&T01l47)" the nozzle code sits at index 3, after "(&T".
        const QString codigo = comando.mid(3, 2);
        return RespostaEncerrante(codigo, digitos(codigo.toInt()));
    };
    // Text left on the line is discarded once before the readings (descartes is 1), unlike on the
    // price path.
    porta.aguardando = S("(resto)");

    EXPECT_EQ(a->AutomacaoLeituraEncerrante(), S("OK|@|"));
    EXPECT_EQ(porta.descartes, 1);
    ASSERT_EQ(porta.enviados.size(), 12);
    EXPECT_EQ(porta.enviados.first(), S("(&T01l47)"));
    EXPECT_EQ(porta.enviados.last(), S("(&T12l49)"));
    EXPECT_EQ(relogio.esperas, std::vector<int>(12, 500));
    for (int b = 1; b <= 12; ++b) {
        // Hundredths read, ten-thousandths stored.
        EXPECT_EQ(Encerrante(b), digitos(b).toLongLong() * 100) << b;
    }
    // lBico is left at the last nozzle whose reading was stored; in the next test that is 3.
    EXPECT_EQ(a->lBico, 12);
    // CriarLogTimer off: one Input line per nozzle and nothing else.
    ASSERT_EQ(Eventos().size(), 12);
    EXPECT_EQ(Eventos()[11], S("AutomacaoLeituraEncerrante Bico: 12 Input=") + RespostaEncerrante(S("12"), digitos(12)));
}

TEST_F(PrecoEncerranteTeste, SoOBicoQueRespondeuEAtualizado)
{
    a->QuantidadeBicos = 4;
    a->CriarLogTimer = true;
    for (int b = 1; b <= 4; ++b) LinhaEncerrante(b, 70000);
    porta.Responde = [](const QString& comando) {
        // "(T01x00)" is too short to hold a reading, so those nozzles keep 70000.
        return comando.startsWith(S("(&T03l")) ? RespostaEncerrante(S("03"), S("0000000005")) : S("(T01x00)");
    };
    EXPECT_EQ(a->AutomacaoLeituraEncerrante(), S("OK|@|"));
    EXPECT_EQ(Encerrante(3), 500);  // 0.05
    for (int b : {1, 2, 4}) EXPECT_EQ(Encerrante(b), 70000) << b;
    EXPECT_EQ(a->lBico, 3);
    const QStringList e = Eventos();
    const qsizetype i = e.indexOf(S("AutomacaoLeituraEncerrante Bico: 03 Input=(T03x0000000005abc"));
    ASSERT_GE(i, 1);
    EXPECT_EQ(e[i - 1], S("AutomacaoLeituraEncerrante Bico: 03 Output=(&T03l49)"));
    EXPECT_EQ(e.mid(i + 1, 3), (QStringList {S("Bico=3"), S("Encerrante=00000000.05"),
                                             S("Atualizado EncerranteAtual Bico=03 - Encerrante=00000000.05")}));
    // Output and Input lines for each of the 4 nozzles, plus 3 lines for the one nozzle that was
    // updated.
    EXPECT_EQ(e.size(), 4 * 2 + 3);
}

TEST_F(PrecoEncerranteTeste, BicoSemLinhaELogadoENaoMudaOResultado)
{
    a->QuantidadeBicos = 2;
    LinhaEncerrante(1, 10000);
    porta.Responde = [](const QString& comando) { return RespostaEncerrante(comando.mid(3, 2), S("0012345678")); };
    EXPECT_EQ(a->AutomacaoLeituraEncerrante(), S("OK|@|"));
    // "0012345678" hundredths × 100 = 1234567800, logged as 00123456.78. The result stays "OK|@|"
    // even though nozzle 2 has no row.
    EXPECT_EQ(Encerrante(1), 1234567800);
    EXPECT_EQ(Valor(S("SELECT COUNT(*) FROM EncerranteAtual")).toInt(), 1);  // no row made for nozzle 2
    EXPECT_EQ(Eventos().last(),
              S("** ERRO - AutomacaoLeituraEncerrante Bico: 02 não cadastrado em EncerranteAtual. - Encerrante=00123456.78"));
}

TEST_F(PrecoEncerranteTeste, LeituraQueNaoEhNumeroParaOsBicosSeguintes)
{
    a->QuantidadeBicos = 3;
    for (int b = 1; b <= 3; ++b) LinhaEncerrante(b, 0);
    const QString ruim = RespostaEncerrante(S("02"), S("00001X0000"));
    struct Caso { QString respostaBico1; QString resultado; };
    // The first case stores nozzle 1 and gives "OK|@|". In the second, nozzle 1 does not answer
    // and the result is empty. Either way, the 'X' in nozzle 2's reading stops the loop.
    for (const Caso& c : std::vector<Caso> {{RespostaEncerrante(S("01"), S("0000010000")), S("OK|@|")}, {QString(), QString()}}) {
        porta.enviados.clear();
        porta.respostas = {c.respostaBico1, ruim, RespostaEncerrante(S("03"), S("0000020000"))};
        EXPECT_EQ(a->AutomacaoLeituraEncerrante(), c.resultado);
        EXPECT_EQ(porta.enviados.size(), 2);  // nozzle 3 is not read
        EXPECT_EQ(Eventos().last(), S("** ERRO AutomacaoLeituraEncerrante: Tipos incompatíveis - Err: 13 lTimerAutoString:") + ruim);
        EXPECT_EQ(Encerrante(3), 0);
    }
    // The 1000000 comes from the first case (10000 × 100); nozzle 1's empty answer in the second
    // case leaves it as it was.
    EXPECT_EQ(Encerrante(1), 1000000);
}

TEST_F(PrecoEncerranteTeste, EstacaoSemBicosNaoEnviaNada)
{
    // With zero nozzles the loop never runs: the result is empty, and nothing is discarded, sent
    // or logged.
    a->QuantidadeBicos = 0;
    EXPECT_EQ(a->AutomacaoLeituraEncerrante(), QString());
    EXPECT_TRUE(porta.enviados.isEmpty());
    EXPECT_TRUE(Eventos().isEmpty());
}

}  // namespace
