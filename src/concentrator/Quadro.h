#pragma once
#include <QString>

// Closes a concentrator command: the beginning (opening "(" and body), the two
// upper-case hexadecimal digits of the sum of the body's character codes
// (code page 1252) modulo 256, and ")".
QString MontaQuadro(const QString& inicio);
