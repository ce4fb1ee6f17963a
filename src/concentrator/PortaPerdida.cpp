// A serial device that went away under an open port: a pulled USB adapter, a
// concentrator switched off behind a converter, the far side of a
// pseudo-terminal closed. The bridge says so once, goes on answering requests
// on its usual rhythm, tries the same device path again every few seconds (a
// /dev/serial/by-id link or a COMn mapping comes back under it), and tells the
// maintainers when the device stays away, because a station whose sales are
// not being recorded is not something the counter notices in a log.
#include "core/Automacao.h"
#include "common/Erros.h"

namespace {
const QString CRLF = QStringLiteral("\r\n");
const QString FormatoDataHora = QStringLiteral("dd/MM/yyyy HH:mm:ss");
}

void Automacao::RegistraPortaPerdida(const QString& motivo)
{
    if (lPortaPerdida.Perdida()) return;
    // The port closes itself on a hang-up; any other way in must not leave a
    // dead descriptor behind either.
    if (Porta().PortOpen()) {
        try {
            Porta().setPortOpen(false);
        } catch (const ErroExecucao&) {
        }
    }
    lPortaPerdida.Inicia(amb_.relogio.Agora(), motivo);
    lSilencio.Interrompe();
    RegistraEvento(QStringLiteral("Porta de comunicação perdida: ") + NomeDaPorta(PortaComunicacao, Porta().CaminhoDispositivo())
                   + QStringLiteral(" - ") + motivo);
}

void Automacao::AcompanhaPortaPerdida()
{
    if (!lPortaPerdida.Perdida()) {
        // A hang-up met inside a routine of the last pass: the routine logged
        // its own error line, the outage starts here.
        if (!Porta().PortOpen() && !Porta().MotivoPerda().isEmpty()) RegistraPortaPerdida(Porta().MotivoPerda());
        return;
    }
    const QDateTime agora = amb_.relogio.Agora();
    // Opened by other means (an un-pause): resume at once.
    if (Porta().PortOpen() || lPortaPerdida.ReaberturaDevida(agora)) {
        if (ReabrePortaComunicacao()) return;
    }
    const QString nome = NomeDaPorta(PortaComunicacao, Porta().CaminhoDispositivo());
    if (lPortaPerdida.RegistroDevido(agora)) {
        RegistraEvento(QStringLiteral("Porta de comunicação perdida: ") + nome + QStringLiteral(" - ") + lPortaPerdida.Motivo()
                       + QStringLiteral(" - desde ") + lPortaPerdida.Desde().toString(FormatoDataHora));
    }
    if (lPortaPerdida.AvisoDevido(agora)) {
        const QString aviso = CabecalhoAvisoEmail(agora) + QStringLiteral("Porta de comunicação com o concentrador perdida desde ")
            + lPortaPerdida.Desde().toString(FormatoDataHora) + QStringLiteral(": ") + nome + QStringLiteral(" - ")
            + lPortaPerdida.Motivo() + u'.' + CRLF + QStringLiteral("Os abastecimentos não estão sendo gravados.") + CRLF;
        const bool pedido = GeraPedidoEmail(QString::number(CodigoEmpresa), NomeEmpresa, QStringLiteral("AutoTarvelo!"), aviso,
                                            EmailConcluido, NumeroEmail);
        RegistraEvento(pedido ? QStringLiteral("Aviso por e-mail da porta de comunicação perdida: ") + nome
                              : QStringLiteral("** ERRO AcompanhaPortaPerdida: aviso por e-mail da porta de comunicação perdida não gravado: ")
                                  + nome);
    }
}

bool Automacao::ReabrePortaComunicacao()
{
    try {
        if (!Porta().PortOpen()) Porta().setPortOpen(true);
        Porta().setInBufferCount(0);
    } catch (const ErroExecucao& e) {
        // Still away, or gone while the port was closed on purpose: the
        // outage logs and retries on its own rhythm, never once per try.
        const QString motivo = Porta().MotivoPerda().isEmpty() ? e.Descricao() : Porta().MotivoPerda();
        if (Porta().PortOpen()) {
            try {
                Porta().setPortOpen(false);
            } catch (const ErroExecucao&) {
            }
        }
        RegistraPortaPerdida(motivo);
        return false;
    }
    lAutomacaoFlag = 1;
    if (lPortaPerdida.Perdida()) {
        metricas_.PortaReaberta();
        RegistraEvento(QStringLiteral("Porta de comunicação restabelecida: ")
                       + NomeDaPorta(PortaComunicacao, Porta().CaminhoDispositivo()));
        // The outage goes on until the concentrator behind the device answers.
        lSilencio.ContinuaInterrupcao(lPortaPerdida.Desde(), lPortaPerdida.Avisada());
        lPortaPerdida.Termina();
        // It may have been switched off or exchanged meanwhile: its identity
        // is logged from its first complete status line. No verbose status
        // phase: with nothing answering it would log a dozen lines a pass
        // and never reach the sales or the requests.
        lSilencio.PedeStatusDetalhado();
    }
    return true;
}
