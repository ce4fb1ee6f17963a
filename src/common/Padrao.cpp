/*
 * Wildcard matching runs in two steps: Compila turns the pattern into items, each a star, one
 * character, a digit, a list of ranges or a literal, and Corresponde walks the text against them,
 * backtracking only to the last star. LeLista reads a bracket list, and CasaUm tests one character
 * against one item that is not a star.
 */
#include "common/Padrao.h"

#include <cstdint>
#include <vector>

namespace Padrao {

namespace {

enum class Tipo { Qualquer, UmCaractere, Digito, Lista, Literal };

struct Item {
    Tipo tipo = Tipo::Literal;
    QChar caractere;                          // Literal
    bool negada = false;                      // Lista
    std::vector<std::pair<QChar, QChar>> faixas;  // Lista: inclusive ranges
};

// Reads "[...]" starting after the "[" at `i`; on success `i` ends after "]".
// Returns false for an unclosed list, leaving `i` untouched.
Item DoTipo(Tipo tipo)
{
    Item item;
    item.tipo = tipo;
    return item;
}

Item Literal(QChar c)
{
    Item item;
    item.caractere = c;
    return item;
}

bool LeLista(const QString& p, qsizetype& i, Item& item, bool& vazia)
{
    qsizetype j = i + 1;
    const qsizetype fim = p.indexOf(u']', j);
    if (fim < 0) return false;
    vazia = (fim == j);
    item = DoTipo(Tipo::Lista);
    // With "!" first, the list matches what its ranges do not; "[!]" has no ranges and so matches
    // any character.
    if (j < fim && p[j] == u'!') { item.negada = true; ++j; }
    while (j < fim) {
        const QChar de = p[j];
        // A "-" makes a range only when a character follows it inside the list, so "[a-]" holds
        // "a" and "-" as single characters.
        if (j + 2 < fim && p[j + 1] == u'-') {
            item.faixas.emplace_back(de, p[j + 2]);
            j += 3;
        } else {
            item.faixas.emplace_back(de, de);
            ++j;
        }
    }
    i = fim + 1;
    return true;
}

std::vector<Item> Compila(const QString& p)
{
    std::vector<Item> itens;
    qsizetype i = 0;
    while (i < p.size()) {
        const QChar c = p[i];
        if (c == u'*') {
            // Consecutive stars are one star.
            if (itens.empty() || itens.back().tipo != Tipo::Qualquer) itens.push_back(DoTipo(Tipo::Qualquer));
            ++i;
        } else if (c == u'?') {
            itens.push_back(DoTipo(Tipo::UmCaractere));
            ++i;
        } else if (c == u'#') {
            itens.push_back(DoTipo(Tipo::Digito));
            ++i;
        } else if (c == u'[') {
            Item lista;
            bool vazia = false;
            if (LeLista(p, i, lista, vazia)) {
                if (!vazia) itens.push_back(std::move(lista));
            } else {
                // Without a closing "]", the "[" is taken as a literal and the rest of the pattern
                // is read on.
                itens.push_back(Literal(c));
                ++i;
            }
        } else {
            itens.push_back(Literal(c));
            ++i;
        }
    }
    return itens;
}

bool CasaUm(const Item& item, QChar c)
{
    switch (item.tipo) {
    case Tipo::UmCaractere: return true;
    case Tipo::Digito: return c >= u'0' && c <= u'9';
    case Tipo::Literal: return c == item.caractere;
    case Tipo::Lista: {
        bool dentro = false;
        for (const auto& [de, ate] : item.faixas) {
            if (c >= de && c <= ate) { dentro = true; break; }
        }
        // Negation inverts whether c fell in any range.
        return dentro != item.negada;
    }
    case Tipo::Qualquer: break;
    }
    return false;
}

}  // namespace

bool Corresponde(const QString& texto, const QString& padrao)
{
    const std::vector<Item> itens = Compila(padrao);
    // Every item but "*" takes exactly one character, so remembering only the
    // last star is enough to backtrack.
    size_t p = 0;
    qsizetype t = 0;
    size_t estrela = SIZE_MAX;
    qsizetype retomada = 0;
    while (t < texto.size()) {
        // With texto "xaby" and "*b?", the star records resume point 0; "x" and "a" each fail
        // against "b", and each retry moves the resume point one on; "b" and "y" then match, and
        // the text ends with every item used.
        if (p < itens.size() && itens[p].tipo == Tipo::Qualquer) {
            estrela = p++;
            retomada = t;
        } else if (p < itens.size() && CasaUm(itens[p], texto[t])) {
            ++p;
            ++t;
        } else if (estrela != SIZE_MAX) {
            p = estrela + 1;
            t = ++retomada;
        } else {
            return false;
        }
    }
    while (p < itens.size() && itens[p].tipo == Tipo::Qualquer) ++p;
    return p == itens.size();
}

bool NomeCorresponde(const QString& nomeEmpresa, const QString& padrao)
{
    return Corresponde(nomeEmpresa, padrao);
}

bool NomeMaiusculoCorresponde(const QString& nomeEmpresa, const QString& padrao)
{
    return Corresponde(nomeEmpresa.toUpper(), padrao);
}

}  // namespace Padrao
