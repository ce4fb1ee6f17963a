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

int64_t ArredondaPar(double v)
{
    return static_cast<int64_t>(std::nearbyint(v));  // default mode: to nearest, ties to even
}

int64_t InteiroInicial(const QString& texto)
{
    return ArredondaPar(ValorInicial(texto));
}

int32_t InteiroEstrito(const QString& texto)
{
    const QString t = texto.trimmed();
    double valor = 0;
    if (t.isEmpty() || LeNumero(t, 0, valor) != t.size()) {
        throw ErroExecucao(Erro::TiposIncompativeis, QStringLiteral("Tipos incompatíveis"));
    }
    const double arredondado = std::nearbyint(valor);
    if (arredondado > std::numeric_limits<int32_t>::max() || arredondado < std::numeric_limits<int32_t>::min()) {
        throw ErroExecucao(Erro::Estouro, QStringLiteral("Estouro"));
    }
    return static_cast<int32_t>(arredondado);
}

}
