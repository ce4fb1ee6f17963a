// A concentrator that answers nothing behind a serial device that is there:
// switched off, its cable pulled at its end, or another device now under the
// path. Nothing fails on the port, so without this nobody would know that the
// station's sales are not being recorded: the bridge says so once in the log
// and to the service manager, goes on serving requests at a quiet pass's
// pace, and tells the maintainers by e-mail when it lasts.
#include "core/Automacao.h"
#include "concentrator/SilencioConcentrador.h"

namespace {
const QString CRLF = QStringLiteral("\r\n");
const QString FormatoDataHora = QStringLiteral("dd/MM/yyyy HH:mm:ss");

// Ten minutes in service. Test runs only may shorten it: a test of the real
// program cannot wait that long for the notice.
int64_t PrazoAvisoSilencio()
{
    static const int64_t prazo = [] {
        bool ok = false;
        const qint64 ms = qEnvironmentVariable("AUTOTARVELO_TESTE_AVISO_SILENCIO_MS").toLongLong(&ok);
        return ok && ms > 0 ? int64_t(ms) : SilencioConcentrador::PrazoAvisoMs;
    }();
    return prazo;
}
}

void Automacao::AcompanhaSilencio(bool respondeu)
{
    const QDateTime agora = amb_.relogio.Agora();
    if (respondeu) metricas_.RespostaValida(agora);
    const QString nome = NomeDaPorta(PortaComunicacao, Porta().CaminhoDispositivo());
    switch (lSilencio.Passe(agora, respondeu)) {
    case SilencioConcentrador::Mudanca::Entrou:
        RegistraEvento(QStringLiteral("Concentrador sem resposta na porta ") + nome + QStringLiteral(": nenhuma resposta válida em %1 passes seguidos (desde ")
                           .arg(SilencioConcentrador::PassesSemResposta)
                       + lSilencio.Desde().toString(FormatoDataHora) + QStringLiteral("); os pedidos continuam sendo atendidos."));
        // Whatever answers next may be another concentrator.
        lSilencio.PedeStatusDetalhado();
        break;
    case SilencioConcentrador::Mudanca::Saiu:
        RegistraEvento(QStringLiteral("Concentrador respondendo de novo na porta ") + nome + QStringLiteral(" (sem resposta desde ")
                       + lSilencio.Desde().toString(FormatoDataHora) + QStringLiteral(")."));
        break;
    case SilencioConcentrador::Mudanca::Nenhuma:
        break;
    }
    if (!lSilencio.AvisoDevido(agora, PrazoAvisoSilencio())) return;
    const QString aviso = CabecalhoAvisoEmail(agora) + QStringLiteral("Concentrador sem resposta desde ")
        + lSilencio.Desde().toString(FormatoDataHora) + QStringLiteral(" na porta ") + nome
        + QStringLiteral(": a porta está aberta, mas o concentrador não responde (desligado, cabo solto ou outro aparelho na porta).")
        + CRLF + QStringLiteral("Os abastecimentos não estão sendo gravados.") + CRLF;
    const bool pedido = GeraPedidoEmail(QString::number(CodigoEmpresa), NomeEmpresa, QStringLiteral("AutoTarvelo!"), aviso,
                                        EmailConcluido, NumeroEmail);
    RegistraEvento(pedido ? QStringLiteral("Aviso por e-mail do concentrador sem resposta: ") + nome
                          : QStringLiteral("** ERRO AcompanhaSilencio: aviso por e-mail do concentrador sem resposta não gravado: ") + nome);
}
