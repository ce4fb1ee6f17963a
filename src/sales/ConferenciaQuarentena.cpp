// The reconciliation's share of the records set aside: a row of
// RegistroQuarentena whose corrected text the back office filled in
// (RegistroCorrigido) is decoded and stored as a sale, as a record re-read
// from the log is, its nozzle marked as included for correction, and the row
// linked to the sale (Sequencia) in the same commit, so it is stored once.
#include "core/Automacao.h"
#include "common/Erros.h"
#include "concentrator/RegrasConcentrador.h"
#include "core/ObjetosDados.h"
#include "data/ConexaoBanco.h"

#include <optional>

void Automacao::IncluiRegistrosCorrigidos()
{
    Operador& operador = OperadorSistema();
    auto erro = [this](const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO ConferenciaAbastecimento: ") + e.Descricao() + QStringLiteral(" - Err: ")
                       + QString::number(e.Numero()) + QStringLiteral(" lTimerAutoString:") + lTimerAutoString);
    };
    QList<RegistroQuarentena::Linha> corrigidos;
    try {
        corrigidos = Dados().registroQuarentena().Corrigidos(CodigoEmpresa);
    } catch (const ErroExecucao& e) {
        erro(e);
        return;
    }
    for (const RegistroQuarentena::Linha& r : corrigidos) {
        try {
            // Stored by hand already: only the link is missing.
            if (Dados().abastecimento().LocalizaRegistro(CodigoEmpresa, r.RegistroCorrigido)) {
                Dados().registroQuarentena().DefineSequencia(r.Numero, Dados().abastecimento().Sequencia());
                continue;
            }
            operador.CaixaMensagem(QStringLiteral("Abastecimento corrigido a ser incluído (RegistroQuarentena.Numero=%1):").arg(r.Numero)
                                   + r.RegistroCorrigido);
            lTimerAutoString = r.RegistroCorrigido;
            // A correction that still does not decode is logged by the decoder
            // and stays for the back office to look at again.
            if (!AutoAtualizaAbastecimento(lTimerAutoString, r.PrimeiraLeitura.date())) continue;
            std::optional<TransacaoBanco> transacao;
            if (!Banco().EmTransacao()) transacao.emplace(Banco());
            if (!AutoAtualTabeAbastecimento()) continue;
            MudaSituacaoBico(lBico, RegrasConcentrador::SituacaoBico::IncluidoCorrecao, AbastecimentoDecodificado.lAutomacaoLitragem);
            if (sequenciaGravada_ > 0) Dados().registroQuarentena().DefineSequencia(r.Numero, sequenciaGravada_);
            if (transacao) transacao->Confirma();
            RegistraEvento(QStringLiteral("ConferenciaAbastecimento: registro corrigido da quarentena (RegistroQuarentena.Numero=%1) "
                                          "gravado: Sequencia=%2: ")
                               .arg(r.Numero)
                               .arg(sequenciaGravada_)
                           + r.RegistroCorrigido);
        } catch (const ErroExecucao& e) {
            erro(e);
            continue;
        }
        operador.CaixaMensagem(QStringLiteral("Abastecimento incluido com sucesso."), QStringLiteral("Abastecimento Incluido!"),
                               Icone::Critico);
    }
}
