#pragma once
// Frame checksum and the escaping of raw bytes for the transcript: the small
// text rules every other part of the simulator leans on.
#include <QByteArray>
#include <optional>

namespace Moldura {
// Two upper-case hex digits of the sum of the character codes, modulo 256.
QByteArray Checksum(const QByteArray& texto);
// "(" + body, closed with the checksum of everything after "(" and ")".
QByteArray Emoldura(const QByteArray& inicio);
// A framed command's body when its last two characters before ")" are the
// right checksum of the rest; nullopt when they are not hex digits or do not
// match. The argument is the whole "(...)" text.
std::optional<QByteArray> CorpoVerificado(const QByteArray& comando);
// True when the last two characters before ")" are upper-case hex digits,
// that is, when the command looks framed at all.
bool PareceEmoldurado(const QByteArray& comando);
// Printable ASCII stays as is, a backslash doubles, everything else becomes
// \xNN, so that one event is always one line.
QByteArray Escapa(const QByteArray& bytes);
// The reverse of Escapa for texts typed in a scenario (\xNN and \\).
// nullopt on a broken escape.
std::optional<QByteArray> Desescapa(const QByteArray& texto);
}
