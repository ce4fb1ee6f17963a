#include "common/Texto1252.h"
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

namespace Texto1252 {

// The five bytes that code page 1252 leaves undefined are passed through as the
// control characters of the same value, as Windows itself does; Qt's decoder
// would turn them into replacement characters and lose them.
static bool Indefinido(uchar b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

QByteArray Codifica(const QString& texto)
{
    QByteArray saida;
    saida.reserve(texto.size());
    QStringEncoder codificador("windows-1252", QStringConverter::Flag::Stateless);
    for (QChar c : texto) {
        if (c.unicode() < 0x80 || (c.unicode() <= 0xFF && Indefinido(uchar(c.unicode())))) {
            saida.append(char(c.unicode()));
            continue;
        }
        QByteArray b = codificador.encode(QStringView(&c, 1));
        saida.append(b.size() == 1 && !codificador.hasError() ? b : QByteArray("?"));
        codificador.resetState();
    }
    return saida;
}

QString Decodifica(const QByteArray& bytes)
{
    QString saida;
    saida.reserve(bytes.size());
    QStringDecoder decodificador("windows-1252", QStringConverter::Flag::Stateless);
    for (char ch : bytes) {
        const uchar b = uchar(ch);
        if (b < 0x80 || Indefinido(b)) {
            saida.append(QChar(b));
        } else {
            saida.append(decodificador.decode(QByteArrayView(&ch, 1)));
        }
    }
    return saida;
}

QByteArray LinhasCRLF(const QStringList& linhas)
{
    QByteArray saida;
    for (const QString& linha : linhas) {
        saida += Codifica(linha);
        saida += "\r\n";
    }
    return saida;
}

}
