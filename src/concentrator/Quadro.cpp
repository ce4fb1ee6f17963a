/*
 * Closes a command with its checksum, summed from the second byte on, so "(?V" becomes "(?V95)".
 */
#include "concentrator/Quadro.h"
#include "common/Texto1252.h"

QString MontaQuadro(const QString& inicio)
{
    const QByteArray bytes = Texto1252::Codifica(inicio);
    unsigned soma = 0;
    for (qsizetype i = 1; i < bytes.size(); ++i) soma = (soma + uchar(bytes[i])) % 256;
    return inicio + QStringLiteral("%1").arg(soma, 2, 16, QLatin1Char('0')).toUpper() + u')';
}
