#pragma once
// Sales the bridge stored as a twin of a record that cannot identify its sale
// (no totalizer, or one the sale did not move): a genuine second sale and the
// same sale offered again after a lost "(&I)" read exactly alike, so the row
// is kept and listed here for the back office to decide.
#include "data/ComandoBanco.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <cstdint>

class RevisaoAbastecimento {
public:
    explicit RevisaoAbastecimento(ConexaoBanco& conexao);

    // The newest sale of the company before `sequencia` with exactly this raw
    // record on that date: the row the new one twins; 0 when none.
    int32_t LocalizaIrma(int16_t codigoEmpresa, const QString& registroAutomacao, const QDate& data, int32_t sequencia);
    // Lists the sale `sequencia`, twin of `sequenciaIrma`, at `quando`. Meant
    // for the sale's own transaction.
    void Inclui(int16_t codigoEmpresa, int32_t sequencia, int32_t sequenciaIrma, const QDateTime& quando);

private:
    ComandoBanco irma_;
    ComandoBanco inclui_;
};
