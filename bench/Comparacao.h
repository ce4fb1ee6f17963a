#pragma once
// What every benchmark that measures "Leitura Antecipada" both ways shares:
// the order of the two ways, their names in the report lines, the line speed
// the concentrator answers at, and how a goal is reported.

namespace Comparacao {

// Both ways in one run, the key off first: its figures are the reference
// (1.0) the key on is set against.
inline constexpr bool Chaves[] = {false, true};
// "Leitura Antecipada NAO" / "Leitura Antecipada SIM", for the report lines.
inline const char* NomeChave(bool ligada) { return ligada ? "Leitura Antecipada SIM" : "Leitura Antecipada NAO"; }

// The concentrator's line speed the answers are paced at when the two ways
// are compared: with answers sent whole at once the key on would be measured
// against a line faster than any real one.
inline constexpr int RitmoLinha = 9600;
// Milliseconds `caracteres` take on a line at `baud`, 10 bits each (8N1).
inline double TempoLinhaMs(int caracteres, int baud = RitmoLinha) { return caracteres * 10 * 1000.0 / baud; }

// "cumprida" / "NÃO cumprida".
inline const char* Meta(bool cumprida) { return cumprida ? "cumprida" : "NÃO cumprida"; }

}  // namespace Comparacao
