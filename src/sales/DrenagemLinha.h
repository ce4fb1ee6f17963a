#pragma once
// The drain of the line after a just-released sale came back. A read that
// brings it may be the late answer to a read sent before its "(&I)"; on a line
// whose answers come steadily later than the routines wait, reads and status
// lines keep alternating and "two reads in a row" never happens. So nothing is
// sent, and whatever arrives is thrown away, until the line has been quiet for
// a second: every answer after that answers a command sent after the release.
// A line that never goes quiet is given up after about ten seconds. Pure
// rules over the time waited and whether anything arrived; no I/O here.
#include <QString>

class DrenagemLinha {
public:
    // How long the line must stay quiet, the longest drain, and the step the
    // receive buffer is looked at in.
    static constexpr int SilencioMs = 1000;
    static constexpr int PrazoMs = 10000;
    static constexpr int PassoMs = 100;

    enum class Estado { Drenando, Quieta, Esgotada };

    // `esperadoMs` more waited, and whether anything had arrived meanwhile
    // (already thrown away by the caller).
    Estado Passo(int esperadoMs, bool chegou);
    int TotalMs() const { return totalMs_; }

private:
    int quietaMs_ = 0;
    int totalMs_ = 0;
};

// What the sale reader keeps between reads about the last drain.
struct LeituraAposDrenagem {
    // The line went quiet after the drain: the next record read answers a
    // read sent after the release, and stands alone.
    bool RegistroSozinho = false;
    // A record whose drain never found the line quiet: until it is taken, it
    // goes by two reads in a row, without draining again on each read.
    QString DrenagemEsgotada;
};
