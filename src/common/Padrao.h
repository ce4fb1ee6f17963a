#pragma once
// Wildcard match of texts the way the station's programs match station names:
// "*" any text (also none), "?" exactly one character, "#" exactly one digit
// 0-9, "[list]" one character of the list ("a-z" ranges, "!" in front negates,
// "[]" matches nothing at all). Everything else matches itself, comparing
// character codes, so the match is case-sensitive. A "[" without its "]" is
// taken as a plain "[".
#include <QString>

namespace Padrao {

// True when the whole of `texto` matches `padrao`.
bool Corresponde(const QString& texto, const QString& padrao);

// The station-name rules match the configured name either as typed or
// upper-cased; each rule says which.
bool NomeCorresponde(const QString& nomeEmpresa, const QString& padrao);
bool NomeMaiusculoCorresponde(const QString& nomeEmpresa, const QString& padrao);

}
