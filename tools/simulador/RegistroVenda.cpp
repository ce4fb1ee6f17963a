/*
 * Builds a sale record from named fields. Monta picks one of three field tables by formato,
 * refuses any name that table lacks, then walks the table in order, taking each slot from the
 * given value or from the defaults Padroes builds, and frames the result with Moldura::Emoldura.
 * The widths fix each total: the short table sums to 30 characters, plus "(", two checksum digits
 * and ")" makes 34; the standard one sums to 48, making 52; the card one sums to 71, making 75.
 */
#include "RegistroVenda.h"

#include "Moldura.h"

namespace RegistroVenda {
namespace {

// Numero fields must be all digits and are left-padded with zeros; Texto fields take any
// characters but must match the width exactly.
enum class Tipo { Numero, Texto };

struct Campo {
    const char* nome;
    int largura;
    Tipo tipo;
};

// Order and width of every field after the opening "(" and before the
// checksum; the checksum and ")" close each layout.
const QList<Campo> kCurto = {
    {"valor", 6, Tipo::Numero}, {"litros", 6, Tipo::Numero}, {"preco", 4, Tipo::Numero},
    {"vv", 2, Tipo::Texto},     {"tempo", 4, Tipo::Texto},   {"bico", 2, Tipo::Texto},
    {"dia", 2, Tipo::Numero},   {"hora", 2, Tipo::Numero},   {"minuto", 2, Tipo::Numero},
};

const QList<Campo> kPadrao = {
    {"valor", 6, Tipo::Numero},       {"litros", 6, Tipo::Numero}, {"preco", 4, Tipo::Numero},
    {"vv", 2, Tipo::Texto},           {"tempo", 4, Tipo::Texto},   {"bico", 2, Tipo::Texto},
    {"dia", 2, Tipo::Numero},         {"hora", 2, Tipo::Numero},   {"minuto", 2, Tipo::Numero},
    {"mes", 2, Tipo::Numero},         {"rrrr", 4, Tipo::Texto},    {"encerrante", 10, Tipo::Numero},
    {"ss", 2, Tipo::Texto},
};

// Holds every field of the other two tables plus marca, cartao and resto, which is why
// CamposAceitos reads only this one.
const QList<Campo> kCartao = {
    {"marca", 1, Tipo::Texto},        {"valor", 6, Tipo::Numero},  {"litros", 6, Tipo::Numero},
    {"preco", 4, Tipo::Numero},       {"vv", 2, Tipo::Texto},      {"tempo", 4, Tipo::Texto},
    {"bico", 2, Tipo::Texto},         {"dia", 2, Tipo::Numero},    {"hora", 2, Tipo::Numero},
    {"minuto", 2, Tipo::Numero},      {"mes", 2, Tipo::Numero},    {"rrrr", 4, Tipo::Texto},
    {"encerrante", 10, Tipo::Numero}, {"ss", 2, Tipo::Texto},      {"cartao", 16, Tipo::Texto},
    {"resto", 6, Tipo::Texto},
};

// Every default already has its field's width, so only typed values can fail the checks in Monta;
// day, hour, minute and month come from agora, for example 5 March at 09:07 gives "05", "09", "07"
// and "03".
QMap<QByteArray, QByteArray> Padroes(const QDateTime& agora) {
    const auto doisDigitos = [](int v) { return QByteArray::number(v).rightJustified(2, '0'); };
    return {
        {"valor", "000000"},  {"litros", "000000"}, {"preco", "0000"},      {"vv", "00"},
        {"tempo", "0000"},    {"bico", "01"},       {"dia", doisDigitos(agora.date().day())},
        {"hora", doisDigitos(agora.time().hour())}, {"minuto", doisDigitos(agora.time().minute())},
        {"mes", doisDigitos(agora.date().month())}, {"rrrr", "0000"}, {"encerrante", "0000000000"},
        {"ss", "00"},         {"marca", "0"},       {"cartao", "0000000000000000"}, {"resto", "000000"},
    };
}

// An empty value counts as not digits, so a numeric field typed as "" is refused instead of being
// padded to zeros.
bool SoDigitos(const QByteArray& v) {
    if (v.isEmpty()) return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

QList<QByteArray> CamposAceitos() {
    QList<QByteArray> nomes{"formato"};
    for (const auto& c : kCartao) nomes << c.nome;
    return nomes;
}

Resultado Monta(const QMap<QByteArray, QByteArray>& campos, const QDateTime& agora) {
    // The default follows the fields given: a cartao with no formato gives "75", but an explicit
    // "52" with a cartao fails below because the standard table has no cartao.
    QByteArray formato = campos.value("formato", campos.contains("cartao") ? "75" : "52");
    const QList<Campo>* layout = nullptr;
    if (formato == "34") layout = &kCurto;
    else if (formato == "52") layout = &kPadrao;
    else if (formato == "75") layout = &kCartao;
    else return {{}, QStringLiteral("formato deve ser 34, 52 ou 75: %1").arg(QString::fromLatin1(formato))};

    // Checked before anything is built, so a misspelt name is reported even if the record would
    // otherwise be valid.
    for (auto it = campos.cbegin(); it != campos.cend(); ++it) {
        if (it.key() == "formato") continue;
        bool conhecido = false;
        for (const auto& c : *layout) conhecido = conhecido || it.key() == c.nome;
        if (!conhecido)
            return {{}, QStringLiteral("campo %1 nao existe no formato %2")
                            .arg(QString::fromLatin1(it.key()), QString::fromLatin1(formato))};
    }

    const auto padroes = Padroes(agora);
    QByteArray registro = "(";
    for (const auto& c : *layout) {
        // A given value wins over the default, even when it is the empty text.
        QByteArray valor = campos.value(c.nome, padroes.value(c.nome));
        if (c.tipo == Tipo::Numero) {
            if (!SoDigitos(valor))
                return {{}, QStringLiteral("campo %1 deve ter so digitos: %2")
                                .arg(QString::fromLatin1(c.nome), QString::fromLatin1(valor))};
            if (valor.size() > c.largura)
                return {{}, QStringLiteral("campo %1 tem mais de %2 digitos: %3")
                                .arg(QString::fromLatin1(c.nome)).arg(c.largura)
                                .arg(QString::fromLatin1(valor))};
            // Example: litros "12345" becomes "012345"; a seven-digit value was already refused
            // above.
            valor = valor.rightJustified(c.largura, '0');
        } else if (valor.size() != c.largura) {
            return {{}, QStringLiteral("campo %1 deve ter %2 caracteres: %3")
                            .arg(QString::fromLatin1(c.nome)).arg(c.largura)
                            .arg(QString::fromLatin1(valor))};
        }
        registro += valor;
    }
    // registro begins with "(", so Emoldura sums from the first field onward.
    return {Moldura::Emoldura(registro), {}};
}

}
