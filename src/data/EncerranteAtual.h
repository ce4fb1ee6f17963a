#pragma once
// Per company and nozzle: the accumulated totalizer the bridge carries forward
// sale after sale, and the nozzle's last recorded state with its volume.
#include "data/ComandoBanco.h"

#include <QString>
#include <cstdint>

class EncerranteAtual {
public:
    explicit EncerranteAtual(ConexaoBanco& conexao);

    // Loads the nozzle's row; false (and zero properties) when the nozzle has
    // none, which the callers report as a nozzle not registered.
    bool Localiza(int16_t codigoEmpresa, int16_t bico);
    // Stores Encerrante on the nozzle's row. False when the row does not exist:
    // a missing row is a nozzle the station has not registered, and the
    // callers report it rather than have it appear unnoticed. Situacao and
    // Litragem are left alone (MudaSituacao owns them), so a state recorded
    // between Localiza and Altera is not overwritten.
    bool Altera(int16_t codigoEmpresa, int16_t bico);
    // Records the nozzle's state text and volume. A nozzle without a row gets
    // one with Encerrante 0, so a nozzle seen fuelling is followed from then
    // on; nozzle 0 (an unknown nozzle code) is never given a row and gives
    // false.
    bool MudaSituacao(int16_t codigoEmpresa, int16_t bico, const QString& situacao, Moeda litragem);

    int16_t CodigoEmpresa() const { return c_.codigoEmpresa; }
    int16_t Bico() const { return c_.bico; }
    Moeda Encerrante() const { return c_.encerrante; }
    void setEncerrante(Moeda v) { c_.encerrante = v; }
    QString Situacao() const { return c_.situacao; }
    Moeda Litragem() const { return c_.litragem; }

private:
    struct Campos {
        int16_t codigoEmpresa = 0;
        int16_t bico = 0;
        Moeda encerrante;
        QString situacao;
        Moeda litragem;
    };
    ConexaoBanco& conexao_;
    Campos c_;
    ComandoBanco localiza_;
    ComandoBanco altera_;
    ComandoBanco mudaSituacao_;
};
