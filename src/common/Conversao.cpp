#include "common/Conversao.h"
#include "common/Erros.h"
#include <cmath>
#include <limits>

namespace Conversao {

namespace {
// Length of the numeric prefix starting at `i`, and its value; 0 characters
// when no digit was found.
int LeNumero(const QString& t, int i, double& valor)
{
    const int inicio = i;
    QString numero;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) numero += t[i++];
    int digitos = 0;
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) { numero += t[i++]; ++digitos; }
    if (i < t.size() && t[i] == u'.') {
        numero += t[i++];
        while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) { numero += t[i++]; ++digitos; }
    }
    if (digitos == 0) { valor = 0; return 0; }
    // Hundreds of digits read as infinity, which the range checks refuse.
    valor = numero.toDouble();
    return i - inicio;
}
}

double ValorInicial(const QString& texto)
{
    int i = 0;
    while (i < texto.size() && (texto[i] == u' ' || texto[i] == u'\t')) ++i;
    double valor = 0;
    LeNumero(texto, i, valor);
    return valor;
}

namespace {
[[noreturn]] void Estoura()
{
    throw ErroExecucao(Erro::Estouro, QStringLiteral("Estouro"));
}

// Rounded half to even and checked against T's range; the comparison is made
// on the double, so no out-of-range value is ever cast.
template <typename T>
T ArredondaEm(double v)
{
    const double arredondado = std::nearbyint(v);  // default mode: to nearest, ties to even
    // The upper bound is max + 1 (a power of two, exact as a double, where
    // INT64_MAX is not) compared strictly.
    constexpr double limiteSuperior = -static_cast<double>(std::numeric_limits<T>::min());
    if (!(arredondado >= static_cast<double>(std::numeric_limits<T>::min()) && arredondado < limiteSuperior)) Estoura();
    return static_cast<T>(arredondado);
}
}

int64_t ArredondaPar(double v)
{
    return ArredondaEm<int64_t>(v);
}

int64_t InteiroInicial(const QString& texto)
{
    return ArredondaPar(ValorInicial(texto));
}

int16_t Inteiro16Inicial(const QString& texto)
{
    return ArredondaEm<int16_t>(ValorInicial(texto));
}

namespace {
double ValorEstrito(const QString& texto)
{
    const QString t = texto.trimmed();
    double valor = 0;
    if (t.isEmpty() || LeNumero(t, 0, valor) != t.size()) {
        throw ErroExecucao(Erro::TiposIncompativeis, QStringLiteral("Tipos incompatíveis"));
    }
    return valor;
}
}

int32_t InteiroEstrito(const QString& texto)
{
    return ArredondaEm<int32_t>(ValorEstrito(texto));
}

int16_t Inteiro16Estrito(const QString& texto)
{
    return ArredondaEm<int16_t>(ValorEstrito(texto));
}

}
