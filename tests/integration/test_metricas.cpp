// The metrics file of the real program in front of the concentrator simulator,
// as node-exporter's textfile collector and promtool read it: after a sale,
// a pause and a silent concentrator; a folder that is not there; the option
// against the environment. And the service manager's status line with the
// sales stored.
#include "OuvinteNotificacao.h"
#include "RequisicaoTeste.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>

namespace {

using namespace std::chrono_literals;
using Requisicao::PonteComSimulador;

QString S(const char* t) { return QString::fromUtf8(t); }

QByteArray Le(const QString& arquivo)
{
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The value of one series ("name" or "name{label=\"value\"}"); nothing when
// the file or the series is not there.
std::optional<qint64> Amostra(const QByteArray& texto, const char* serie)
{
    for (const QByteArray& linha : texto.split('\n')) {
        if (linha.startsWith(QByteArray(serie) + ' ')) return linha.mid(qsizetype(qstrlen(serie)) + 1).toLongLong();
    }
    return std::nullopt;
}

bool Vale(const QString& arquivo, const char* serie, qint64 valor)
{
    return Amostra(Le(arquivo), serie) == valor;
}

// `promtool check metrics` on the file: empty when it accepts it, else what it
// said. Without promtool: a failure in CI, a note elsewhere (Debian's
// prometheus package ships it; scripts/instala-dependencias.sh installs it).
void ConfereComPromtool(const QString& arquivo)
{
    const QString promtool = QStandardPaths::findExecutable(S("promtool"));
    if (promtool.isEmpty()) {
        if (EmCI()) ADD_FAILURE() << "promtool not found (Debian package prometheus)";
        else std::cout << "[ promtool ] not installed: the file was not checked by it" << std::endl;
        return;
    }
    QProcess p;
    p.setStandardInputFile(arquivo);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(promtool, {S("check"), S("metrics")});
    ASSERT_TRUE(p.waitForFinished(30000)) << "promtool did not finish";
    const QByteArray saida = p.readAll();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << saida.constData() << "\n" << Le(arquivo).constData();
    EXPECT_TRUE(saida.trimmed().isEmpty()) << saida.constData();
}

struct MetricasNaPonte : ::testing::Test {
    PonteComSimulador b {BancoPonte::SQLite};
    OuvinteNotificacao ouvinte;
    QString pasta;
    QString arquivo;

    void SetUp() override
    {
        ASSERT_TRUE(ouvinte.Ligado());
        ouvinte.Prepara(b.Ponte(), 0);
        pasta = b.PastaTemporaria() + S("/metricas");
        arquivo = pasta + S("/autotarvelo.prom");
        b.Ponte().ambiente.insert(S("AUTOTARVELO_METRICAS"), arquivo);
    }
    void TearDown() override
    {
        if (HasFailure()) {
            std::fprintf(stderr, "%s\n%s\n--- %s\n%s\n", b.Diagnostico().c_str(), qPrintable(ouvinte.Todas()), qPrintable(arquivo),
                         Le(arquivo).constData());
        }
    }
    bool Estado(const char* rotulo)
    {
        return Vale(arquivo, (QByteArray("autotarvelo_estado{estado=\"") + rotulo + "\"}").constData(), 1);
    }
    // A request file from PDV01, written aside and renamed as a requester does.
    bool Pedido(const QString& id, const QString& comando) { return b.Pedido(PonteComSimulador::NomePedido(id), comando, S("PDV01"), QString()); }
};

TEST_F(MetricasNaPonte, VendaPausaEConcentradorMudoNoArquivoENaLinhaDeStatus)
{
    ASSERT_TRUE(QDir().mkpath(pasta));
    const qint64 antesDaPartida = QDateTime::currentSecsSinceEpoch();
    REQUISICAO_PREPARA(b, "modelo 4\n");
    b.CriaCompartilhamento(S("PDV01"));

    // In operation: the file says so at once (a change of state), and the
    // status line counts no sale yet.
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return Estado("em_operacao"); }, 20s));
    ConfereComPromtool(arquivo);
    const QByteArray inicio = Le(arquivo);
    EXPECT_EQ(Amostra(inicio, "autotarvelo_vendas_gravadas_total"), 0);
    EXPECT_EQ(Amostra(inicio, "autotarvelo_ultima_venda_timestamp_seconds"), 0);
    EXPECT_GE(Amostra(inicio, "autotarvelo_inicio_timestamp_seconds").value_or(0), antesDaPartida - 1);
    EXPECT_EQ(Amostra(inicio, "autotarvelo_info{versao=\"4.06.23-a\"}"), 1);
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return ouvinte.Estados().contains("em operação: 0 vendas"); }, 10s));

    // A sale: counted in the file within 15 s of being stored, and the status
    // line says it with the time it was stored.
    const QDateTime antesDaVenda = QDateTime::currentDateTime();
    ASSERT_EQ(b.Simulador().Controle("venda formato=52 bico=01 valor=001001 litros=002000 preco=5000 dia=05 hora=09 minuto=10 mes=12 "
                                     "encerrante=0000010100"),
              "OK");
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return b.VendasGravadas() == 1; }, 20s));
    QElapsedTimer gravada;
    gravada.start();
    const QDateTime depoisDaVenda = QDateTime::currentDateTime();
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return Vale(arquivo, "autotarvelo_vendas_gravadas_total", 1); }, 20s));
    std::cout << "[ venda    ] in the file " << gravada.elapsed() << " ms after it was stored" << std::endl;
    ConfereComPromtool(arquivo);
    const qint64 ultimaVenda = Amostra(Le(arquivo), "autotarvelo_ultima_venda_timestamp_seconds").value_or(0);
    EXPECT_GE(ultimaVenda, antesDaVenda.toSecsSinceEpoch());
    EXPECT_LE(ultimaVenda, depoisDaVenda.toSecsSinceEpoch() + 1);
    const QRegularExpression linhaVenda(S("^em operação: 1 venda, última (\\d\\d:\\d\\d)$"));
    QString hora;
    ASSERT_TRUE(PonteTeste::Aguarda(
        [&] {
            for (const QByteArray& e : ouvinte.Estados()) {
                const QRegularExpressionMatch m = linhaVenda.match(QString::fromUtf8(e));
                if (m.hasMatch()) hora = m.captured(1);
            }
            return !hora.isEmpty();
        },
        10s));
    EXPECT_TRUE(hora == antesDaVenda.toString(S("HH:mm")) || hora == depoisDaVenda.toString(S("HH:mm"))) << qPrintable(hora);

    // Paused by a request file: said at once, and the request counted.
    ASSERT_TRUE(Pedido(S("202612051410001"), S("AUTOMACAO PAUSA")));
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return Estado("em_pausa"); }, 20s));
    EXPECT_EQ(Amostra(Le(arquivo), "autotarvelo_estado{estado=\"em_operacao\"}"), 0);
    EXPECT_GE(Amostra(Le(arquivo), "autotarvelo_requisicoes_total{origem=\"arquivo\"}").value_or(0), 1);
    EXPECT_TRUE(ouvinte.Estados().contains("em pausa"));
    ConfereComPromtool(arquivo);
    ASSERT_TRUE(Pedido(S("202612051410002"), S("TIRA PAUSA AUTOMACAO")));
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return Estado("em_operacao"); }, 20s));

    // The concentrator falls silent: the file names the state, and its last
    // valid answer is from before the silence.
    const qint64 antesDoSilencio = QDateTime::currentSecsSinceEpoch();
    ASSERT_EQ(b.Simulador().Controle("silencio"), "OK");
    QElapsedTimer mudo;
    mudo.start();
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return Estado("concentrador_sem_resposta"); }, 60s));
    std::cout << "[ silencio ] in the file " << mudo.elapsed() << " ms after the concentrator fell silent" << std::endl;
    const QByteArray silencio = Le(arquivo);
    EXPECT_EQ(Amostra(silencio, "autotarvelo_estado{estado=\"em_operacao\"}"), 0);
    EXPECT_LE(Amostra(silencio, "autotarvelo_ultima_resposta_valida_timestamp_seconds").value_or(-1), antesDoSilencio + 1);
    EXPECT_GE(Amostra(silencio, "autotarvelo_ultima_resposta_valida_timestamp_seconds").value_or(-1), antesDaPartida);
    EXPECT_EQ(Amostra(silencio, "autotarvelo_vendas_gravadas_total"), 1);
    ConfereComPromtool(arquivo);
    EXPECT_TRUE(ouvinte.Estados().contains("concentrador sem resposta"));

    ASSERT_EQ(b.Simulador().Controle("normal"), "OK");
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return Estado("em_operacao"); }, 20s));
    EXPECT_TRUE(ouvinte.Estados().endsWith("em operação: 1 venda, última " + hora.toUtf8())) << qPrintable(ouvinte.Todas());
    // Nothing but the file in its folder: no temporary file left behind.
    EXPECT_EQ(QDir(pasta).entryList(QDir::Files | QDir::Hidden), QStringList {S("autotarvelo.prom")});
}

TEST_F(MetricasNaPonte, PastaQueFaltaDitaUmaVezEAPonteSegue)
{
    // The folder is not there: said once, the bridge goes on.
    const QString falhou = S("** ERRO GravaMetricas: arquivo de métricas não gravado: ") + arquivo;
    REQUISICAO_PREPARA(b, "modelo 4\n");
    b.CriaCompartilhamento(S("PDV01"));
    ASSERT_TRUE(b.AguardaLinha(falhou, 20s));

    // Another write, at the pause's change of state, fails too, and is not
    // said again: several paused passes go by after it.
    ASSERT_TRUE(Pedido(S("202612051410003"), S("AUTOMACAO PAUSA")));
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return ouvinte.Estados().contains("em pausa"); }, 20s));
    ASSERT_TRUE(b.AguardaContagem(S("LoopAutomacao: Automacao em pausa."), 5, 20s));

    // The folder appears: the next write (the un-pause) works, and that is said once.
    ASSERT_TRUE(QDir().mkpath(pasta));
    ASSERT_TRUE(Pedido(S("202612051410004"), S("TIRA PAUSA AUTOMACAO")));
    ASSERT_TRUE(b.AguardaLinha(S("GravaMetricas: arquivo de métricas gravado de novo: ") + arquivo, 20s));
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return Estado("em_operacao"); }, 20s));
    int falhas = 0;
    for (const QString& l : b.Log()) falhas += l.startsWith(S("** ERRO GravaMetricas:"));
    EXPECT_EQ(falhas, 1);
    EXPECT_EQ(b.ContaLinhas(S("GravaMetricas: arquivo de métricas gravado de novo: ") + arquivo), 1);
    EXPECT_GE(Amostra(Le(arquivo), "autotarvelo_erros_total{tipo=\"outro\"}").value_or(0), 1);
    ConfereComPromtool(arquivo);
    EXPECT_TRUE(ProcessoVivo(b.Ponte().Processo()));
}

// The three alert rules of docs/INSTALACAO.md, as a chain would load them:
// promtool accepts them, and on series like a station's they fire when they
// should and stay quiet otherwise (promtool's rule unit tests).
TEST(MetricasAlertas, RegrasDoGuiaDisparamQuandoDevem)
{
    const QString promtool = QStandardPaths::findExecutable(S("promtool"));
    if (promtool.isEmpty()) {
        if (EmCI()) FAIL() << "promtool not found (Debian package prometheus)";
        GTEST_SKIP() << "promtool not installed";
    }
    const QString guia = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath(S("../../docs/INSTALACAO.md"));
    const QString texto = QString::fromUtf8(Le(guia));
    ASSERT_FALSE(texto.isEmpty()) << qPrintable(guia);
    const qsizetype nome = texto.indexOf(S("  - name: autotarvelo\n"));
    ASSERT_GE(nome, 0) << "no rule group in the guide";
    const qsizetype inicio = texto.lastIndexOf(S("```yaml\n"), nome);
    const qsizetype fim = texto.indexOf(S("```"), nome);
    ASSERT_TRUE(inicio >= 0 && fim > nome);
    QTemporaryDir dir;
    {
        QFile regras(dir.filePath(S("alertas.yml")));
        ASSERT_TRUE(regras.open(QIODevice::WriteOnly));
        regras.write(texto.mid(inicio + 8, fim - inicio - 8).toUtf8());
    }
    // Pumps busy in the first two minutes of every ten.
    QStringList bombas;
    for (int m = 0; m <= 120; ++m) bombas << (m % 10 == 1 || m % 10 == 2 ? S("1") : S("0"));
    const QByteArray casos = QByteArray(R"(rule_files:
  - alertas.yml
evaluation_interval: 1m
tests:
  # Answered until the first minute, then nothing; another always answers;
  # a third started at 25 min and has heard nothing yet.
  - interval: 1m
    input_series:
      - series: 'autotarvelo_ultima_resposta_valida_timestamp_seconds{instance="mudo"}'
        values: '0 60x30'
      - series: 'autotarvelo_inicio_timestamp_seconds{instance="mudo"}'
        values: '0x30'
      - series: 'autotarvelo_ultima_resposta_valida_timestamp_seconds{instance="bom"}'
        values: '0+60x30'
      - series: 'autotarvelo_inicio_timestamp_seconds{instance="bom"}'
        values: '0x30'
      - series: 'autotarvelo_ultima_resposta_valida_timestamp_seconds{instance="novo"}'
        values: '_x25 0x5'
      - series: 'autotarvelo_inicio_timestamp_seconds{instance="novo"}'
        values: '_x25 1500x5'
    alert_rule_test:
      - eval_time: 5m
        alertname: AutoTarveloSemRespostaDoConcentrador
        exp_alerts: []
      - eval_time: 12m
        alertname: AutoTarveloSemRespostaDoConcentrador
        exp_alerts:
          - exp_labels: {severity: critical, instance: mudo}
            exp_annotations: {summary: "mudo: o concentrador não responde há mais de 10 minutos"}
      - eval_time: 30m
        alertname: AutoTarveloSemRespostaDoConcentrador
        exp_alerts:
          - exp_labels: {severity: critical, instance: mudo}
            exp_annotations: {summary: "mudo: o concentrador não responde há mais de 10 minutos"}
  # The same pumps at three stations: no sale stored, a sale every ten
  # minutes, and a night with no pump busy and no sale.
  - interval: 1m
    input_series:
      - series: 'autotarvelo_inicio_timestamp_seconds{instance="parado"}'
        values: '0x120'
      - series: 'autotarvelo_inicio_timestamp_seconds{instance="vendendo"}'
        values: '0x120'
      - series: 'autotarvelo_inicio_timestamp_seconds{instance="noite"}'
        values: '0x120'
      - series: 'autotarvelo_bombas_abastecendo{instance="parado"}'
        values: 'BOMBAS'
      - series: 'autotarvelo_vendas_gravadas_total{instance="parado"}'
        values: '5x120'
      - series: 'autotarvelo_bombas_abastecendo{instance="vendendo"}'
        values: 'BOMBAS'
      - series: 'autotarvelo_vendas_gravadas_total{instance="vendendo"}'
        values: '0+0.1x120'
      - series: 'autotarvelo_bombas_abastecendo{instance="noite"}'
        values: '0x120'
      - series: 'autotarvelo_vendas_gravadas_total{instance="noite"}'
        values: '3x120'
    alert_rule_test:
      - eval_time: 30m
        alertname: AutoTarveloBombasSemVendaGravada
        exp_alerts: []
      - eval_time: 80m
        alertname: AutoTarveloBombasSemVendaGravada
        exp_alerts:
          - exp_labels: {severity: critical, instance: parado}
            exp_annotations: {summary: "parado: bombas abastecendo e nenhuma venda gravada há uma hora"}
  # A record set aside at 10 min.
  - interval: 1m
    input_series:
      - series: 'autotarvelo_registros_quarentena_total{instance="posto"}'
        values: '0x10 1x100'
    alert_rule_test:
      - eval_time: 5m
        alertname: AutoTarveloRegistroEmQuarentena
        exp_alerts: []
      - eval_time: 20m
        alertname: AutoTarveloRegistroEmQuarentena
        exp_alerts:
          - exp_labels: {severity: warning, instance: posto}
            exp_annotations: {summary: "posto: registro de venda em quarentena nas últimas 24 horas"}
)")
                                 .replace("BOMBAS", bombas.join(u' ').toUtf8());
    {
        QFile teste(dir.filePath(S("teste.yml")));
        ASSERT_TRUE(teste.open(QIODevice::WriteOnly));
        teste.write(casos);
    }
    for (const QStringList& argumentos : {QStringList {S("check"), S("rules"), S("alertas.yml")},
                                          QStringList {S("test"), S("rules"), S("teste.yml")}}) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(promtool, argumentos);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << qPrintable(argumentos.join(u' ')) << "\n" << p.readAll().constData();
    }
}

TEST(MetricasOpcao, OpcaoVenceOAmbiente)
{
    PonteTeste t;
    t.ini[S("AUTOMACAO/Nome do Fabricante")] = S("DEMONSTRACAO");
    t.EscreveIni();
    QTemporaryDir dir;
    const QString daOpcao = dir.filePath(S("opcao.prom"));
    const QString doAmbiente = dir.filePath(S("ambiente.prom"));
    QProcessEnvironment amb = t.ambiente;
    amb.insert(S("AUTOTARVELO_METRICAS"), doAmbiente);
    amb.remove(S("NOTIFY_SOCKET"));
    QProcess p;
    p.setProcessEnvironment(amb);
    MorreComOTeste(p);
    p.start(QStringLiteral(AUTOTARVELO_BIN),
            {S("--sem-janela"), S("--raiz"), t.Raiz(), S("--rede"), t.Rede(), S("--metricas"), daOpcao});
    ASSERT_TRUE(p.waitForStarted(5000));
    // Demonstration mode: written once, with that state.
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return Vale(daOpcao, "autotarvelo_estado{estado=\"demonstracao\"}", 1); }, 20s))
        << Le(daOpcao).constData();
    ConfereComPromtool(daOpcao);
    EXPECT_FALSE(QFile::exists(doAmbiente));
    ::kill(pid_t(p.processId()), SIGTERM);
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);
}

}  // namespace
