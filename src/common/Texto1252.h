#pragma once
// Text files and serial bytes shared with the station's Windows programs are in
// code page 1252; inside the program text is Unicode.
#include <QByteArray>
#include <QString>

namespace Texto1252 {
QByteArray Codifica(const QString& texto);
QString Decodifica(const QByteArray& bytes);
// A text file's lines with CR LF ends, as the Windows programs write them.
QByteArray LinhasCRLF(const QStringList& linhas);
}
