/*
 * Installs the close-signal handlers at construction and then polls them: in ProcessaEventos,
 * which calls AoFechar while a close is pending, or in a 50 ms idle loop.
 */
#include "app/ShellSemJanela.h"
#include "common/SinaisFechamento.h"
#include <QThread>

ShellSemJanela::ShellSemJanela()
{
    SinaisFechamento::Instala();
}

bool ShellSemJanela::FechamentoPedido()
{
    return SinaisFechamento::Pedido();
}

void ShellSemJanela::ProcessaEventos()
{
    OperadorSemJanela::ProcessaEventos();
    if (FechamentoPedido() && AoFechar) AoFechar();
}

void ShellSemJanela::AguardaFechamento()
{
    while (!FechamentoPedido()) QThread::msleep(50);
    if (AoFechar) AoFechar();
}
