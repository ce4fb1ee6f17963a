#pragma once
// A record the decoding rules refuse stays at the concentrator's pointer and
// would keep every sale behind it from being read. Before it is put aside
// (stored raw in RegistroQuarentena and released), it must be the record at
// the pointer and not a line's garbling of one: a garbled answer changes from
// read to read, the record at the pointer comes back byte for byte. So a
// refused record is put aside only once the very same text was refused on
// at least five reads spanning at least a minute, and was read at least as
// often as any other refused text of the time (a garbled copy of it, which
// the line can repeat now and then, is read less often than the record
// itself on any line that works at all). A record that decodes, or an
// answer that no sale is waiting, means the pointer is elsewhere: what was
// watched is forgotten.
//
// Pure rules over the times the caller reads from its clock; no I/O here.
#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>

class QuarentenaRegistro {
public:
    static constexpr int LeiturasMinimas = 5;
    static constexpr int64_t IntervaloMinimoMs = 60 * 1000;
    // Refused texts remembered at once: the record at the pointer and the few
    // garbled copies a bad line makes of it. The one read fewest times makes
    // room for a new one.
    static constexpr qsizetype Lembrados = 4;

    struct Recusado {
        QString registro;
        QString motivo;  // the reason of its first refusal
        QDateTime primeira;
        QDateTime ultima;
        int leituras = 0;
    };

    enum class Leitura {
        Nova,      // first refusal of this text: the caller says it once
        Repetida,  // refused again; nothing to say, read again on the next pass
        Vencida,   // refused often and long enough: put it aside now
    };

    // Test runs only: a shorter span than the minute a service waits.
    void DefineIntervaloMinimo(int64_t ms) { intervaloMs_ = ms; }
    int64_t IntervaloMinimo() const { return intervaloMs_; }

    bool Conhece(const QString& registro) const { return Busca(registro) != nullptr; }
    // The watched record of that text, or null.
    const Recusado* Busca(const QString& registro) const;

    // One read of `registro` refused by the rules at `agora`. A clock set
    // back starts the record's span again.
    Leitura Recusa(const QString& registro, const QString& motivo, const QDateTime& agora);

    // A record decoded, none is waiting, or one was put aside: the pointer
    // is elsewhere.
    void Esquece() { recusados_.clear(); }
    // The record put aside (or released as put aside before) alone.
    void Esquece(const QString& registro);

private:
    bool Venceu(const Recusado& r, const QDateTime& agora) const;

    QList<Recusado> recusados_;
    int64_t intervaloMs_ = IntervaloMinimoMs;
};
