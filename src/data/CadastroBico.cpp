/*
 * Looks up a nozzle by company and number and copies the row's four columns into the properties,
 * which are reset first so that a miss reads as product 0 and empty text.
 */
#include "data/CadastroBico.h"

CadastroBico::CadastroBico(ConexaoBanco& conexao)
    : localiza_(conexao, QStringLiteral("CadastroBico.Localiza"),
                QStringLiteral("SELECT CodigoEmpresa, Bico, Produto, Texto FROM CadastroBico"
                               " WHERE CodigoEmpresa = ? AND Bico = ?"))
{
}

bool CadastroBico::Localiza(int16_t codigoEmpresa, int16_t bico)
{
    c_ = {};
    if (!localiza_.Linha({codigoEmpresa, bico})) return false;
    c_.codigoEmpresa = int16_t(localiza_.Valor(0).toInt());
    c_.bico = int16_t(localiza_.Valor(1).toInt());
    c_.produto = int16_t(localiza_.Valor(2).toInt());
    c_.texto = localiza_.Valor(3).toString();
    return true;
}
