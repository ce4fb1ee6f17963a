// PegaCampo on any text: a result, a request parameter or a database return
// text. Input: the field number, then the text.
#include "Propriedade.h"
#include "common/PegaCampo.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho)
{
    Entrada e{dados, tamanho};
    const int8_t n = int8_t(e.Byte());
    const QString texto = e.Resto();
    // Field k is the text before the k-th separator: the pieces between
    // separators, the last one (unclosed) never counts.
    const QStringList pecas = texto.split(SeparadorCampo);
    for (int k = -1; k <= pecas.size() + 1; ++k) {
        const QString campo = PegaCampo(texto, k);
        const bool fechado = k >= 1 && k < pecas.size();
        EXIGE(campo == (fechado ? pecas[k - 1] : QString()));
        EXIGE(!campo.contains(SeparadorCampo));
    }
    EXIGE(PegaCampo(texto, n) == ((n >= 1 && n < pecas.size()) ? pecas[n - 1] : QString()));
    return 0;
}
