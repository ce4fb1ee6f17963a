#pragma once
// Fixed-point amount: a signed 64-bit count of ten-thousandths, the type of
// every price, volume, total and totalizer. Arithmetic stays exact; a product
// of two amounts is rounded back to four places, half to even, as the station's
// programs round their currency values.
#include <QString>
#include <compare>
#include <cstdint>
#include <optional>

class Moeda {
public:
    static constexpr int64_t Escala = 10000;

    constexpr Moeda() = default;
    static constexpr Moeda DeDezMilesimos(int64_t v) { Moeda m; m.v_ = v; return m; }
    static constexpr Moeda DeInteiro(int64_t n) { return DeDezMilesimos(n * Escala); }
    // An integer read from a record whose last `casas` digits are decimals
    // (casas 0..8). Extra places beyond four are rounded half to even.
    static Moeda DeDigitos(int64_t digitos, int casas);
    // Exact text such as "-12.3456" or "7" (a '.' or ',' as decimal mark);
    // nothing when the text is not a plain number or has more than four places.
    static std::optional<Moeda> DeTexto(const QString& texto);

    constexpr int64_t DezMilesimos() const { return v_; }
    // Always with four places and '.', as stored in NUMERIC columns.
    QString Texto() const;

    constexpr Moeda operator+(Moeda o) const { return DeDezMilesimos(v_ + o.v_); }
    constexpr Moeda operator-(Moeda o) const { return DeDezMilesimos(v_ - o.v_); }
    constexpr Moeda operator-() const { return DeDezMilesimos(-v_); }
    Moeda operator*(Moeda o) const;
    Moeda& operator+=(Moeda o) { v_ += o.v_; return *this; }
    Moeda& operator-=(Moeda o) { v_ -= o.v_; return *this; }
    constexpr auto operator<=>(const Moeda&) const = default;

private:
    int64_t v_ = 0;
};
