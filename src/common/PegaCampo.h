#pragma once
#include <QString>

// Separator that closes every field of a routine's result, a request parameter
// or a database return text.
inline const QString SeparadorCampo = QStringLiteral("|@|");

// Field n (from 1) of a text in the field format; a field counts only when a
// separator closes it, so a trailing unclosed field reads as empty.
QString PegaCampo(const QString& texto, int n);
