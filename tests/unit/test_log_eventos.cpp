// The event log: hourly files in code page 1252 with CR LF, the 200-line list,
// and the two boxes when a line cannot be written.
#include "Fakes.h"
#include "common/LogEventos.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// An unreadable or missing file yields an empty array, so a file that was never created compares
// as empty.
QByteArray Conteudo(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Members are initialized in declaration order. dir, relogio and operador must be declared before
// log, which is built from them.
struct LogTeste : ::testing::Test {
    QTemporaryDir dir;
    RelogioFalso relogio;
    OperadorRoteirizado operador;
    LogEventos log {dir.path(), relogio, operador};
    QString Arquivo(const char* nome) { return QDir(dir.path()).filePath(QString::fromLatin1(nome)); }
};

TEST(LogNome, ArquivoPorHora)
{
    // Only the date and hour go into the name; minutes and seconds are dropped, so 23:59:59 still
    // gives "_23".
    EXPECT_EQ(LogEventos::NomeArquivo(QDateTime(QDate(2026, 12, 5), QTime(14, 10))), QStringLiteral("AUTOMACAO_05_12_2026_14.LOG"));
    EXPECT_EQ(LogEventos::NomeArquivo(QDateTime(QDate(2027, 1, 9), QTime(0, 0))), QStringLiteral("AUTOMACAO_09_01_2027_00.LOG"));
    EXPECT_EQ(LogEventos::NomeArquivo(QDateTime(QDate(2027, 1, 9), QTime(23, 59, 59))), QStringLiteral("AUTOMACAO_09_01_2027_23.LOG"));
}

TEST_F(LogTeste, LinhasEmCp1252ComCRLFEEventoVazio)
{
    relogio.agora = QDateTime(QDate(2026, 12, 5), QTime(14, 10, 3));
    // GravaArquivoLog writes the text as it is, with no time and no list entry. An empty text
    // becomes a line holding one space.
    log.GravaArquivoLog(QString());
    log.RegistraEvento(QStringLiteral("Tarvelo Automação Company V-4.06.23-a Iniciado."));
    log.RegistraEvento(QString());
    // In code page 1252, "ç" and "ã" are the single bytes 0xE7 and 0xE3. An empty event, too, is
    // written to the file as a single space.
    EXPECT_EQ(Conteudo(Arquivo("AUTOMACAO_05_12_2026_14.LOG")),
              QByteArray(" \r\n14:10:03 - Tarvelo Automa\xE7\xE3o Company V-4.06.23-a Iniciado.\r\n \r\n"));
    // The list shows the empty event as the time and " - ".
    EXPECT_EQ(log.Lista(), (QStringList {QStringLiteral("14:10:03 - Tarvelo Automação Company V-4.06.23-a Iniciado."),
                                         QStringLiteral("14:10:03 - ")}));
    EXPECT_TRUE(operador.caixas.empty());
}

TEST_F(LogTeste, DuasHorasDoisArquivos)
{
    relogio.agora = QDateTime(QDate(2026, 12, 5), QTime(14, 59, 59));
    log.RegistraEvento(QStringLiteral("antes"));
    // One second later it is 15:00:00: a new hour, so a new file.
    relogio.agora = relogio.agora.addSecs(1);
    log.RegistraEvento(QStringLiteral("depois"));
    EXPECT_EQ(Conteudo(Arquivo("AUTOMACAO_05_12_2026_14.LOG")), QByteArray("14:59:59 - antes\r\n"));
    EXPECT_EQ(Conteudo(Arquivo("AUTOMACAO_05_12_2026_15.LOG")), QByteArray("15:00:00 - depois\r\n"));
}

TEST_F(LogTeste, ListaGuardaDuzentasLinhasEArquivoTodas)
{
    for (int i = 1; i <= 201; ++i) log.RegistraEvento(QStringLiteral("evento %1").arg(i));
    ASSERT_EQ(log.Lista().size(), 200);
    // At 201 events the list drops the oldest, so it begins at event 2; the file still has all 201
    // lines.
    EXPECT_TRUE(log.Lista().first().endsWith(QStringLiteral(" - evento 2")));
    EXPECT_TRUE(log.Lista().last().endsWith(QStringLiteral(" - evento 201")));
    EXPECT_EQ(Conteudo(Arquivo("AUTOMACAO_05_12_2026_14.LOG")).count("\r\n"), 201);
}

TEST(LogSemPasta, DuasCaixasEALinhaAindaNaLista)
{
    RelogioFalso relogio;
    OperadorRoteirizado operador;
    // The folder does not exist, so writing the line fails.
    LogEventos log(QStringLiteral("/nao/existe/Logs"), relogio, operador);
    log.RegistraEvento(QStringLiteral("venda gravada"));
    ASSERT_EQ(operador.caixas.size(), 2u);
    EXPECT_FALSE(operador.caixas[0].texto.isEmpty());
    EXPECT_EQ(operador.caixas[1].titulo, QStringLiteral("Erro: CriaLogCupom"));
    EXPECT_EQ(operador.caixas[1].texto, QStringLiteral("Erro ao criar LOG ECF: venda gravada"));
    EXPECT_EQ(operador.caixas[1].icone, Icone::Informacao);
    EXPECT_EQ(log.Lista().size(), 1);
}

TEST(Host, NomeEEnderecoEFalhas)
{
    HostFalso host;
    OperadorRoteirizado operador;
    host.enderecos = {QStringLiteral("192.168.0.10"), QStringLiteral("10.0.0.2")};
    // The name comes from the fake host, and the address is the first of its list.
    EXPECT_EQ(NomeComputador(host, operador), QStringLiteral("PDV-01"));
    EXPECT_EQ(EnderecoIP(host, operador), QStringLiteral("192.168.0.10"));
    EXPECT_TRUE(operador.caixas.empty());

    host.enderecos.clear();
    // An empty address list returns an empty string. Both boxes below are about the host name, so
    // this case shows no box.
    EXPECT_EQ(EnderecoIP(host, operador), QString());
    // An empty name together with error 10093 makes NomeComputador return an empty string and show
    // two boxes, the second quoting the number.
    host.nome = {QString(), 10093};
    EXPECT_EQ(NomeComputador(host, operador), QString());
    ASSERT_EQ(operador.caixas.size(), 2u);
    EXPECT_EQ(operador.caixas[0].texto, QStringLiteral("Windows Sockets não esta respondendo. não é possivel obter nome do Host"));
    EXPECT_EQ(operador.caixas[1].texto, QStringLiteral("Windows Sockets error 10093 não é possivel obter nome do Host."));
}

}
