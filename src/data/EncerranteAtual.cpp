/*
 * Keeps one nozzle's current totalizer row per company through three prepared statements. Localiza
 * loads the row into the cached fields, the caller may change Encerrante through the setter, and
 * Altera writes back only that value under the key it is given. MudaSituacao upserts state text
 * and volume on their own, creating a row with totalizer 0 when none exists.
 */
#include "data/EncerranteAtual.h"

EncerranteAtual::EncerranteAtual(ConexaoBanco& conexao)
    : conexao_(conexao),
      localiza_(conexao, QStringLiteral("EncerranteAtual.Localiza"),
                QStringLiteral("SELECT CodigoEmpresa, Bico, Encerrante, Situacao, Litragem FROM EncerranteAtual"
                               " WHERE CodigoEmpresa = ? AND Bico = ?")),
      altera_(conexao, QStringLiteral("EncerranteAtual.Altera"),
              QStringLiteral("UPDATE EncerranteAtual SET Encerrante = ? WHERE CodigoEmpresa = ? AND Bico = ?")),
      mudaSituacao_(conexao, QStringLiteral("EncerranteAtual.MudaSituacao"),
                    QStringLiteral("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem)"
                                   " VALUES (?, ?, 0, ?, ?) ON CONFLICT (CodigoEmpresa, Bico) DO UPDATE"
                                   " SET Situacao = excluded.Situacao, Litragem = excluded.Litragem"))
{
}

bool EncerranteAtual::Localiza(int16_t codigoEmpresa, int16_t bico)
{
    // Cleared first, so a failed look-up leaves zero properties rather than the previous nozzle's
    // values.
    c_ = {};
    if (!localiza_.Linha({codigoEmpresa, bico})) return false;
    c_.codigoEmpresa = int16_t(localiza_.Valor(0).toInt());
    c_.bico = int16_t(localiza_.Valor(1).toInt());
    c_.encerrante = conexao_.LeMoeda(localiza_.Valor(2));
    c_.situacao = localiza_.Valor(3).toString();
    c_.litragem = conexao_.LeMoeda(localiza_.Valor(4));
    return true;
}

bool EncerranteAtual::Altera(int16_t codigoEmpresa, int16_t bico)
{
    // Writes the cached encerrante, so Localiza or setEncerrante must come first; the key comes
    // from the arguments, not from the cache.
    return altera_.Altera({conexao_.ValorMoeda(c_.encerrante), codigoEmpresa, bico}) > 0;
}

bool EncerranteAtual::MudaSituacao(int16_t codigoEmpresa, int16_t bico, const QString& situacao, Moeda litragem)
{
    // Checked before the upsert, since the ON CONFLICT insert would otherwise create a row for
    // nozzle 0 or a negative nozzle.
    if (bico <= 0) return false;
    return mudaSituacao_.Altera({codigoEmpresa, bico, ConexaoBanco::ValorTexto(situacao),
                                 conexao_.ValorMoeda(litragem)}) > 0;
}
