/*
 * Turns the Windows paths the program uses into local paths, and checks names from outside before
 * they become path elements. Local chooses a base from the path's prefix, and Junta appends the
 * backslash-separated parts after it with '/'. Both checks go character by character and refuse at
 * the first character that does not pass.
 */
#include "common/Caminhos.h"
#include <QDir>
#include <QStringList>

namespace {
QString Junta(const QString& base, const QString& resto)
{
    // Empty parts are dropped, so a doubled backslash collapses: "A", "", "B" gives base/A/B, and
    // a trailing backslash is kept as a trailing '/'.
    QStringList partes = resto.split(u'\\', Qt::SkipEmptyParts);
    QString caminho = base;
    for (const QString& p : partes) caminho += u'/' + p;
    if (resto.endsWith(u'\\')) caminho += u'/';
    return caminho;
}
}

QString MapaCaminhos::Local(const QString& w) const
{
    if (w.startsWith(QStringLiteral("\\\\"))) return Junta(rede_, w.mid(2));
    if (w.size() >= 2 && w[0].isLetter() && w[1] == u':') return Junta(raiz_, w.mid(2));
    return w;
}

bool ParteSeguraDeCaminho(const QString& parte)
{
    if (parte.isEmpty() || parte == QStringLiteral(".") || parte.contains(QStringLiteral(".."))) return false;
    for (QChar c : parte) {
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 32) return false;
    }
    return true;
}

bool NomeComputadorValido(const QString& nome)
{
    if (nome.isEmpty() || nome.size() > 255 || nome.contains(QStringLiteral(".."))) return false;
    for (QChar c : nome) {
        const bool ok = (c.unicode() < 128 && c.isLetterOrNumber()) || c == u'-' || c == u'_' || c == u'.';
        if (!ok) return false;
    }
    return nome != QStringLiteral(".");
}
