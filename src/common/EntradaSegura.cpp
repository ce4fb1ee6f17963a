#include "common/EntradaSegura.h"
#include "common/Conversao.h"
#include "common/Erros.h"
#include <limits>

namespace EntradaSegura {

namespace {
bool Digito(QChar c) { return c >= u'0' && c <= u'9'; }
// Only ASCII letters count, so an accented letter or another script's digit fails; QChar's Unicode
// classification is deliberately not used.
bool LetraOuDigito(QChar c) { return Digito(c) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Stops at the first rejected character. An empty text gives true, so every caller pairs it with a
// length or isEmpty test.
template <class Aceita>
bool Todos(const QString& texto, Aceita aceita)
{
    for (const QChar c : texto) {
        if (!aceita(c)) return false;
    }
    return true;
}

// Enough to recognise the value in the log; a request could carry far more.
constexpr qsizetype CaracteresMostrados = 64;
}

bool NumeroCartaoValido(const QString& texto) { return texto.size() == 16 && Todos(texto, LetraOuDigito); }

bool PosicaoRegistroValida(const QString& texto) { return texto.size() == 6 && Todos(texto, Digito); }

bool CodigoBicoValido(const QString& texto) { return texto.size() == 2 && Todos(texto, LetraOuDigito); }

bool PrecoValido(const QString& texto) { return !texto.isEmpty() && Todos(texto, Digito); }

int16_t BicoDoTexto(const QString& texto)
{
    const int32_t v = Conversao::InteiroEstrito(texto);
    // For example, 40000 is above 32767 and throws Estouro, while -32768 is accepted.
    if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max()) {
        throw ErroExecucao(Erro::Estouro, QStringLiteral("Estouro"));
    }
    return int16_t(v);
}

QString ValorParaLog(const QString& valor)
{
    QString t;
    // Only the first 64 characters are rendered; the length note added below tells the reader that
    // the rest was cut.
    for (const QChar c : valor.left(CaracteresMostrados)) {
        const ushort u = c.unicode();
        // Escapes the C0 controls, DEL and the C1 range. A line break (0x0A) becomes "<0A>", and
        // toUpper makes the hex digits capitals, so 0x1b becomes "<1B>".
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            t += QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0')).toUpper();
        } else {
            t += c;
        }
    }
    t = u'"' + t + u'"';
    // For example, a 100-character value shows its first 64 characters in quotes, followed by "...
    // (100 caracteres)".
    if (valor.size() > CaracteresMostrados) t += QStringLiteral("... (%1 caracteres)").arg(valor.size());
    return t;
}

QString LinhaRecusa(const QString& rotina, const QString& oQue, const QString& valor)
{
    return rotina + QStringLiteral(": ") + oQue + QStringLiteral(": ") + ValorParaLog(valor);
}

QString LinhaRecusaBico(const QString& rotina, int bico, const QString& codigo)
{
    return rotina + QStringLiteral(": ") + Recusa::Bico + QStringLiteral(": ") + QString::number(bico)
        + QStringLiteral(" - código no concentrador: ") + ValorParaLog(codigo);
}

}  // namespace EntradaSegura
