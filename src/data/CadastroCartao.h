#pragma once
// The station's IdentFid card registry: which concentrator register holds a
// card, and the customer or vehicle the card is bound to.
#include "data/ComandoBanco.h"

#include <QString>
#include <cstdint>

class CadastroCartao {
public:
    explicit CadastroCartao(ConexaoBanco& conexao);

    // Loads the card (16 characters); false (and empty properties) when the
    // registry does not know it.
    bool Localiza(int16_t codigoEmpresa, const QString& numeroCartao);
    // Stores PosicaoRegistro, the one property the bridge changes; false when
    // the card is not registered (nothing is created).
    bool Altera(int16_t codigoEmpresa, const QString& numeroCartao);

    int16_t CodigoEmpresa() const { return c_.codigoEmpresa; }
    QString NumeroCartao() const { return c_.numeroCartao; }
    QString PosicaoRegistro() const { return c_.posicaoRegistro; }
    void setPosicaoRegistro(const QString& posicao) { c_.posicaoRegistro = posicao; }
    int32_t CodigoVinculado() const { return c_.codigoVinculado; }

private:
    struct Campos {
        int16_t codigoEmpresa = 0;
        QString numeroCartao;
        QString posicaoRegistro;
        int32_t codigoVinculado = 0;
    };
    Campos c_;
    ComandoBanco localiza_;
    ComandoBanco altera_;
};
