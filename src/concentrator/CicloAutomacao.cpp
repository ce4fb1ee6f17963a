// The polling cycle: one pass decides what the concentrator link does next.
#include "core/Automacao.h"
#include "common/Erros.h"

namespace {
constexpr int TentativasRelogio = 10;
constexpr int PassosEntreRequisicoes = 5;
}

void Automacao::ExecutaCicloAutomacao()
{
    for (;;) {
        if (LoopAutomacao()) return;
        amb_.operador.ProcessaEventos();
    }
}

bool Automacao::LoopAutomacao()
{
    const bool resultado = false;
    try {
        // While paused the port is closed; discarding must not fail then, or
        // the request that lifts the pause would never be read.
        if (Porta().PortOpen()) Porta().setInBufferCount(0);
        amb_.operador.ProcessaEventos();
        if (lAutomacaoPausada) RegistraEvento(QStringLiteral("LoopAutomacao: Automacao em pausa."));

        if (!lRelogioAtualizado) {
            AutoAtualizaRelogioEquip();
            if (!lRelogioAtualizado) {
                ++lAutomacaoFlag;
                if (lAutomacaoFlag < TentativasRelogio) return resultado;
                RegistraEvento(QStringLiteral("LoopAutomacao: Não foi possível atualizar relógio da automação."));
                Descarrega(CodigoSaida::RelogioNaoAtualizado);
            }
        }
        if (lVerificarStatusCompleto) {
            AutoVerificaStatusBombas(true);
            return resultado;
        }
        if (AutoPedeAbastecimento()) return resultado;

        ++lAutomacaoFlag;
        AutoVerificaStatusBombas(false);
        if (lBombaAbastecendo) AutoPedeAbastecimentoEmAndamento();
        if (lBombaAguardando) AutoPedeAbastecimentoEmAndamento();
        if (lAutomacaoFlag < PassosEntreRequisicoes) return resultado;
        lAutomacaoFlag = 0;
        if (VerificaSeExisteRequisicao()) LeRequisicaoAutomacao();
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO LoopAutomacao: ") + e.Descricao() + QStringLiteral(" - lTimerAutoPassoDebugarErro:")
                       + lTimerAutoPassoDebugarErro + QStringLiteral(" - lAutomacaoFlag=") + QString::number(lAutomacaoFlag)
                       + QStringLiteral(" - Err: ") + QString::number(e.Numero()));
    }
    return resultado;
}
