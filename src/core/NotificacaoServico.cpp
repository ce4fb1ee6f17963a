// What the bridge tells a service manager and a chain's monitoring: the state
// of the cycle, one line, that the cycle still goes round, and the metrics
// file node-exporter reads.
#include "core/Automacao.h"
#include "concentrator/RegrasConcentrador.h"

void Automacao::InformaServico()
{
    if (NomeFabricante == u"DEMONSTRACAO") {
        InformaEstado(EstadoServico::Demonstracao);
    } else if (lAutomacaoPausada) {
        InformaEstado(EstadoServico::EmPausa);
    } else if (lPortaPerdida.Perdida()) {
        InformaEstado(EstadoServico::PortaPerdida);
    } else if (lSilencio.SemResposta()) {
        InformaEstado(EstadoServico::ConcentradorSemResposta);
    } else if (!lRelogioAtualizado) {
        InformaEstado(EstadoServico::AguardandoRelogio);
    } else if (limpezaPendente_) {
        InformaEstado(EstadoServico::MarcaNaoApagada);
    } else if (ocupacaoVenda_.Ativa()) {
        InformaEstado(EstadoServico::BancoOcupado);
    } else {
        InformaEstado(EstadoServico::EmOperacao);
    }
    notificador_->Vivo();
}

void Automacao::InformaRepouso(const QString& estado)
{
    Notificador& n = *notificador_;
    InformaEstado(estado);
    n.Pronto();
    n.MantemVivoEmRepouso();
}

void Automacao::InformaEstado(const QString& estado)
{
    // In operation the line also tells whether sales are being stored.
    if (estado == EstadoServico::EmOperacao) notificador_->EstadoDetalhado(estado, metricas_.DetalheEmOperacao());
    else notificador_->Estado(estado);

    const bool mudou = metricas_.DefineEstado(Metricas::RotuloDoEstado(estado));
    if (!destinoMetricas_) return;
    // The writes finish on their own thread: what became of them is said
    // here, on the cycle's, once when they start failing and once when they
    // work again; the bridge goes on either way.
    const DestinoMetricas::Resultado escritas = destinoMetricas_->UltimoResultado();
    switch (metricas_.ResultadoEscrita(escritas)) {
    case MetricasPonte::AvisoEscrita::Falhou:
        RegistraEvento(QStringLiteral("** ERRO GravaMetricas: arquivo de métricas não gravado: ") + destinoMetricas_->Caminho()
                       + QStringLiteral(" - ") + escritas.falha
                       + QStringLiteral("; a automação continua e tenta de novo a cada %1 s.").arg(MetricasPonte::IntervaloEscritaMs / 1000));
        break;
    case MetricasPonte::AvisoEscrita::Voltou:
        RegistraEvento(QStringLiteral("GravaMetricas: arquivo de métricas gravado de novo: ") + destinoMetricas_->Caminho());
        break;
    case MetricasPonte::AvisoEscrita::Nenhum:
        break;
    }
    const QDateTime agora = amb_.relogio.Agora();
    if (!metricas_.EscritaDevida(agora, mudou)) return;
    metricas_.MarcaEscrita(agora);
    destinoMetricas_->Grava(metricas_.Texto());
}

void Automacao::ContaVendaGravada()
{
    // Nothing inserted: a sale offered again, or a duplicate the station's
    // rules drop.
    if (sequenciaGravada_ > 0) metricas_.VendaGravada(amb_.relogio.Agora());
}

void Automacao::ContaBombasAbastecendo()
{
    if (!destinoMetricas_) return;
    // Counted where they stand in the status line: no copy on every pass.
    metricas_.BombasAbastecendo(int(RegrasConcentrador::SituacaoBombas(lTimerAutoString).count(u'A')));
}
