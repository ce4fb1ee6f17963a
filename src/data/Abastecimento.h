#pragma once
// The sale table: one row per completed fuelling, with the 22 values the sale
// store writes and the raw concentrator record it came from.
#include "data/ComandoBanco.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <cstdint>

class Abastecimento {
public:
    explicit Abastecimento(ConexaoBanco& conexao);

    // Inserts a row from the properties set; true when stored (a failure
    // throws). Sequencia then holds the number the database gave the row.
    bool Inclui();
    // Loads the first stored sale of that company, date, time and nozzle (the
    // duplicate test); false (and empty properties) when there is none.
    bool Localiza(int16_t codigoEmpresa, const QDate& data, const QTime& hora, int16_t bico);
    // Loads the first stored sale of that company whose RegistroAutomacao is
    // exactly this raw record (the log reconciliation's test).
    bool LocalizaRegistro(int16_t codigoEmpresa, const QString& registroAutomacao);
    // The same, the newest such sale.
    bool LocalizaUltimoRegistro(int16_t codigoEmpresa, const QString& registroAutomacao);

    // Number the database gave the row (0 before Inclui or Localiza).
    int32_t Sequencia() const { return c_.sequencia; }

    int16_t CodigoEmpresa() const { return c_.codigoEmpresa; }
    void setCodigoEmpresa(int16_t v) { c_.codigoEmpresa = v; }
    QDate Data() const { return c_.data; }
    void setData(const QDate& v) { c_.data = v; }
    QTime Hora() const { return c_.hora; }
    void setHora(const QTime& v) { c_.hora = v; }
    QString TempoAbastecimento() const { return c_.tempoAbastecimento; }
    void setTempoAbastecimento(const QString& v) { c_.tempoAbastecimento = v; }
    int16_t Bico() const { return c_.bico; }
    void setBico(int16_t v) { c_.bico = v; }
    int16_t Produto() const { return c_.produto; }
    void setProduto(int16_t v) { c_.produto = v; }
    Moeda ValorUnitario() const { return c_.valorUnitario; }
    void setValorUnitario(Moeda v) { c_.valorUnitario = v; }
    Moeda Litragem() const { return c_.litragem; }
    void setLitragem(Moeda v) { c_.litragem = v; }
    Moeda ValorTotal() const { return c_.valorTotal; }
    void setValorTotal(Moeda v) { c_.valorTotal = v; }
    int64_t NumeroAuxiliar1() const { return c_.numeroAuxiliar1; }
    void setNumeroAuxiliar1(int64_t v) { c_.numeroAuxiliar1 = v; }
    int64_t NumeroAuxiliar2() const { return c_.numeroAuxiliar2; }
    void setNumeroAuxiliar2(int64_t v) { c_.numeroAuxiliar2 = v; }
    int64_t NumeroAuxiliar3() const { return c_.numeroAuxiliar3; }
    void setNumeroAuxiliar3(int64_t v) { c_.numeroAuxiliar3 = v; }
    QString TextoAuxiliar1() const { return c_.textoAuxiliar1; }
    void setTextoAuxiliar1(const QString& v) { c_.textoAuxiliar1 = v; }
    Moeda Encerrante() const { return c_.encerrante; }
    void setEncerrante(Moeda v) { c_.encerrante = v; }
    QString RegistroAutomacao() const { return c_.registroAutomacao; }
    void setRegistroAutomacao(const QString& v) { c_.registroAutomacao = v; }
    QString TextoAuxiliar2() const { return c_.textoAuxiliar2; }
    void setTextoAuxiliar2(const QString& v) { c_.textoAuxiliar2 = v; }
    QString TextoAuxiliar3() const { return c_.textoAuxiliar3; }
    void setTextoAuxiliar3(const QString& v) { c_.textoAuxiliar3 = v; }
    Moeda ValorAuxiliar() const { return c_.valorAuxiliar; }
    void setValorAuxiliar(Moeda v) { c_.valorAuxiliar = v; }
    Moeda EncerranteInicial() const { return c_.encerranteInicial; }
    void setEncerranteInicial(Moeda v) { c_.encerranteInicial = v; }
    QString TextoBico() const { return c_.textoBico; }
    void setTextoBico(const QString& v) { c_.textoBico = v; }
    int32_t CodigoVinculado() const { return c_.codigoVinculado; }
    void setCodigoVinculado(int32_t v) { c_.codigoVinculado = v; }
    int16_t ValorParametro2() const { return c_.valorParametro2; }
    void setValorParametro2(int16_t v) { c_.valorParametro2 = v; }

private:
    struct Campos {
        int32_t sequencia = 0;
        int16_t codigoEmpresa = 0;
        QDate data;
        QTime hora;
        QString tempoAbastecimento;
        int16_t bico = 0;
        int16_t produto = 0;
        Moeda valorUnitario;
        Moeda litragem;
        Moeda valorTotal;
        int64_t numeroAuxiliar1 = 0;
        int64_t numeroAuxiliar2 = 0;
        int64_t numeroAuxiliar3 = 0;
        QString textoAuxiliar1;
        Moeda encerrante;
        QString registroAutomacao;
        QString textoAuxiliar2;
        QString textoAuxiliar3;
        Moeda valorAuxiliar;
        Moeda encerranteInicial;
        QString textoBico;
        int32_t codigoVinculado = 0;
        int16_t valorParametro2 = 0;
    };
    bool Carrega(ComandoBanco& comando, std::initializer_list<QVariant> valores);

    ConexaoBanco& conexao_;
    Campos c_;
    ComandoBanco inclui_;
    ComandoBanco localiza_;
    ComandoBanco localizaRegistro_;
    ComandoBanco localizaUltimoRegistro_;
};
