/*
 * Scans for each separator and counts the fields it closes: with "a|@|b|@|c", field 2 is "b" and
 * field 3 is empty, since no separator closes "c".
 */
#include "common/PegaCampo.h"

QString PegaCampo(const QString& texto, int n)
{
    if (texto.isEmpty()) return {};
    qsizetype inicio = 0;
    int contador = 1;
    for (qsizetype i = 0; i + SeparadorCampo.size() <= texto.size();) {
        if (QStringView(texto).mid(i, SeparadorCampo.size()) == SeparadorCampo) {
            if (contador == n) return texto.mid(inicio, i - inicio);
            ++contador;
            i += SeparadorCampo.size();
            inicio = i;
        } else {
            ++i;
        }
    }
    return {};
}
