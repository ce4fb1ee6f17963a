// Request files and database requests: scan, dispatch, responses and the
// control commands, over the fakes, real folders and a real SQLite file.
#include "NucleoTeste.h"
#include "requests/RegrasRequisicao.h"
#include <QDirIterator>
#include <QSqlError>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(RegrasRequisicao, NomeDaResposta)
{
    // IdentificadorResposta returns the fifteen characters just before ".AUT". A full name gives
    // the fifteen digits, and a ten-digit identifier takes five more from "Pedido_" ("dido_" + 10
    // digits = 15).
    EXPECT_EQ(RegrasRequisicao::IdentificadorResposta(QStringLiteral("C:\\Automacao\\Pedido_202612051410001.AUT")),
              QStringLiteral("202612051410001"));
    // A short identifier takes in the end of the prefix.
    EXPECT_EQ(RegrasRequisicao::IdentificadorResposta(QStringLiteral("C:\\Automacao\\Pedido_0123456789.AUT")),
              QStringLiteral("dido_0123456789"));
    // IdentificadorSeguro accepts only a fifteen-character window free of path text. The rejected
    // names give too few characters (the first and last) or a window holding ".." or "/".
    EXPECT_TRUE(RegrasRequisicao::IdentificadorSeguro(QStringLiteral("C:\\Automacao\\Pedido_202612051410001.AUT")));
    for (const char* ruim : {"C:\\A\\Pedido_1.AUT", "C:\\Automacao\\Pedido_12..345678901.AUT", "C:\\Automacao\\Pedido_1234567/901234.AUT",
                             "C:\\x.AUT"}) {
        EXPECT_FALSE(RegrasRequisicao::IdentificadorSeguro(QString::fromLatin1(ruim))) << ruim;
    }
    // The mixed case is deliberate: the sort must ignore case, so "pedido_B.aut" lands between A
    // and C.
    QStringList nomes {QStringLiteral("pedido_B.aut"), QStringLiteral("Pedido_A.AUT"), QStringLiteral("Pedido_C.AUT")};
    RegrasRequisicao::OrdenaPedidos(nomes);
    EXPECT_EQ(nomes, (QStringList {QStringLiteral("Pedido_A.AUT"), QStringLiteral("pedido_B.aut"), QStringLiteral("Pedido_C.AUT")}));
    // The request prefix and extension match without regard to case, but the name must end in the
    // extension, so a ".tmp" suffix disqualifies it.
    EXPECT_TRUE(RegrasRequisicao::NomeDePedido(QStringLiteral("PEDIDO_x.aut")));
    EXPECT_FALSE(RegrasRequisicao::NomeDePedido(QStringLiteral("Pedido_x.AUT.tmp")));
}

// Maps the program's Windows paths onto the temporary folder. The configured "C:\Automacao\" is
// read from Raiz()/Automacao, and an origin's answer share "\\<origem>\Automacao" is written to
// Rede()/<origem>/Automacao.
struct RequisicaoTeste : NucleoTeste {
    QString Raiz() const { return dir.filePath(QStringLiteral("C")); }
    QString Rede() const { return dir.filePath(QStringLiteral("rede")); }
    QString PastaPedidos() const { return Raiz() + QStringLiteral("/Automacao"); }
    QString PastaDe(const QString& origem) const { return Rede() + u'/' + origem + QStringLiteral("/Automacao"); }

    // Only PDV01 and PDV02 get an answer folder, so any other origin has nowhere valid to answer.
    void SetUp() override
    {
        QDir().mkpath(PastaPedidos());
        QDir().mkpath(PastaDe(QStringLiteral("PDV01")));
        QDir().mkpath(PastaDe(QStringLiteral("PDV02")));
        NucleoTeste::SetUp();
        // These settings are set after the base SetUp, which creates the core `a` they belong to.
        a->PastaAutomacao = QStringLiteral("Automacao");
        a->PastaRequisicoes = QStringLiteral("C:\\Automacao\\");
        a->PadraoRequisicoes = QStringLiteral("Pedido_*.AUT");
        a->lRelogioAtualizado = true;
        a->lVerificarStatusCompleto = false;
    }

    // Writes a request as four CRLF lines in code page 1252, in the order Comando, Origem,
    // Parametro. This differs from the answer's order of Origem, Comando, Retorno, Parametro.
    void Pedido(const QString& id, const QString& comando, const QString& origem = QStringLiteral("PDV01"),
                const QString& parametro = QString())
    {
        QFile f(PastaPedidos() + QStringLiteral("/Pedido_") + id + QStringLiteral(".AUT"));
        // An ASSERT here ends only this helper; the calling test runs on but its later checks
        // fail.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Texto1252::LinhasCRLF({QStringLiteral("[PEDIDO AUTOMACAO]"), QStringLiteral("Comando=") + comando,
                                       QStringLiteral("Origem=") + origem, QStringLiteral("Parametro=") + parametro}));
    }
    // Returns an empty list when no answer file exists, so tests state "no answer" with isEmpty().
    QStringList Resposta(const QString& id, const QString& origem = QStringLiteral("PDV01"))
    {
        QFile f(PastaDe(origem) + QStringLiteral("/Retorno_") + id + QStringLiteral(".AUT"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList l = Texto1252::Decodifica(f.readAll()).split(QStringLiteral("\r\n"));
        // The last line ends in CR LF, so the split leaves one empty element that is dropped here.
        if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
        return l;
    }
    QStringList Esperada(const QString& comando, const QString& retorno, const QString& parametro = QString(),
                         const QString& origem = QStringLiteral("PDV01"))
    {
        // Stated here, not built by the program's own function.
        return {QStringLiteral("[RETORNO AUTOMACAO]"), QStringLiteral("Origem=") + origem, QStringLiteral("Comando=") + comando,
                QStringLiteral("Retorno=") + retorno, QStringLiteral("Parametro=") + parametro};
    }
    // Raw bytes, used where the encoding and the line ends themselves are checked.
    QByteArray RespostaBruta(const QString& id, const QString& origem = QStringLiteral("PDV01"))
    {
        QFile f(PastaDe(origem) + QStringLiteral("/Retorno_") + id + QStringLiteral(".AUT"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // One scan as the cycle makes it on a fifth quiet pass.
    void Varre()
    {
        // LeRequisicaoAutomacao runs only when VerificaSeExisteRequisicao reports work. That
        // covers both request files and SolicitacaoFuncao rows, since database requests are also
        // handled by Varre.
        if (a->VerificaSeExisteRequisicao()) a->LeRequisicaoAutomacao();
    }
    // Returns the new row's id (the nsu the tests pass to Localiza). On a failed insert the EXPECT
    // records the failure and the id reads as 0.
    int32_t Solicitacao(const QString& comando, const QString& parametro = QString())
    {
        QSqlQuery q(a->Banco().Banco());
        q.prepare(QStringLiteral("INSERT INTO SolicitacaoFuncao (Comando, Parametro) VALUES (?, ?)"));
        q.addBindValue(comando);
        q.addBindValue(parametro.isNull() ? QString(QLatin1String("")) : parametro);  // the column is NOT NULL
        EXPECT_TRUE(q.exec()) << qPrintable(q.lastError().text());
        return q.lastInsertId().toInt();
    }
    // Lists every file outside the allowed places: the two answer shares, Raiz()/Tarvelo/, the
    // request folder, and anything whose path starts with the database file's path. A file left in
    // any other folder, such as rede/x, counts.
    QStringList ArquivosForaDasPastas() const
    {
        // Every file below the temporary folder that is not where it belongs.
        QStringList fora;
        // QDir::Hidden also catches dot files, which a path like ".." could produce.
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.startsWith(PastaDe(QStringLiteral("PDV01"))) || f.startsWith(PastaDe(QStringLiteral("PDV02")))
                || f.startsWith(Raiz() + QStringLiteral("/Tarvelo/")) || f.startsWith(PastaPedidos())
                || f.startsWith(dir.filePath(QStringLiteral("posto.db")))) {
                continue;
            }
            fora << f;
        }
        return fora;
    }
};

// Fifteen digits each, so IdentificadorResposta returns them unchanged; Id1 sorts before Id2.
const QString Id1 = QStringLiteral("202612051410001");
const QString Id2 = QStringLiteral("202612051410002");

TEST_F(RequisicaoTeste, AtivadaRespondeNaPastaDaOrigemEApagaOPedido)
{
    Pedido(Id1, QStringLiteral("AUTOMACAO ATIVADA"));
    Varre();
    // The bytes the requester reads: five lines, CR LF, code page 1252.
    EXPECT_EQ(RespostaBruta(Id1), QByteArray("[RETORNO AUTOMACAO]\r\nOrigem=PDV01\r\nComando=AUTOMACAO ATIVADA\r\nRetorno=OK\r\n"
                                             "Parametro=\r\n"));
    // A handled request file is deleted once its answer is written.
    EXPECT_FALSE(QFile::exists(PastaPedidos() + QStringLiteral("/Pedido_") + Id1 + QStringLiteral(".AUT")));
    // The answer is first written as Retorno_<id>.TMP; after a successful write no .TMP remains.
    EXPECT_FALSE(QFile::exists(PastaDe(QStringLiteral("PDV01")) + QStringLiteral("/Retorno_") + Id1 + QStringLiteral(".TMP")));
    EXPECT_TRUE(Eventos().contains(QStringLiteral("AutomacaoAtivada: olá")));
    // The log names the answer by its Windows share path, not by the mapped local path.
    EXPECT_TRUE(Eventos().last().startsWith(QStringLiteral("CriaArquivoRespAutomacao: Origem=PDV01 - Comando=AUTOMACAO ATIVADA - Retorno=OK - Parametro= - xArquivoResp=\\\\PDV01\\Automacao\\Retorno_")
                                            + Id1 + QStringLiteral(".AUT - xArquivoTmp=")));
}

TEST_F(RequisicaoTeste, DoisPedidosUmPorVarreduraEmOrdemDeNome)
{
    // Id2 is written first, but Id1 is handled first because the order is by name, not by
    // creation. Each scan handles only one request.
    Pedido(Id2, QStringLiteral("AUTOMACAO ATIVADA"), QStringLiteral("PDV02"));
    Pedido(Id1, QStringLiteral("COMANDO INVENTADO"));
    Varre();
    EXPECT_EQ(Resposta(Id1), Esperada(QStringLiteral("COMANDO INVENTADO"), QStringLiteral("COMANDO NAO RECONHECIDO")));
    EXPECT_TRUE(Resposta(Id2, QStringLiteral("PDV02")).isEmpty());
    EXPECT_TRUE(Eventos().contains(QStringLiteral("LeRequisicaoAutomacao: Comando:COMANDO INVENTADO, não reconhecido pela versão atual.")));
    Varre();
    EXPECT_EQ(Resposta(Id2, QStringLiteral("PDV02")),
              Esperada(QStringLiteral("AUTOMACAO ATIVADA"), QStringLiteral("OK"), QString(), QStringLiteral("PDV02")));
}

// A request file takes precedence over a pending database row. The row is untouched by the first
// scan (no analysis stamp) and is handled by the second.
TEST_F(RequisicaoTeste, ArquivoAntesDaSolicitacaoDoBanco)
{
    const int32_t nsu = Solicitacao(QStringLiteral("AUTOMACAO ATIVADA"));
    Pedido(Id1, QStringLiteral("AUTOMACAO ATIVADA"));
    Varre();
    EXPECT_EQ(Resposta(Id1).size(), 5);
    // Localiza positions solicitacaoFuncao on the row, and the accessors below then read that row.
    ASSERT_TRUE(a->Dados().solicitacaoFuncao().Localiza(nsu));
    EXPECT_FALSE(a->Dados().solicitacaoFuncao().HoraAnalise().has_value());
    Varre();
    ASSERT_TRUE(a->Dados().solicitacaoFuncao().Localiza(nsu));
    EXPECT_TRUE(a->Dados().solicitacaoFuncao().HoraAnalise().has_value());
    EXPECT_TRUE(a->Dados().solicitacaoFuncao().HoraAprovado().has_value());
    // Database answers join their fields with "|@|"; here "OK" plus an empty parameter.
    EXPECT_EQ(a->Dados().solicitacaoFuncao().Retorno(), QStringLiteral("OK|@|"));
    EXPECT_EQ(a->Dados().solicitacaoFuncao().Versao(), QStringLiteral("4.06.23-a"));
}

TEST_F(RequisicaoTeste, PausaFechaAPortaETiraPausaReabre)
{
    Pedido(Id1, QStringLiteral("AUTOMACAO PAUSA"));
    Varre();
    EXPECT_TRUE(a->lAutomacaoPausada);
    // Pausing closes the serial port, and the pause request itself gets no answer file.
    EXPECT_FALSE(porta.aberta);
    EXPECT_TRUE(Resposta(Id1).isEmpty());
    EXPECT_TRUE(Eventos().contains(QStringLiteral("AutomacaoPausa: Status=0-1024-0")));

    // While paused the request stays and is answered at every scan.
    Pedido(Id2, QStringLiteral("AUTOMACAO PESQUISA CARTAO"), QStringLiteral("PDV02"), QStringLiteral("1234567890123456|@|"));
    Varre();
    // The expected answer sits in PDV01's share with Origem=PDV01 and an empty parameter, although
    // the request named PDV02 and carried a card number.
    EXPECT_EQ(Resposta(Id2), Esperada(QStringLiteral("AUTOMACAO PESQUISA CARTAO"), QStringLiteral("AUTOMACAO EM PAUSA")));
    EXPECT_TRUE(QFile::exists(PastaPedidos() + QStringLiteral("/Pedido_") + Id2 + QStringLiteral(".AUT")));
    // Removed by hand because a paused request is answered again at every scan.
    QFile::remove(PastaPedidos() + QStringLiteral("/Pedido_") + Id2 + QStringLiteral(".AUT"));
    QFile::remove(PastaDe(QStringLiteral("PDV01")) + QStringLiteral("/Retorno_") + Id2 + QStringLiteral(".AUT"));

    // Sorts after Id1 and Id2, so it is the only request file present when the cycle scans.
    const QString id3 = QStringLiteral("202612051410003");
    Pedido(id3, QStringLiteral("TIRA PAUSA AUTOMACAO"), QStringLiteral("PDV02"));
    // The pause request reaches the dispatcher within five passes of the cycle.
    for (int i = 0; i < 5 && a->lAutomacaoPausada; ++i) a->LoopAutomacao();
    EXPECT_FALSE(a->lAutomacaoPausada);
    EXPECT_TRUE(porta.aberta);
    // After resuming, the port is open again and the cycle's flag is expected to be 1.
    EXPECT_EQ(a->lAutomacaoFlag, 1);
    EXPECT_EQ(Resposta(id3), Esperada(QStringLiteral("TIRA PAUSA AUTOMACAO"), QStringLiteral("OK")));
    EXPECT_GE(Eventos().count(QStringLiteral("LoopAutomacao: Automacao em pausa.")), 1);
}

TEST_F(RequisicaoTeste, FechaEncerraSemResposta)
{
    Pedido(Id1, QStringLiteral("AUTOMACAO FECHA"));
    // Ending the program surfaces as a ProgramaEncerrado exception. FAIL is reached only if Varre
    // returns normally.
    try {
        Varre();
        FAIL() << "the close request ends the program";
    } catch (const ProgramaEncerrado& fim) {
        EXPECT_EQ(fim.codigo, CodigoSaida::Normal);
    }
    EXPECT_TRUE(Resposta(Id1).isEmpty());
    EXPECT_EQ(Eventos().last(), QStringLiteral("AutomacaoFecha: "));
    EXPECT_TRUE(porta.aberta);  // no shutdown steps
}

// A waiting answer with the same name is never overwritten. The new answer stays as .TMP, the old
// file keeps its one line, and an error naming the share path is logged.
TEST_F(RequisicaoTeste, RespostaNaoSubstituiUmaQueAindaEspera)
{
    QFile velha(PastaDe(QStringLiteral("PDV01")) + QStringLiteral("/Retorno_") + Id1 + QStringLiteral(".AUT"));
    ASSERT_TRUE(velha.open(QIODevice::WriteOnly));
    velha.write("antiga\r\n");
    velha.close();
    Pedido(Id1, QStringLiteral("AUTOMACAO ATIVADA"));
    Varre();
    EXPECT_EQ(Resposta(Id1), QStringList {QStringLiteral("antiga")});
    EXPECT_TRUE(QFile::exists(PastaDe(QStringLiteral("PDV01")) + QStringLiteral("/Retorno_") + Id1 + QStringLiteral(".TMP")));
    EXPECT_TRUE(Eventos().last().startsWith(QStringLiteral("** Erro ao gerar arquivo \\\\PDV01\\Automacao\\Retorno_") + Id1));
}

TEST_F(RequisicaoTeste, OrigensHostisNaoCriamArquivoNenhum)
{
    QDir().mkpath(Rede() + QStringLiteral("/x/Automacao"));
    // Origins that climb folders, hold slashes or backslashes, are empty, or are 300 characters
    // long. Each must be refused before any file is created.
    const QStringList origens = {QStringLiteral(".."), QStringLiteral("../x"), QStringLiteral("a/b"), QString(),
                                 QString(300, u'A'), QStringLiteral("..\\x"), QStringLiteral("PDV01/../../C")};
    int i = 0;
    for (const QString& origem : origens) {
        // arg(10 + i) gives two digits, so the ids run from 202612051410010 to ...016, keeping
        // fifteen characters.
        const QString id = QStringLiteral("2026120514100%1").arg(10 + i++);
        Pedido(id, QStringLiteral("AUTOMACAO ATIVADA"), origem);
        Varre();
        EXPECT_TRUE(Eventos().last().startsWith(QStringLiteral("** Erro ao gerar arquivo ")))
            << qPrintable(origem) << " " << qPrintable(Eventos().last());
        EXPECT_TRUE(Eventos().last().contains(QStringLiteral(" - Rotina: CriaArquivoRespAutomacao")));
    }
    // No answer or .TMP was written anywhere: not outside the shares, not in rede/x (reachable by
    // "../x"), and not in PDV01 (reachable by "PDV01/../../C").
    EXPECT_EQ(ArquivosForaDasPastas(), QStringList());
    EXPECT_TRUE(QDir(Rede() + QStringLiteral("/x/Automacao")).isEmpty());
    EXPECT_TRUE(QDir(PastaDe(QStringLiteral("PDV01"))).isEmpty());
}

TEST_F(RequisicaoTeste, SolicitacoesDoBancoComCarimbos)
{
    struct Caso { QString comando; bool aprovado; QString retorno; QString linha; };
    // Through the database only activation is carried out. A pause or close row is cancelled as
    // unrecognised, which is why the close case does not end the program here.
    const std::vector<Caso> casos = {
        {QStringLiteral("AUTOMACAO ATIVADA"), true, QStringLiteral("OK|@|"), QStringLiteral("      Registro definido como aprovado.")},
        {QStringLiteral("AUTOMACAO PAUSA"), false, QStringLiteral("Comando Não Reconhecido|@|"), QStringLiteral("      Registro definido como cancelado.")},
        {QStringLiteral("AUTOMACAO FECHA"), false, QStringLiteral("Comando Não Reconhecido|@|"), QStringLiteral("      Registro definido como cancelado.")},
    };
    for (const Caso& c : casos) {
        const int32_t nsu = Solicitacao(c.comando);
        Varre();
        ASSERT_TRUE(a->Dados().solicitacaoFuncao().Localiza(nsu));
        SolicitacaoFuncao& s = a->Dados().solicitacaoFuncao();
        EXPECT_TRUE(s.HoraAnalise().has_value()) << qPrintable(c.comando);
        EXPECT_EQ(s.HoraAprovado().has_value(), c.aprovado) << qPrintable(c.comando);
        EXPECT_EQ(s.HoraCancelamento().has_value(), !c.aprovado) << qPrintable(c.comando);
        EXPECT_EQ(s.Retorno(), c.retorno) << qPrintable(c.comando);
        // The last log line states whether the row was approved or cancelled.
        EXPECT_EQ(Eventos().last(), c.linha);
    }
    // Each row is first logged as taken for analysis.
    EXPECT_TRUE(Eventos().contains(QStringLiteral("      Registro defido para análise.")));
    // Every row has been stamped, so no work remains.
    EXPECT_FALSE(a->VerificaSeExisteRequisicao());
}

TEST_F(RequisicaoTeste, PrecoComBicoQueNaoENumeroFicaSoComAnalise)
{
    // Parameter fields are separated by "|@|": nozzle, then price. The nozzle "x1" is no number.
    const int32_t nsu = Solicitacao(QStringLiteral("AUTOMACAO ALTERA PRECO"), QStringLiteral("x1|@|2759|@|"));
    Varre();
    ASSERT_TRUE(a->Dados().solicitacaoFuncao().Localiza(nsu));
    EXPECT_TRUE(a->Dados().solicitacaoFuncao().HoraAnalise().has_value());
    EXPECT_FALSE(a->Dados().solicitacaoFuncao().HoraAprovado().has_value());
    // Such a row keeps only its analysis stamp, with neither approval nor cancellation, and
    // nothing is sent to the port.
    EXPECT_FALSE(a->Dados().solicitacaoFuncao().HoraCancelamento().has_value());
    EXPECT_TRUE(Eventos().last().startsWith(QStringLiteral("Erro LeRequisicaoAutomacao: Erro ao acessar o arquivo ")));
    EXPECT_TRUE(porta.enviados.isEmpty());
}

TEST_F(RequisicaoTeste, PrecoAprovadoSoComARespostaExata)
{
    struct Caso { QString resposta; bool aprovado; };
    // Only the exact reply "(U03)" approves. A trailing CR or an empty reply counts as a failed
    // command.
    for (const Caso& c : std::vector<Caso> {{QStringLiteral("(U03)"), true}, {QStringLiteral("(U03)\r"), false}, {QString(), false}}) {
        // Each case scripts its reply and inserts a fresh row, so rows from earlier cases are not
        // re-read.
        porta.respostas = {c.resposta};
        const int32_t nsu = Solicitacao(QStringLiteral("AUTOMACAO ALTERA PRECO"), QStringLiteral("3|@|2759|@|"));
        Varre();
        ASSERT_TRUE(a->Dados().solicitacaoFuncao().Localiza(nsu));
        SolicitacaoFuncao& s = a->Dados().solicitacaoFuncao();
        EXPECT_EQ(s.HoraAprovado().has_value(), c.aprovado);
        EXPECT_EQ(s.Retorno(), (c.aprovado ? QStringLiteral("OK|@|") : QStringLiteral("Erro na Execução do Comando|@|"))
                                   + QStringLiteral("3|@|2759|@|"));
        // The nozzle "3" goes out as "03" and the price "2759" as "002759".
        EXPECT_TRUE(porta.enviados.last().startsWith(QStringLiteral("(&U03002759")));
    }
}

}

namespace {

TEST_F(RequisicaoTeste, CartaoSemSeparadorNaoChegaALinha)
{
    // A bare card number reads as an empty field 1: nothing is written or searched.
    Pedido(Id1, QStringLiteral("AUTOMACAO INCLUI CARTAO"), QStringLiteral("PDV01"), QStringLiteral("1234567890123456"));
    Varre();
    EXPECT_EQ(Resposta(Id1), Esperada(QStringLiteral("AUTOMACAO INCLUI CARTAO"), QStringLiteral("ERRO - CARTAO NAO INCLUIDO")));
    // A card number carrying the port command text "(&I)" must be refused before anything reaches
    // the port.
    const int32_t nsu = Solicitacao(QStringLiteral("INCLUI CARTAO RFID"), QStringLiteral("12345678(&I)3456|@|"));
    Varre();
    ASSERT_TRUE(a->Dados().solicitacaoFuncao().Localiza(nsu));
    EXPECT_EQ(a->Dados().solicitacaoFuncao().Retorno(), QStringLiteral("Erro na Execução do Comando|@|"));
    EXPECT_TRUE(a->Dados().solicitacaoFuncao().HoraCancelamento().has_value());
    EXPECT_TRUE(porta.enviados.isEmpty());
    // Refused once by the file route and once by the database route.
    EXPECT_EQ(Eventos().filter(QStringLiteral("AutoIncluiCartaoIdentFid: número de cartão recusado")).size(), 2);
}

}

namespace {

TEST_F(RequisicaoTeste, NomeComBarraInvertidaFicaDeLadoSemTrancarOsOutros)
{
    // Mapped as a Windows path, this name would lead out of the request folder.
    QDir().mkpath(PastaPedidos() + QStringLiteral("/Pedido_.."));
    QFile isca(dir.filePath(QStringLiteral("C/abc.AUT")));
    ASSERT_TRUE(isca.open(QIODevice::WriteOnly));
    isca.write("[PEDIDO AUTOMACAO]\r\nComando=AUTOMACAO ATIVADA\r\nOrigem=PDV01\r\n");
    isca.close();
    // On this system the backslashes are plain characters, so the file's name really contains
    // them.
    Pedido(QStringLiteral("..\\..\\abc"), QStringLiteral("AUTOMACAO ATIVADA"));
    Pedido(Id1, QStringLiteral("AUTOMACAO ATIVADA"));
    // The odd name sorts before Id1 ('.' before '2'). Without being set aside it would hold the
    // first place at every scan; two scans must still answer Id1.
    Varre();
    Varre();
    EXPECT_EQ(Resposta(Id1), Esperada(QStringLiteral("AUTOMACAO ATIVADA"), QStringLiteral("OK")));
    // Neither the bait nor the odd file is deleted, so neither was processed as a request.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("C/abc.AUT"))));
    EXPECT_TRUE(QFile::exists(PastaPedidos() + QStringLiteral("/Pedido_..\\..\\abc.AUT")));
    // Logged once across both scans, not at every scan.
    EXPECT_EQ(Eventos().filter(QStringLiteral("arquivo de pedido com nome inválido ignorado: Pedido_..\\..\\abc.AUT")).size(), 1);
}

// A share with a Latin-1 character set writes "ç" as the byte 0xE7, which is
// not UTF-8: such a name has no text that maps back to the file. It is left
// in place, said once, and the requests behind it are still answered.
TEST_F(RequisicaoTeste, NomeQueNaoEUtf8FicaDeLadoSemTrancarOsOutros)
{
    const QByteArray nome = QFile::encodeName(PastaPedidos()) + "/Pedido_A\xE7ucar000000001.AUT";
    // Created through the raw byte name, since no QString maps to it; O_EXCL makes the call fail
    // if the file already exists.
    const int fd = ::open(nome.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    const QByteArray conteudo = "[PEDIDO AUTOMACAO]\r\nComando=AUTOMACAO ATIVADA\r\nOrigem=PDV01\r\n";
    ASSERT_EQ(::write(fd, conteudo.constData(), size_t(conteudo.size())), conteudo.size());
    ::close(fd);

    Pedido(Id1, QStringLiteral("AUTOMACAO ATIVADA"));
    Varre();
    EXPECT_EQ(Resposta(Id1), Esperada(QStringLiteral("AUTOMACAO ATIVADA"), QStringLiteral("OK")));
    // The database route must also keep working while the odd file sits in the folder.
    const int32_t nsu = Solicitacao(QStringLiteral("AUTOMACAO ATIVADA"));
    Varre();
    Varre();
    ASSERT_TRUE(a->Dados().solicitacaoFuncao().Localiza(nsu));
    EXPECT_TRUE(a->Dados().solicitacaoFuncao().HoraAprovado().has_value());

    struct stat st;
    // The file with the odd name is neither deleted nor renamed.
    EXPECT_EQ(::stat(nome.constData(), &st), 0) << "the request with the odd name must stay where it is";
    EXPECT_EQ(Eventos().filter(QStringLiteral("arquivo de pedido com nome inválido ignorado: Pedido_Açucar000000001.AUT"
                                              " - nome com caracteres fora do UTF-8")).size(), 1)
        << qPrintable(Eventos().join(u'\n'));
    // Nothing answered it in any share.
    EXPECT_EQ(QDir(PastaDe(QStringLiteral("PDV01"))).entryList(QDir::Files),
              QStringList {QStringLiteral("Retorno_") + Id1 + QStringLiteral(".AUT")});

    // Gone and back: said again, once.
    ASSERT_EQ(::rename(nome.constData(), (nome + ".x").constData()), 0);
    // While renamed with ".x" the file no longer matches the pattern, so the notice is reset.
    Varre();
    ASSERT_EQ(::rename((nome + ".x").constData(), nome.constData()), 0);
    Varre();
    Varre();
    // Coming back makes it a new occurrence: one more notice, two in all.
    EXPECT_EQ(Eventos().filter(QStringLiteral("nome com caracteres fora do UTF-8")).size(), 2);
}

// A missing request folder is said once when it goes and once when it is
// back, not at every scan; database requests go on meanwhile.
TEST_F(RequisicaoTeste, PastaDePedidosAusenteEDitaUmaVez)
{
    // The configured folder vanishes; scans must go on with database rows.
    ASSERT_TRUE(QDir(PastaPedidos()).removeRecursively());
    const int32_t nsu = Solicitacao(QStringLiteral("AUTOMACAO ATIVADA"));
    for (int i = 0; i < 5; ++i) Varre();
    // The notice quotes the configured Windows path, once over five scans.
    EXPECT_EQ(Eventos().filter(QStringLiteral("VerificaSeExisteRequisicao: pasta de pedidos inacessível: C:\\Automacao\\"
                                              " - Caminho não encontrado")).size(), 1)
        << qPrintable(Eventos().join(u'\n'));
    ASSERT_TRUE(a->Dados().solicitacaoFuncao().Localiza(nsu));
    EXPECT_TRUE(a->Dados().solicitacaoFuncao().HoraAprovado().has_value());

    // The first scan after the folder returns logs it as available once, and the request is
    // answered within the two scans.
    ASSERT_TRUE(QDir().mkpath(PastaPedidos()));
    Pedido(Id1, QStringLiteral("AUTOMACAO ATIVADA"));
    Varre();
    Varre();
    EXPECT_EQ(Resposta(Id1), Esperada(QStringLiteral("AUTOMACAO ATIVADA"), QStringLiteral("OK")));
    EXPECT_EQ(Eventos().filter(QStringLiteral("VerificaSeExisteRequisicao: pasta de pedidos disponível: C:\\Automacao\\")).size(), 1);
    // Still only the one "inaccessible" notice from before the folder returned.
    EXPECT_EQ(Eventos().filter(QStringLiteral("pasta de pedidos inacessível")).size(), 1);
}

}
