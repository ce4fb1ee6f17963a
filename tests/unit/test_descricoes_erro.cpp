// Failures of files reach the station's people in their language: the boxes
// and log lines carry the Portuguese description of the system's error, never
// the library's English text.
#include "NucleoTeste.h"
#include "common/ErroSistema.h"
#include <cerrno>

namespace {

// Words of the English descriptions these failures would otherwise show.
bool TemTextoIngles(const QString& t)
{
    for (const char* ingles : {"No such", "denied", "directory", "Unknown error", "not permitted"}) {
        if (t.contains(QLatin1String(ingles), Qt::CaseInsensitive)) return true;
    }
    return false;
}

TEST(ErroSistema, DescricoesEmPortugues)
{
    EXPECT_EQ(DescricaoErroSistema(ENOENT), QStringLiteral("Caminho não encontrado"));
    EXPECT_EQ(DescricaoErroSistema(EACCES), QStringLiteral("Permissão negada"));
    EXPECT_EQ(DescricaoErroSistema(123456), QStringLiteral("Erro do sistema 123456"));
    // Without errno the kind of failure speaks.
    EXPECT_EQ(DescricaoErroArquivo(QFileDevice::OpenError, 0), QStringLiteral("Não foi possível abrir o arquivo"));
    EXPECT_EQ(DescricaoErroArquivo(QFileDevice::OpenError, EISDIR), QStringLiteral("É uma pasta"));
}

struct DescricaoErroTeste : NucleoTeste {};

TEST_F(DescricaoErroTeste, LogSemArquivoDizPorQueEmPortugues)
{
    // A folder where this hour's log file should be: the open fails with EISDIR.
    ASSERT_TRUE(QDir().mkpath(QDir(PastaLogsLocal()).filePath(LogEventos::NomeArquivo(relogio.agora))));
    a->RegistraEvento(QStringLiteral("linha"));
    ASSERT_EQ(operador.caixas.size(), 2u);
    EXPECT_EQ(operador.caixas[0].texto, QStringLiteral("É uma pasta"));
    EXPECT_EQ(operador.caixas[1].texto, QStringLiteral("Erro ao criar LOG ECF: linha"));

    // With the log folder gone.
    operador.caixas.clear();
    ASSERT_TRUE(QDir(PastaLogsLocal()).removeRecursively());
    a->RegistraEvento(QStringLiteral("outra"));
    ASSERT_EQ(operador.caixas.size(), 2u);
    EXPECT_EQ(operador.caixas[0].texto, QStringLiteral("Caminho não encontrado"));
}

TEST_F(DescricaoErroTeste, RespostaParaCompartilhamentoAusente)
{
    a->PastaAutomacao = QStringLiteral("Automacao");
    a->lOrigemReq = QStringLiteral("PDV09");  // no such share under rede/
    a->lComandoReq = QStringLiteral("AUTOMACAO ATIVADA");
    a->lNomeArquivoReq = QStringLiteral("C:\\Automacao\\Pedido_202612051410001.AUT");
    EXPECT_FALSE(a->CriaArquivoRespAutomacao(QStringLiteral("OK"), QString()));
    const QString linha = Eventos().last();
    EXPECT_TRUE(linha.endsWith(QStringLiteral("! - Caminho não encontrado - Rotina: CriaArquivoRespAutomacao"))) << qPrintable(linha);
    EXPECT_FALSE(TemTextoIngles(linha)) << qPrintable(linha);

    // A folder in the temporary file's place.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("rede/PDV09/Automacao/Retorno_202612051410001.TMP"))));
    EXPECT_FALSE(a->CriaArquivoRespAutomacao(QStringLiteral("OK"), QString()));
    EXPECT_TRUE(Eventos().last().endsWith(QStringLiteral("! - É uma pasta - Rotina: CriaArquivoRespAutomacao")))
        << qPrintable(Eventos().last());
}

TEST_F(DescricaoErroTeste, PedidoDeEmailSemPasta)
{
    QDir(dir.filePath(QStringLiteral("C/vb5"))).removeRecursively();
    EXPECT_FALSE(a->GeraPedidoEmail(QStringLiteral("5"), QStringLiteral("POSTO"), QStringLiteral("AutoTarvelo!"), QStringLiteral("x"),
                                    true, 0));
    ASSERT_FALSE(operador.caixas.empty());
    EXPECT_EQ(operador.caixas.back().texto, QStringLiteral("Erro ao gravar Vrk_Cadastro.ini!\nCaminho não encontrado"));
}

}
