/*
 * Pure rules for early reading: frame tests on the text received so far, parsing of the two keys,
 * and the Espera state machine that the exchange loop steps through 2 ms at a time. Each Passo
 * adds the time waited and resets the quiet count when something arrived. It then settles on at
 * most one end state, and from then on ProximoPassoMs returns 0.
 */
#include "concentrator/LeituraAntecipada.h"
#include <algorithm>

namespace LeituraAntecipada {

bool Emoldurada(const QString& recebido, std::initializer_list<qsizetype> tamanhos)
{
    return std::find(tamanhos.begin(), tamanhos.end(), recebido.size()) != tamanhos.end()
        && EmolduradaDesde(recebido, 2);
}

bool EmolduradaDesde(const QString& recebido, qsizetype minimo)
{
    // The floor of 2 keeps the "(" and the ")" from being one character: "(" alone fails, "()" is
    // the shortest text that passes.
    return recebido.size() >= std::max<qsizetype>(minimo, 2) && recebido.front() == u'(' && recebido.back() == u')';
}

Forma InteiraSe(bool inteira)
{
    return inteira ? Forma::Inteira : Forma::Incompleta;
}

bool LigadaPelaChave(const QString& valor)
{
    return valor == u"SIM";
}

Guarda GuardaPelaChave(const QString& valor)
{
    Guarda g;
    if (valor.isEmpty()) return g;
    bool ok = false;
    // Spaces around the number are allowed, so " 30 " gives 30; "abc" or "10" is refused and the
    // 20 ms default stays.
    const int ms = valor.trimmed().toInt(&ok);
    if (!ok || ms < GuardaMinimaMs) {
        g.Recusada = true;
        return g;
    }
    g.Ms = ms;
    return g;
}

int Espera::ProximoPassoMs() const
{
    if (estado_ != Estado::Aguardando) return 0;
    return std::min(PassoMs, RestanteMs());
}

Espera::Estado Espera::Passo(int esperadoMs, bool chegou, Forma forma)
{
    totalMs_ += esperadoMs;
    quietaMs_ = chegou ? 0 : quietaMs_ + esperadoMs;
    // The limit is tested first, so an answer that becomes whole on the last step still ends as
    // Esgotada.
    if (totalMs_ >= limiteMs_) {
        estado_ = Estado::Esgotada;
    } else if (forma == Forma::InteiraSemPressa) {
        estado_ = Estado::Restante;
    } else if (forma == Forma::Inteira && quietaMs_ >= guardaMs_) {
        estado_ = Estado::Antecipada;
    }
    return estado_;
}

}  // namespace LeituraAntecipada
