/*
 * Times one run of database refusals: Falha starts or extends it, and Esgotada reports it has
 * lasted PrazoMs since its start.
 */
#include "sales/OcupacaoBanco.h"

bool OcupacaoBanco::Falha(const QDateTime& agora)
{
    const bool nova = !Ativa() || ultima_.msecsTo(agora) < 0 || ultima_.msecsTo(agora) > PrazoMs;
    if (nova) desde_ = agora;
    ultima_ = agora;
    return nova;
}

bool OcupacaoBanco::Esgotada(const QDateTime& agora) const
{
    return Ativa() && desde_.msecsTo(agora) >= PrazoMs;
}
