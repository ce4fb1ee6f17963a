/*
 * Loads a product's code and sale price through one prepared statement, clearing both first so an
 * unknown code leaves code 0 and price zero.
 */
#include "data/Produto.h"

Produto::Produto(ConexaoBanco& conexao)
    : conexao_(conexao),
      localiza_(conexao, QStringLiteral("Produto.Localiza"),
                QStringLiteral("SELECT Codigo, PrecoVenda FROM Produto WHERE Codigo = ?"))
{
}

bool Produto::Localiza(int16_t codigo)
{
    codigo_ = 0;
    precoVenda_ = Moeda();
    if (!localiza_.Linha({codigo})) return false;
    codigo_ = int16_t(localiza_.Valor(0).toInt());
    precoVenda_ = conexao_.LeMoeda(localiza_.Valor(1));
    return true;
}
