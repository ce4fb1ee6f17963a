#pragma once
// A company's stock of a product, with the price the company sells it for
// (0 means "use the product's own price").
#include "data/ComandoBanco.h"

#include <cstdint>

class Estoque {
public:
    explicit Estoque(ConexaoBanco& conexao);

    // Loads the stock row; false (price 0) when the company does not stock it.
    bool Localiza(int16_t codigoEmpresa, int16_t produto);

    int16_t CodigoEmpresa() const { return codigoEmpresa_; }
    int16_t Produto() const { return produto_; }
    Moeda PrecoVenda() const { return precoVenda_; }

private:
    ConexaoBanco& conexao_;
    int16_t codigoEmpresa_ = 0;
    int16_t produto_ = 0;
    Moeda precoVenda_;
    ComandoBanco localiza_;
};
