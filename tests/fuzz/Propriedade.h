#pragma once
// What every fuzz target shares: the bytes read as the station's code page,
// and a check that stops the run when a property of a rule does not hold.
#include "common/Texto1252.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define EXIGE(condicao)                                                                               \
    do {                                                                                              \
        if (!(condicao)) {                                                                            \
            std::fprintf(stderr, "propriedade violada: %s (%s:%d)\n", #condicao, __FILE__, __LINE__); \
            std::abort();                                                                             \
        }                                                                                             \
    } while (0)

// Bytes as they come from the serial line or a file: code page 1252.
inline QString TextoDe1252(const uint8_t* dados, size_t tamanho)
{
    return Texto1252::Decodifica(QByteArray(reinterpret_cast<const char*>(dados), qsizetype(tamanho)));
}

// A part of the input taken from the front: the fuzzer steers the settings
// with the first bytes and the rest is the text under test.
struct Entrada {
    const uint8_t* dados;
    size_t tamanho;
    uint8_t Byte()
    {
        if (tamanho == 0) return 0;
        --tamanho;
        return *dados++;
    }
    QString Resto() const { return TextoDe1252(dados, tamanho); }
};

// `parte` is `texto` from 1-based `posicao`, at most `largura` characters.
inline bool TrechoDe(const QString& parte, const QString& texto, qsizetype posicao, qsizetype largura)
{
    if (posicao - 1 >= texto.size()) return parte.isEmpty();
    return parte == texto.mid(posicao - 1, largura);
}
