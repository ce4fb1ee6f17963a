#pragma once
// The product register: the product's own sale price.
#include "data/ComandoBanco.h"

#include <cstdint>

class Produto {
public:
    explicit Produto(ConexaoBanco& conexao);

    // Loads the product; false (price 0) when there is none with that code.
    bool Localiza(int16_t codigo);

    int16_t Codigo() const { return codigo_; }
    Moeda PrecoVenda() const { return precoVenda_; }

private:
    ConexaoBanco& conexao_;
    int16_t codigo_ = 0;
    Moeda precoVenda_;
    ComandoBanco localiza_;
};
