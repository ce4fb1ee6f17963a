// Sale reconciliation from the log: the card sales of one hour's log file that
// the sale table lacks are decoded and stored as a live sale is, dated in the
// log file's month, and their nozzle marked as included for correction.
#include "core/Automacao.h"
#include "common/Erros.h"
#include "common/Texto1252.h"
#include "concentrator/RegrasConcentrador.h"
#include "core/ComandoLongo.h"
#include "core/ObjetosDados.h"
#include "data/ConexaoBanco.h"
#include "sales/RegrasConferencia.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

namespace RCf = RegrasConferencia;

namespace {
// The file's lines as text; a missing line end on the last line is no matter.
QStringList LinhasDoArquivo(const QString& caminhoLocal)
{
    QFile arquivo(caminhoLocal);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        throw ErroExecucao(Erro::AcessoArquivo, QStringLiteral("Erro de acesso ao arquivo: ") + arquivo.errorString());
    }
    QStringList linhas;
    for (QByteArray linha : arquivo.readAll().split('\n')) {
        if (linha.endsWith('\r')) linha.chop(1);
        linhas << Texto1252::Decodifica(linha);
    }
    return linhas;
}
}

void Automacao::ConferenciaAbastecimento()
{
    Operador& operador = OperadorSistema();
    const QDateTime agora = amb_.relogio.Agora();

    const std::optional<QString> respostaData = operador.CaixaEntrada(
        QStringLiteral("Informe a Data do arquivo de log dd/mm/yyyy."), QStringLiteral("Data!"),
        agora.date().toString(QStringLiteral("dd/MM/yyyy")));
    const std::optional<QDate> data = respostaData ? RCf::DataInformada(*respostaData) : std::nullopt;
    if (!data) return;

    const std::optional<QString> respostaHora = operador.CaixaEntrada(
        QStringLiteral("Informe a Hora do arquivo de log HH."), QStringLiteral("Hora!"),
        agora.time().toString(QStringLiteral("HH")));
    const std::optional<int> hora = respostaHora ? RCf::HoraInformada(*respostaHora) : std::nullopt;
    if (!hora) return;

    // Records set aside and corrected by the back office go first, whatever
    // the hour's log holds.
    IncluiRegistrosCorrigidos();

    const QString arquivo = PastaLogs + LogEventos::NomeArquivo(QDateTime(*data, QTime(*hora, 0)));
    const QString arquivoLocal = Local(arquivo);
    if (!QFileInfo(arquivoLocal).isFile()) {
        operador.CaixaMensagem(QStringLiteral("O Arquivo ") + arquivo + QStringLiteral(" não existe!"),
                               QStringLiteral("Arquivo Inexistente!"), Icone::Critico);
        return;
    }

    // The whole file is read before anything is stored: the lines this run
    // logs may go to the very file being read (the current hour's).
    QStringList linhas;
    try {
        linhas = LinhasDoArquivo(arquivoLocal);
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO ConferenciaAbastecimento: ") + e.Descricao() + QStringLiteral(" - Err: ")
                       + QString::number(e.Numero()));
        return;
    }

    // A whole hour's sales, each looked up and stored, with two boxes each.
    ComandoLongo comando(*this);
    for (const QString& linha : linhas) {
        const std::optional<QString> registro = RCf::RegistroDaLinha(linha);
        if (!registro) continue;
        comando.Passo();
        try {
            if (Dados().abastecimento().LocalizaRegistro(CodigoEmpresa, *registro)) continue;

            operador.CaixaMensagem(QStringLiteral("Abastecimento a ser incluído:") + *registro);
            // The decoder cuts the totalizer and the card from the answer
            // buffer, where the sale reader would have left the record.
            lTimerAutoString = *registro;
            // A record that does not decode is never stored half-decoded: the
            // decoder has logged why, and the next line is taken.
            if (!AutoAtualizaAbastecimento(lTimerAutoString, *data)) continue;

            // The sale, its totalizer carry and its nozzle's state in one
            // commit, as a live sale is stored.
            std::optional<TransacaoBanco> transacao;
            if (!Banco().EmTransacao()) transacao.emplace(Banco());
            if (!AutoAtualTabeAbastecimento()) continue;
            MudaSituacaoBico(lBico, RegrasConcentrador::SituacaoBico::IncluidoCorrecao,
                             AbastecimentoDecodificado.lAutomacaoLitragem);
            if (transacao) transacao->Confirma();
        } catch (const ErroExecucao& e) {
            RegistraEvento(QStringLiteral("** ERRO ConferenciaAbastecimento: ") + e.Descricao() + QStringLiteral(" - Err: ")
                           + QString::number(e.Numero()) + QStringLiteral(" lTimerAutoString:") + lTimerAutoString);
            // Without a database no later line can be stored either.
            if (e.Numero() == Erro::ConexaoFechada) return;
            continue;
        }
        operador.CaixaMensagem(QStringLiteral("Abastecimento incluido com sucesso."), QStringLiteral("Abastecimento Incluido!"),
                               Icone::Critico);
    }
}
