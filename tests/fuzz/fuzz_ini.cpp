// LeIni on arbitrary bytes read as code page 1252. Input: section, NUL, key,
// NUL, the file's bytes; without the NULs a key of the real INI is asked.
#include "Propriedade.h"
#include "common/Ini.h"

#include <QFile>
#include <QTemporaryDir>

namespace {
QTemporaryDir& Pasta()
{
    static QTemporaryDir pasta;
    return pasta;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho)
{
    const QByteArray tudo(reinterpret_cast<const char*>(dados), qsizetype(tamanho));
    QString secao = QStringLiteral("AUTOMACAO");
    QString chave = QStringLiteral("Porta de Comunicacao");
    QByteArray conteudo = tudo;
    const qsizetype z1 = tudo.indexOf('\0');
    const qsizetype z2 = z1 < 0 ? -1 : tudo.indexOf('\0', z1 + 1);
    if (z2 > 0) {
        secao = Texto1252::Decodifica(tudo.left(z1));
        chave = Texto1252::Decodifica(tudo.mid(z1 + 1, z2 - z1 - 1));
        conteudo = tudo.mid(z2 + 1);
    }

    const QString texto = Texto1252::Decodifica(conteudo);
    const QString valor = LeIniTexto(texto, secao, chave);
    EXIGE(valor.size() <= 254);
    EXIGE(!valor.contains(u'\n'));
    // Without a section line and a "=" nothing can be found.
    if (!texto.contains(u'[') || !texto.contains(u'=')) EXIGE(valor.isEmpty());
    // A value is a piece of one line of the text.
    if (!valor.isEmpty()) EXIGE(texto.contains(valor));
    // Letter case of plain ASCII names does not matter.
    auto ascii = [](const QString& t) {
        for (QChar c : t)
            if (c.unicode() > 127) return false;
        return true;
    };
    if (ascii(secao) && ascii(chave)) {
        EXIGE(LeIniTexto(texto, secao.toLower(), chave.toUpper()) == valor);
    }

    // The same through the file reader.
    EXIGE(Pasta().isValid());
    const QString caminho = Pasta().filePath(QStringLiteral("AutoTarveloCompany.INI"));
    {
        QFile f(caminho);
        EXIGE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXIGE(f.write(conteudo) == conteudo.size());
    }
    EXIGE(LeIni(secao, chave, caminho) == valor);
    return 0;
}
