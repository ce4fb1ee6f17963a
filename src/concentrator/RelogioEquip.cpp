// Setting the concentrator's clock from the PC's, so that the sale records it
// stamps agree with the station's computer.
#include "core/Automacao.h"
#include "common/Erros.h"
#include "concentrator/RegrasConcentrador.h"

void Automacao::AutoAtualizaRelogioEquip()
{
    try {
        lTimerAutoString = RegrasConcentrador::ComandoRelogio(amb_.relogio.Agora());
        EnviaComando(lTimerAutoString);
        RegistraEvento(QStringLiteral("AutoAtualizaRelogioEquip: Output=") + lTimerAutoString);
        EsperaSegundos(amb_.relogio, 1);
        lTimerAutoString = Porta().Input();
        RegistraEvento(QStringLiteral("Atualizou Hora AutoAtualizaRelogioEquip: Input=") + lTimerAutoString);
        if (RegrasConcentrador::RelogioConfirmado(lTimerAutoString)) lRelogioAtualizado = true;
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO AutoAtualizaRelogioEquip: ") + e.Descricao() + QStringLiteral(" - Err: ")
                       + QString::number(e.Numero()));
    }
}
