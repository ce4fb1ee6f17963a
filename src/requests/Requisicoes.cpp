// Request scan and dispatch.
#include "core/Automacao.h"

bool Automacao::VerificaSeExisteRequisicao()
{
    return false;
}

QString Automacao::LeRequisicaoAutomacao()
{
    return QString();
}
