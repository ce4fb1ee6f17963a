#pragma once
// Sale records the decoding rules refuse, set aside raw so that the sales
// behind them in the concentrator could be read. Each row is written in its
// own commit before "(&I)" and marked released after it; the back office
// fills in a corrected text, which the reconciliation stores as a sale and
// links back here.
#include "data/ComandoBanco.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

class RegistroQuarentena {
public:
    explicit RegistroQuarentena(ConexaoBanco& conexao);

    struct Linha {
        int32_t Numero = 0;
        QString RegistroAutomacao;
        QString Motivo;
        QDateTime PrimeiraLeitura;
        QDateTime UltimaLeitura;
        int32_t Leituras = 0;
        QString RegistroCorrigido;
    };

    // Stores the record as set aside and not yet released; gives its Numero.
    // Meant for a transaction of its own, committed before "(&I)".
    int32_t Inclui(int16_t codigoEmpresa, const QString& registroAutomacao, const QString& motivo,
                   const QDateTime& primeiraLeitura, const QDateTime& ultimaLeitura, int32_t leituras);
    // "(&I)" went out for it.
    void MarcaLiberado(int32_t numero);
    // The record of that text set aside and never released (the bridge
    // stopped between the commit and "(&I)"), if any.
    std::optional<Linha> LocalizaNaoLiberado(int16_t codigoEmpresa, const QString& registroAutomacao);
    // Rows whose corrected text the back office filled in and that are not
    // stored as a sale yet, oldest first.
    QList<Linha> Corrigidos(int16_t codigoEmpresa);
    // The corrected text became the sale `sequencia`.
    void DefineSequencia(int32_t numero, int32_t sequencia);

private:
    ConexaoBanco& conexao_;
    ComandoBanco inclui_;
    ComandoBanco liberado_;
    ComandoBanco naoLiberado_;
    ComandoBanco defineSequencia_;
};
