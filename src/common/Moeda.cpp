/*
 * Moeda's conversions and product work on its count of ten-thousandths: record digits and text are
 * brought to four places, Texto prints four fixed places, and a product is formed in 128 bits
 * before DivideArredondando scales it back.
 */
#include "common/Moeda.h"

namespace {
// q = n / d rounded half to even, d > 0.
int64_t DivideArredondando(__int128 n, __int128 d)
{
    __int128 q = n / d;
    __int128 r = n % d;
    if (r < 0) { r = -r; }
    const __int128 dobro = r * 2;
    // Ties go to the even quotient: 25/10 gives 2, 35/10 gives 4, and -35/10 gives -4, since r is
    // taken by its magnitude.
    if (dobro > d || (dobro == d && (q % 2 != 0))) {
        q += (n < 0) ? -1 : 1;
    }
    return static_cast<int64_t>(q);
}
}

Moeda Moeda::DeDigitos(int64_t digitos, int casas)
{
    if (casas <= 4) {
        int64_t fator = 1;
        for (int i = casas; i < 4; ++i) fator *= 10;
        return DeDezMilesimos(digitos * fator);
    }
    int64_t divisor = 1;
    // casas 6 divides by 100: 1234565 is 12345 remainder 65, rounded to 12346, that is 1.2346.
    for (int i = 4; i < casas; ++i) divisor *= 10;
    return DeDezMilesimos(DivideArredondando(digitos, divisor));
}

std::optional<Moeda> Moeda::DeTexto(const QString& textoBruto)
{
    const QString texto = textoBruto.trimmed();
    if (texto.isEmpty()) return std::nullopt;
    int i = 0;
    bool negativo = false;
    if (texto[0] == u'-' || texto[0] == u'+') { negativo = texto[0] == u'-'; ++i; }
    int64_t inteiro = 0;
    int digitosInteiros = 0;
    for (; i < texto.size() && texto[i].isDigit(); ++i, ++digitosInteiros) {
        if (digitosInteiros >= 14) return std::nullopt;
        inteiro = inteiro * 10 + texto[i].digitValue();
    }
    int64_t fracao = 0;
    int casas = 0;
    if (i < texto.size() && (texto[i] == u'.' || texto[i] == u',')) {
        ++i;
        for (; i < texto.size() && texto[i].isDigit(); ++i, ++casas) {
            if (casas >= 4) return std::nullopt;
            fracao = fracao * 10 + texto[i].digitValue();
        }
    }
    // Trailing characters, or no digit at all ("." or "-"), are refused; "-.5" and "5." pass.
    if (i != texto.size() || (digitosInteiros == 0 && casas == 0)) return std::nullopt;
    for (int c = casas; c < 4; ++c) fracao *= 10;
    const int64_t v = inteiro * Escala + fracao;
    return DeDezMilesimos(negativo ? -v : v);
}

QString Moeda::Texto() const
{
    const bool negativo = v_ < 0;
    const uint64_t a = negativo ? uint64_t(0) - uint64_t(v_) : uint64_t(v_);
    return QStringLiteral("%1%2.%3")
        .arg(negativo ? QStringLiteral("-") : QString())
        .arg(a / Escala)
        .arg(a % Escala, 4, 10, QLatin1Char('0'));
}

Moeda Moeda::operator*(Moeda o) const
{
    // 2.5000 times 1.2345 gives 308625000 over 10000, a tie at 30862.5 kept at the even 3.0862.
    return DeDezMilesimos(DivideArredondando(__int128(v_) * o.v_, Escala));
}
