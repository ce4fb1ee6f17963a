#pragma once
// Numbered company parameters, kept as text (the reader converts them).
#include "data/ComandoBanco.h"

#include <QString>
#include <cstdint>

class ParametroEmpresa {
public:
    explicit ParametroEmpresa(ConexaoBanco& conexao);

    // Loads the parameter; false (empty Valor) when the company does not have it.
    bool Localiza(int16_t codigoEmpresa, int32_t numero);

    int16_t CodigoEmpresa() const { return codigoEmpresa_; }
    int32_t Numero() const { return numero_; }
    QString Valor() const { return valor_; }

private:
    int16_t codigoEmpresa_ = 0;
    int32_t numero_ = 0;
    QString valor_;
    ComandoBanco localiza_;
};
