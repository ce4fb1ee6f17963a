/*
 * Reads a card row by company and card number, and writes back only its PosicaoRegistro column,
 * keyed by the same two values.
 */
#include "data/CadastroCartao.h"

CadastroCartao::CadastroCartao(ConexaoBanco& conexao)
    : localiza_(conexao, QStringLiteral("CadastroCartao.Localiza"),
                QStringLiteral("SELECT CodigoEmpresa, NumeroCartao, PosicaoRegistro, CodigoVinculado"
                               " FROM CadastroCartao WHERE CodigoEmpresa = ? AND NumeroCartao = ?")),
      altera_(conexao, QStringLiteral("CadastroCartao.Altera"),
              QStringLiteral("UPDATE CadastroCartao SET PosicaoRegistro = ?"
                             " WHERE CodigoEmpresa = ? AND NumeroCartao = ?"))
{
}

bool CadastroCartao::Localiza(int16_t codigoEmpresa, const QString& numeroCartao)
{
    // Reset first, so a miss leaves empty properties and a zero CodigoVinculado.
    c_ = {};
    if (!localiza_.Linha({codigoEmpresa, ConexaoBanco::ValorTexto(numeroCartao)})) return false;
    c_.codigoEmpresa = int16_t(localiza_.Valor(0).toInt());
    c_.numeroCartao = localiza_.Valor(1).toString();
    c_.posicaoRegistro = localiza_.Valor(2).toString();
    c_.codigoVinculado = localiza_.Valor(3).toInt();
    return true;
}

// Writes the PosicaoRegistro currently held to the card named by the arguments, not necessarily
// the one last loaded; true only when at least one row changed, so an unregistered card gives
// false.
bool CadastroCartao::Altera(int16_t codigoEmpresa, const QString& numeroCartao)
{
    return altera_.Altera({ConexaoBanco::ValorTexto(c_.posicaoRegistro), codigoEmpresa,
                           ConexaoBanco::ValorTexto(numeroCartao)}) > 0;
}
