/*
 * Counts one drain step: any arrival restarts the quiet time, and enough quiet beats the deadline.
 */
#include "sales/DrenagemLinha.h"

DrenagemLinha::Estado DrenagemLinha::Passo(int esperadoMs, bool chegou)
{
    totalMs_ += esperadoMs;
    quietaMs_ = chegou ? 0 : quietaMs_ + esperadoMs;
    // Checked first, so a step that reaches both limits at once reports Quieta.
    if (quietaMs_ >= SilencioMs) return Estado::Quieta;
    if (totalMs_ >= PrazoMs) return Estado::Esgotada;
    return Estado::Drenando;
}
