// The polling cycle.
#include "core/Automacao.h"

void Automacao::ExecutaCicloAutomacao()
{
}
