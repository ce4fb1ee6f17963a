#pragma once
// Ending an exchange's wait when its answer is already whole ("Leitura
// Antecipada", a station's choice, off by default). The routines wait a fixed
// time after each command, about sixteen times what the line needs at 9600
// baud; with the key on, a wait ends as soon as an answer of a form the
// exchange recognises has arrived whole and the line has then stayed quiet for
// a guard. The guard is what keeps a trailing character from being cut: a
// USB-serial adapter hands over what it received in bursts about 16 ms apart.
// The fixed wait stays the upper bound, and an answer that is not whole by
// then is judged as with the fixed wait. Pure rules; no I/O here.
#include <QString>
#include <initializer_list>

namespace LeituraAntecipada {

// The key's default and the guard's least value.
constexpr int GuardaMinimaMs = 20;

// What the text received so far means to the exchange waiting for it.
enum class Forma {
    Incompleta,  // not a whole answer yet: keep looking
    Inteira,     // a whole answer worth ending the wait for
    // A whole answer that ends nothing early (the sale read's "no sale"): the
    // rest of the fixed wait is waited in one go and what came meanwhile is
    // taken too, so the answer is the one the fixed wait would have read.
    InteiraSemPressa,
};

// An opening "(", a closing ")" and one of the given lengths.
bool Emoldurada(const QString& recebido, std::initializer_list<qsizetype> tamanhos);
// The same, of any length from `minimo` on.
bool EmolduradaDesde(const QString& recebido, qsizetype minimo);
Forma InteiraSe(bool inteira);

// The key: "SIM" turns it on; anything else leaves it off.
bool LigadaPelaChave(const QString& valor);
// The guard in milliseconds from its key: empty gives the least value; a value
// that is not a whole number, or is below the least, is refused and the least
// value stands.
struct Guarda {
    int Ms = GuardaMinimaMs;
    bool Recusada = false;
};
Guarda GuardaPelaChave(const QString& valor);

// The timing of one wait, in the milliseconds actually waited in steps (never
// the wall clock, which may jump): the line is looked at every `PassoMs`.
class Espera {
public:
    static constexpr int PassoMs = 2;
    enum class Estado { Aguardando, Antecipada, Restante, Esgotada };

    Espera(int limiteMs, int guardaMs) : limiteMs_(limiteMs), guardaMs_(guardaMs) {}
    // How long to wait before looking again (0 once the wait is over).
    int ProximoPassoMs() const;
    // `esperadoMs` more waited; whether anything arrived in it, and the form of
    // all received so far.
    Estado Passo(int esperadoMs, bool chegou, Forma forma);
    // The wait left to the fixed limit.
    int RestanteMs() const { return limiteMs_ > totalMs_ ? limiteMs_ - totalMs_ : 0; }
    int TotalMs() const { return totalMs_; }

private:
    int limiteMs_;
    int guardaMs_;
    int totalMs_ = 0;
    int quietaMs_ = 0;
    Estado estado_ = Estado::Aguardando;
};

}  // namespace LeituraAntecipada
