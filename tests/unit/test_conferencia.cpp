// The sale reconciliation from the log and the operator commands' own rules,
// through the fakes (scripted port, fake clock, scripted operator) over real
// SQLite and real log files in a temporary folder.
#include "NucleoTeste.h"
#include "app/ComandosOperador.h"
#include "sales/RegrasConferencia.h"

#include <functional>

#include <vector>

namespace {

namespace RCf = RegrasConferencia;

// Register contents the fake concentrator returns: all F marks the end of the card list, and all
// zeros marks an empty register.
const QString FimDaLista = QStringLiteral("FFFFFFFFFFFFFFFF");
const QString RegistroVazio = QStringLiteral("0000000000000000");
// The framed command that clears the concentrator's cards, the same frame MontaQuadro builds in
// the common tests.
const QString ExcluiTodos = QStringLiteral("(?F00L0000000000000000000000010000000032)");

// Decodes the literal as UTF-8 so that accented texts compare equal to what the code shows.
QString S(const char* t) { return QString::fromUtf8(t); }

// A 75-character card record: nozzle code, day, hour, minute and totalizer
// where the sale reader finds them.
QString RegistroCartao(const QString& bico, const QString& dia, const QString& hora, const QString& minuto,
                       const QString& encerrante, const QString& valor = S("012345"))
{
    // Fixed filler surrounds the fields: valor takes 6 characters, bico 2, dia, hora and minuto 2
    // each, and encerrante 10. Only arguments of exactly those lengths give
    // 2+6+6+4+2+4+8+2+4+10+2+16+6+2+1 = 75.
    const QString r = S("(0") + valor + S("010000") + S("4599") + S("00") + S("0130") + bico + dia + hora + minuto
        + S("11") + S("0000") + encerrante + S("00") + S("ABCD123456789012") + S("000000") + S("5A") + u')';
    // EXPECT_EQ is used because ASSERT macros cannot appear in a function that returns a value.
    EXPECT_EQ(r.size(), 75);
    return r;
}

QString LinhaVenda(const QString& hora, const QString& registro)
{
    // An eight-character time, then " - ", the marker and the record right after "Input=".
    return hora + S(" - Abastecimento com IdentFID: Input=") + registro;
}

// ---- Rules ----

TEST(RegrasConferencia, SoLinhasDeVendaComCartaoTrazemRegistro)
{
    const QString registro = RegistroCartao(S("02"), S("27"), S("09"), S("15"), S("0001234567"));
    struct Caso { const char* nome; QString linha; std::optional<QString> esperado; };
    // A record is taken only when the marker starts exactly at column 11, matches in case and is
    // followed by a full 75-character record. Text after the record is ignored, and 74 characters
    // give nothing.
    const std::vector<Caso> casos = {
        {"linha do leitor", LinhaVenda(S("09:15:02"), registro), registro},
        {"o que vem depois do registro fica de fora", LinhaVenda(S("09:15:02"), registro) + S("xyz"), registro},
        {"registro cortado", LinhaVenda(S("09:15:02"), registro.left(74)), std::nullopt},
        {"marca em outra coluna", S("9:15:02 - Abastecimento com IdentFID: Input=") + registro, std::nullopt},
        {"marca mais adiante", S("09:15:02 - x Abastecimento com IdentFID: Input=") + registro, std::nullopt},
        {"registro padrão", S("09:15:02 - AutoPedeAbastecimento: Input=") + registro, std::nullopt},
        {"marca em outra caixa", S("09:15:02 - ABASTECIMENTO COM IDENTFID: INPUT=") + registro, std::nullopt},
        {"40 caracteres", S("09:15:02 - Abastecimento com IdentFID: I"), std::nullopt},
        {"vazia", QString(), std::nullopt},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(RCf::RegistroDaLinha(c.linha), c.esperado) << c.nome;
    }
}

TEST(RegrasConferencia, DataEHoraInformadas)
{
    struct CasoData { const char* texto; std::optional<QDate> data; };
    // A date needs day, month and four-digit year separated by slashes. Blanks around it and
    // one-digit day or month are allowed, and the date must exist: 29/02 is valid in 2024 but not
    // in 2026.
    const std::vector<CasoData> datas = {
        {"28/11/2026", QDate(2026, 11, 28)},
        {" 3/2/2026 ", QDate(2026, 2, 3)},
        {"29/02/2024", QDate(2024, 2, 29)},
        {"29/02/2026", std::nullopt},
        {"31/04/2026", std::nullopt},
        {"28-11-2026", std::nullopt},
        {"28/11/26", std::nullopt},
        {"", std::nullopt},
        {"hoje", std::nullopt},
    };
    for (const CasoData& c : datas) EXPECT_EQ(RCf::DataInformada(S(c.texto)), c.data) << c.texto;

    struct CasoHora { const char* texto; std::optional<int> hora; };
    // An hour must be a whole number from 0 to 23, optionally padded with blanks.
    const std::vector<CasoHora> horas = {
        {"09", 9}, {"9", 9}, {"00", 0}, {"23", 23}, {" 14 ", 14},
        {"24", std::nullopt}, {"-1", std::nullopt}, {"9:30", std::nullopt}, {"", std::nullopt}, {"x", std::nullopt},
    };
    for (const CasoHora& c : horas) EXPECT_EQ(RCf::HoraInformada(S(c.texto)), c.hora) << c.texto;
}

// ---- The reconciliation ----

struct ConferenciaTeste : NucleoTeste {
    // Scripted operator. entradas holds the answers to input boxes in order, with nullopt acting
    // as cancel. perguntas records each input box asked, and caixas records each message box
    // shown.
    OperadorRoteirizado perguntas;

    void SetUp() override
    {
        NucleoTeste::SetUp();
        // The operator seam is the one handed to the core; this fixture's own
        // records the input boxes as well.
        a = std::make_unique<Automacao>(Ambiente {porta, relogio, perguntas, host,
                                                  MapaCaminhos(dir.filePath(S("C")), dir.filePath(S("rede")))});
        ConectaPostoTeste(*a, dir.filePath(S("posto.db")));
        CasasDecimaisUsuais(*a);
        // Nozzle 2 starts with totalizer 0 and an empty Situacao, so any change the reconciliation
        // makes is visible.
        Sql(S("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem) VALUES (1, 2, 0, '', 0)"));
    }

    // A log file of another hour, written as the program writes them.
    void EscreveLog(const QDateTime& hora, const QStringList& linhas)
    {
        // LogEventos::NomeArquivo gives the file the name the command derives from the date and
        // hour the operator answers.
        QFile f(QDir(PastaLogsLocal()).filePath(LogEventos::NomeArquivo(hora)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Lines are written in code page 1252, each ending with CR LF.
        f.write(Texto1252::LinhasCRLF(linhas));
    }
    int Vendas() { return Valor(S("SELECT COUNT(*) FROM Abastecimento")).toInt(); }
    // Replaces any answers still queued from an earlier run.
    void Responde(std::initializer_list<std::optional<QString>> respostas) { perguntas.entradas = respostas; }
};

TEST_F(ConferenciaTeste, IncluiSoOQueFaltaDatadoNoMesDoArquivo)
{
    // Four records for nozzle 2 on day 27 that differ in minute and totalizer. The last one has a
    // letter in the value field.
    const QString guardado = RegistroCartao(S("02"), S("27"), S("09"), S("10"), S("0001000000"));
    const QString faltando = RegistroCartao(S("02"), S("27"), S("09"), S("15"), S("0001010000"));
    const QString deslocado = RegistroCartao(S("02"), S("27"), S("09"), S("16"), S("0001015000"));
    const QString naoDecodifica = RegistroCartao(S("02"), S("27"), S("09"), S("20"), S("0001020000"), S("01A345"));
    // The sale reader stored the first one itself.
    a->lTimerAutoString = guardado;
    // Stored through the sale reader's own path, so the reconciliation must find it already
    // present and skip it.
    ASSERT_TRUE(a->AutoAtualizaAbastecimento(guardado, QDate(2026, 11, 27)));
    ASSERT_TRUE(a->AutoAtualTabeAbastecimento());
    ASSERT_EQ(Vendas(), 1);

    // The log holds a line that is not a sale, the stored record, the missing one, the one that
    // does not decode, one cut to 60 characters, and one shifted by a leading x. Only faltando and
    // naoDecodifica are candidates.
    EscreveLog(QDateTime(QDate(2026, 11, 27), QTime(9, 0)),
               {S("09:10:01 - AutoPedeAbastecimento: Input=(0)"), LinhaVenda(S("09:10:02"), guardado),
                LinhaVenda(S("09:15:02"), faltando), LinhaVenda(S("09:20:02"), naoDecodifica),
                LinhaVenda(S("09:21:02"), faltando.left(60)), S("x") + LinhaVenda(S("09:22:02"), deslocado)});
    // Cleared so that later checks see only what the command sends and shows.
    porta.enviados.clear();
    perguntas.caixas.clear();

    // The clock is in December; the log file is of 27 November.
    Responde({S("27/11/2026"), S("09")});
    ComandosOperador::mnuConferenciaAbastecimento(*a);

    ASSERT_EQ(perguntas.perguntas.size(), 2u);
    EXPECT_EQ(perguntas.perguntas[0].pergunta, S("Informe a Data do arquivo de log dd/mm/yyyy."));
    EXPECT_EQ(perguntas.perguntas[0].titulo, S("Data!"));
    EXPECT_EQ(perguntas.perguntas[0].padrao, S("05/12/2026"));
    EXPECT_EQ(perguntas.perguntas[1].pergunta, S("Informe a Hora do arquivo de log HH."));
    EXPECT_EQ(perguntas.perguntas[1].titulo, S("Hora!"));
    EXPECT_EQ(perguntas.perguntas[1].padrao, S("14"));

    const QString& incluido = faltando;
    ASSERT_EQ(Vendas(), 2);
    // Data comes from the date the operator answered. Hora is built from the record's hour and
    // minute with seconds 00, not from the log line's 09:15:02.
    EXPECT_EQ(Valor(S("SELECT Data FROM Abastecimento WHERE RegistroAutomacao = '%1'").arg(incluido)).toString(), S("2026-11-27"));
    EXPECT_EQ(Valor(S("SELECT Hora FROM Abastecimento WHERE RegistroAutomacao = '%1'").arg(incluido)).toString(), S("09:15:00"));
    EXPECT_EQ(Valor(S("SELECT Situacao FROM EncerranteAtual WHERE Bico = 2")).toString(), S("Abastecimento Incluido para correção."));
    // The record's totalizer 0001010000 is stored for nozzle 2 as 101000000.
    EXPECT_EQ(Valor(S("SELECT Encerrante FROM EncerranteAtual WHERE Bico = 2")).toLongLong(), 101000000LL);

    // The record that did not decode was announced (the box comes before the
    // decode) but never stored; only the stored one is confirmed.
    ASSERT_EQ(perguntas.caixas.size(), 3u);
    EXPECT_EQ(perguntas.caixas[0].texto, S("Abastecimento a ser incluído:") + incluido);
    EXPECT_EQ(perguntas.caixas[0].titulo, TituloPadrao);
    EXPECT_EQ(perguntas.caixas[0].icone, Icone::Nenhum);
    EXPECT_EQ(perguntas.caixas[1].texto, S("Abastecimento incluido com sucesso."));
    EXPECT_EQ(perguntas.caixas[1].titulo, S("Abastecimento Incluido!"));
    EXPECT_EQ(perguntas.caixas[1].icone, Icone::Critico);
    EXPECT_EQ(perguntas.caixas[2].texto, S("Abastecimento a ser incluído:") + naoDecodifica);
    EXPECT_EQ(porta.enviados, QStringList());

    // A second run finds every record stored.
    perguntas.caixas.clear();
    // "9" without a leading zero selects the same hour and the same file.
    Responde({S("27/11/2026"), S("9")});
    ComandosOperador::mnuConferenciaAbastecimento(*a);
    EXPECT_EQ(Vendas(), 2);
    ASSERT_EQ(perguntas.caixas.size(), 1u);  // only the record that never decodes
    EXPECT_EQ(perguntas.caixas[0].texto, S("Abastecimento a ser incluído:") + naoDecodifica);
}

TEST_F(ConferenciaTeste, UmaVendaRecusadaPeloBancoNaoMarcaOBicoNemConfirma)
{
    const QString registro = RegistroCartao(S("02"), S("27"), S("09"), S("15"), S("0001010000"));
    EscreveLog(QDateTime(QDate(2026, 11, 27), QTime(9, 0)), {LinhaVenda(S("09:15:02"), registro)});
    // The trigger makes every insert into Abastecimento fail inside SQLite.
    Sql(S("CREATE TRIGGER recusa BEFORE INSERT ON Abastecimento BEGIN SELECT RAISE(FAIL, 'recusada'); END"));
    Responde({S("27/11/2026"), S("09")});
    ComandosOperador::mnuConferenciaAbastecimento(*a);
    EXPECT_EQ(Vendas(), 0);
    EXPECT_EQ(Valor(S("SELECT Situacao FROM EncerranteAtual WHERE Bico = 2")).toString(), QString());
    ASSERT_EQ(perguntas.caixas.size(), 1u);
    EXPECT_TRUE(perguntas.caixas[0].texto.startsWith(S("Abastecimento a ser incluído:")));
    // The refusal appears in the event log with the date, not in a message box.
    EXPECT_TRUE(Eventos().filter(S("Abastecimento Não Foi Incluído: Data=27/11/2026")).size() == 1) << qPrintable(Eventos().join(u'\n'));
}

TEST_F(ConferenciaTeste, RespostasQueNaoSaoDataOuHoraEncerramEmSilencio)
{
    EscreveLog(QDateTime(QDate(2026, 11, 27), QTime(9, 0)),
               {LinhaVenda(S("09:15:02"), RegistroCartao(S("02"), S("27"), S("09"), S("15"), S("0001010000")))});
    // perguntas is how many input boxes are asked before the command stops.
    struct Caso { const char* nome; std::vector<std::optional<QString>> respostas; size_t perguntas; };
    const std::vector<Caso> casos = {
        {"data cancelada", {std::nullopt}, 1},
        {"data vazia", {S("")}, 1},
        {"data impossível", {S("31/11/2026")}, 1},
        {"hora cancelada", {S("27/11/2026"), std::nullopt}, 2},
        {"hora 24", {S("27/11/2026"), S("24")}, 2},
        {"hora com minutos", {S("27/11/2026"), S("09:15")}, 2},
    };
    for (const Caso& c : casos) {
        // Only the asked boxes are reset per case. caixas stays empty throughout because no case
        // shows a box.
        perguntas.perguntas.clear();
        perguntas.entradas.assign(c.respostas.begin(), c.respostas.end());
        ComandosOperador::mnuConferenciaAbastecimento(*a);
        EXPECT_EQ(perguntas.perguntas.size(), c.perguntas) << c.nome;
        EXPECT_TRUE(perguntas.caixas.empty()) << c.nome;
        EXPECT_EQ(Vendas(), 0) << c.nome;
    }
}

TEST_F(ConferenciaTeste, ArquivoQueNaoExiste)
{
    // No log was written for 26 November, so the file lookup fails.
    Responde({S("26/11/2026"), S("09")});
    ComandosOperador::mnuConferenciaAbastecimento(*a);
    ASSERT_EQ(perguntas.caixas.size(), 1u);
    // The message names the Windows path, not the mapped local one.
    EXPECT_EQ(perguntas.caixas[0].texto,
              S("O Arquivo C:\\Tarvelo\\AutoTarveloCompany\\Logs\\AUTOMACAO_26_11_2026_09.LOG não existe!"));
    EXPECT_EQ(perguntas.caixas[0].titulo, S("Arquivo Inexistente!"));
    EXPECT_EQ(perguntas.caixas[0].icone, Icone::Critico);
}

// ---- Card commands against the scripted port ----

// A 52-character card answer naming a register and a card.
QString RespostaCartao(const QString& posicao, const QString& cartao)
{
    // 3 + 6 + 6 + 16 + 18 + 3 = 52 characters, with the register number at index 3 and the card at
    // index 15.
    return S("(?F") + posicao + S("000003") + cartao + QString(18, u'0') + S("00)");
}
QString RespostaRegistro(const QString& posicao, const QString& cartao)
{
    // The same layout with L, as the answer to a register read.
    return S("(?L") + posicao + S("000003") + cartao + QString(18, u'0') + S("00)");
}

TEST_F(ConferenciaTeste, RecadastroTentaCadaCartaoTresVezes)
{
    const QString c1 = S("1111222233334444"), c2 = S("AAAABBBBCCCCDDDD"), c3 = S("9999888877776666");
    Sql(S("INSERT INTO CadastroCartao (CodigoEmpresa, NumeroCartao, PosicaoRegistro, CodigoVinculado) VALUES (1, '%1', '000004', 7)").arg(c1));
    Sql(S("INSERT INTO CadastroCartao (CodigoEmpresa, NumeroCartao, PosicaoRegistro, CodigoVinculado) VALUES (1, '%1', '000005', 8)").arg(c2));
    Sql(S("INSERT INTO CadastroCartao (CodigoEmpresa, NumeroCartao, PosicaoRegistro, CodigoVinculado) VALUES (1, '%1', '000006', 9)").arg(c3));
    // Registers 4, 5 and 6 hold the cards; c1 is written at the second try,
    // c2 never answers, c3 at the first.
    int escritasC1 = 0;
    // Register reads carry the register number at index 4. Registers 0 to 3 are empty, 4 to 6 hold
    // the cards and 7 ends the list, so the walk makes eight reads. A write of c1 is confirmed
    // only on its second call, c3 on its first, and c2 never.
    porta.Responde = [&](const QString& comando) -> QString {
        if (comando.startsWith(S("(?LF"))) {
            const int r = comando.mid(4, 6).toInt();
            if (r < 4) return RespostaRegistro(comando.mid(4, 6), RegistroVazio);
            if (r == 4) return RespostaRegistro(comando.mid(4, 6), c1);
            if (r == 5) return RespostaRegistro(comando.mid(4, 6), c2);
            if (r == 6) return RespostaRegistro(comando.mid(4, 6), c3);
            return RespostaRegistro(comando.mid(4, 6), FimDaLista);
        }
        if (comando.contains(c1)) return ++escritasC1 == 2 ? RespostaCartao(S("000000"), c1) : QString();
        if (comando.contains(c3)) return RespostaCartao(S("000001"), c3);
        return QString();
    };
    ComandosOperador::mnuRecadastrarCartoes(*a);

    QStringList escritas;
    for (const QString& e : porta.enviados) {
        // Card writes start with "(?F27G" and carry the card at index 6.
        if (e.startsWith(S("(?F27G"))) escritas << e.mid(6, 16);
    }
    // Each card is written until it is confirmed, at most three times.
    EXPECT_EQ(escritas, (QStringList {c1, c1, c2, c2, c2, c3}));
    EXPECT_EQ(porta.enviados.filter(ExcluiTodos).size(), 1);
    // Index 8 places the clear after the eight reads and before the first write.
    EXPECT_EQ(porta.enviados.indexOf(ExcluiTodos), 8);  // after the walk's eight reads
    // lPosicaoCartaoLido keeps, in card order, the register named by the confirming answer.
    EXPECT_EQ(a->lPosicaoCartaoLido[0], S("000000"));
    EXPECT_EQ(a->lPosicaoCartaoLido[1], S("000005"));  // never written: it keeps the register it was read from
    EXPECT_EQ(a->lPosicaoCartaoLido[2], S("000001"));
    auto posicao = [&](const QString& c) {
        return Valor(S("SELECT PosicaoRegistro FROM CadastroCartao WHERE NumeroCartao = '%1'").arg(c)).toString();
    };
    // The database records the same registers as lPosicaoCartaoLido.
    EXPECT_EQ(posicao(c1), S("000000"));
    EXPECT_EQ(posicao(c2), S("000005"));
    EXPECT_EQ(posicao(c3), S("000001"));
    EXPECT_TRUE(perguntas.caixas.empty());
}

TEST_F(ConferenciaTeste, RecadastroSemCartoesApagaTudoENaoGrava)
{
    porta.Responde = [&](const QString& comando) -> QString {
        if (comando.startsWith(S("(?LF"))) return RespostaRegistro(comando.mid(4, 6), FimDaLista);
        return S("(0)");
    };
    ComandosOperador::mnuRecadastrarCartoes(*a);
    // When register 0 already ends the list, one read and the clear are sent and nothing is
    // written.
    EXPECT_EQ(porta.enviados, (QStringList {S("(?LF000000F1)"), ExcluiTodos}));
}

TEST_F(ConferenciaTeste, ConfirmacoesQueNaoSaoDoCartaoPedidoSaoFalhas)
{
    const QString cartao = S("AAAABBBBCCCCDDDD");
    // Delete: the card is found at register 000001, and the answer to the
    // delete names register 000002.
    porta.Responde = [&](const QString& comando) -> QString {
        // Register 0 is empty and register 1 holds the card. The delete command starts with
        // "(?FFFA", and its answer names register 000002, so the delete counts as failed.
        if (comando.startsWith(S("(?LF000000"))) return RespostaRegistro(S("000000"), RegistroVazio);
        if (comando.startsWith(S("(?LF000001"))) return RespostaRegistro(S("000001"), cartao);
        if (comando.startsWith(S("(?FFFA"))) return RespostaCartao(S("000002"), cartao);
        return QString();
    };
    Responde({cartao});
    ComandosOperador::mnuExcluiCartao(*a);
    ASSERT_EQ(perguntas.caixas.size(), 1u);
    EXPECT_EQ(perguntas.caixas[0].texto, S("Não foi possível excluir o cartão: AAAABBBBCCCCDDDD no IdentFid."));
    EXPECT_EQ(perguntas.caixas[0].titulo, S("Erro Exclusão IdentFid!"));
    EXPECT_EQ(perguntas.caixas[0].icone, Icone::Critico);

    // Register read: a silent concentrator and the end of the list are no
    // reading of the test card.
    for (const QString& resposta : {QString(), RespostaRegistro(S("000003"), FimDaLista)}) {
        perguntas.caixas.clear();
        // Captures resposta by value so each lambda returns its own answer.
        porta.Responde = [resposta](const QString&) { return resposta; };
        Responde({S("000003")});
        ComandosOperador::mnuLerCartao(*a);
        ASSERT_EQ(perguntas.caixas.size(), 1u) << qPrintable(resposta);
        EXPECT_EQ(perguntas.caixas[0].texto, S("Não foi possível Ler o cartão: 1234567890123456 no IdentFid."));
        EXPECT_EQ(perguntas.caixas[0].titulo, S("Erro Leitura IdentFid!"));
    }
}

}  // namespace
