/*
 * Reads one value from INI text by scanning it line by line, tracking whether the current line
 * lies inside the wanted section. LeIni decodes a file as code page 1252 and hands the text to
 * LeIniTexto.
 */
#include "common/Ini.h"
#include "common/Texto1252.h"
#include <QFile>
#include <QStringView>
#include <optional>

namespace {
constexpr qsizetype TamanhoMaximoValor = 254;

bool Branco(QChar c) { return c == u' ' || c == u'\t'; }

QStringView Apara(QStringView t)
{
    while (!t.isEmpty() && Branco(t.front())) t = t.mid(1);
    while (!t.isEmpty() && Branco(t.back())) t.chop(1);
    return t;
}

QString TiraAspas(QStringView v)
{
    // Quotes are dropped only when both ends match: 'abc' gives abc, while a mismatched pair, or a
    // lone quote of size 1, is kept as it is.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) {
        return v.mid(1, v.size() - 2).toString();
    }
    return v.toString();
}

// Name of a "[section]" line, or nothing for any other line.
std::optional<QStringView> NomeSecao(QStringView linha)
{
    if (linha.isEmpty() || linha.front() != u'[') return std::nullopt;
    const qsizetype fim = linha.indexOf(u']');
    // A header without "]" takes the rest of the line as its name, so "[Geral" names the section
    // Geral.
    return Apara(fim < 0 ? linha.mid(1) : linha.mid(1, fim - 1));
}
}

QString LeIniTexto(const QString& conteudo, const QString& secao, const QString& chave)
{
    const QStringView secaoProcurada = Apara(secao);
    const QStringView chaveProcurada = Apara(chave);
    bool naSecao = false;
    bool secaoJaVista = false;
    for (QStringView linhaBruta : QStringView(conteudo).split(u'\n')) {
        if (linhaBruta.endsWith(u'\r')) linhaBruta.chop(1);
        const QStringView linha = Apara(linhaBruta);
        if (const auto nome = NomeSecao(linha)) {
            // Only the first section of a name is searched, as the Windows reader does.
            if (naSecao) secaoJaVista = true;
            naSecao = !secaoJaVista && nome->compare(secaoProcurada, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!naSecao) continue;
        const qsizetype igual = linha.indexOf(u'=');
        if (igual < 0) continue;
        if (Apara(linha.left(igual)).compare(chaveProcurada, Qt::CaseInsensitive) != 0) continue;
        // Quotes are removed before the 254-character cut, so Porta = "COM1" gives COM1. A line
        // without "=" in the section is skipped above.
        return TiraAspas(Apara(linha.mid(igual + 1))).left(TamanhoMaximoValor);
    }
    return {};
}

QString LeIni(const QString& secao, const QString& chave, const QString& arquivo)
{
    QFile f(arquivo);
    // A file that cannot be opened is treated like a missing key and gives "".
    if (!f.open(QIODevice::ReadOnly)) return {};
    return LeIniTexto(Texto1252::Decodifica(f.readAll()), secao, chave);
}
