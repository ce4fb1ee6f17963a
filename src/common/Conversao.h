#pragma once
// Number conversions as the configuration and the concentrator records need
// them: the lenient one takes the leading number of a text, the strict one
// refuses anything that is not wholly a number.
#include <QString>
#include <cstdint>

namespace Conversao {
// Leading numeric part of the text (blanks skipped, optional sign, digits,
// optional decimal point and digits); anything else ends it. Empty or
// non-numeric text gives 0.
double ValorInicial(const QString& texto);
// ValorInicial rounded half to even, as the configuration's integers are.
int64_t InteiroInicial(const QString& texto);
// Whole text must be a number (blanks around it allowed); rounded half to even
// into 32 bits. Throws ErroExecucao: TiposIncompativeis for non-numeric text,
// Estouro beyond 32 bits.
int32_t InteiroEstrito(const QString& texto);
// Half-to-even rounding of a double to an integer.
int64_t ArredondaPar(double v);
}
