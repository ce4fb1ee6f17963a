#pragma once
// Station nozzle number <-> the concentrator's two-character nozzle code.
//
// The ConversaoBico rows name the pairs a station has renumbered. Every code
// and nozzle the table does not name maps to itself as two decimal digits,
// which is how the concentrator numbers its nozzles out of the box ("03" <-> 3).
// So a station with no rows, or with a few, still gets a one-to-one mapping:
// a default that would land on a code or nozzle the table gives to another
// pair is refused rather than shared. No nozzle is 0: a code that is not two
// decimal digits, "00", or a refused default gives 0; a nozzle outside 1..99
// or a refused default gives an empty code, which no concentrator command
// accepts.
#include "data/ComandoBanco.h"

#include <QString>
#include <cstdint>

class ConversaoBico {
public:
    explicit ConversaoBico(ConexaoBanco& conexao);

    int16_t ObtemBicoPorCodigo(const QString& codigo);
    QString ObtemCodigoPorBico(int16_t bico);

private:
    ComandoBanco bicoPorCodigo_;
    ComandoBanco codigoPorBico_;
};
