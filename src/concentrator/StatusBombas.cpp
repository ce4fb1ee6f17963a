// Pump status: the pump flags on quiet passes, the whole identity when verbose.
#include "core/Automacao.h"
#include "common/Erros.h"
#include "concentrator/RegrasConcentrador.h"

namespace RC = RegrasConcentrador;

void Automacao::AutoVerificaStatusBombas(bool pGeraLogTudo)
{
    try {
        if (pGeraLogTudo) RegistraEvento(QString());
        lBombaAbastecendo = false;
        lBombaAguardando = false;
        lTimerAutoString = RC::ComandoStatus;
        EnviaComando(lTimerAutoString);
        if (pGeraLogTudo) RegistraEvento(QStringLiteral("AutoVerificaStatusBombas: Output=") + lTimerAutoString);
        EsperaMilissegundos(amb_.relogio, 500);
        lTimerAutoString = Porta().Input();

        const RC::StatusBombas status = RC::ExtraiStatus(lTimerAutoString);
        if (pGeraLogTudo) {
            RegistraEvento(QStringLiteral("AutoVerificaStatusBombas: Input=") + lTimerAutoString);
            RegistraEvento(RC::LinhaSituacaoBombas(status));
        } else {
            const RC::SinaisBombas sinais = RC::SinaisDasBombas(status.SituacaoBombas);
            lBombaAbastecendo = sinais.lBombaAbastecendo;
            lBombaAguardando = sinais.lBombaAguardando;
        }
        lTipoCBC = RC::TipoCBC(lTimerAutoString, NomeEmpresa);
        if (pGeraLogTudo) {
            for (const QString& linha : RC::LinhasIdentidadeStatus(status)) RegistraEvento(linha);
        }
        if (RC::StatusCompleto(lTimerAutoString)) lVerificarStatusCompleto = false;
        if (pGeraLogTudo) RegistraEvento(QString());
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO AutoVerificaStatusBombas: ") + e.Descricao() + QStringLiteral(" - Err: ")
                       + QString::number(e.Numero()));
    }
}

void Automacao::RegistraStatusDetalhadoPendente()
{
    // The lines of a verbose reading, from the answer a quiet pass already
    // has: the identity is on record without a status phase holding up the
    // sales. A short line does not carry it; the next complete one does.
    if (!lSilencio.StatusDetalhadoPendente() || !RC::StatusCompleto(lTimerAutoString)) return;
    lSilencio.StatusDetalhadoRegistrado();
    const RC::StatusBombas status = RC::ExtraiStatus(lTimerAutoString);
    RegistraEvento(QString());
    RegistraEvento(QStringLiteral("AutoVerificaStatusBombas: Output=") + RC::ComandoStatus);
    RegistraEvento(QStringLiteral("AutoVerificaStatusBombas: Input=") + lTimerAutoString);
    RegistraEvento(RC::LinhaSituacaoBombas(status));
    for (const QString& linha : RC::LinhasIdentidadeStatus(status)) RegistraEvento(linha);
    RegistraEvento(QString());
}
