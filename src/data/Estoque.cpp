/*
 * Loads a company's stock row for a product through one prepared statement and caches its key and
 * sale price. These are reset before each look-up, so a miss leaves zeros.
 */
#include "data/Estoque.h"

Estoque::Estoque(ConexaoBanco& conexao)
    : conexao_(conexao),
      localiza_(conexao, QStringLiteral("Estoque.Localiza"),
                QStringLiteral("SELECT CodigoEmpresa, Produto, PrecoVenda FROM Estoque"
                               " WHERE CodigoEmpresa = ? AND Produto = ?"))
{
}

bool Estoque::Localiza(int16_t codigoEmpresa, int16_t produto)
{
    codigoEmpresa_ = 0;
    produto_ = 0;
    precoVenda_ = Moeda();
    if (!localiza_.Linha({codigoEmpresa, produto})) return false;
    codigoEmpresa_ = int16_t(localiza_.Valor(0).toInt());
    produto_ = int16_t(localiza_.Valor(1).toInt());
    precoVenda_ = conexao_.LeMoeda(localiza_.Valor(2));
    return true;
}
