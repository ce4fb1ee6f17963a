// What the bridge tells a service manager: the state of the cycle, one line,
// and that the cycle still goes round.
#include "core/Automacao.h"

void Automacao::InformaServico()
{
    Notificador& n = *notificador_;
    if (NomeFabricante == u"DEMONSTRACAO") {
        n.Estado(EstadoServico::Demonstracao);
    } else if (lAutomacaoPausada) {
        n.Estado(EstadoServico::EmPausa);
    } else if (lPortaPerdida.Perdida()) {
        n.Estado(EstadoServico::PortaPerdida);
    } else if (lSilencio.SemResposta()) {
        n.Estado(EstadoServico::ConcentradorSemResposta);
    } else if (!lRelogioAtualizado) {
        n.Estado(EstadoServico::AguardandoRelogio);
    } else if (limpezaPendente_) {
        n.Estado(EstadoServico::MarcaNaoApagada);
    } else if (ocupacaoVenda_.Ativa()) {
        n.Estado(EstadoServico::BancoOcupado);
    } else {
        n.Estado(EstadoServico::EmOperacao);
    }
    n.Vivo();
}

void Automacao::InformaRepouso(const QString& estado)
{
    Notificador& n = *notificador_;
    n.Estado(estado);
    n.Pronto();
    n.MantemVivoEmRepouso();
}
