// The IdentFid card routines through the scripted serial port and the fake
// clock, over a real SQLite file.
#include "NucleoTeste.h"
#include "cards/RegrasCartao.h"
#include "concentrator/Quadro.h"
#include <functional>
#include <vector>

namespace {

// Turns a UTF-8 literal into a QString, so the accented Portuguese expected lines such as
// "Operação" or "Cartão" compare character for character with what the routines log.
QString S(const char* t) { return QString::fromUtf8(t); }

// The well-formed 16-character card number used by default. The refusal cases below show that 15
// or 17 characters, or any parenthesis, never reach the port.
const QString Cartao = S("0123456789ABCDEF");

// The 52-character card answer: "(", two unread, position, count, card,
// twenty unread, ")".
QString RespostaCartao(const QString& posicao, const QString& quantidade, const QString& cartao, QChar fim = u')')
{
    // "(?F" supplies the opening parenthesis and the two unread characters, so the layout is 3 + 6
    // + 6 + 16 + 20 + 1 = 52. The position lands at 4-9, the count at 10-15 and the card at 16-31.
    // Passing another character as fim spoils only the 52nd character, which the frame-check test
    // relies on.
    return S("(?F") + posicao + quantidade + cartao + QString(20, u'0') + fim;
}

// The 50-character delete answer: the position at 2-7 and at 8-13.
QString RespostaExclusaoCurta(const QString& posicao1, const QString& posicao2, const QString& cartao)
{
    // Counted as 1 + 6 + 6 + 2 + 16 + 18 + 1 = 50. The card again sits at 16-31, so only the
    // length and the two position fields tell this answer apart from the 52-character one.
    return u'(' + posicao1 + posicao2 + S("00") + cartao + QString(18, u'0') + u')';
}

// A distinct card for each register.
QString CartaoDoRegistro(int r) { return S("C0DE") + QStringLiteral("%1").arg(r, 12, 10, QLatin1Char('0')); }

// The register answered by a command "(?LF" + position + checksum + ")".
int RegistroDoComando(const QString& comando) { return comando.mid(4, 6).toInt(); }

// Every test runs on the scripted port, the fake clock and the event list that NucleoTeste
// supplies through porta, relogio, operador, a and Eventos(). This fixture adds two helpers: one
// scripts a concentrator that answers one register per read, and one builds the closed-port error
// line.
struct CartoesTeste : NucleoTeste {
    // Scripted concentrator: the card of each register from a function.
    void Registros(std::function<QString(int)> cartao)
    {
        // Each read command picks its register from the six digits after "(?LF". The card comes
        // from the supplied function, while the position comes from
        // RegrasCartao::PosicaoDoRegistro and the count is always 000042. For example,
        // "(?LF000007F8)" gets the card of register 7.
        porta.Responde = [cartao](const QString& comando) -> QString {
            const int r = RegistroDoComando(comando);
            const QString c = cartao(r);
            // A null card yields a null answer, which is how a test makes one register stay
            // silent. The "mudo no 2" case shows that this ends the walk.
            if (c.isNull()) return QString();  // no answer
            return RespostaCartao(RegrasCartao::PosicaoDoRegistro(r), S("000042"), c);
        };
    }
    // The timer part is whatever lTimerAutoString holds when the failure is logged. It differs per
    // routine, depending on whether the command was already built, so each case passes its own
    // value.
    QString ErroPortaFechada(const char* rotina, const QString& timer) const
    {
        return S("** ERRO ") + S(rotina) + S(": Operação válida somente com a porta aberta - lPassoDebugarErroAbastAndam:7 - Err: 8018 lTimerAutoString:")
            + timer;
    }
};

// AutoIncluiCartaoIdentFid returns the register position read from characters 4-9 of the answer,
// plus "|@|". The card echoed in the answer is never checked against the one sent. Anything
// shorter than 52 characters, including no answer, gives a null result and only the send line.
TEST_F(CartoesTeste, GravaCartaoDevolveORegistroQueOConcentradorEscolheu)
{
    // The echoed card differs from Cartao on purpose, and the count 000008 differs from the
    // position 000007, so the logged fields can be told apart.
    const QString resposta = RespostaCartao(S("000007"), S("000008"), S("FFFF000011112222"));
    struct Caso { QString resposta; QString resultado; };
    const std::vector<Caso> casos = {
        {resposta, S("000007|@|")},                    // the echoed card is not compared
        {resposta + S("12\r\n(&S)"), S("000007|@|")},  // 60 characters: still the register at 4-9
        {resposta.left(51), QString()},
        {QString(), QString()},
    };
    // Clearing sends and waits and marking the event count lets each case check only its own
    // traffic.
    for (const Caso& c : casos) {
        porta.enviados.clear();
        relogio.esperas.clear();
        const qsizetype antes = Eventos().size();
        porta.aguardando = S("(resposta antiga)");
        porta.respostas = {c.resposta};
        EXPECT_EQ(a->AutoIncluiCartaoIdentFid(Cartao), c.resultado) << qPrintable(c.resposta);
        EXPECT_EQ(porta.enviados, QStringList {S("(?F27G0123456789ABCDEF0000000000000000D7)")});
        // Two waits in this order, 2000 ms then 500 ms, happen in every case, even when nothing
        // comes back.
        EXPECT_EQ(relogio.esperas, (std::vector<int> {2000, 500}));
        EXPECT_EQ(a->lTimerAutoString, c.resposta);  // the old text was discarded before sending
        const QStringList novos = Eventos().mid(antes);
        QStringList esperados {S("Grava Cartao: - lTimerAutoString=(?F27G0123456789ABCDEF0000000000000000D7)")};
        // The result line and the three field lines appear only when a position was returned. The
        // 51-character and empty answers log nothing after the send line.
        if (!c.resultado.isEmpty()) {
            esperados << S("Resultado da possível Gravação de Cartão: - lTimerAutoString=") + c.resposta
                      << S("Numero do Cartão Gravado: Input=FFFF000011112222") << S("Posicao Gravado no IdentFid=000007")
                      << S("Quantidade de Cartao Armazenado=000008");
        }
        EXPECT_EQ(novos, esperados) << qPrintable(c.resposta);
    }
}

// AutoExcluiCartaoIdentFid confirms a deletion only when the answer names the requested position
// 000005. A 52-character answer holds it at 4-9. In a 50-character answer, c50Meio shows that
// 000005 at 2-7 is not enough while 8-13 holds 000009. A refusal returns "0|@|" and logs the
// result line once. A confirmation logs it twice and then the fields, and the 50-character form
// has no count line.
TEST_F(CartoesTeste, ExcluiCartaoSoConfirmaQuandoARespostaNomeiaORegistro)
{
    const QString c52 = RespostaCartao(S("000005"), S("000004"), Cartao);
    const QString c52Outro = RespostaCartao(S("000006"), S("000004"), Cartao);
    const QString c50 = RespostaExclusaoCurta(S("000005"), S("000005"), Cartao);
    const QString c50Meio = RespostaExclusaoCurta(S("000005"), S("000009"), Cartao);
    const QString resultado = S("Resultado da possível Exclusão de Cartão: - lTimerAutoString=");
    struct Caso { QString resposta; QString resultado; QStringList linhas; };
    const std::vector<Caso> casos = {
        {c52, S("000005|@|"),
         {resultado + c52, resultado + c52, S("Numero do Cartão Excluído: Input=") + Cartao,
          S("Posicao que foi Excluído no IdentFid=000005"), S("Quantidade de Cartão Armazenado=000004")}},
        {c52Outro, S("0|@|"), {resultado + c52Outro}},
        {c50, S("000005|@|"),
         {resultado + c50, resultado + c50, S("Numero do Cartão Excluído: Input=") + Cartao,
          S("Posicao que foi Excluído no IdentFid=000005")}},
        {c50Meio, S("0|@|"), {resultado + c50Meio}},
        {c52.left(51), QString(), {}},
        {QString(), QString(), {}},
    };
    // The 50-character cases only exercise the short-answer form if the helper really builds 50
    // characters, so the length is pinned before any case runs.
    ASSERT_EQ(c50.size(), 50);
    for (const Caso& c : casos) {
        porta.enviados.clear();
        relogio.esperas.clear();
        const qsizetype antes = Eventos().size();
        porta.respostas = {c.resposta};
        EXPECT_EQ(a->AutoExcluiCartaoIdentFid(Cartao, S("000005")), c.resultado) << qPrintable(c.resposta);
        // The same command goes out in every case, because the card and position are fixed and
        // only the answer varies.
        EXPECT_EQ(porta.enviados, QStringList {S("(?FFFA0123456789ABCDEF0000000500000000F9)")});
        // The delete waits once, for 1000 ms, unlike the include's 2000 ms then 500 ms.
        EXPECT_EQ(relogio.esperas, std::vector<int> {1000});
        EXPECT_EQ(Eventos().mid(antes),
                  QStringList {S("Apaga Cartao: - lTimerAutoString=(?FFFA0123456789ABCDEF0000000500000000F9)")} + c.linhas)
            << qPrintable(c.resposta);
    }
}

// AutoExcluiTodosCartaoIdentFid sends the fixed frame RegrasCartao::ComandoExcluiTodos and
// discards pending input once. It waits 2000 ms and returns "OK|@|" without reading any answer.
// The first check ties the constant to MontaQuadro: rebuilding it from its text minus the last
// three characters gives it back unchanged.
TEST_F(CartoesTeste, ExcluiTodosEnviaOQuadroFixoENaoLeAResposta)
{
    // The fixed text is exactly what the frame builder makes of its body.
    EXPECT_EQ(MontaQuadro(RegrasCartao::ComandoExcluiTodos.chopped(3)), RegrasCartao::ComandoExcluiTodos);

    // Stale text is pending before the call. descartes == 1 shows it was dropped exactly once.
    porta.aguardando = S("(resposta antiga)");
    porta.respostas = {S("(F00L-resposta)")};
    EXPECT_EQ(a->AutoExcluiTodosCartaoIdentFid(), S("OK|@|"));
    EXPECT_EQ(porta.enviados, QStringList {S("(?F00L0000000000000000000000010000000032)")});
    EXPECT_EQ(porta.descartes, 1);
    // The scripted answer arrives after the send and is never read, so it is still pending when
    // the call returns.
    EXPECT_EQ(porta.aguardando, S("(F00L-resposta)"));  // left for the next command to discard
    EXPECT_EQ(relogio.esperas, std::vector<int> {2000});
    EXPECT_EQ(Eventos(), (QStringList {S("Apaga Todos os Cartões: - lTimerAutoString=(?F00L0000000000000000000000010000000032)"),
                                       S("Foi executado o comando de Apagar todos os Cartões")}));

    // Because nothing is read, a concentrator that stays silent still gets "OK|@|".
    porta.respostas.clear();  // a silent concentrator changes nothing
    EXPECT_EQ(a->AutoExcluiTodosCartaoIdentFid(), S("OK|@|"));
}

// With the port closed, every card routine returns its failure value and logs one error line
// naming itself. The failure value is null, except "|@|" for AutoLerCartaoIdentFid. The include
// and unknown-card reads leave "anterior" in lTimerAutoString. The delete, delete-all and read
// show their command there instead, so they build it before the closed port stops them.
TEST_F(CartoesTeste, PortaFechadaDaOResultadoDeFalhaEALinhaDeErro)
{
    porta.aberta = false;
    // The expected error text embeds this field's value, so it is set to match ErroPortaFechada.
    a->lPassoDebugarErroAbastAndam = S("7");
    struct Caso { const char* rotina; std::function<QString()> chama; QString resultado; QString timer; };
    const std::vector<Caso> casos = {
        {"AutoIncluiCartaoIdentFid", [&] { return a->AutoIncluiCartaoIdentFid(Cartao); }, QString(), S("anterior")},
        {"AutoExcluiCartaoIdentFid", [&] { return a->AutoExcluiCartaoIdentFid(Cartao, S("000005")); }, QString(),
         S("(?FFFA0123456789ABCDEF0000000500000000F9)")},
        {"AutoExcluiTodosCartaoIdentFid", [&] { return a->AutoExcluiTodosCartaoIdentFid(); }, QString(),
         RegrasCartao::ComandoExcluiTodos},
        {"AutoLerCartaoIdentFid", [&] { return a->AutoLerCartaoIdentFid(Cartao, S("000000"), false); }, S("|@|"),
         S("(?LF000000F1)")},
        {"AutoLeCartaoInexistente", [&] { return a->AutoLeCartaoInexistente(); }, QString(), S("anterior")},
    };
    for (const Caso& c : casos) {
        // lTimerAutoString is reset before every case so that a command left by the previous
        // routine cannot leak into the next expected line.
        a->lTimerAutoString = S("anterior");
        EXPECT_EQ(c.chama(), c.resultado) << c.rotina;
        ASSERT_FALSE(Eventos().isEmpty());
        EXPECT_EQ(Eventos().last(), ErroPortaFechada(c.rotina, c.timer)) << c.rotina;
    }
    // Not one of the five routines writes to the closed port.
    EXPECT_TRUE(porta.enviados.isEmpty());
}

// Malformed card numbers and positions are refused before any port traffic: no send, no discard,
// no wait and no message box. A card must be exactly 16 characters with no parenthesis. A position
// with a letter, a parenthesis or fewer than six characters is refused. The include and delete
// return null, and the read and search return "FIM".
TEST_F(CartoesTeste, ValoresForaDeFormaNuncaChegamAPorta)
{
    const char* const inclui = "AutoIncluiCartaoIdentFid: número de cartão recusado: ";
    const char* const exclui = "AutoExcluiCartaoIdentFid: ";
    struct Caso { QString descricao; std::function<QString()> chama; QString resultado; QString linha; };
    const std::vector<Caso> casos = {
        {S("inclui com parentese"), [&] { return a->AutoIncluiCartaoIdentFid(S("0123456789ABCDE)")); }, QString(),
         S(inclui) + S("\"0123456789ABCDE)\"")},
        {S("inclui comando"), [&] { return a->AutoIncluiCartaoIdentFid(S("(&I)")); }, QString(), S(inclui) + S("\"(&I)\"")},
        {S("inclui 15"), [&] { return a->AutoIncluiCartaoIdentFid(Cartao.left(15)); }, QString(),
         S(inclui) + S("\"0123456789ABCDE\"")},
        {S("inclui 17"), [&] { return a->AutoIncluiCartaoIdentFid(Cartao + u'0'); }, QString(),
         S(inclui) + S("\"0123456789ABCDEF0\"")},
        // A bare card number in a request reads as an empty field 1.
        {S("inclui vazio"), [&] { return a->AutoIncluiCartaoIdentFid(QString()); }, QString(), S(inclui) + S("\"\"")},
        {S("exclui cartao"), [&] { return a->AutoExcluiCartaoIdentFid(S("(&I)0123456789AB"), S("000005")); }, QString(),
         S(exclui) + S("número de cartão recusado: \"(&I)0123456789AB\"")},
        {S("exclui vazio"), [&] { return a->AutoExcluiCartaoIdentFid(QString(), S("000005")); }, QString(),
         S(exclui) + S("número de cartão recusado: \"\"")},
        {S("exclui posicao letra"), [&] { return a->AutoExcluiCartaoIdentFid(Cartao, S("00000A")); }, QString(),
         S(exclui) + S("posição de registro recusada: \"00000A\"")},
        {S("exclui posicao curta"), [&] { return a->AutoExcluiCartaoIdentFid(Cartao, S("5")); }, QString(),
         S(exclui) + S("posição de registro recusada: \"5\"")},
        {S("le cartao"), [&] { return a->AutoLerCartaoIdentFid(S("12)(&I)"), S("000000"), false); }, S("FIM"),
         S("AutoLerCartaoIdentFid: número de cartão recusado: \"12)(&I)\"")},
        {S("le posicao"), [&] { return a->AutoLerCartaoIdentFid(QString(), S("0000)"), true); }, S("FIM"),
         S("AutoLerCartaoIdentFid: posição de registro recusada: \"0000)\"")},
        {S("pesquisa"), [&] { return a->PesquisaPosicaoCartao(S("(&I)"), true, false); }, S("FIM"),
         S("PesquisaPosicaoCartao: número de cartão recusado: \"(&I)\"")},
    };
    // If any refused call did reach the port, this answer would come back and show up in the
    // checks that follow.
    porta.Responde = [](const QString&) { return RespostaCartao(S("000000"), S("000001"), S("(&I)")); };
    for (const Caso& c : casos) {
        const qsizetype antes = Eventos().size();
        EXPECT_EQ(c.chama(), c.resultado) << qPrintable(c.descricao);
        // Each refusal adds exactly one line, naming the routine and quoting the value it refused.
        EXPECT_EQ(Eventos().mid(antes), QStringList {c.linha}) << qPrintable(c.descricao);
    }
    EXPECT_TRUE(porta.enviados.isEmpty());
    EXPECT_EQ(porta.descartes, 0);
    EXPECT_TRUE(relogio.esperas.empty());
    EXPECT_TRUE(operador.caixas.empty());
}

// PesquisaPosicaoCartao reads registers from 0 upward, one command and one 200 ms wait each, and
// stops at register 7, which holds the sought card. It gathers the earlier cards and positions
// into lCartaoLido and lPosicaoCartaoLido and sets lQuantCartaoLido to their count, 7. The found
// card itself is not counted.
TEST_F(CartoesTeste, PesquisaAchaOCartaoNoRegistro7ERecolheOsAnteriores)
{
    const QString procurado = S("ABCDEF0123456789");
    Registros([&](int r) { return r == 7 ? procurado : CartaoDoRegistro(r); });
    // The stale count of 60 and the entry at 50 prove that the walk starts its collection afresh
    // and clears entries beyond what it gathers.
    a->lQuantCartaoLido = 60;
    a->lCartaoLido[50] = S("velho");

    // A hit returns the position, then the card, each followed by "|@|".
    EXPECT_EQ(a->PesquisaPosicaoCartao(procurado, true, false), S("000007|@|ABCDEF0123456789|@|"));
    // Eight commands means registers 0 through 7 inclusive: the walk stops on the hit.
    ASSERT_EQ(porta.enviados.size(), 8);
    EXPECT_EQ(porta.enviados.first(), S("(?LF000000F1)"));
    EXPECT_EQ(porta.enviados.last(), S("(?LF000007F8)"));
    EXPECT_EQ(relogio.esperas, std::vector<int>(8, 200));
    ASSERT_EQ(a->lQuantCartaoLido, 7);
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(a->lCartaoLido[k], CartaoDoRegistro(k));
        EXPECT_EQ(a->lPosicaoCartaoLido[k], RegrasCartao::PosicaoDoRegistro(k));
    }
    EXPECT_TRUE(a->lCartaoLido[50].isEmpty());
    // A hit shows exactly one information box naming the card and its position.
    ASSERT_EQ(operador.caixas.size(), 1u);
    EXPECT_EQ(operador.caixas[0].texto, S("O Registro do cartão: ABCDEF0123456789 está na posição=000007"));
    EXPECT_EQ(operador.caixas[0].titulo, S("Posição de Cartão Identificada!"));
    EXPECT_EQ(operador.caixas[0].icone, Icone::Informacao);
    EXPECT_EQ(Eventos().last(), S("Cartao Lido é igual ao ser testado"));
}

// Without a match the search returns "FIM". It ends either at the end-of-list card or at the first
// register that does not answer, and each ending has its own last event line. No message box
// appears in either case.
TEST_F(CartoesTeste, PesquisaParaNoFimDaListaOuSemResposta)
{
    const QString ausente = S("ABCDEF0123456789");
    struct Caso {
        const char* nome;
        std::function<QString(int)> cartao;
        int comandos;
        QStringList recolhidos;
        QString ultimaLinha;
    };
    // In "fim no 3", registers 0-3 take four reads: register 1 is empty and skipped, and 0 and 2
    // are gathered. "fim no 0" takes one read and gathers nothing. "mudo no 2" takes three reads
    // and keeps 0 and 1.
    const std::vector<Caso> casos = {
        // An empty register is passed over and not collected.
        {"fim no 3", [](int r) { return r == 1 ? RegrasCartao::CartaoRegistroVazio : r == 3 ? RegrasCartao::CartaoFimDaLista : CartaoDoRegistro(r); },
         4, {CartaoDoRegistro(0), CartaoDoRegistro(2)}, S("Não tem Cartão além desta posição")},
        {"fim no 0", [](int) { return RegrasCartao::CartaoFimDaLista; }, 1, {}, S("Não tem Cartão além desta posição")},
        {"mudo no 2", [](int r) { return r == 2 ? QString() : CartaoDoRegistro(r); }, 3,
         {CartaoDoRegistro(0), CartaoDoRegistro(1)}, S("Não foi possível ler cartões cadastrados no IdentFid")},
    };
    for (const Caso& c : casos) {
        porta.enviados.clear();
        // A stale count of 3 is set before every case. The comparison below uses lQuantCartaoLido
        // itself, so a walk that did not reset it would fail.
        a->lQuantCartaoLido = 3;
        Registros(c.cartao);
        EXPECT_EQ(a->PesquisaPosicaoCartao(ausente, true, false), S("FIM")) << c.nome;
        EXPECT_EQ(porta.enviados.size(), c.comandos) << c.nome;
        // Only the first lQuantCartaoLido entries are compared, whatever lies beyond them.
        EXPECT_EQ(QStringList(a->lCartaoLido.begin(), a->lCartaoLido.begin() + a->lQuantCartaoLido), c.recolhidos) << c.nome;
        EXPECT_EQ(Eventos().last(), c.ultimaLinha) << c.nome;
    }
    EXPECT_TRUE(operador.caixas.empty());  // not found: no box
}

// With no end-of-list card, the walk reads registers 0 through 100, which is 101 commands. It
// keeps only 100 cards, 0-99. The 101st answer produces a single error line holding that
// register's answer, and that line is the only event.
TEST_F(CartoesTeste, CentoEUmRegistrosSemFimGuardam100CartoesEUmaLinhaDeErro)
{
    Registros(CartaoDoRegistro);
    // The collecting walk of the re-registration: empty card, quiet mode.
    EXPECT_EQ(a->PesquisaPosicaoCartao(QString(), false, true), S("|@|"));
    ASSERT_EQ(porta.enviados.size(), 101);
    EXPECT_EQ(porta.enviados.last(), S("(?LF000100F2)"));
    EXPECT_EQ(a->lQuantCartaoLido, 100);
    EXPECT_EQ(a->lCartaoLido[99], CartaoDoRegistro(99));
    EXPECT_EQ(a->lPosicaoCartaoLido[99], S("000099"));
    EXPECT_EQ(Eventos(), QStringList {S("** ERRO AutoLerCartaoIdentFid: Subscrito fora do intervalo - lPassoDebugarErroAbastAndam: - Err: 9 lTimerAutoString:")
                                      + RespostaCartao(S("000100"), S("000042"), CartaoDoRegistro(100))});
}

// Traces the events of one AutoLerCartaoIdentFid read with CriarLogTimer on. In detailed mode
// there is the command line, the lAutoQuant line, four field lines and a verdict. In quiet mode
// everything is packed into one line, and a verdict follows only on a match. An empty sought card
// counts as different and returns "|@|". A match returns the position, then the card, each
// followed by "|@|".
TEST_F(CartoesTeste, LinhasDaLeituraDeUmRegistro)
{
    a->CriarLogTimer = true;
    // The value 4 shows up in the second detailed line, "Apos comando de Gravar Cartao".
    a->lAutoQuant = 4;
    const QString resposta = RespostaCartao(S("000003"), S("000009"), Cartao);
    struct Caso { bool quieto; QString procurado; QString resultado; QStringList linhas; };
    const QStringList detalhadas {S("Resultado da leitura de Cartão: - lTimerAutoString=") + resposta,
                                  S("Numero do Cartao: Input=") + Cartao, S("Posicao Gravado no IdentFid=000003"),
                                  S("Quantidade de Cartao Armazenado=000009")};
    const QStringList inicio {S("AutoLerCartaoIdentFid Cartao: - lTimerAutoString=(?LF000003F4)"),
                              S("Apos comando de Gravar Cartao: - lAutoQuant=4")};
    const QString umaLinha = S("Numero do Cartao: Input=") + Cartao
        + S(" - Posicao no IdentFid=000003 - Quantidade de Cartao Armazenado=000009");
    const std::vector<Caso> casos = {
        {false, QString(), S("|@|"), inicio + detalhadas + QStringList {S("Cartao Lido é diferente ao ser testado")}},
        {true, QString(), S("|@|"), {umaLinha}},
        {false, Cartao, S("000003|@|0123456789ABCDEF|@|"), inicio + detalhadas + QStringList {S("Cartao Lido é igual ao ser testado")}},
        {true, Cartao, S("000003|@|0123456789ABCDEF|@|"), {umaLinha, S("Cartao Lido é igual ao ser testado")}},
    };
    for (const Caso& c : casos) {
        const qsizetype antes = Eventos().size();
        porta.respostas = {resposta};
        EXPECT_EQ(a->AutoLerCartaoIdentFid(c.procurado, S("000003"), c.quieto), c.resultado);
        EXPECT_EQ(Eventos().mid(antes), c.linhas) << c.quieto << qPrintable(c.procurado);
    }
    EXPECT_EQ(a->lQuantCartaoLido, 2);  // another card is collected in both modes
}

// The answer is only six characters, far short of the 52 that hold a card.
TEST_F(CartoesTeste, RespostaCurtaComCartaoVazioContaComoAchada)
{
    // With the empty card of a collecting walk, an answer too short to hold a
    // card number matches it: the walk stops with empty fields.
    porta.respostas = {S("(?F000")};
    // The position field holds the three characters left after "(?F", and the card field is empty.
    // Only one read goes out.
    EXPECT_EQ(a->PesquisaPosicaoCartao(QString(), false, true), S("000|@||@|"));
    EXPECT_EQ(porta.enviados.size(), 1);
}

// For this one station name, a detailed read whose frame is wrong ends the program with
// CodigoSaida::DadosForaDoPadrao. Wrong means no ")" at 52, no "(" at 1, or too short. It ends
// before the card is looked at. An answer with ")" at 52 and extra characters after it passes.
// Quiet mode or CriarLogTimer off skips the check.
TEST_F(CartoesTeste, PostoQueTestaMolduraEncerraNaLeituraDetalhada)
{
    a->NomeEmpresa = S("auto posto dore ruzev od");  // matched upper-cased
    const QString boa = RespostaCartao(S("000000"), S("000001"), Cartao);
    struct Caso { const char* nome; bool criarLog; bool quieto; QString resposta; bool encerra; };
    const std::vector<Caso> casos = {
        {"sem ) na 52", true, false, RespostaCartao(S("000000"), S("000001"), Cartao, u']'), true},
        {"sem ( na 1", true, false, u'[' + boa.mid(1), true},
        {"curta", true, false, boa.left(40), true},
        {") na 52 e mais um", true, false, boa + u'x', false},
        {"modo quieto", true, true, boa.left(40), false},
        {"sem log detalhado", false, false, boa.left(40), false},
    };
    for (const Caso& c : casos) {
        a->CriarLogTimer = c.criarLog;
        a->lQuantCartaoLido = 0;
        porta.respostas = {c.resposta};
        bool encerrou = false;
        try {
            // The sought card differs from Cartao, so a read that is not ended gathers the card
            // and lQuantCartaoLido becomes 1.
            a->AutoLerCartaoIdentFid(S("FEDCBA9876543210"), S("000000"), c.quieto);
        } catch (const ProgramaEncerrado& fim) {
            encerrou = true;
            EXPECT_EQ(fim.codigo, CodigoSaida::DadosForaDoPadrao) << c.nome;
        }
        EXPECT_EQ(encerrou, c.encerra) << c.nome;
        // Ended before the card was looked at: nothing collected.
        EXPECT_EQ(a->lQuantCartaoLido, c.encerra ? 0 : 1) << c.nome;
    }
    const QString mensagem = S("AutoTarvelo será fechado por erro dos dados vindos fora do padrão.");
    // Each of the three ending cases writes the closing message to the log file once.
    EXPECT_EQ(LinhasArquivoLog().count(mensagem), 3);
    EXPECT_FALSE(Eventos().contains(mensagem));  // log file only
}

// AutoLeCartaoInexistente sends "(?A80)" and waits 1000 ms. A 37-character answer has its nozzle
// code looked up in ConversaoBico, which sets lBico. The call returns the nozzle, then the card,
// each followed by "|@|", and with CriarLogTimer on it logs each field.
TEST_F(CartoesTeste, CartaoInexistenteTrazBicoECartao)
{
    // Maps the answer's code 'A1' to nozzle 5, the value expected in lBico and in the result.
    Sql(S("INSERT INTO ConversaoBico (Codigo, Bico) VALUES ('A1', 5)"));
    a->CriarLogTimer = true;
    // card 3-18, nozzle code, day, hour, minute, month, reading, integrity
    const QString resposta = S("(?") + Cartao + S("A1") + S("05") + S("14") + S("07") + S("12") + S("0042") + S("00") + S("xx)");
    ASSERT_EQ(resposta.size(), 37);
    porta.respostas = {resposta};
    EXPECT_EQ(a->AutoLeCartaoInexistente(), S("5|@|0123456789ABCDEF|@|"));
    EXPECT_EQ(porta.enviados, QStringList {S("(?A80)")});
    EXPECT_EQ(relogio.esperas, std::vector<int> {1000});
    EXPECT_EQ(a->lBico, 5);
    EXPECT_EQ(Eventos(), (QStringList {S("AutoLeCartaoInexistente: Output=(?A80)"), S("AutoLeCartaoInexistente: Input=") + resposta,
                                       S("Numero do Cartao=0123456789ABCDEF"), S("Bico=5"), S("Dia/Mes=05/12"),
                                       S("Hora e Minuto=14:07"), S("Numero do Registro da Leitura=0042"),
                                       S("Integridade (00=OK)=00")}));

    a->CriarLogTimer = false;
    // One character short or one extra gives a null result and leaves lBico at 9.
    for (const QString& errada : {resposta.left(36), resposta + u')'}) {
        a->lBico = 9;
        porta.respostas = {errada};
        EXPECT_EQ(a->AutoLeCartaoInexistente(), QString()) << errada.size();
        EXPECT_EQ(a->lBico, 9);
    }

    // With UsarIdentFid off, nothing is sent and null is returned, but the pending input is still
    // emptied.
    a->UsarIdentFid = false;
    porta.enviados.clear();
    porta.aguardando = S("(?resto)");
    EXPECT_EQ(a->AutoLeCartaoInexistente(), QString());
    EXPECT_TRUE(porta.enviados.isEmpty());
    EXPECT_TRUE(porta.aguardando.isEmpty());
}

}  // namespace

// With "Leitura Antecipada" on, each register's read ends once its 52
// characters are in and the guard has passed: the walk finds the same card and
// collects the same ones in well under the 200 ms a register; a register that
// does not answer still gets the whole 200 ms and ends the walk as before.
TEST_F(CartoesTeste, PesquisaComLeituraAntecipadaAchaOMesmoCartaoMaisDepressa)
{
    // Each register answers 55 ms after its command. With lLeituraAntecipada on, a read ends at
    // that moment plus LeituraAntecipada::GuardaMinimaMs, and may run late by at most two steps of
    // Espera::PassoMs. Register 9 stays silent.
    constexpr int LinhaMs = 55;
    const qint64 registroMs = LinhaMs + LeituraAntecipada::GuardaMinimaMs;
    a->lLeituraAntecipada = true;
    // The port shares the fake clock, so its delays advance relogio.agora, which the bounds below
    // measure.
    porta.relogio = &relogio;
    porta.Atraso = [](const QString&) { return LinhaMs; };
    const QString procurado = S("ABCDEF0123456789");
    Registros([&](int r) { return r == 7 ? procurado : r == 9 ? QString() : CartaoDoRegistro(r); });

    QDateTime inicio = relogio.agora;
    EXPECT_EQ(a->PesquisaPosicaoCartao(procurado, true, false), S("000007|@|ABCDEF0123456789|@|"));
    EXPECT_EQ(porta.enviados.size(), 8);
    // Eight reads, registers 0-7, each taking between registroMs and registroMs plus two polling
    // steps.
    EXPECT_GE(inicio.msecsTo(relogio.agora), 8 * registroMs);
    EXPECT_LE(inicio.msecsTo(relogio.agora), 8 * (registroMs + 2 * LeituraAntecipada::Espera::PassoMs));
    ASSERT_EQ(a->lQuantCartaoLido, 7);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(a->lCartaoLido[k], CartaoDoRegistro(k));

    porta.enviados.clear();
    inicio = relogio.agora;
    // This card is on no register, so the walk runs to the silent register 9. It makes ten reads:
    // nine end early, and the silent one takes its full 200 ms, then the walk stops with its usual
    // line.
    EXPECT_EQ(a->PesquisaPosicaoCartao(S("0000000000000001"), true, false), S("FIM"));
    EXPECT_EQ(porta.enviados.size(), 10);
    EXPECT_GE(inicio.msecsTo(relogio.agora), 9 * registroMs + 200);
    EXPECT_LE(inicio.msecsTo(relogio.agora), 9 * (registroMs + 2 * LeituraAntecipada::Espera::PassoMs) + 200);
    EXPECT_EQ(Eventos().last(), S("Não foi possível ler cartões cadastrados no IdentFid"));
}
