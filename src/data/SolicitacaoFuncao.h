#pragma once
// Request records that other station programs write for the bridge: a command
// and its parameter text, answered by stamping analysis, then approval or
// cancellation, each with the bridge's version and (for the last two) a return
// text.
#include "data/ComandoBanco.h"

#include <QString>
#include <QTime>
#include <cstdint>
#include <optional>

class SolicitacaoFuncao {
public:
    explicit SolicitacaoFuncao(ConexaoBanco& conexao);

    // NSU of the oldest waiting request, 0 when none waits. Waiting means never
    // stamped: no analysis, approval or cancellation time. A request stamped
    // for analysis is never offered again, so one that broke the bridge
    // halfway cannot break it on every pass.
    int32_t ProximaPendente();
    // Loads the request; false (and empty properties) when there is none.
    bool Localiza(int32_t nsu);
    // Each stamp is true when the request exists and was stamped.
    bool DefineHoraAnalise(int32_t nsu, const QTime& hora, const QString& versao);
    bool DefineHoraAprovado(int32_t nsu, const QTime& hora, const QString& versao, const QString& retorno);
    bool DefineHoraCancelamento(int32_t nsu, const QTime& hora, const QString& versao, const QString& retorno);

    int32_t NSU() const { return c_.nsu; }
    QString Comando() const { return c_.comando; }
    QString Parametro() const { return c_.parametro; }
    std::optional<QTime> HoraAnalise() const { return c_.horaAnalise; }
    std::optional<QTime> HoraAprovado() const { return c_.horaAprovado; }
    std::optional<QTime> HoraCancelamento() const { return c_.horaCancelamento; }
    QString Versao() const { return c_.versao; }
    QString Retorno() const { return c_.retorno; }

private:
    struct Campos {
        int32_t nsu = 0;
        QString comando;
        QString parametro;
        std::optional<QTime> horaAnalise;
        std::optional<QTime> horaAprovado;
        std::optional<QTime> horaCancelamento;
        QString versao;
        QString retorno;
    };
    Campos c_;
    ComandoBanco proximaPendente_;
    ComandoBanco localiza_;
    ComandoBanco horaAnalise_;
    ComandoBanco horaAprovado_;
    ComandoBanco horaCancelamento_;
};
