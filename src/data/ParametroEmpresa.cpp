/*
 * Looks up one numbered company parameter through a single prepared statement and caches its key
 * and text value. The fields are reset first, so a missing parameter leaves a zero key and an
 * empty Valor.
 */
#include "data/ParametroEmpresa.h"

ParametroEmpresa::ParametroEmpresa(ConexaoBanco& conexao)
    : localiza_(conexao, QStringLiteral("ParametroEmpresa.Localiza"),
                QStringLiteral("SELECT CodigoEmpresa, Numero, Valor FROM ParametroEmpresa"
                               " WHERE CodigoEmpresa = ? AND Numero = ?"))
{
}

bool ParametroEmpresa::Localiza(int16_t codigoEmpresa, int32_t numero)
{
    codigoEmpresa_ = 0;
    numero_ = 0;
    valor_.clear();
    if (!localiza_.Linha({codigoEmpresa, numero})) return false;
    codigoEmpresa_ = int16_t(localiza_.Valor(0).toInt());
    numero_ = localiza_.Valor(1).toInt();
    valor_ = localiza_.Valor(2).toString();
    return true;
}
