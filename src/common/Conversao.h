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
// Throws ErroExecucao Estouro beyond 64 bits (a text of 20 digits).
int64_t InteiroInicial(const QString& texto);
// ValorInicial rounded half to even into a 16-bit field ("Codigo da Empresa",
// "Quantidade de Bicos", the decimal places). A value that does not fit throws
// ErroExecucao Estouro instead of wrapping: 70000 must never become 4464.
int16_t Inteiro16Inicial(const QString& texto);
// Whole text must be a number (blanks around it allowed); rounded half to even
// into 32 bits. Throws ErroExecucao: TiposIncompativeis for non-numeric text,
// Estouro beyond 32 bits.
int32_t InteiroEstrito(const QString& texto);
// InteiroEstrito into 16 bits: TiposIncompativeis for non-numeric text,
// Estouro for a value outside -32768..32767.
int16_t Inteiro16Estrito(const QString& texto);
// Half-to-even rounding of a double to an integer. Throws ErroExecucao
// Estouro when the result does not fit 64 bits (or the value is not finite),
// rather than casting out of range.
int64_t ArredondaPar(double v);
}
