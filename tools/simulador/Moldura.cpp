#include "Moldura.h"

namespace Moldura {

// Example: "&A" is 0x26 + 0x41 = 0x67, giving "67"; a sum below 16 is padded, so 0x0B gives "0B".
QByteArray Checksum(const QByteArray& texto) {
    unsigned soma = 0;
    for (char c : texto) soma = (soma + static_cast<unsigned char>(c)) % 256;
    return QByteArray::number(soma, 16).toUpper().rightJustified(2, '0');
}

// inicio already holds the "(", which mid(1) keeps out of the sum: "(&A" becomes "(&A67)".
QByteArray Emoldura(const QByteArray& inicio) {
    return inicio + Checksum(inicio.mid(1)) + ")";
}

static bool HexMaiusculo(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool PareceEmoldurado(const QByteArray& comando) {
    // "(" + at least one body character + two digits + ")"
    if (comando.size() < 5 || !comando.startsWith('(') || !comando.endsWith(')')) return false;
    // Lower-case digits fail here, so a checksum written as "6f" makes the command look unframed.
    return HexMaiusculo(comando.at(comando.size() - 3)) && HexMaiusculo(comando.at(comando.size() - 2));
}

std::optional<QByteArray> CorpoVerificado(const QByteArray& comando) {
    if (!PareceEmoldurado(comando)) return std::nullopt;
    // size - 4 drops "(", the two digits and ")": "(&A67)" of size 6 gives mid(1, 2) = "&A".
    const QByteArray corpo = comando.mid(1, comando.size() - 4);
    if (Checksum(corpo) != comando.mid(comando.size() - 3, 2)) return std::nullopt;
    return corpo;
}

QByteArray Escapa(const QByteArray& bytes) {
    QByteArray saida;
    saida.reserve(bytes.size());
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            saida += "\\\\";
        } else if (u >= 0x20 && u <= 0x7E) {
            saida += c;
        } else {
            saida += "\\x" + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        }
    }
    return saida;
}

std::optional<QByteArray> Desescapa(const QByteArray& texto) {
    QByteArray saida;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        if (texto.at(i) != '\\') {
            saida += texto.at(i);
            continue;
        }
        if (i + 1 < texto.size() && texto.at(i + 1) == '\\') {
            saida += '\\';
            ++i;
            continue;
        }
        // A lone backslash, or one followed by fewer than three characters (x and two digits),
        // breaks the whole text.
        if (i + 3 >= texto.size() || (texto.at(i + 1) != 'x' && texto.at(i + 1) != 'X'))
            return std::nullopt;
        bool ok = false;
        const int valor = texto.mid(i + 2, 2).toInt(&ok, 16);
        if (!ok || texto.mid(i + 2, 2).size() != 2) return std::nullopt;
        saida += static_cast<char>(valor);
        i += 3;
    }
    return saida;
}

}
