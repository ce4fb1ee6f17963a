#pragma once
// The sale stored and not yet released in the concentrator ("(&I)" not sent).
// A short record carries no totalizer, so two genuine sales can be the same
// text; only this durable mark tells the concentrator offering the stored sale
// again (after a crash between the commit and "(&I)") from a genuine twin.
#include "data/ComandoBanco.h"

#include <QString>
#include <cstdint>

class LiberacaoPendente {
public:
    explicit LiberacaoPendente(ConexaoBanco& conexao);

    // Marks the sale `sequencia` with its raw record as awaiting release,
    // replacing any earlier mark of the company. Meant for the sale's own
    // transaction.
    void Marca(int16_t codigoEmpresa, int32_t sequencia, const QString& registroAutomacao);
    // Clears the company's mark; a durable write of its own outside a transaction.
    void Limpa(int16_t codigoEmpresa);
    // Loads the company's mark; false when no sale awaits release.
    bool Localiza(int16_t codigoEmpresa);

    int32_t Sequencia() const { return sequencia_; }
    QString RegistroAutomacao() const { return registro_; }

private:
    ComandoBanco marca_;
    ComandoBanco limpa_;
    ComandoBanco localiza_;
    int32_t sequencia_ = 0;
    QString registro_;
};
