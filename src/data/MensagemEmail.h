#pragma once
// E-mail outbox: messages for the station's management program to send. The
// bridge writes here when it cannot reach the station database, so this class
// is normally used on a connection of its own (a local SQLite file).
#include "data/ComandoBanco.h"

#include <QString>
#include <cstdint>

class MensagemEmail {
public:
    explicit MensagemEmail(ConexaoBanco& conexao);

    // Inserts a new message from the properties set; true when stored (a
    // failure throws). Numero then holds the number the database gave it.
    // Called again on the same object it stores another message (the copy).
    bool Inclui();
    // Loads message `numero` of that company; false (and empty properties,
    // Numero 0) when there is none.
    bool Localiza(int16_t empresa, int32_t numero);
    // Stores every property but Empresa and Numero on message `numero` of that
    // company; false when there is no such message.
    bool Altera(int16_t empresa, int32_t numero);

    int32_t Numero() const { return c_.numero; }
    int16_t Empresa() const { return c_.empresa; }
    void setEmpresa(int16_t v) { c_.empresa = v; }
    int16_t Situacao() const { return c_.situacao; }
    void setSituacao(int16_t v) { c_.situacao = v; }
    QString NomeRemetente() const { return c_.nomeRemetente; }
    void setNomeRemetente(const QString& v) { c_.nomeRemetente = v; }
    QString NomeDestinatario() const { return c_.nomeDestinatario; }
    void setNomeDestinatario(const QString& v) { c_.nomeDestinatario = v; }
    QString EmailRemetente() const { return c_.emailRemetente; }
    void setEmailRemetente(const QString& v) { c_.emailRemetente = v; }
    QString EmailDestinatario() const { return c_.emailDestinatario; }
    void setEmailDestinatario(const QString& v) { c_.emailDestinatario = v; }
    QString Assunto() const { return c_.assunto; }
    void setAssunto(const QString& v) { c_.assunto = v; }
    QString Mensagem() const { return c_.mensagem; }
    void setMensagem(const QString& v) { c_.mensagem = v; }
    QString DataHora() const { return c_.dataHora; }
    void setDataHora(const QString& v) { c_.dataHora = v; }
    QString DataHoraCadastro() const { return c_.dataHoraCadastro; }
    void setDataHoraCadastro(const QString& v) { c_.dataHoraCadastro = v; }
    QString IP() const { return c_.ip; }
    void setIP(const QString& v) { c_.ip = v; }
    int16_t Enviado() const { return c_.enviado; }
    void setEnviado(int16_t v) { c_.enviado = v; }
    bool Concluido() const { return c_.concluido; }
    void setConcluido(bool v) { c_.concluido = v; }

private:
    struct Campos {
        int32_t numero = 0;
        int16_t empresa = 0;
        int16_t situacao = 0;
        QString nomeRemetente;
        QString nomeDestinatario;
        QString emailRemetente;
        QString emailDestinatario;
        QString assunto;
        QString mensagem;
        QString dataHora;
        QString dataHoraCadastro;
        QString ip;
        int16_t enviado = 0;
        bool concluido = false;
    };
    ConexaoBanco& conexao_;
    Campos c_;
    ComandoBanco inclui_;
    ComandoBanco localiza_;
    ComandoBanco altera_;
};
