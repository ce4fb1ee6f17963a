#pragma once
// The station's nozzle register: which product a nozzle sells and its label.
#include "data/ComandoBanco.h"

#include <QString>
#include <cstdint>

class CadastroBico {
public:
    explicit CadastroBico(ConexaoBanco& conexao);

    // Loads the nozzle; false (product 0, empty text) when it is not registered.
    bool Localiza(int16_t codigoEmpresa, int16_t bico);

    int16_t CodigoEmpresa() const { return c_.codigoEmpresa; }
    int16_t Bico() const { return c_.bico; }
    int16_t Produto() const { return c_.produto; }
    QString Texto() const { return c_.texto; }

private:
    struct Campos {
        int16_t codigoEmpresa = 0;
        int16_t bico = 0;
        int16_t produto = 0;
        QString texto;
    };
    Campos c_;
    ComandoBanco localiza_;
};
