/*
 * Keeps at most one pending-release mark per company. Marca upserts the sale's sequence and raw
 * record keyed on CodigoEmpresa, Limpa deletes the mark, and Localiza reads it into cached fields
 * that reset on a miss.
 */
#include "data/LiberacaoPendente.h"

LiberacaoPendente::LiberacaoPendente(ConexaoBanco& conexao)
    : marca_(conexao, QStringLiteral("LiberacaoPendente.Marca"),
             QStringLiteral("INSERT INTO LiberacaoPendente (CodigoEmpresa, Sequencia, RegistroAutomacao) VALUES (?, ?, ?)"
                            " ON CONFLICT (CodigoEmpresa) DO UPDATE SET Sequencia = excluded.Sequencia,"
                            " RegistroAutomacao = excluded.RegistroAutomacao")),
      limpa_(conexao, QStringLiteral("LiberacaoPendente.Limpa"),
             QStringLiteral("DELETE FROM LiberacaoPendente WHERE CodigoEmpresa = ?")),
      localiza_(conexao, QStringLiteral("LiberacaoPendente.Localiza"),
                QStringLiteral("SELECT Sequencia, RegistroAutomacao FROM LiberacaoPendente WHERE CodigoEmpresa = ?"))
{
}

void LiberacaoPendente::Marca(int16_t codigoEmpresa, int32_t sequencia, const QString& registroAutomacao)
{
    marca_.Altera({codigoEmpresa, sequencia, ConexaoBanco::ValorTexto(registroAutomacao)});
}

void LiberacaoPendente::Limpa(int16_t codigoEmpresa)
{
    // Deleting a company with no mark affects no row, and the count is ignored, so clearing twice
    // is harmless.
    limpa_.Altera({codigoEmpresa});
}

bool LiberacaoPendente::Localiza(int16_t codigoEmpresa)
{
    // Reset first, so a miss reports Sequencia 0 and an empty record.
    sequencia_ = 0;
    registro_.clear();
    if (!localiza_.Linha({codigoEmpresa})) return false;
    sequencia_ = localiza_.Valor(0).toInt();
    registro_ = localiza_.Valor(1).toString();
    return true;
}
