#pragma once
// How long a piece of the sale's work (storing it, clearing its mark) has
// been refused by the database in a row: said once when the run starts, and
// given up after about two minutes. A database busy for seconds (a back-office
// batch, a VACUUM, a backup) is waited out; one that stays so longer, or a
// connection that no longer works, ends in a restart. Pure rules over the
// times the caller reads from its clock; no I/O here.
#include <QDateTime>
#include <cstdint>

class OcupacaoBanco {
public:
    // Refused this long in a row, the work is given up.
    static constexpr int64_t PrazoMs = 2 * 60 * 1000;

    bool Ativa() const { return desde_.isValid(); }
    const QDateTime& Desde() const { return desde_; }

    // A refusal at `agora`. True when it starts a run, the one the caller
    // says in the log. A refusal long after the last one (nothing was tried
    // in between: the port was lost, the program paused) or before it (the
    // clock was set back) starts a new run instead of ending an old one.
    bool Falha(const QDateTime& agora);
    // True once the run has lasted PrazoMs.
    bool Esgotada(const QDateTime& agora) const;
    // The work went through.
    void Termina() { *this = OcupacaoBanco(); }

private:
    QDateTime desde_;
    QDateTime ultima_;
};
