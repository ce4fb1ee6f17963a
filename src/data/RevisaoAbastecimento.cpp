/*
 * For a sale being stored, finds an earlier sale of the same company with an identical raw record
 * on the same date, and records a revision row naming the two sequences with a date and time. The
 * look-up and the insert are independent prepared statements.
 */
#include "data/RevisaoAbastecimento.h"

RevisaoAbastecimento::RevisaoAbastecimento(ConexaoBanco& conexao)
    : irma_(conexao, QStringLiteral("RevisaoAbastecimento.LocalizaIrma"),
            QStringLiteral("SELECT MAX(Sequencia) FROM Abastecimento WHERE CodigoEmpresa = ? AND RegistroAutomacao = ?"
                           " AND Data = ? AND Sequencia < ?")),
      inclui_(conexao, QStringLiteral("RevisaoAbastecimento.Inclui"),
              QStringLiteral("INSERT INTO RevisaoAbastecimento (Sequencia, CodigoEmpresa, SequenciaIrma, Data, Hora)"
                             " VALUES (?, ?, ?, ?, ?)"))
{
}

int32_t RevisaoAbastecimento::LocalizaIrma(int16_t codigoEmpresa, const QString& registroAutomacao, const QDate& data,
                                           int32_t sequencia)
{
    // The "Sequencia < ?" condition limits the search to sales before the given one, and MAX takes
    // the nearest of them.
    if (!irma_.Linha({codigoEmpresa, ConexaoBanco::ValorTexto(registroAutomacao), ConexaoBanco::ValorData(data), sequencia}))
        return 0;
    // MAX over no matching sales returns one NULL row rather than no row, so NULL is mapped to 0
    // just like a missing row.
    return irma_.Valor(0).isNull() ? 0 : irma_.Valor(0).toInt();
}

void RevisaoAbastecimento::Inclui(int16_t codigoEmpresa, int32_t sequencia, int32_t sequenciaIrma, const QDateTime& quando)
{
    inclui_.Altera({sequencia, codigoEmpresa, sequenciaIrma, ConexaoBanco::ValorData(quando.date()),
                    ConexaoBanco::ValorHora(quando.time())});
}
