// The metrics a chain's monitoring reads: the text node-exporter gets, the
// kind of each error line, when the file is due and what the log says of its
// writes, the file written aside and renamed, and the core counting where
// each event happens, over the scripted port and the fake clock.
#include "NucleoTeste.h"
#include "cards/RegrasCartao.h"
#include "common/ArquivoMetricas.h"
#include "common/Erros.h"
#include "common/Metricas.h"
#include "concentrator/RegrasConcentrador.h"
#include "sales/RegrasVenda.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <deque>
#include <map>

namespace {

// Builds a QString from UTF-8 so the accented expected texts below compare exactly.
QString S(const char* t) { return QString::fromUtf8(t); }

// The samples of an exposition: "name{labels}" -> value. Every line that is
// not a comment must be a sample of one value, without a timestamp.
std::map<QString, qint64> Amostras(const QByteArray& texto)
{
    // Keyed by the text left of the value, labels included: the line "a{b=\"c\"} 1" becomes
    // a["a{b=\"c\"}"] = 1.
    std::map<QString, qint64> a;
    for (const QByteArray& linha : texto.split('\n')) {
        if (linha.isEmpty() || linha.startsWith('#')) continue;
        // The value is taken after the last space, so a label value that holds spaces still splits
        // correctly. A line with no space gives -1 and fails the check.
        const qsizetype espaco = linha.lastIndexOf(' ');
        EXPECT_GT(espaco, 0) << linha.constData();
        bool ok = false;
        const qint64 valor = linha.mid(espaco + 1).toLongLong(&ok);
        EXPECT_TRUE(ok) << linha.constData();
        const QString serie = QString::fromUtf8(linha.left(espaco));
        // A labelled sample with a timestamp, "name{l} 5 1700", would split at its last space and
        // leave "name{l} 5" as the series. The "} " search catches that shape.
        EXPECT_FALSE(serie.contains(u"} ")) << "a sample with a timestamp: " << linha.constData();
        a[serie] = valor;
    }
    return a;
}

// Returns -1 for an absent series, which keeps it apart from a real 0 such as an inactive state.
qint64 Amostra(const QByteArray& texto, const char* serie)
{
    const auto a = Amostras(texto);
    const auto it = a.find(QString::fromUtf8(serie));
    return it == a.end() ? -1 : it->second;
}

// ---------------------------------------------------------------------------
// The exposition.

TEST(Metricas, ExposicaoComAjudaTipoEUmaSeriePorEstadoEPorTipo)
{
    // Each field gets its own value, so a series wired to the wrong field shows up in the
    // comparison.
    Metricas::Valores v;
    v.versao = S("4.06.23-a");
    v.inicio = 1796470000;
    v.vendas = 37;
    v.ultimaVenda = 1796471234;
    v.ultimaResposta = 1796471299;
    v.estado = S("em_pausa");
    v.bombasAbastecendo = 3;
    v.quarentena = 2;
    v.revisoes = 5;
    v.reaberturas = 4;
    // The requisicoes order is arquivo then banco. The erros order is banco, porta, tamanho,
    // decodificacao, requisicao, outro, as the expected labels show.
    v.requisicoes = {7, 11};
    v.erros = {1, 2, 3, 4, 5, 6};
    const QByteArray texto = Metricas::Exposicao(v);
    ASSERT_TRUE(texto.endsWith('\n'));

    // There are 27 series in 12 families. Every state in Metricas::Estados has its own series, and
    // only the current one ("em_pausa") is 1.
    const std::map<QString, qint64> esperadas = {
        {S("autotarvelo_info{versao=\"4.06.23-a\"}"), 1},
        {S("autotarvelo_inicio_timestamp_seconds"), 1796470000},
        {S("autotarvelo_vendas_gravadas_total"), 37},
        {S("autotarvelo_ultima_venda_timestamp_seconds"), 1796471234},
        {S("autotarvelo_ultima_resposta_valida_timestamp_seconds"), 1796471299},
        {S("autotarvelo_bombas_abastecendo"), 3},
        {S("autotarvelo_registros_quarentena_total"), 2},
        {S("autotarvelo_vendas_revisao_total"), 5},
        {S("autotarvelo_porta_reaberturas_total"), 4},
        {S("autotarvelo_requisicoes_total{origem=\"arquivo\"}"), 7},
        {S("autotarvelo_requisicoes_total{origem=\"banco\"}"), 11},
        {S("autotarvelo_erros_total{tipo=\"banco\"}"), 1},
        {S("autotarvelo_erros_total{tipo=\"porta\"}"), 2},
        {S("autotarvelo_erros_total{tipo=\"tamanho\"}"), 3},
        {S("autotarvelo_erros_total{tipo=\"decodificacao\"}"), 4},
        {S("autotarvelo_erros_total{tipo=\"requisicao\"}"), 5},
        {S("autotarvelo_erros_total{tipo=\"outro\"}"), 6},
        {S("autotarvelo_estado{estado=\"em_operacao\"}"), 0},
        {S("autotarvelo_estado{estado=\"em_pausa\"}"), 1},
        {S("autotarvelo_estado{estado=\"porta_perdida\"}"), 0},
        {S("autotarvelo_estado{estado=\"concentrador_sem_resposta\"}"), 0},
        {S("autotarvelo_estado{estado=\"aguardando_relogio\"}"), 0},
        {S("autotarvelo_estado{estado=\"banco_ocupado\"}"), 0},
        {S("autotarvelo_estado{estado=\"marca_nao_apagada\"}"), 0},
        {S("autotarvelo_estado{estado=\"aguardando_outra_automacao\"}"), 0},
        {S("autotarvelo_estado{estado=\"demonstracao\"}"), 0},
        {S("autotarvelo_estado{estado=\"erro_na_partida\"}"), 0},
    };
    // Comparing whole maps also fails on any series the exposition emits beyond these.
    EXPECT_EQ(Amostras(texto), esperadas) << texto.constData();

    // Each family once, HELP then TYPE, before its samples; counters, and
    // only they, end in _total.
    QStringList familias;
    // SkipEmptyParts drops the empty piece after the trailing newline.
    const QStringList linhas = QString::fromUtf8(texto).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < linhas.size(); ++i) {
        if (!linhas[i].startsWith(u"# HELP ")) continue;
        // The third space-separated field of "# HELP name text" is the family name.
        const QString nome = linhas[i].section(u' ', 2, 2);
        ASSERT_LT(i + 1, linhas.size());
        const QString tipo = linhas[i + 1];
        // The TYPE line must directly follow its HELP line and name the same family.
        ASSERT_TRUE(tipo.startsWith(S("# TYPE ") + nome + u' ')) << qPrintable(tipo);
        // The suffix and the type are tied both ways: a counter without _total fails, and so does
        // a gauge with _total.
        EXPECT_EQ(tipo.endsWith(u" counter"), nome.endsWith(u"_total")) << qPrintable(tipo);
        EXPECT_TRUE(tipo.endsWith(u" counter") || tipo.endsWith(u" gauge")) << qPrintable(tipo);
        EXPECT_FALSE(familias.contains(nome)) << qPrintable(nome);
        familias << nome;
    }
    // Nine families have a single series. Requisicoes, erros and estado carry labels.
    EXPECT_EQ(familias.size(), 12);
    for (const auto& [serie, valor] : esperadas) {
        // A labelled series belongs to the family named before '{'. An unlabelled series is its
        // own family.
        const QString nome = serie.section(u'{', 0, 0);
        EXPECT_TRUE(familias.contains(nome)) << qPrintable(serie);
        EXPECT_TRUE(nome.startsWith(u"autotarvelo_")) << qPrintable(serie);
    }

    // No state yet: every state series is 0. Label values are escaped.
    v.estado.clear();
    // The quote and the backslash in a label value must be escaped as \" and \\. The spaces stay
    // as they are.
    v.versao = S("4.0 \"b\" \\x");
    const QByteArray semEstado = Metricas::Exposicao(v);
    // With estado empty, every state series is still emitted, each at 0, rather than being
    // dropped.
    for (const char* e : Metricas::Estados) {
        EXPECT_EQ(Amostra(semEstado, (QByteArray("autotarvelo_estado{estado=\"") + e + "\"}").constData()), 0) << e;
    }
    // As exposition text this reads autotarvelo_info{versao="4.0 \"b\" \\x"} 1.
    EXPECT_TRUE(semEstado.contains("autotarvelo_info{versao=\"4.0 \\\"b\\\" \\\\x\"} 1\n")) << semEstado.constData();
}

TEST(Metricas, RotuloDeCadaEstadoQueAPonteInforma)
{
    // Each state text the service reports maps to one label, and that label must be in
    // Metricas::Estados so it is exposed. A start-up error line that is no known state maps to
    // "erro_na_partida".
    const std::vector<std::pair<QString, const char*>> casos = {
        {EstadoServico::EmOperacao, "em_operacao"},
        {EstadoServico::EmPausa, "em_pausa"},
        {EstadoServico::PortaPerdida, "porta_perdida"},
        {EstadoServico::ConcentradorSemResposta, "concentrador_sem_resposta"},
        {EstadoServico::AguardandoRelogio, "aguardando_relogio"},
        {EstadoServico::BancoOcupado, "banco_ocupado"},
        {EstadoServico::MarcaNaoApagada, "marca_nao_apagada"},
        {EstadoServico::OutraAutomacao, "aguardando_outra_automacao"},
        {EstadoServico::Demonstracao, "demonstracao"},
        {S("** ERRO Form Load: Caminho não encontrado"), "erro_na_partida"},
    };
    for (const auto& caso : casos) {
        const QString& estado = caso.first;
        const char* const rotulo = caso.second;
        EXPECT_EQ(Metricas::RotuloDoEstado(estado), QLatin1String(rotulo)) << qPrintable(estado);
        // Estados is searched by string content. Comparing the const char* pointers could miss
        // equal texts stored at different addresses.
        EXPECT_NE(std::find_if(Metricas::Estados.begin(), Metricas::Estados.end(),
                               [&](const char* e) { return QLatin1String(e) == QLatin1String(rotulo); }),
                  Metricas::Estados.end())
            << rotulo;
    }
}

// ---------------------------------------------------------------------------
// Error lines by kind, as the routines write them.

TEST(Metricas, TipoDeCadaLinhaDeErro)
{
    using T = Metricas::TipoErro;
    // This decoding failure at step "6" carries Erro::TiposIncompativeis and must count as
    // decodificacao. Its copy, consulta, differs only in Erro::BancoDados and must count as banco,
    // so the kind follows the number, not the routine.
    RegrasVenda::FalhaDecodificacao decodificacao;
    decodificacao.lPassoDebugarErroAbast = S("6");
    decodificacao.Numero = Erro::TiposIncompativeis;
    decodificacao.Descricao = S("Tipos incompatíveis");
    RegrasVenda::FalhaDecodificacao consulta = decodificacao;
    consulta.Numero = Erro::BancoDados;
    consulta.Descricao = S("no such table: Produto");

    // An empty tipo means the line must not count as an error line at all.
    struct Caso {
        QString linha;
        std::optional<T> tipo;
    };
    // Numbers 8012 and 8021 are porta, while the negative numbers and 3704 are banco. A card line
    // is porta for a serial read failure and outro for a type mismatch. Lines without a number are
    // sorted by their routine or wording. An "ERRO" that only appears inside echoed input is not
    // an error line.
    const std::vector<Caso> casos = {
        // The number names the seam, whatever the routine.
        {S("** ERRO AutoVerificaStatusBombas: /dev/ttyUSB0: Erro de entrada/saída - Err: 8012"), T::Porta},
        {S("** ERRO AutoAtualizaRelogioEquip: Falha ao escrever na porta - Err: 8021"), T::Porta},
        {S("** ERRO AutoPedeAbastecimento: database is locked - Err: -2147217871 lTimerAutoString:(&A)"), T::Banco},
        {S("** ERRO AutoPedeAbastecimento: no such table - Err: -2147467259 lTimerAutoString:(&A)"), T::Banco},
        {S("** ERRO Form Load: Operação não permitida com o objeto fechado - Err: 3704"), T::Banco},
        {RegrasCartao::LinhaErroCartao(S("AutoLerCartaoIdentFid"), S("Falha de leitura"), Erro::FalhaLeituraSerial, S("3"), S("(?LF")),
         T::Porta},
        {RegrasCartao::LinhaErroCartao(S("AutoLerCartaoIdentFid"), S("Tipos incompatíveis"), Erro::TiposIncompativeis, S("3"),
                                       S("(?LF")),
         T::Outro},
        // The sale answer and the sale record.
        {RegrasVenda::LinhaRespostaAbastecimento(S("(0123456789)")), T::Tamanho},
        {RegrasVenda::LinhaErroAutoAtualizaAbastecimento(decodificacao), T::Decodificacao},
        {RegrasVenda::LinhaErroAutoAtualizaAbastecimento(consulta), T::Banco},
        // The database by the routine that writes it.
        {S("** ERRO AutoAtualTabeEncerranteAtual: bico não cadastrado=7"), T::Banco},
        {RegrasConcentrador::LinhaErroMudaSituacaoBico(2, S("FINALIZADO")), T::Banco},
        {S("** ERRO - AutomacaoLeituraEncerrante Bico: 03 não cadastrado em EncerranteAtual. - Encerrante=1234,56"), T::Banco},
        {S("** ERRO GRAVE: A marca do abastecimento liberado não foi apagada do banco de dados desde 14:02:00."), T::Banco},
        {S(" ** Erro ao definir posição do registro do cartao: CA0001"), T::Banco},
        // The port at start-up.
        {S("** ERRO ao iniciar comunicação com o equipamento da automação. Erro: Arquivo não encontrado - Rotina: IniciaAutomacao"),
         T::Porta},
        // Requests.
        {S("** ERRO VerificaSeExisteRequisicao: Permissão negada - Err: 75"), T::Requisicao},
        {S("Erro LeRequisicaoAutomacao: Erro ao acessar o arquivo C:\\Automacao\\Pedido_1.AUT. - Permissão negada"), T::Requisicao},
        {S(" ** Erro: Não foi possível definir Hora de Análise!"), T::Requisicao},
        {S(" ** Erro AUTOMACAO ATIVA: Não foi possível definir Hora Aprovado!"), T::Requisicao},
        {S("** Erro ao gerar arquivo \\\\PDV02\\Automacao\\Retorno_1.AUT - Origem=PDV02"), T::Requisicao},
        {S("** ERRO AutomacaoPausa: /dev/ttyUSB0: Erro de entrada/saída - Err: 8012"), T::Porta},
        // Anything else.
        {S("** ERRO AcompanhaSilencio: aviso por e-mail do concentrador sem resposta não gravado: /dev/ttyUSB0"), T::Outro},
        {S("** ERRO GravaMetricas: arquivo de métricas não gravado: /x.prom - Caminho não encontrado"), T::Outro},
        // Not error lines.
        {S("14:10:00 - AutoPedeAbastecimento: Input=(0)"), std::nullopt},
        {S("AutoVerificaStatusBombas: Input=** ERRO - Err: 8012"), std::nullopt},
        {S("Concentrador sem resposta na porta /dev/ttyUSB0: nenhuma resposta válida em 5 passes seguidos"), std::nullopt},
        {S(" "), std::nullopt},
        {QString(), std::nullopt},
    };
    // Kinds are compared through Rotulo, so a mismatch prints the kind's label.
    for (const Caso& c : casos) {
        const auto tipo = Metricas::TipoDaLinha(c.linha);
        EXPECT_EQ(tipo.has_value(), c.tipo.has_value()) << qPrintable(c.linha);
        if (tipo && c.tipo) EXPECT_EQ(Metricas::Rotulo(*tipo), Metricas::Rotulo(*c.tipo)) << qPrintable(c.linha);
        // The same with the time of day the file carries.
        if (!c.linha.trimmed().isEmpty()) EXPECT_EQ(Metricas::TipoDaLinha(S("09:05:59 - ") + c.linha), tipo) << qPrintable(c.linha);
    }
}

// ---------------------------------------------------------------------------
// When the file is due, and what the log says of its writes.

TEST(MetricasPonte, DevidaNaPrimeiraVezACadaQuinzeSegundosEACadaMudancaDeEstado)
{
    // MetricasPonte reads time only from the instants passed in, so a fixed date is enough.
    const QDateTime t0(QDate(2026, 12, 5), QTime(14, 10, 0));
    MetricasPonte m;
    // Before any MarcaEscrita, the first check is due at once.
    EXPECT_TRUE(m.EscritaDevida(t0, false));
    m.MarcaEscrita(t0);
    // One millisecond short of IntervaloEscritaMs is not due, and exactly the interval is. A true
    // second argument, a state change, makes a write due at any time, here 1 ms after.
    EXPECT_FALSE(m.EscritaDevida(t0.addMSecs(MetricasPonte::IntervaloEscritaMs - 1), false));
    EXPECT_TRUE(m.EscritaDevida(t0.addMSecs(1), true));
    // Checks do not move the reference, so every EscritaDevida here is measured against the t0 of
    // the single MarcaEscrita.
    EXPECT_TRUE(m.EscritaDevida(t0.addMSecs(MetricasPonte::IntervaloEscritaMs), false));
    // A clock set back writes at once instead of waiting for the old time again.
    EXPECT_TRUE(m.EscritaDevida(t0.addSecs(-3600), false));

    // DefineEstado returns whether the state changed. It is true for the first state and for a
    // different one, and false for a repeat.
    EXPECT_TRUE(m.DefineEstado(S("em_operacao")));
    EXPECT_FALSE(m.DefineEstado(S("em_operacao")));
    EXPECT_TRUE(m.DefineEstado(S("em_pausa")));
}

TEST(MetricasPonte, FalhaDitaUmaVezEAVoltaUmaVez)
{
    using A = MetricasPonte::AvisoEscrita;
    // concluidas is the running count of finished writes. falha is the last failure text, empty on
    // success.
    struct Passo {
        quint64 concluidas;
        const char* falha;
        A aviso;
    };
    // A notice comes only when a newer write has finished and changes the outcome. The first
    // failure gives Falhou, and the first success after it gives Voltou. A failure after that
    // recovery gives Falhou again. Successes with no failure before them say nothing.
    const std::vector<Passo> passos = {
        {0, "", A::Nenhum},         {1, "", A::Nenhum},
        {2, "Permissão negada", A::Falhou},
        {2, "Permissão negada", A::Nenhum},  // nothing new finished
        {5, "Permissão negada", A::Nenhum},  // still failing: not said again
        {6, "", A::Voltou},         {7, "", A::Nenhum},
        {8, "Disco cheio", A::Falhou},
    };
    MetricasPonte m;
    for (const Passo& p : passos) {
        // The Resultado is built in brace order, {concluidas, falha}.
        EXPECT_EQ(m.ResultadoEscrita({p.concluidas, S(p.falha)}), p.aviso) << p.concluidas << ' ' << p.falha;
    }
}

TEST(MetricasPonte, VendasNaLinhaDeStatusERevisaoSoComOCommitDaVenda)
{
    MetricasPonte m;
    // The detail is "vendas" for 0 and 3 and "venda" for 1, followed by the last sale's time as
    // HH:mm with the seconds dropped, so 14:02:59 shows as 14:02.
    EXPECT_EQ(m.DetalheEmOperacao(), S("0 vendas"));
    m.VendaGravada(QDateTime(QDate(2026, 12, 5), QTime(14, 2, 59)));
    EXPECT_EQ(m.DetalheEmOperacao(), S("1 venda, última 14:02"));
    EXPECT_EQ(m.Valores().ultimaVenda, QDateTime(QDate(2026, 12, 5), QTime(14, 2, 59)).toSecsSinceEpoch());
    // A twin listed in a store that never committed is dropped by the next store.
    m.RevisaoListada();
    m.RevisaoDescartada();
    m.VendaGravada(QDateTime(QDate(2026, 12, 5), QTime(15, 30, 0)));
    EXPECT_EQ(m.Valores().revisoes, 0);
    m.RevisaoListada();
    m.VendaGravada(QDateTime(QDate(2026, 12, 5), QTime(15, 31, 0)));
    EXPECT_EQ(m.Valores().revisoes, 1);
    EXPECT_EQ(m.Valores().vendas, 3);
    EXPECT_EQ(m.DetalheEmOperacao(), S("3 vendas, última 15:31"));

    // Each log line is classified with TipoDaLinha. 8012 counts as porta (index 1), and step 6
    // with Err 13 as decodificacao (index 3). The Input line counts nothing.
    m.LinhaDoLog(S("15:31:02 - ** ERRO AutoVerificaStatusBombas: x - Err: 8012"));
    m.LinhaDoLog(S("15:31:03 - AutoPedeAbastecimento: Input=(0)"));
    m.LinhaDoLog(S("15:31:04 - ** ERRO AutoAtualizaAbastecimento: - x - lPassoDebugarErroAbast:6 - Err: 13"));
    EXPECT_EQ(m.Valores().erros, (std::array<qint64, Metricas::QuantidadeTiposErro> {0, 1, 0, 1, 0, 0}));
}

// ---------------------------------------------------------------------------
// The file: written aside and renamed, readable by the collector's user, and
// a failure that does not stop later writes.

TEST(ArquivoMetricas, GravaAoLadoERenomeiaSoONovoEDizPorQueFalhou)
{
    QTemporaryDir dir;
    const QString pasta = dir.filePath(S("metricas"));
    const QString arquivo = pasta + S("/autotarvelo.prom");
    // Grava only queues a text, and AguardaGravacoes waits for the queue to finish.
    // UltimoResultado gives the finished count and the last failure text.
    ArquivoMetricas destino(arquivo);

    // The folder is not there yet.
    destino.Grava("autotarvelo_info 1\n");
    destino.AguardaGravacoes();
    DestinoMetricas::Resultado r = destino.UltimoResultado();
    // The one attempt finished, reported the system's error text and created no file.
    EXPECT_EQ(r.concluidas, 1u);
    EXPECT_EQ(r.falha, S("Caminho não encontrado"));
    EXPECT_FALSE(QFile::exists(arquivo));

    ASSERT_TRUE(QDir().mkpath(pasta));
    // Many texts at once: whatever was skipped, the file ends with the last.
    for (int i = 0; i < 200; ++i) destino.Grava(QByteArray("autotarvelo_vendas_gravadas_total ") + QByteArray::number(i) + '\n');
    destino.AguardaGravacoes();
    r = destino.UltimoResultado();
    EXPECT_TRUE(r.falha.isEmpty()) << qPrintable(r.falha);
    EXPECT_GE(r.concluidas, 2u);
    EXPECT_LE(r.concluidas, 201u);
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("autotarvelo_vendas_gravadas_total 199\n"));
    f.close();
    // Nothing left beside it, and anyone may read it.
    EXPECT_EQ(QDir(pasta).entryList(QDir::Files | QDir::Hidden), QStringList {S("autotarvelo.prom")});
    EXPECT_TRUE(QFileInfo(arquivo).permissions() & QFileDevice::ReadOther);

    // The destructor still writes what waits.
    {
        ArquivoMetricas outro(arquivo);
        outro.Grava("autotarvelo_info 2\n");
    }
    // f was closed above, so reopening it reads the newer contents.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("autotarvelo_info 2\n"));
}

// ---------------------------------------------------------------------------
// The core: counted where each event happens, written when due.

// Keeps every text, finished at once; `falha` makes the next writes fail.
struct DestinoGravado : DestinoMetricas {
    // Every text handed to Grava, in order. Ultimo reads the last one.
    QList<QByteArray> textos;
    QString falha;
    Resultado resultado;
    void Grava(const QByteArray& t) override
    {
        textos << t;
        // Each Grava finishes at once and takes the current falha, so setting falha affects only
        // later writes.
        ++resultado.concluidas;
        resultado.falha = falha;
    }
    Resultado UltimoResultado() const override { return resultado; }
    // The fixed path that the GravaMetricas log lines must quote.
    QString Caminho() const override { return S("/var/lib/autotarvelo/metricas/autotarvelo.prom"); }
};

// Every status line the core sends, details included.
struct NotificadorDetalhado : Notificador {
    QStringList linhas;
    // Plain states go through EstadoDetalhado with an empty detail, so both kinds land in one
    // list.
    void Estado(const QString& e) override { EstadoDetalhado(e, QString()); }
    void EstadoDetalhado(const QString& e, const QString& d) override
    {
        const QString l = d.isEmpty() ? e : e + S(": ") + d;
        // Consecutive identical lines are folded, so linhas records only changes.
        if (linhas.isEmpty() || linhas.last() != l) linhas << l;
    }
};

QString Status(const QString& bombas = QString())
{
    // bombas is padded with 'L' to 32 positions. "LALA" yields 2 fuelling pumps in the test below.
    return S("(S") + bombas.leftJustified(32, u'L') + S("00015V123022000000000000)");
}

// A standard record of nozzle 01, minute `minuto` and totalizer `encerrante`;
// hour "25" makes one the decoding rules refuse.
QString Registro52(const char* hora, int minuto, int encerrante)
{
    // "0105" is nozzle 01, followed by the hour, the two-digit minute, "120000" and the ten-digit
    // zero-padded totalizer. For example, Registro52("13", 1, 100000) gives ...01051301120000
    // 0000100000 007A) without the space.
    return S("(0020000040005000000130") + S("0105") + QLatin1String(hora) + QStringLiteral("%1").arg(minuto, 2, 10, QLatin1Char('0'))
        + S("120000") + QStringLiteral("%1").arg(encerrante, 10, 10, QLatin1Char('0')) + S("007A)");
}

// A short record: no totalizer, so two fuellings alike read the same.
QString Registro34(int minuto)
{
    // Hour "09" with no totalizer, so two calls with the same minute give identical texts. That
    // pair is the twin case the core lists for revision.
    return S("(0020000040005000000130") + S("010509") + QStringLiteral("%1").arg(minuto, 2, 10, QLatin1Char('0')) + S("xx)");
}

// The fixture is a core `a` in operation with a recording destination and notifier. The scripted
// port answers from `vendas` and `bombas`, under the fake clock relogio.
struct MetricasNucleo : NucleoTeste {
    DestinoGravado destino;
    NotificadorDetalhado notificador;
    std::deque<QString> vendas;
    QString bombas;
    // When set, the port answers nothing to every command.
    bool mudo = false;
    // SetUp reads this flag. A derived fixture clears it in its constructor, which runs before
    // SetUp.
    bool comArquivo = true;

    QString Raiz() const { return dir.filePath(S("C")); }

    void SetUp() override
    {
        // Automacao is where the request file below is dropped.
        QDir().mkpath(dir.filePath(S("C/Automacao")));
        QDir().mkpath(dir.filePath(S("C/vb5/vrk")));
        NucleoTeste::SetUp();
        EmOperacao(*a);
        a->PastaAutomacao = S("Automacao");
        a->PastaRequisicoes = S("C:\\Automacao\\");
        a->PadraoRequisicoes = S("Pedido_*.AUT");
        a->EmailConcluido = true;
        a->DefineNotificador(notificador);
        if (comArquivo) a->DefineDestinoMetricas(destino);
        // Registers nozzle 01 of company 1 in EncerranteAtual.
        Sql(S("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem) VALUES (1, 1, 0, '', 0)"));
        // (&A) returns the front sale without removing it, and only (&I) pops it, so a sale is
        // offered again until acknowledged. (&S) answers the status built from bombas, and any
        // other command gets "(0)".
        porta.Responde = [this](const QString& c) -> QString {
            if (mudo) return QString();
            if (c == u"(&A)") return vendas.empty() ? S("(0)") : vendas.front();
            if (c == u"(&I)" && !vendas.empty()) vendas.pop_front();
            if (c == u"(&S)") return Status(bombas);
            return S("(0)");
        };
    }

    // Passes as the cycle runs them, with its event point after each.
    void Passe()
    {
        // One cycle pass, then the event point where the status line is sent and the metrics file
        // is written when due.
        a->LoopAutomacao();
        a->InformaServico();
    }
    void PassaTempo(qint64 ms)
    {
        // Whole passes run until the fake clock reaches the end, so each pass must advance
        // relogio. The last pass may go past the end.
        const QDateTime fim = relogio.agora.addMSecs(ms);
        while (relogio.agora < fim) Passe();
    }
    int Contagem(const QString& consulta) { return Valor(consulta).toInt(); }
    // Empty when nothing was written, which makes Amostra return -1.
    QByteArray Ultimo() const { return destino.textos.isEmpty() ? QByteArray() : destino.textos.last(); }
    int ContaEventos(const QString& inicio) const
    {
        int n = 0;
        // Counts events beginning with `inicio`; the bool adds 0 or 1.
        for (const QString& l : Eventos()) n += l.startsWith(inicio);
        return n;
    }
};

TEST_F(MetricasNucleo, ArquivoACadaQuinzeSegundosEACadaMudancaDeEstado)
{
    // Read before any pass: the first file's inicio timestamp must equal it.
    const QDateTime t0 = relogio.agora;
    // The first event point writes at once, before any pass.
    a->InformaServico();
    ASSERT_EQ(destino.textos.size(), 1);
    EXPECT_EQ(Amostra(Ultimo(), "autotarvelo_estado{estado=\"em_operacao\"}"), 1);
    EXPECT_EQ(notificador.linhas, QStringList {S("em operação: 0 vendas")});
    EXPECT_EQ(Amostra(Ultimo(), "autotarvelo_inicio_timestamp_seconds"), t0.toSecsSinceEpoch());

    // Quiet passes: nothing new until 15 s after the last write.
    while (relogio.agora < t0.addMSecs(MetricasPonte::IntervaloEscritaMs - 1000)) Passe();
    EXPECT_EQ(destino.textos.size(), 1);
    PassaTempo(1000);
    ASSERT_EQ(destino.textos.size(), 2);
    // The last valid answer lies between 13 s after t0 and now.
    const qint64 respostaAntes = Amostra(Ultimo(), "autotarvelo_ultima_resposta_valida_timestamp_seconds");
    EXPECT_GE(respostaAntes, t0.addSecs(13).toSecsSinceEpoch());
    EXPECT_LE(respostaAntes, relogio.agora.toSecsSinceEpoch());

    // A pump fuelling shows on the next write.
    bombas = S("LALA");
    // Waiting a full interval ensures a write that includes the new bombas.
    PassaTempo(MetricasPonte::IntervaloEscritaMs);
    EXPECT_EQ(Amostra(Ultimo(), "autotarvelo_bombas_abastecendo"), 2);

    // Silent: the state's change is written at once, and the last answer
    // stays where it was while nothing answers.
    mudo = true;
    const qsizetype antes = destino.textos.size();
    const QDateTime calou = relogio.agora;
    // After PassesSemResposta silent passes the state turns to concentrador_sem_resposta. Exactly
    // one extra write follows at once, whatever the interval.
    for (int i = 0; i < SilencioConcentrador::PassesSemResposta; ++i) Passe();
    ASSERT_EQ(destino.textos.size(), antes + 1);
    EXPECT_EQ(Amostra(Ultimo(), "autotarvelo_estado{estado=\"concentrador_sem_resposta\"}"), 1);
    EXPECT_EQ(Amostra(Ultimo(), "autotarvelo_estado{estado=\"em_operacao\"}"), 0);
    const qint64 ultimaResposta = Amostra(Ultimo(), "autotarvelo_ultima_resposta_valida_timestamp_seconds");
    EXPECT_LE(ultimaResposta, calou.toSecsSinceEpoch());
    // The last answer lies within 2 s before the silence began.
    EXPECT_GE(ultimaResposta, calou.addSecs(-2).toSecsSinceEpoch());
    PassaTempo(60 * 1000);
    // Sixty silent seconds must still bring regular writes, at least three more.
    EXPECT_GE(destino.textos.size(), antes + 4);
    EXPECT_EQ(Amostra(Ultimo(), "autotarvelo_ultima_resposta_valida_timestamp_seconds"), ultimaResposta);
    // This state is sent without a detail.
    EXPECT_EQ(notificador.linhas.last(), EstadoServico::ConcentradorSemResposta);

    // Back: at once again.
    mudo = false;
    const qsizetype volta = destino.textos.size();
    // A single answered pass returns to em_operacao and writes at once.
    Passe();
    ASSERT_EQ(destino.textos.size(), volta + 1);
    EXPECT_EQ(Amostra(Ultimo(), "autotarvelo_estado{estado=\"em_operacao\"}"), 1);
    EXPECT_EQ(notificador.linhas.last(), S("em operação: 0 vendas"));
}

TEST_F(MetricasNucleo, VendasGemeosQuarentenaPedidosEErrosContadosComoOBancoEOLogDizem)
{
    // Records the "0 vendas" line before any sale.
    a->InformaServico();
    // There are two good records, two identical short records and one with hour 25. That gives 4
    // sales (both twins included), 1 revision and 1 quarantined record, as checked below.
    vendas = {Registro52("13", 1, 100000), Registro34(9), Registro34(9), Registro52("25", 2, 100100), Registro52("13", 3, 100200)};
    PassaTempo(3 * 60 * 1000);
    // A record leaves the queue only on (&I), so an empty queue means all five were acknowledged.
    ASSERT_TRUE(vendas.empty()) << qPrintable(vendas.front());
    // The last sale comes after the refused record's minute.
    const QDateTime depoisDaQuarentena = relogio.agora;

    // A request file whose response cannot be written (its name gives no
    // response name): taken, and said. A database request: taken and stamped.
    {
        QFile f(dir.filePath(S("C/Automacao/Pedido_1.AUT")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Texto1252::LinhasCRLF({S("[PEDIDO AUTOMACAO]"), S("Comando=AUTOMACAO ATIVADA"), S("Origem=PDV02"), S("Parametro=")}));
    }
    PassaTempo(10 * 1000);
    // A request by the database, which must be stamped with the reply below.
    Sql(S("INSERT INTO SolicitacaoFuncao (Comando, Parametro) VALUES ('AUTOMACAO ATIVADA', '')"));
    PassaTempo(10 * 1000);
    EXPECT_EQ(Valor(S("SELECT Retorno FROM SolicitacaoFuncao")).toString(), S("OK|@|"));

    // The device hangs up under a status query, and comes back under its path.
    porta.desligaNoComando = S("(&S)");
    PassaTempo(30 * 1000);
    ASSERT_TRUE(porta.aberta);
    // A further interval, so the last file reflects the reopening.
    PassaTempo(MetricasPonte::IntervaloEscritaMs);

    const Metricas::Valores& v = a->MetricasServico().Valores();
    EXPECT_EQ(v.vendas, Contagem(S("SELECT COUNT(*) FROM Abastecimento")));
    EXPECT_EQ(v.vendas, 4);
    EXPECT_EQ(v.revisoes, Contagem(S("SELECT COUNT(*) FROM RevisaoAbastecimento")));
    EXPECT_EQ(v.revisoes, 1);
    EXPECT_EQ(v.quarentena, Contagem(S("SELECT COUNT(*) FROM RegistroQuarentena")));
    EXPECT_EQ(v.quarentena, 1);
    // One request of each origin, file and database.
    EXPECT_EQ(v.requisicoes, (std::array<qint64, Metricas::QuantidadeOrigens> {1, 1}));
    EXPECT_EQ(v.reaberturas, 1);
    const QDateTime inicio(QDate(2026, 12, 5), QTime(14, 10, 0));
    EXPECT_GE(v.ultimaVenda, inicio.addSecs(60).toSecsSinceEpoch());
    EXPECT_LE(v.ultimaVenda, depoisDaQuarentena.toSecsSinceEpoch());

    // Every error line of the file counted, by kind: the hang-up's, the
    // response that could not be written.
    int linhasErro = 0;
    // Counts the file's error lines with the same classifier. The total of v.erros must match, so
    // each error line was counted exactly once.
    for (const QString& l : LinhasArquivoLog()) linhasErro += Metricas::TipoDaLinha(l).has_value();
    qint64 contados = 0;
    for (const qint64 n : v.erros) contados += n;
    EXPECT_EQ(contados, linhasErro);
    EXPECT_GE(v.erros[size_t(Metricas::TipoErro::Porta)], 1);
    // Exactly one request error: the response that could not be written. On failure the "rro"
    // filter prints the Erro/ERRO events.
    EXPECT_EQ(v.erros[size_t(Metricas::TipoErro::Requisicao)], 1) << qPrintable(Eventos().filter(S("rro")).join(u'\n'));

    // The file says the same, and so does the status line.
    EXPECT_EQ(Amostra(Ultimo(), "autotarvelo_vendas_gravadas_total"), 4);
    EXPECT_EQ(Amostra(Ultimo(), "autotarvelo_vendas_revisao_total"), 1);
    EXPECT_EQ(Amostra(Ultimo(), "autotarvelo_registros_quarentena_total"), 1);
    EXPECT_EQ(Amostra(Ultimo(), "autotarvelo_porta_reaberturas_total"), 1);
    EXPECT_EQ(Amostra(Ultimo(), "autotarvelo_requisicoes_total{origem=\"arquivo\"}"), 1);
    EXPECT_EQ(Amostra(Ultimo(), "autotarvelo_erros_total{tipo=\"requisicao\"}"), 1);
    // The last sale's HH:mm, as the status line shows it.
    const QString ultima = QDateTime::fromSecsSinceEpoch(v.ultimaVenda).toString(S("HH:mm"));
    EXPECT_TRUE(notificador.linhas.contains(S("em operação: 0 vendas")));
    EXPECT_EQ(notificador.linhas.last(), S("em operação: 4 vendas, última ") + ultima) << qPrintable(notificador.linhas.join(u'\n'));
}

TEST_F(MetricasNucleo, ArquivoQueNaoGravaDitoUmaVezEAVoltaUmaVez)
{
    // Every write fails from the start.
    destino.falha = S("Permissão negada");
    PassaTempo(60 * 1000);
    // Sixty seconds give at least four write attempts.
    EXPECT_GE(destino.textos.size(), 4);
    const QString falhou = S("** ERRO GravaMetricas: arquivo de métricas não gravado: /var/lib/autotarvelo/metricas/autotarvelo.prom - "
                             "Permissão negada; a automação continua e tenta de novo a cada 15 s.");
    // The failure is logged once despite repeated failed writes, and counted once as outro.
    EXPECT_EQ(ContaEventos(falhou), 1) << qPrintable(Eventos().join(u'\n'));
    EXPECT_EQ(a->MetricasServico().Valores().erros[size_t(Metricas::TipoErro::Outro)], 1);

    destino.falha.clear();
    PassaTempo(60 * 1000);
    // Recovery is logged exactly once, and the failure line is not repeated.
    EXPECT_EQ(ContaEventos(S("GravaMetricas: arquivo de métricas gravado de novo: /var/lib/autotarvelo/metricas/autotarvelo.prom")), 1);
    EXPECT_EQ(ContaEventos(falhou), 1);
    destino.falha = S("Disco cheio");
    PassaTempo(30 * 1000);
    // A failure after recovery is logged again, making two GravaMetricas error lines in all.
    EXPECT_EQ(ContaEventos(S("** ERRO GravaMetricas:")), 2);
}

struct MetricasNucleoSemArquivo : MetricasNucleo {
    // Runs before SetUp, so DefineDestinoMetricas is skipped.
    MetricasNucleoSemArquivo() { comArquivo = false; }
};

TEST_F(MetricasNucleoSemArquivo, NadaEGravadoEAsVendasContamNaLinhaDeStatus)
{
    vendas = {Registro52("13", 1, 100000)};
    PassaTempo(5000);
    // With no destination nothing is written, yet sales are still counted.
    EXPECT_TRUE(destino.textos.isEmpty());
    EXPECT_EQ(a->MetricasServico().Valores().vendas, 1);
    // The baseline line, then the one after the sale at 14:10.
    EXPECT_EQ(notificador.linhas, (QStringList {S("em operação: 0 vendas"), S("em operação: 1 venda, última 14:10")}));
}

}  // namespace
