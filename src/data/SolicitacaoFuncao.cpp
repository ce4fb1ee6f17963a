/*
 * Binds each request-record operation to one named, prepared statement on the shared connection,
 * built once in the constructor and reused on every call. ProximaPendente and Localiza read a row
 * through Linha and Valor, while Retira and the three stamp methods report success only when
 * Altera changed at least one row. Localiza copies the row into cached fields that the accessors
 * return, so those fields reflect only the last lookup. The dispatcher reads the lowest unstamped
 * NSU, stamps analysis, loads the record, then stamps approval or cancellation.
 */
#include "data/SolicitacaoFuncao.h"

// The pending query and the delete share the same three IS NULL tests, so only a request that no
// stamp has touched can be removed. ORDER BY NSU with LIMIT 1 hands out the lowest number first.
SolicitacaoFuncao::SolicitacaoFuncao(ConexaoBanco& conexao)
    : proximaPendente_(conexao, QStringLiteral("SolicitacaoFuncao.ProximaPendente"),
                       QStringLiteral("SELECT NSU FROM SolicitacaoFuncao"
                                      " WHERE HoraAnalise IS NULL AND HoraAprovado IS NULL"
                                      " AND HoraCancelamento IS NULL ORDER BY NSU LIMIT 1")),
      inclui_(conexao, QStringLiteral("SolicitacaoFuncao.Inclui"),
              QStringLiteral("INSERT INTO SolicitacaoFuncao (Comando, Parametro) VALUES (?, ?) RETURNING NSU")),
      retira_(conexao, QStringLiteral("SolicitacaoFuncao.Retira"),
              QStringLiteral("DELETE FROM SolicitacaoFuncao WHERE NSU = ?"
                             " AND HoraAnalise IS NULL AND HoraAprovado IS NULL AND HoraCancelamento IS NULL")),
      localiza_(conexao, QStringLiteral("SolicitacaoFuncao.Localiza"),
                QStringLiteral("SELECT NSU, Comando, Parametro, HoraAnalise, HoraAprovado,"
                               " HoraCancelamento, Versao, Retorno FROM SolicitacaoFuncao WHERE NSU = ?")),
      horaAnalise_(conexao, QStringLiteral("SolicitacaoFuncao.DefineHoraAnalise"),
                   QStringLiteral("UPDATE SolicitacaoFuncao SET HoraAnalise = ?, Versao = ? WHERE NSU = ?")),
      horaAprovado_(conexao, QStringLiteral("SolicitacaoFuncao.DefineHoraAprovado"),
                    QStringLiteral("UPDATE SolicitacaoFuncao SET HoraAprovado = ?, Versao = ?, Retorno = ?"
                                   " WHERE NSU = ?")),
      horaCancelamento_(conexao, QStringLiteral("SolicitacaoFuncao.DefineHoraCancelamento"),
                        QStringLiteral("UPDATE SolicitacaoFuncao SET HoraCancelamento = ?, Versao = ?,"
                                       " Retorno = ? WHERE NSU = ?"))
{
}

int32_t SolicitacaoFuncao::ProximaPendente()
{
    // No row yields 0, and the scan counts only a value above 0 as work.
    if (!proximaPendente_.Linha({})) return 0;
    return proximaPendente_.Valor(0).toInt();
}

int32_t SolicitacaoFuncao::Inclui(const QString& comando, const QString& parametro)
{
    // RETURNING NSU gives back the number the database assigned. If no row comes back, the result
    // is 0.
    if (!inclui_.Linha({ConexaoBanco::ValorTexto(comando), ConexaoBanco::ValorTexto(parametro)})) return 0;
    return inclui_.Valor(0).toInt();
}

bool SolicitacaoFuncao::Retira(int32_t nsu)
{
    // False both for an unknown NSU and for one already stamped, since the WHERE clause then
    // matches nothing.
    return retira_.Altera({nsu}) > 0;
}

bool SolicitacaoFuncao::Localiza(int32_t nsu)
{
    // Cleared first so a failed lookup leaves empty fields instead of the previous request's
    // values.
    c_ = {};
    if (!localiza_.Linha({nsu})) return false;
    // The column indexes follow the constructor's SELECT list, so reordering either side means
    // changing both.
    c_.nsu = localiza_.Valor(0).toInt();
    c_.comando = localiza_.Valor(1).toString();
    c_.parametro = localiza_.Valor(2).toString();
    c_.horaAnalise = ConexaoBanco::LeHora(localiza_.Valor(3));
    c_.horaAprovado = ConexaoBanco::LeHora(localiza_.Valor(4));
    c_.horaCancelamento = ConexaoBanco::LeHora(localiza_.Valor(5));
    c_.versao = localiza_.Valor(6).toString();
    c_.retorno = localiza_.Valor(7).toString();
    return true;
}

bool SolicitacaoFuncao::DefineHoraAnalise(int32_t nsu, const QTime& hora, const QString& versao)
{
    // Placeholders in order: time, version, then the NSU for the WHERE clause. Nothing checks that
    // the row is still unstamped, so a second call overwrites the analysis time.
    return horaAnalise_.Altera({ConexaoBanco::ValorHora(hora), ConexaoBanco::ValorTexto(versao), nsu}) > 0;
}

bool SolicitacaoFuncao::DefineHoraAprovado(int32_t nsu, const QTime& hora, const QString& versao,
                                           const QString& retorno)
{
    return horaAprovado_.Altera({ConexaoBanco::ValorHora(hora), ConexaoBanco::ValorTexto(versao),
                                 ConexaoBanco::ValorTexto(retorno), nsu}) > 0;
}

bool SolicitacaoFuncao::DefineHoraCancelamento(int32_t nsu, const QTime& hora, const QString& versao,
                                               const QString& retorno)
{
    // Sets the same columns as approval, plus HoraCancelamento. Neither update clears the other's
    // time, so calling both leaves both stamped.
    return horaCancelamento_.Altera({ConexaoBanco::ValorHora(hora), ConexaoBanco::ValorTexto(versao),
                                     ConexaoBanco::ValorTexto(retorno), nsu}) > 0;
}
