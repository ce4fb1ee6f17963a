/*
 * Supplies the service-side parts of the bridge: the extra command-line options, the mirroring of
 * each log line to standard error, the metrics file, and the reconciliation run from the command
 * line. Preparo attaches the notifier, the log mirror and the metrics destination to an already
 * built core. ExecutaConferenciaSePedida parses the date and hour and builds a core from system
 * parts and an OperadorConferencia that answers the core's Data! and Hora! questions. It then
 * connects the database through PreparaConferencia, runs ConferenciaAbastecimento and turns each
 * outcome into an exit status.
 */
#include "app/Servico.h"
#include "common/Erros.h"
#include "common/Host.h"
#include "common/Relogio.h"
#include "concentrator/PortaSerialTermios.h"
#include "core/Automacao.h"
#include "data/ConexaoBanco.h"
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

namespace {
const QString OpcaoEspelhar = QStringLiteral("espelhar-log");
const QString OpcaoConferencia = QStringLiteral("conferencia");
const QString OpcaoMetricas = QStringLiteral("metricas");

// The newline is added before encoding, and the bytes go out in a single fwrite that is flushed at
// once, so each text reaches the stream as one piece.
void Escreve(std::FILE* saida, const QString& texto)
{
    const QByteArray bytes = (texto + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), saida);
    std::fflush(saida);
}
}

// Returns false with motivo set on any failure: an ErroExecucao from reading the configuration, an
// unknown database type, or a connection that fails. The connection is handed to the core only
// after Conectar succeeds, so on failure the core is left without one.
bool Automacao::PreparaConferencia(QString& motivo)
{
    // Read without logging: the service may be writing this same hour's log,
    // and these lines would read there as a start of the bridge.
    try {
        LeConfiguracaoPosto();
        LeConfiguracaoAutomacao();
    } catch (const ErroExecucao& e) {
        motivo = QStringLiteral("configuração inválida em ") + ArquivoIni + QStringLiteral(": ") + e.Descricao();
        return false;
    }

    const QString tipo = LeIniConfiguracao(QStringLiteral("BANCO"), QStringLiteral("Tipo")).toUpper();
    // An empty text from TipoBancoDesconhecido means the type is known; any other text becomes the
    // reason.
    motivo = TipoBancoDesconhecido(tipo);
    if (!motivo.isEmpty()) return false;
    auto conexao = std::make_unique<ConexaoBanco>(ConfiguracaoDoBanco(tipo));
    if (!conexao->Conectar()) {
        motivo = conexao->UltimoErro();
        return false;
    }
    DefineConexao(std::move(conexao));
    return true;
}

namespace Servico {

void AcrescentaOpcoes(QCommandLineParser& p)
{
    p.addOption({OpcaoEspelhar, QStringLiteral("Copia cada linha do log para a saída de erro, em UTF-8 "
                                               "(automático sob o systemd, com JOURNAL_STREAM).")});
    p.addOption({OpcaoConferencia,
                 QStringLiteral("Confere as vendas com cartão do log de uma hora (DD/MM/YYYY HH) com o banco, inclui as que "
                                "faltam e termina; não abre a porta serial e pode rodar junto com o serviço."),
                 QStringLiteral("DD/MM/YYYY HH")});
    p.addOption({OpcaoMetricas,
                 QStringLiteral("Grava as métricas para o coletor textfile do node-exporter neste arquivo (.prom) a cada 15 s "
                                "e a cada mudança de estado (padrão: $AUTOTARVELO_METRICAS; sem nenhum dos dois, nada é gravado)."),
                 QStringLiteral("arquivo")});
}

bool EspelhaLog(const QCommandLineParser& p)
{
    // Either the option or a non-empty JOURNAL_STREAM turns the mirror on; an empty JOURNAL_STREAM
    // counts as unset.
    return p.isSet(OpcaoEspelhar) || !qgetenv("JOURNAL_STREAM").isEmpty();
}

QString ArquivoDeMetricas(const QCommandLineParser& p)
{
    const QString arquivo = p.isSet(OpcaoMetricas) ? p.value(OpcaoMetricas) : qEnvironmentVariable("AUTOTARVELO_METRICAS");
    // A given option wins even when it is empty, so --metricas "" means no file and does not fall
    // back to the variable. A relative path is resolved against the current directory at this
    // call.
    return arquivo.isEmpty() ? QString() : QFileInfo(arquivo).absoluteFilePath();
}

void EspelhaLinha(const QString& linha)
{
    // One write per line, so lines of a box printed meanwhile never mix in.
    Escreve(stderr, linha);
}

Preparo::Preparo(const QCommandLineParser& p, Automacao& nucleo)
{
    nucleo.DefineNotificador(notificador_);
    if (EspelhaLog(p)) {
        // After whatever the core already does with each line (it counts the
        // error lines for the metrics).
        nucleo.Log().AoGravarLinha = [antes = std::move(nucleo.Log().AoGravarLinha)](const QString& linha) {
            if (antes) antes(linha);
            EspelhaLinha(linha);
        };
    }
    if (const QString arquivo = ArquivoDeMetricas(p); !arquivo.isEmpty()) {
        // The metrics file object is owned by this Preparo, so it exists only for as long as the
        // Preparo does.
        metricas_ = std::make_unique<ArquivoMetricas>(arquivo);
        nucleo.DefineDestinoMetricas(*metricas_);
    }
}

void OperadorConferencia::CaixaMensagem(const QString& texto, const QString& titulo, Icone)
{
    // Outcomes are recognised only by exact title and text: the missing-log box by its title, each
    // included sale by its message. Every box is printed to standard output, whatever its icon.
    if (titulo == u"Arquivo Inexistente!") arquivoInexistente_ = true;
    if (texto == u"Abastecimento incluido com sucesso.") ++incluidos_;
    Escreve(stdout, titulo + QStringLiteral(": ") + texto);
}

std::optional<QString> OperadorConferencia::CaixaEntrada(const QString&, const QString& titulo, const QString&)
{
    if (titulo == u"Data!") return data_.toString(QStringLiteral("dd/MM/yyyy"));
    // The hour is zero-padded to two digits, so an hour of 7 is answered as "07".
    if (titulo == u"Hora!") return QStringLiteral("%1").arg(hora_, 2, 10, QLatin1Char('0'));
    return std::nullopt;  // any other question is cancelled
}

std::optional<int> ExecutaConferenciaSePedida(const QCommandLineParser& p, const MapaCaminhos& caminhos)
{
    if (!p.isSet(OpcaoConferencia)) return std::nullopt;

    // "DD/MM/YYYY HH" as two arguments or as one.
    QString pedido = p.value(OpcaoConferencia).trimmed();
    // With the option value "DD/MM/YYYY" and the next word "7", the two are joined into
    // "DD/MM/YYYY 7". A quoted value that already holds a space is used as it is, and any further
    // words are ignored.
    if (!pedido.contains(u' ') && !p.positionalArguments().isEmpty()) pedido += u' ' + p.positionalArguments().first();
    static const QRegularExpression formato(QStringLiteral(R"(^(\d{2}/\d{2}/\d{4})\s+(\d{1,2})$)"));
    const QRegularExpressionMatch m = formato.match(pedido);
    // QDate::fromString rejects impossible days such as 31/02, which leaves data invalid. The hour
    // takes one or two digits, so 24 to 99 pass the pattern and are refused by the range check.
    const QDate data = m.hasMatch() ? QDate::fromString(m.captured(1), QStringLiteral("dd/MM/yyyy")) : QDate();
    const int hora = m.hasMatch() ? m.captured(2).toInt() : -1;
    if (!data.isValid() || hora < 0 || hora > 23) {
        Escreve(stderr, QStringLiteral("autotarvelo: --conferencia pede a data e a hora do log: DD/MM/YYYY HH (recebido: \"")
                            + pedido + QStringLiteral("\")"));
        return int(SaidaConferencia::ArgumentoInvalido);
    }

    RelogioSistema relogio;
    PortaSerialTermios porta;  // never opened: the reconciliation does not talk to the concentrator
    HostSistema host;
    OperadorConferencia operador(data, hora);
    Automacao nucleo({porta, relogio, operador, host, caminhos});

    QString motivo;
    // Without a database the run ends with SemBanco before the reconciliation starts.
    if (!nucleo.PreparaConferencia(motivo)) {
        Escreve(stderr, QStringLiteral("autotarvelo: banco de dados inacessível: ") + motivo);
        return int(SaidaConferencia::SemBanco);
    }
    try {
        nucleo.ConferenciaAbastecimento();
    } catch (const ProgramaEncerrado& fim) {
        return int(fim.codigo);
    }
    // The missing log is checked before the count; the path reported is built from the file name
    // for the asked hour at minute zero.
    if (operador.ArquivoInexistente()) {
        Escreve(stderr, QStringLiteral("autotarvelo: não há log dessa hora em ")
                            + caminhos.Local(Automacao::PastaLogs + LogEventos::NomeArquivo(QDateTime(data, QTime(hora, 0)))));
        return int(SaidaConferencia::ArquivoInexistente);
    }
    // Any other outcome ends as Concluida, even when nothing was included.
    Escreve(stdout, QStringLiteral("Abastecimentos incluídos: %1").arg(operador.Incluidos()));
    return int(SaidaConferencia::Concluida);
}

}
