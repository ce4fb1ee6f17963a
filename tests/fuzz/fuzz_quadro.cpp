// The frame builder on any beginning, and its checksum read back from the
// frame the way the concentrator reads it.
#include "Propriedade.h"
#include "concentrator/Quadro.h"

namespace {
int Hex(QChar c)
{
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho)
{
    const QString inicio = QStringLiteral("(") + TextoDe1252(dados, tamanho);
    const QString quadro = MontaQuadro(inicio);
    EXIGE(quadro.size() == inicio.size() + 3);
    EXIGE(quadro.startsWith(inicio) && quadro.endsWith(u')'));
    const int alto = Hex(quadro[quadro.size() - 3]);
    const int baixo = Hex(quadro[quadro.size() - 2]);
    EXIGE(alto >= 0 && baixo >= 0);
    // The sum of the bytes after "(" on the wire, modulo 256.
    const QByteArray bytes = Texto1252::Codifica(inicio);
    unsigned soma = 0;
    for (qsizetype i = 1; i < bytes.size(); ++i) soma += uchar(bytes[i]);
    EXIGE(unsigned(alto * 16 + baixo) == soma % 256);
    // The two digits and ")" are plain ASCII on the wire too.
    EXIGE(Texto1252::Codifica(quadro).endsWith(quadro.right(3).toLatin1()));
    return 0;
}
