// The polling cycle, status, clock, fuellings in progress and sale capture,
// driven through the scripted serial port and the fake clock over a real
// SQLite file.
#include "NucleoTeste.h"

namespace {

// A standard 52-character record laid out field by field.
QString Registro52(const char* total, const char* litros, const char* preco, const char* bico, const char* dia,
                   const char* hora, const char* minuto, const char* encerrante, const char* tempo = "0130")
{
    // Built as 1 + 6 + 6 + 4 + 2 + 4 + 2 + 2 + 2 + 2 + 2 + 4 + 10 + 2 + 3 = 52, with the fixed
    // "12" read as the month. For example, Registro52("012345", "012345", "4599", ...,
    // "0012345678") decodes as a total of 123.45, a volume of 12.345, a price of 4.599 and a
    // totalizer of 123456.78.
    const QString r = QStringLiteral("(%1%2%3%4%5%6%7%8%9").arg(QLatin1String(total), QLatin1String(litros), QLatin1String(preco),
                                                         QStringLiteral("00"), QLatin1String(tempo), QLatin1String(bico),
                                                         QLatin1String(dia), QLatin1String(hora), QLatin1String(minuto))
        + QStringLiteral("12") + QStringLiteral("0000") + QLatin1String(encerrante) + QStringLiteral("00") + QStringLiteral("7A)");
    return r;
}

// A short 34-character record: no month, no totalizer.
QString Registro34(const char* total, const char* litros, const char* preco, const char* bico, const char* dia,
                   const char* hora, const char* minuto)
{
    // Built as 1 + 6 + 6 + 4 + 6 + 2 + 2 + 2 + 2 + 3 = 34. "000130" fills the same two-character
    // gap and time that Registro52 carries.
    return u'(' + QLatin1String(total) + QLatin1String(litros) + QLatin1String(preco) + QStringLiteral("000130")
        + QLatin1String(bico) + QLatin1String(dia) + QLatin1String(hora) + QLatin1String(minuto) + QStringLiteral("xx)");
}

// The pump states are padded with 'L' to 32 characters, so an empty string means every pump shows
// 'L'. The whole answer is 58 characters, and the model character sits at 39.
QString Status(const QString& bombas, QChar modelo = u'5')
{
    // positions 1-2, 32 pump states, 35-36, DIP 37-38, model 39, firmware, AC, others
    return QStringLiteral("(S") + bombas.leftJustified(32, u'L') + QStringLiteral("00") + QStringLiteral("01") + modelo
        + QStringLiteral("V123") + QStringLiteral("0220") + QStringLiteral("0000000000") + u')';
}

// Before every test, sets the usual decimal places and an lTipoCBC of 5, so the values and the
// status decoding start from the same point.
struct CicloTeste : NucleoTeste {
    void SetUp() override
    {
        NucleoTeste::SetUp();
        CasasDecimaisUsuais(*a);
        a->lTipoCBC = 5;
    }
    // Conta reads a single value from a query as an int. Enviados counts exact matches among the
    // commands sent.
    int Conta(const QString& consulta) { return Valor(consulta).toInt(); }
    int Enviados(const QString& comando) const { return int(porta.enviados.count(comando)); }
};

// A clock answer with one extra character after "(&H)" is never accepted. Each pass raises
// lAutomacaoFlag by one. The tenth pass ends the program with CodigoSaida::RelogioNaoAtualizado,
// logs the closing line and closes the port. That makes ten clock commands at 1000 ms each, 10000
// ms in all.
TEST_F(CicloTeste, RelogioNuncaAceitoFechaNaDecimaTentativa)
{
    porta.Responde = [](const QString&) { return QStringLiteral("(&H)x"); };
    for (int i = 1; i <= 9; ++i) {
        a->LoopAutomacao();
        EXPECT_EQ(a->lAutomacaoFlag, i);
    }
    try {
        a->LoopAutomacao();
        FAIL() << "the tenth failed attempt must close the program";
    } catch (const ProgramaEncerrado& fim) {
        EXPECT_EQ(fim.codigo, CodigoSaida::RelogioNaoAtualizado);
    }
    EXPECT_EQ(porta.enviados.size(), 10);
    EXPECT_TRUE(porta.enviados.first().startsWith(QStringLiteral("(&H051410")));  // 5th, 14:10
    EXPECT_TRUE(Eventos().contains(QStringLiteral("LoopAutomacao: Não foi possível atualizar relógio da automação.")));
    EXPECT_EQ(Eventos().last(), QStringLiteral("Tarvelo Automação Company Finalizando."));
    EXPECT_FALSE(porta.aberta);
    EXPECT_EQ(relogio.TotalEsperado(), 10 * 1000);
}

// The third clock attempt is answered with a NUL before "(&H)", and that counts as accepted. The
// same pass then sends the verbose status, which clears lVerificarStatusCompleto and leaves
// lAutomacaoFlag at 2. Quiet passes then raise it to 4, and the pass that reaches five scans for
// requests and resets it to 0.
TEST_F(CicloTeste, RelogioNaTerceiraTentativaEPrimeiraRequisicaoAposTresPassesQuietos)
{
    int tentativas = 0;
    porta.Responde = [&](const QString& c) -> QString {
        // Only the third clock command gets an answer; the first two get nothing.
        if (c.startsWith(QStringLiteral("(&H"))) return ++tentativas == 3 ? QString(QChar(0)) + QStringLiteral("(&H)") : QString();
        if (c == QStringLiteral("(&S)")) return Status(QString());
        return QString();  // no sale waiting
    };
    a->LoopAutomacao();
    a->LoopAutomacao();
    a->LoopAutomacao();  // clock taken, then the verbose status in the same pass
    EXPECT_TRUE(a->lRelogioAtualizado);
    EXPECT_EQ(a->lAutomacaoFlag, 2);
    EXPECT_FALSE(a->lVerificarStatusCompleto);
    EXPECT_EQ(Enviados(QStringLiteral("(&S)")), 1);
    a->LoopAutomacao();
    a->LoopAutomacao();
    EXPECT_EQ(a->lAutomacaoFlag, 4);
    a->LoopAutomacao();  // the third quiet pass reaches five and scans for requests
    EXPECT_EQ(a->lAutomacaoFlag, 0);
}

// A 47-character status keeps lVerificarStatusCompleto true. Each of three passes therefore only
// asks for the status again, and no sale is read. The short input is still logged.
TEST_F(CicloTeste, StatusCurtoMantemFaseVerbosaSemLerVendas)
{
    a->lRelogioAtualizado = true;
    porta.Responde = [](const QString& c) { return c == QStringLiteral("(&S)") ? Status(QString()).left(47) : QString(); };
    for (int i = 0; i < 3; ++i) a->LoopAutomacao();
    EXPECT_TRUE(a->lVerificarStatusCompleto);
    EXPECT_EQ(porta.enviados, QStringList(3, QStringLiteral("(&S)")));
    EXPECT_TRUE(Eventos().contains(QStringLiteral("AutoVerificaStatusBombas: Input=") + Status(QString()).left(47)));
}

// Quiet status decoding: any 'A' sets lBombaAbastecendo, and lBombaAguardando is set only for a
// 'P' with no 'A'. The model character becomes lTipoCBC, and a letter there gives 0.
TEST_F(CicloTeste, StatusQuietoEVerboso)
{
    struct Caso { QString bombas; QChar modelo; bool abastecendo; bool aguardando; int16_t tipo; };
    const std::vector<Caso> casos = {
        {QStringLiteral("LLAL"), u'5', true, false, 5},
        {QStringLiteral("LPLA"), u'6', true, false, 6},   // A wins over P
        {QStringLiteral("LLPL"), u'4', false, true, 4},
        {QStringLiteral("LLaL"), u'X', false, false, 0},  // lower-case a does not count; a letter model is 0
    };
    for (const Caso& c : casos) {
        porta.respostas = {Status(c.bombas, c.modelo)};
        a->AutoVerificaStatusBombas(false);
        EXPECT_EQ(a->lBombaAbastecendo, c.abastecendo) << qPrintable(c.bombas);
        EXPECT_EQ(a->lBombaAguardando, c.aguardando) << qPrintable(c.bombas);
        EXPECT_EQ(a->lTipoCBC, c.tipo) << qPrintable(c.bombas);
    }
    // The verbose call logs the model and firmware lines, and for this status it leaves
    // lBombaAbastecendo false.
    porta.respostas = {Status(QStringLiteral("LLAL"))};
    a->AutoVerificaStatusBombas(true);
    EXPECT_FALSE(a->lBombaAbastecendo);
    EXPECT_TRUE(Eventos().contains(QStringLiteral("Tipo do CBC(3=CBC03, 4=CBC04, 5=CBC05, 6=CBC06)=5")));
    EXPECT_TRUE(Eventos().contains(QStringLiteral("Versao de Firmware=V123")));

    // For this station name, a status call with no answer sets lTipoCBC to 6.
    a->NomeEmpresa = QStringLiteral("POSTO ZEDOD LTDA");
    porta.respostas = {QString()};
    a->AutoVerificaStatusBombas(false);
    EXPECT_EQ(a->lTipoCBC, 6);
}

// With lBombaAbastecendo set, AutoPedeAbastecimentoEmAndamento sends "(&V)" and waits 200 ms. It
// stores each nozzle in the answer as ABASTECEND in encerranteAtual. "(01123456)" means nozzle 01
// with a volume of 123456, read as 1234.56.
TEST_F(CicloTeste, EmAndamentoGravaBicosAbastecendo)
{
    a->lBombaAbastecendo = true;
    porta.respostas = {QStringLiteral("(01123456)")};
    a->AutoPedeAbastecimentoEmAndamento();
    EXPECT_EQ(porta.enviados, QStringList {QStringLiteral("(&V)")});
    EXPECT_EQ(relogio.esperas, std::vector<int> {200});
    ASSERT_TRUE(a->Dados().encerranteAtual().Localiza(1, 1));
    EXPECT_EQ(a->Dados().encerranteAtual().Situacao(), QStringLiteral("ABASTECEND"));
    EXPECT_EQ(a->Dados().encerranteAtual().Litragem(), *Moeda::DeTexto(QStringLiteral("1234.56")));
    EXPECT_TRUE(Eventos().isEmpty());  // CriarLogTimer off: recorded, not logged

    // An answer with 42 characters inside the parentheses is more than five eight-character
    // entries. It logs a single line saying so, even with CriarLogTimer off.
    porta.respostas = {u'(' + QString(42, u'0') + u')'};
    a->AutoPedeAbastecimentoEmAndamento();
    ASSERT_EQ(Eventos().size(), 1);
    EXPECT_TRUE(Eventos()[0].startsWith(QStringLiteral("Em processo mais de 5 bicos abastecendo: lTimerAutoString=")));

    // The entries are "02000010" and "03XY0001". Nozzle 2 is stored before the bad volume of
    // nozzle 3 stops the loop with an error line.
    porta.respostas = {QStringLiteral("(0200001003XY0001)")};  // second nozzle's volume is not a number
    a->AutoPedeAbastecimentoEmAndamento();
    ASSERT_TRUE(a->Dados().encerranteAtual().Localiza(1, 2));
    EXPECT_EQ(a->Dados().encerranteAtual().Situacao(), QStringLiteral("ABASTECEND"));
    EXPECT_FALSE(a->Dados().encerranteAtual().Localiza(1, 3));
    EXPECT_TRUE(Eventos().last().startsWith(QStringLiteral("** ERRO AutoPedeAbastecimentoEmAndamento: ")));
}

// At this one station, a wrong closing character ends the program at once with
// CodigoSaida::DadosForaDoPadrao. Nothing is stored and nothing reaches the event list.
TEST_F(CicloTeste, MolduraErradaNoPostoQueTestaEncerraDeImediato)
{
    a->NomeEmpresa = QStringLiteral("auto posto dore ruzev od");
    a->lBombaAbastecendo = true;
    porta.respostas = {QStringLiteral("(01123456]")};
    try {
        a->AutoPedeAbastecimentoEmAndamento();
        FAIL() << "a malformed answer ends the program at this station";
    } catch (const ProgramaEncerrado& fim) {
        EXPECT_EQ(fim.codigo, CodigoSaida::DadosForaDoPadrao);
    }
    EXPECT_FALSE(a->Dados().encerranteAtual().Localiza(1, 1));
    EXPECT_TRUE(Eventos().isEmpty());  // file only
    EXPECT_TRUE(porta.aberta);         // no shutdown steps
}

// With lBombaAguardando set, the call sends "(?V95)". The answer "(03" followed by 16 digits
// stores nozzle 3 as AUTORIZADA.
TEST_F(CicloTeste, AutorizacaoESemIdentFid)
{
    a->lBombaAguardando = true;
    porta.respostas = {QStringLiteral("(031234567890123456)")};
    a->AutoPedeAbastecimentoEmAndamento();
    EXPECT_EQ(porta.enviados.last(), QStringLiteral("(?V95)"));
    ASSERT_TRUE(a->Dados().encerranteAtual().Localiza(1, 3));
    EXPECT_EQ(a->Dados().encerranteAtual().Situacao(), QStringLiteral("AUTORIZADA"));

    // With UsarIdentFid off, nothing is sent and the pending input is emptied. lAutoQuant ends at
    // 2 and lTimerAutoString null.
    a->UsarIdentFid = false;
    a->lBombaAbastecendo = true;
    porta.enviados.clear();
    porta.aguardando = QStringLiteral("ab");
    a->AutoPedeAbastecimentoEmAndamento();
    EXPECT_TRUE(porta.enviados.isEmpty());
    EXPECT_TRUE(porta.aguardando.isEmpty());
    EXPECT_EQ(a->lAutoQuant, 2);
    EXPECT_EQ(a->lTimerAutoString, QString());
}

// AutoPedeAbastecimento reads a sale with "(&A)", stores it and only then advances with "(&I)",
// waiting 500 ms after each command. The check inside the "(&I)" answer proves the row is
// committed and the nozzle FINALIZADO before the pointer moves.
TEST_F(CicloTeste, VendaGravadaAntesDoProximoPonteiro)
{
    const QString venda = Registro52("012345", "012345", "4599", "02", "05", "13", "58", "0012345678");
    Sql(QStringLiteral("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem) VALUES (1, 2, 1000000, '', 0)"));
    porta.Responde = [&](const QString& c) -> QString {
        if (c == QStringLiteral("(&A)")) return venda;
        if (c == QStringLiteral("(&I)")) {
            // The row is committed and the nozzle finished when the pointer moves.
            EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")), 1);
            EXPECT_EQ(a->Dados().encerranteAtual().Localiza(1, 2) ? a->Dados().encerranteAtual().Situacao() : QString(),
                      QStringLiteral("FINALIZADO"));
        }
        return QString();
    };
    EXPECT_TRUE(a->AutoPedeAbastecimento());
    EXPECT_EQ(porta.enviados, (QStringList {QStringLiteral("(&A)"), QStringLiteral("(&I)")}));
    EXPECT_EQ(relogio.esperas, (std::vector<int> {500, 500}));

    Abastecimento& linha = a->Dados().abastecimento();
    ASSERT_TRUE(linha.LocalizaRegistro(1, venda));
    EXPECT_EQ(linha.Data(), QDate(2026, 12, 5));
    EXPECT_EQ(linha.Hora(), QTime(13, 58, 0));
    EXPECT_EQ(linha.Bico(), 2);
    EXPECT_EQ(linha.ValorTotal(), *Moeda::DeTexto(QStringLiteral("123.45")));
    EXPECT_EQ(linha.Litragem(), *Moeda::DeTexto(QStringLiteral("12.345")));
    EXPECT_EQ(linha.ValorUnitario(), *Moeda::DeTexto(QStringLiteral("4.599")));
    EXPECT_EQ(linha.Encerrante(), *Moeda::DeTexto(QStringLiteral("123456.78")));
    // The opening totalizer is the closing one minus the volume: 123456.78 - 12.345 = 123444.435.
    EXPECT_EQ(linha.EncerranteInicial(), *Moeda::DeTexto(QStringLiteral("123444.435")));
    EXPECT_EQ(linha.ValorParametro2(), 1);
    EXPECT_EQ(linha.RegistroAutomacao(), venda);
    // Stored 100.0000 below the new totalizer: no roll-over.
    ASSERT_TRUE(a->Dados().encerranteAtual().Localiza(1, 2));
    EXPECT_EQ(a->Dados().encerranteAtual().Encerrante(), *Moeda::DeTexto(QStringLiteral("123456.78")));
    EXPECT_EQ(a->Dados().encerranteAtual().Litragem(), *Moeda::DeTexto(QStringLiteral("12.345")));
    EXPECT_EQ(Eventos().last(), QStringLiteral("Passa para o proximo ponteiro: Output=(&I)"));
}

// When the same sale comes back, the read right after its release is ignored without "(&I)". The
// next read that brings it releases it again without a second row. A different amount on the same
// nozzle in the same minute is stored with seconds 10.
TEST_F(CicloTeste, MesmaVendaOferecidaDeNovoNaoGravaDuasVezes)
{
    const QString venda = Registro52("012345", "012345", "4599", "02", "05", "13", "58", "0012345678");
    porta.Responde = [&](const QString& c) { return c == QStringLiteral("(&A)") ? venda : QString(); };
    EXPECT_TRUE(a->AutoPedeAbastecimento());
    // "(&I)" lost on the line: the same sale again. Right after its release it
    // could be a late answer, so only the next read that brings it counts.
    EXPECT_TRUE(a->AutoPedeAbastecimento());
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 1);
    EXPECT_TRUE(a->AutoPedeAbastecimento());
    EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")), 1);
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 2);

    // Another sale in the same minute on the same nozzle is a different sale: second 10.
    const QString outra = Registro52("005000", "001000", "5000", "02", "05", "13", "58", "0012346678");
    porta.Responde = [&](const QString& c) { return c == QStringLiteral("(&A)") ? outra : QString(); };
    EXPECT_TRUE(a->AutoPedeAbastecimento());
    EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM Abastecimento WHERE Hora = '13:58:10'")), 1);
}

// No answer, or "(0)", means no sale and logs nothing. A 51- or 53-character answer logs one
// unknown-size error. None of them is released.
TEST_F(CicloTeste, RespostasSemVenda)
{
    struct Caso { QString resposta; bool logaErro; };
    const std::vector<Caso> casos = {{QString(), false}, {QStringLiteral("(0)"), false},
                                     {Registro52("012345", "012345", "4599", "02", "05", "13", "58", "0012345678").left(51), true},
                                     {Registro52("012345", "012345", "4599", "02", "05", "13", "58", "0012345678") + u'x', true}};
    for (const Caso& c : casos) {
        porta.respostas = {c.resposta};
        const int antes = int(Eventos().size());
        EXPECT_FALSE(a->AutoPedeAbastecimento());
        EXPECT_EQ(Eventos().size() - antes, c.logaErro ? 1 : 0);
        if (c.logaErro) EXPECT_EQ(Eventos().last(), QStringLiteral("** ERRO Tamanho de retorno do abastecimento desconhecido: Input=") + c.resposta);
    }
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 0);
}

// The trigger makes every insert fail. The call ends the program with
// CodigoSaida::VendaNaoGravada, never sends "(&I)" and logs the grave error line.
TEST_F(CicloTeste, VendaRecusadaPeloBancoFechaSemLiberar)
{
    Sql(QStringLiteral("CREATE TRIGGER recusa BEFORE INSERT ON Abastecimento BEGIN SELECT RAISE(FAIL, 'recusada'); END"));
    porta.Responde = [](const QString& c) {
        return c == QStringLiteral("(&A)") ? Registro52("012345", "012345", "4599", "02", "05", "13", "58", "0012345678") : QString();
    };
    try {
        a->AutoPedeAbastecimento();
        FAIL() << "a sale the database refuses closes the program";
    } catch (const ProgramaEncerrado& fim) {
        EXPECT_EQ(fim.codigo, CodigoSaida::VendaNaoGravada);
    }
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 0);
    EXPECT_TRUE(Eventos().contains(QStringLiteral("** ERRO GRAVE: O abastecimento acima não foi gravado no banco de dados.")));
}

// A letter in the total field stops the decoder, so the sale is neither stored nor released. Two
// lines follow: the decoder's error, then the reader's note that the record was refused.
TEST_F(CicloTeste, RegistroQueNaoDecodificaNaoEGravadoNemLiberado)
{
    porta.Responde = [](const QString& c) {
        return c == QStringLiteral("(&A)") ? Registro52("01A345", "012345", "4599", "02", "05", "13", "58", "0012345678") : QString();
    };
    EXPECT_FALSE(a->AutoPedeAbastecimento());
    EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")), 0);
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 0);
    // The decoder's error line, then the reader's one line that the record
    // is held and watched (test_quarentena.cpp).
    const QStringList eventos = Eventos();
    ASSERT_GE(eventos.size(), 2);
    EXPECT_TRUE(eventos[eventos.size() - 2].startsWith(QStringLiteral("** ERRO AutoAtualizaAbastecimento: - ")));
    EXPECT_TRUE(eventos[eventos.size() - 2].contains(QStringLiteral(" - lPassoDebugarErroAbast:10 - Err: ")));
    EXPECT_TRUE(eventos.last().startsWith(QStringLiteral("AutoPedeAbastecimento: registro recusado pela decodificação")));
}

// The stored totalizer 12345678900 reads as 1234567.89. A 34-character record carries no
// totalizer, so it stays exactly that while the sale is still stored.
TEST_F(CicloTeste, RegistroCurtoNaoMexeNoEncerrante)
{
    Sql(QStringLiteral("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem) VALUES (1, 3, 12345678900, '', 0)"));
    porta.Responde = [](const QString& c) {
        return c == QStringLiteral("(&A)") ? Registro34("002000", "004000", "5000", "03", "05", "09", "01") : QString();
    };
    EXPECT_TRUE(a->AutoPedeAbastecimento());
    EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")), 1);
    ASSERT_TRUE(a->Dados().encerranteAtual().Localiza(1, 3));
    EXPECT_EQ(a->Dados().encerranteAtual().Encerrante(), *Moeda::DeTexto(QStringLiteral("1234567.89")));
}

// The stored 1234567.89 is above the new 234600.00, so a million is carried: 234600.00 + 1000000 =
// 1234600.00, and lDiferencaMilhao records the million.
TEST_F(CicloTeste, EncerranteQueViraSomaMilhoes)
{
    Sql(QStringLiteral("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem) VALUES (1, 2, 12345678900, '', 0)"));
    porta.Responde = [](const QString& c) {
        return c == QStringLiteral("(&A)") ? Registro52("001000", "000500", "2000", "02", "05", "10", "00", "0023460000") : QString();
    };
    EXPECT_TRUE(a->AutoPedeAbastecimento());
    ASSERT_TRUE(a->Dados().encerranteAtual().Localiza(1, 2));
    EXPECT_EQ(a->Dados().encerranteAtual().Encerrante(), *Moeda::DeTexto(QStringLiteral("1234600.00")));
    EXPECT_EQ(a->lDiferencaMilhao, Moeda::DeInteiro(1000000));
}

// Twenty sales are queued, and "(&I)" drops the front one. Each pass reads and releases one sale
// and sends no status. Only the 21st pass, finding no sale, sends "(&S)".
TEST_F(CicloTeste, VendasEsperandoSaoLidasUmaPorPasse)
{
    a->lRelogioAtualizado = true;
    a->lVerificarStatusCompleto = false;
    std::deque<QString> vendas;
    for (int i = 0; i < 20; ++i) {
        vendas.push_back(Registro52("001000", "000500", "2000", "01", "05", "10", QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1().constData(),
                                    QStringLiteral("%1").arg(100000 + i * 50, 10, 10, QLatin1Char('0')).toLatin1().constData()));
    }
    porta.Responde = [&](const QString& c) -> QString {
        if (c == QStringLiteral("(&A)")) return vendas.empty() ? QString() : vendas.front();
        // The queue advances only on a release, so a sale stays on offer until its "(&I)" goes
        // out.
        if (c == QStringLiteral("(&I)") && !vendas.empty()) vendas.pop_front();
        if (c == QStringLiteral("(&S)")) return Status(QString());
        return QString();
    };
    for (int i = 0; i < 20; ++i) a->LoopAutomacao();
    EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")), 20);
    EXPECT_EQ(Enviados(QStringLiteral("(&S)")), 0);
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 20);
    a->LoopAutomacao();
    EXPECT_EQ(Enviados(QStringLiteral("(&S)")), 1);
}

// While paused with the port closed, each pass logs the pause line and waits 1000 ms, the same as
// a quiet pass. The pass counter still wraps to 0 on the fifth pass, and AutoPedeAbastecimento
// logs an error rather than ending the program.
TEST_F(CicloTeste, PausadoNaoFalhaAoDescartarELogaCadaPasse)
{
    a->lRelogioAtualizado = true;
    a->lVerificarStatusCompleto = false;
    a->lAutomacaoPausada = true;
    porta.aberta = false;
    for (int i = 0; i < 5; ++i) a->LoopAutomacao();
    EXPECT_EQ(Eventos().count(QStringLiteral("LoopAutomacao: Automacao em pausa.")), 5);
    EXPECT_EQ(a->lAutomacaoFlag, 0);  // the fifth quiet pass scanned for requests
    // Each paused pass takes as long as a quiet pass, not a spin.
    EXPECT_EQ(relogio.esperas, std::vector<int>(5, 1000));
    EXPECT_FALSE(Eventos().filter(QStringLiteral("** ERRO AutoPedeAbastecimento: ")).isEmpty());
}

}

// A sale offered a second time is either the stored sale again (its "(&I)" was
// lost, or the bridge died between the commit and "(&I)") or a genuine twin:
// same nozzle, amount and minute. Each is told apart and stored once.
struct MorteDoProcesso {};

// Each case ends with the same offer read once more. A repeat of a sale that was already stored
// gives one row and a "já gravado" line. A genuine twin gives a second row with seconds 10. Short
// records and 52-character records with no volume or no totalizer are twins. A 52-character record
// with both is only ever the same sale.
TEST_F(CicloTeste, VendaOferecidaDeNovoGravadaUmaVezGemeoVerdadeiroDuasVezes)
{
    // "morre": the process dies right after the sale's commit, before it could
    // clear the mark (the restart is a new core on the same database file).
    // Otherwise "(&I)" went out and the same record came back anyway: lost on
    // the line, or a genuine twin.
    struct Caso {
        const char* nome;
        QString registro;
        bool morre;
        int linhas;  // rows stored in the end
    };
    const std::vector<Caso> casos = {
        {"curto, gemeo verdadeiro", Registro34("002000", "004000", "5000", "03", "05", "09", "01"), false, 2},
        {"curto, morte entre o commit e (&I)", Registro34("002000", "004000", "5000", "03", "05", "09", "01"), true, 1},
        {"52, (&I) perdido na linha", Registro52("012345", "012345", "4599", "02", "05", "13", "58", "0012345678"), false, 1},
        {"52, morte entre o commit e (&I)", Registro52("012345", "012345", "4599", "02", "05", "13", "58", "0012345678"), true, 1},
        {"52 sem volume, gemeo verdadeiro", Registro52("000000", "000000", "4599", "02", "05", "13", "58", "0012345678"), false, 2},
        {"52 sem volume, morte entre o commit e (&I)", Registro52("000000", "000000", "4599", "02", "05", "13", "58", "0012345678"), true, 1},
        {"52 de encerrante zero, gemeo verdadeiro", Registro52("001000", "000500", "2000", "02", "05", "13", "58", "0000000000"), false, 2},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // SetUp is run again for every case, and the rows left by the previous case are deleted so
        // the counts start from zero.
        SetUp();
        Sql(QStringLiteral("DELETE FROM Abastecimento"));
        Sql(QStringLiteral("DELETE FROM LiberacaoPendente"));
        bool morrer = c.morre;
        porta.enviados.clear();
        // On the first "(&I)" of a dying case, the port throws instead of answering. This stands
        // for the process dying after the commit, and morrer is cleared so the restarted core
        // advances normally.
        porta.Responde = [&](const QString& cmd) -> QString {
            if (cmd == QStringLiteral("(&I)") && morrer) {
                morrer = false;
                throw MorteDoProcesso {};
            }
            return cmd == QStringLiteral("(&A)") ? c.registro : QString();
        };
        if (c.morre) {
            EXPECT_THROW(a->AutoPedeAbastecimento(), MorteDoProcesso);
            SetUp();  // restarted on the same database
        } else {
            EXPECT_TRUE(a->AutoPedeAbastecimento());
            // Just released and read again: taken on the second read in a row.
            EXPECT_TRUE(a->AutoPedeAbastecimento());
        }
        EXPECT_TRUE(a->AutoPedeAbastecimento());
        EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")), c.linhas);
        // Only a twin row gets seconds 10, so the count of ":10" rows is always one less than the
        // rows stored.
        EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM Abastecimento WHERE Hora LIKE '%:10'")), c.linhas - 1);
        // Each offer ends with "(&I)", and nothing awaits release after it.
        EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 2);
        EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM LiberacaoPendente")), 0);
        // The next-to-last event says "já gravado" exactly when the repeat was recognised as the
        // stored sale.
        const bool disseJaGravado = Eventos().last(2).first().startsWith(
            QStringLiteral("AutoAtualTabeAbastecimento: abastecimento já gravado, oferecido de novo pela automação: "));
        EXPECT_EQ(disseJaGravado, c.linhas == 1);
    }
}

// A late copy of the released sale, arriving inside the next read, must not be taken as an offer.
// It is logged and skipped without "(&I)", and the sale the concentrator now points at is read and
// released on the following call.
TEST_F(CicloTeste, RespostaAtrasadaDaVendaLiberadaNaoLiberaAProxima)
{
    // The answer to a read sent before the sale's "(&I)" arrives late, inside
    // the next read's wait, while the concentrator already points at the next
    // sale. Taking it as an offer would release that next sale unread (and
    // store a short record a second time).
    const std::vector<QString> registros = {
        Registro52("012345", "012345", "4599", "02", "05", "13", "58", "0012345678"),
        Registro34("002000", "004000", "5000", "03", "05", "09", "01"),
    };
    const QString proxima = Registro52("005000", "001000", "5000", "01", "05", "14", "02", "0000100000");
    for (const QString& liberada : registros) {
        SCOPED_TRACE(liberada.toStdString());
        SetUp();
        Sql(QStringLiteral("DELETE FROM Abastecimento"));
        porta.enviados.clear();
        // The released sale is read twice, the second time as the late answer, and then the next
        // sale is read twice.
        QStringList leituras = {liberada, liberada, proxima, proxima};
        porta.Responde = [&](const QString& c) -> QString {
            return c == QStringLiteral("(&A)") && !leituras.isEmpty() ? leituras.takeFirst() : QString();
        };
        EXPECT_TRUE(a->AutoPedeAbastecimento());
        EXPECT_TRUE(a->AutoPedeAbastecimento());  // the late answer
        EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 1);
        EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")), 1);
        EXPECT_TRUE(Eventos().last().startsWith(QStringLiteral("AutoPedeAbastecimento: venda recém-liberada lida de novo")));
        EXPECT_TRUE(a->AutoPedeAbastecimento());  // the sale the concentrator points at
        EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 2);
        EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")), 2);
        EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM Abastecimento WHERE Hora LIKE '%:10'")), 0);
    }
}

// Only records a twin could repeat get a LiberacaoPendente mark: short records and 52-character
// ones with no volume. The mark is committed with the sale, and it is already present when "(&I)"
// goes out. It is gone afterwards, and the waits are the same 500 ms and 500 ms in every case.
TEST_F(CicloTeste, SoOQueUmGemeoPodeRepetirFicaMarcadoAteOAvanco)
{
    struct Caso {
        const char* nome;
        QString registro;
        bool marcada;
    };
    const std::vector<Caso> casos = {
        {"curto", Registro34("002000", "004000", "5000", "03", "05", "09", "01"), true},
        {"52 sem volume", Registro52("000000", "000000", "4599", "02", "05", "13", "58", "0012345678"), true},
        {"52 com encerrante e volume", Registro52("012345", "012345", "4599", "02", "05", "13", "58", "0012345678"), false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        int marcasNoAvanco = -1;
        porta.Responde = [&](const QString& cmd) -> QString {
            if (cmd == QStringLiteral("(&I)")) {
                // Committed with the sale, in the same transaction.
                marcasNoAvanco = Conta(QStringLiteral("SELECT COUNT(*) FROM LiberacaoPendente WHERE RegistroAutomacao = '%1'"
                                                      " AND Sequencia = (SELECT MAX(Sequencia) FROM Abastecimento)").arg(c.registro));
            }
            return cmd == QStringLiteral("(&A)") ? c.registro : QString();
        };
        relogio.esperas.clear();
        EXPECT_TRUE(a->AutoPedeAbastecimento());
        EXPECT_EQ(marcasNoAvanco, c.marcada ? 1 : 0);
        EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM LiberacaoPendente")), 0);
        EXPECT_EQ(relogio.esperas, (std::vector<int> {500, 500}));
    }
}

// Any failure while the sale is being stored is a sale not stored: nothing of
// it stays, it is not released, and the program closes instead of reading the
// same sale every half second.
TEST_F(CicloTeste, FalhaEmQualquerPassoDaGravacaoFechaSemLiberarNemGuardarMetade)
{
    struct Caso {
        const char* nome;
        QString gatilho;  // SQL that makes that step fail
        bool curto = false;  // a short record, the one that is marked
    };
    const std::vector<Caso> casos = {
        {"estado do bico", QStringLiteral("CREATE TRIGGER falha AFTER UPDATE OF Situacao ON EncerranteAtual"
                                          " WHEN NEW.Situacao = 'FINALIZADO' BEGIN SELECT RAISE(ABORT, 'estado recusado'); END")},
        {"marca da liberacao", QStringLiteral("CREATE TRIGGER falha BEFORE INSERT ON LiberacaoPendente"
                                              " BEGIN SELECT RAISE(ABORT, 'marca recusada'); END"), true},
        {"inicio da transacao", QString()},
        // Company parameter 2 is a 16-bit value: one beyond it overflows.
        {"parametro 2 fora de 16 bits", QStringLiteral("INSERT INTO ParametroEmpresa (CodigoEmpresa, Numero, Valor) VALUES (1, 2, '70000')")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        SetUp();
        Sql(QStringLiteral("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem)"
                           " VALUES (1, 2, 1000000, 'LIVRE', 0)"));
        if (!c.gatilho.isEmpty()) Sql(c.gatilho);
        porta.enviados.clear();
        const QString registro = c.curto ? Registro34("012345", "012345", "4599", "02", "05", "13", "58")
                                         : Registro52("012345", "012345", "4599", "02", "05", "13", "58", "0012345678");
        porta.Responde = [&](const QString& cmd) { return cmd == QStringLiteral("(&A)") ? registro : QString(); };
        // No transaction can begin while another one is open on the connection.
        if (c.gatilho.isEmpty()) a->Banco().IniciaTransacao();
        try {
            a->AutoPedeAbastecimento();
            ADD_FAILURE() << "a sale that cannot be stored closes the program";
        } catch (const ProgramaEncerrado& fim) {
            EXPECT_EQ(fim.codigo, CodigoSaida::VendaNaoGravada);
        }
        EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 0);
        const QStringList ev = Eventos();
        SetUp();  // the shutdown released the connection: look at what it left on disk
        const qsizetype grave = ev.indexOf(QStringLiteral("** ERRO GRAVE: O abastecimento acima não foi gravado no banco de dados."));
        // Requiring an index of at least 1 ensures some line comes before the grave one, so it can
        // be checked as the step's own error line.
        ASSERT_GE(grave, 1);
        EXPECT_TRUE(ev[grave - 1].startsWith(QStringLiteral("** ERRO "))) << qPrintable(ev[grave - 1]);
        EXPECT_EQ(ev.filter(QStringLiteral("** ERRO GRAVE")).size(), 1);
        Sql(QStringLiteral("DROP TRIGGER IF EXISTS falha"));
        EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")), 0);
        EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM LiberacaoPendente")), 0);
        EXPECT_EQ(Conta(QStringLiteral("SELECT Encerrante FROM EncerranteAtual WHERE Bico = 2")), 1000000);
        EXPECT_EQ(Valor(QStringLiteral("SELECT Situacao FROM EncerranteAtual WHERE Bico = 2")).toString(), QStringLiteral("LIVRE"));
        // The nozzle row and the parameter are removed so the next case starts with only its own
        // setup.
        Sql(QStringLiteral("DELETE FROM EncerranteAtual"));
        Sql(QStringLiteral("DELETE FROM ParametroEmpresa"));
    }
}

// The totalizer carry failing costs the totalizer only: the sale is stored,
// finished and released.
TEST_F(CicloTeste, FalhaNoEncerranteNaoCustaAVenda)
{
    // The trigger fails only when the totalizer value changes. The sale is still stored, marked
    // FINALIZADO and released. The totalizer stays at 1000000, and one error line carries the
    // trigger's message.
    Sql(QStringLiteral("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem) VALUES (1, 2, 1000000, '', 0)"));
    Sql(QStringLiteral("CREATE TRIGGER falha BEFORE UPDATE OF Encerrante ON EncerranteAtual"
                       " WHEN NEW.Encerrante <> OLD.Encerrante BEGIN SELECT RAISE(ABORT, 'encerrante recusado'); END"));
    porta.Responde = [](const QString& c) {
        return c == QStringLiteral("(&A)") ? Registro52("012345", "012345", "4599", "02", "05", "13", "58", "0012345678") : QString();
    };
    EXPECT_TRUE(a->AutoPedeAbastecimento());
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 1);
    EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")), 1);
    EXPECT_EQ(Conta(QStringLiteral("SELECT Encerrante FROM EncerranteAtual WHERE Bico = 2")), 1000000);
    EXPECT_EQ(Valor(QStringLiteral("SELECT Situacao FROM EncerranteAtual WHERE Bico = 2")).toString(), QStringLiteral("FINALIZADO"));
    EXPECT_EQ(Eventos().filter(QStringLiteral("** ERRO AutoAtualTabeEncerranteAtual: ")).size(), 1);
    EXPECT_TRUE(Eventos().filter(QStringLiteral("** ERRO AutoAtualTabeEncerranteAtual: "))[0].contains(QStringLiteral("encerrante recusado")));
}
