/*
 * Writes each event to an hourly file in code page 1252 and keeps the latest lines in memory for
 * the window. RegistraEvento writes the file line first and then adds to the list. The two
 * callbacks let the window and the service follow both steps.
 */
#include "common/LogEventos.h"
#include "common/ErroSistema.h"
#include "common/Texto1252.h"
#include <QDir>
#include <QFile>
#include <cerrno>

LogEventos::LogEventos(QString pastaLogs, Relogio& relogio, Operador& operador)
    : pastaLogs_(std::move(pastaLogs)), relogio_(relogio), operador_(operador)
{
}

QString LogEventos::NomeArquivo(const QDateTime& quando)
{
    // A time of 14:05 gives a name ending in "_14.LOG", so every hour starts a new file.
    return QStringLiteral("AUTOMACAO_") + quando.toString(QStringLiteral("dd_MM_yyyy_HH")) + QStringLiteral(".LOG");
}

QString LogEventos::Hora(const QDateTime& quando)
{
    return quando.toString(QStringLiteral("HH:mm:ss"));
}

void LogEventos::GravaArquivoLog(const QString& texto)
{
    const QDateTime agora = relogio_.Agora();
    QFile arquivo(QDir(pastaLogs_).filePath(NomeArquivo(agora)));
    // An empty text is written as a single blank with no time stamp.
    const QString linha = texto.isEmpty() ? QStringLiteral(" ") : Hora(agora) + QStringLiteral(" - ") + texto;
    const QByteArray bytes = Texto1252::Codifica(linha) + "\r\n";
    if (AoGravarLinha) AoGravarLinha(linha);
    // errno is cleared so that a nonzero value after a failure comes from this open, write or
    // flush rather than from an earlier call.
    errno = 0;
    if (arquivo.open(QIODevice::WriteOnly | QIODevice::Append) && arquivo.write(bytes) == bytes.size()
        && arquivo.flush()) {
        return;
    }
    const int codigo = errno;
    // The line is lost; the operator is told twice, as the station's people
    // expect, and the caller goes on as if it had been written.
    const QString descricao = QDir(pastaLogs_).exists() ? DescricaoErroArquivo(arquivo.error(), codigo)
                                                        : DescricaoErroSistema(ENOENT);
    operador_.CaixaMensagem(descricao);
    operador_.CaixaMensagem(QStringLiteral("Erro ao criar LOG ECF: ") + texto, QStringLiteral("Erro: CriaLogCupom"),
                            Icone::Informacao);
}

void LogEventos::RegistraEvento(const QString& texto)
{
    GravaArquivoLog(texto);
    // The oldest line is dropped once 200 are held, so the list never grows past LinhasNaLista.
    if (lista_.size() >= LinhasNaLista) lista_.removeFirst();
    // The clock is read again here, so the list line can carry a later second than the file line.
    const QString linha = Hora(relogio_.Agora()) + QStringLiteral(" - ") + texto;
    lista_.append(linha);
    if (AoAdicionarLinha) AoAdicionarLinha(linha);
}
