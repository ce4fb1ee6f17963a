/*
 * Keeps up to Lembrados refused texts, each with its first and last read times and a count. Recusa
 * adds or updates an entry and answers Vencida through Venceu. Busca returns a pointer into the
 * list, which a later Recusa or Esquece can invalidate.
 */
#include "sales/QuarentenaRegistro.h"

#include <algorithm>

const QuarentenaRegistro::Recusado* QuarentenaRegistro::Busca(const QString& registro) const
{
    for (const Recusado& r : recusados_) {
        if (r.registro == registro) return &r;
    }
    return nullptr;
}

QuarentenaRegistro::Leitura QuarentenaRegistro::Recusa(const QString& registro, const QString& motivo, const QDateTime& agora)
{
    auto it = std::find_if(recusados_.begin(), recusados_.end(), [&](const Recusado& r) { return r.registro == registro; });
    if (it == recusados_.end()) {
        // The text read fewest times, and of those the least recently, makes
        // room: a garbled copy, never the record a run of garbles interrupts.
        if (recusados_.size() >= Lembrados) {
            recusados_.erase(std::min_element(recusados_.begin(), recusados_.end(), [](const Recusado& a, const Recusado& b) {
                return a.leituras != b.leituras ? a.leituras < b.leituras : a.ultima < b.ultima;
            }));
        }
        recusados_.append({registro, motivo, agora, agora, 1});
        return Leitura::Nova;
    }
    Recusado& r = *it;
    // The count drops to 0 so this read, after the increment below, counts as the first of a fresh
    // span.
    if (agora < r.ultima) {
        r.primeira = agora;
        r.leituras = 0;
    }
    r.ultima = agora;
    ++r.leituras;
    return Venceu(r, agora) ? Leitura::Vencida : Leitura::Repetida;
}

bool QuarentenaRegistro::Venceu(const Recusado& r, const QDateTime& agora) const
{
    // Five reads at 0, 15, 30, 45 and 60 s give a span of exactly 60000 ms, enough to qualify. A
    // tie with another text still passes, because only a strictly higher count blocks it.
    if (r.leituras < LeiturasMinimas || r.primeira.msecsTo(agora) < intervaloMs_) return false;
    return std::none_of(recusados_.cbegin(), recusados_.cend(), [&](const Recusado& outro) { return outro.leituras > r.leituras; });
}

void QuarentenaRegistro::Esquece(const QString& registro)
{
    recusados_.removeIf([&](const Recusado& r) { return r.registro == registro; });
}
