// The polling cycle: one pass decides what the concentrator link does next.
#include "core/Automacao.h"
#include "common/Erros.h"
#include "concentrator/SilencioConcentrador.h"

namespace {
constexpr int TentativasRelogio = 10;
constexpr int PassosEntreRequisicoes = 5;
// A pass with no port to talk to takes as long as a quiet pass would (its sale
// and status queries, 500 ms each). Without it a paused or lost port turns the
// cycle into a loop that fills the disk with its error lines at full CPU,
// while the request scan keeps its rhythm of about every five seconds.
constexpr int PassoSemPortaMs = 1000;
// The sale query a quiet pass makes waits this long; a pass with a silent
// concentrator makes none and waits instead, to keep the quiet pass's rhythm.
constexpr int EsperaConsultaVendaMs = 500;

// The fifth pass of each round looks for a request.
void RodadaDeRequisicao(Automacao& a)
{
    if (a.lAutomacaoFlag < PassosEntreRequisicoes) return;
    a.lAutomacaoFlag = 0;
    if (a.VerificaSeExisteRequisicao()) a.LeRequisicaoAutomacao();
}
}

void Automacao::ExecutaCicloAutomacao()
{
    // Start-up has reached the cycle: the service manager may count it up.
    NotificadorServico().Pronto();
    InformaServico();
    for (;;) {
        if (LoopAutomacao()) return;
        amb_.operador.ProcessaEventos();
        InformaServico();
    }
}

bool Automacao::LoopAutomacao()
{
    const bool resultado = false;
    try {
        // While paused the port is closed; discarding must not fail then, or
        // the request that lifts the pause would never be read. A device that
        // hung up closes the port here, and the outage is taken up below.
        if (Porta().PortOpen()) {
            try {
                Porta().setInBufferCount(0);
            } catch (const ErroExecucao& e) {
                if (e.Numero() != Erro::PortaPerdida) throw;
            }
        }
        amb_.operador.ProcessaEventos();
        InformaServico();
        // The last released sale's mark that could not be cleared: tried
        // again before anything else, and until it is gone no sale is read.
        RetomaLimpezaLiberacao();
        if (lAutomacaoPausada) {
            RegistraEvento(QStringLiteral("LoopAutomacao: Automacao em pausa."));
            // The closed port answers nothing: that is no silent concentrator.
            lSilencio.Interrompe();
        } else {
            // Paused, the port is closed on purpose: it is not tried by itself.
            AcompanhaPortaPerdida();
        }

        if (!lAutomacaoPausada && lPortaPerdida.Perdida()) {
            // Every exchange would fail on the closed port and log its error
            // line; the outage was said once. Requests are still served.
            ++lAutomacaoFlag;
            RodadaDeRequisicao(*this);
        } else {
            PassoAutomacao();
        }
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO LoopAutomacao: ") + e.Descricao() + QStringLiteral(" - lTimerAutoPassoDebugarErro:")
                       + lTimerAutoPassoDebugarErro + QStringLiteral(" - lAutomacaoFlag=") + QString::number(lAutomacaoFlag)
                       + QStringLiteral(" - Err: ") + QString::number(e.Numero()));
    }
    if (!Porta().PortOpen()) EsperaMilissegundos(amb_.relogio, PassoSemPortaMs);
    return resultado;
}

void Automacao::PassoAutomacao()
{
    if (!lRelogioAtualizado) {
        AutoAtualizaRelogioEquip();
        if (!lRelogioAtualizado) {
            ++lAutomacaoFlag;
            if (lAutomacaoFlag < TentativasRelogio) return;
            RegistraEvento(QStringLiteral("LoopAutomacao: Não foi possível atualizar relógio da automação."));
            Descarrega(CodigoSaida::RelogioNaoAtualizado);
        }
    }
    if (lSilencio.SemResposta()) {
        PassoSemResposta();
        return;
    }
    if (lVerificarStatusCompleto) {
        AutoVerificaStatusBombas(true);
        AcompanhaSilencio(RespostaConcentrador::DeStatus(lTimerAutoString));
        return;
    }
    if (AutoPedeAbastecimento()) {
        AcompanhaSilencio(true);
        return;
    }
    // A sale reader held back by a mark still to be cleared asked nothing.
    const bool vendaRespondida = !LimpezaLiberacaoPendente() && RespostaConcentrador::DeVenda(lTimerAutoString);

    ++lAutomacaoFlag;
    AutoVerificaStatusBombas(false);
    const bool statusRespondido = RespostaConcentrador::DeStatus(lTimerAutoString);
    AcompanhaSilencio(vendaRespondida || statusRespondido);
    if (statusRespondido) RegistraStatusDetalhadoPendente();
    if (statusRespondido) ContaBombasAbastecendo();
    if (lBombaAbastecendo) AutoPedeAbastecimentoEmAndamento();
    if (lBombaAguardando) AutoPedeAbastecimentoEmAndamento();
    RodadaDeRequisicao(*this);
}

void Automacao::PassoSemResposta()
{
    // Only the status query: it tells whether the concentrator is back, and a
    // quiet reading writes no line whatever comes (another device under the
    // path may answer anything). No sale query and no verbose status: the log
    // stays as it is on a quiet pass, and so does the pace, with the requests
    // looked for on every fifth pass.
    ++lAutomacaoFlag;
    AutoVerificaStatusBombas(false);
    const bool respondeu = RespostaConcentrador::DeStatus(lTimerAutoString);
    AcompanhaSilencio(respondeu);
    if (respondeu) RegistraStatusDetalhadoPendente();
    EsperaMilissegundos(amb_.relogio, EsperaConsultaVendaMs);
    RodadaDeRequisicao(*this);
}
