#pragma once
// One prepared statement of a record class, prepared on first use and kept for
// the object's life, so storing a sale costs the bind and the write only. Every
// failure becomes ErroExecucao(Erro::BancoDados) naming the operation, which
// the calling routine logs (Erro::BancoOcupado when the database was busy).
#include "data/ConexaoBanco.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <optional>

class ComandoBanco {
public:
    // operacao: "Classe.Operacao", the start of every error text.
    ComandoBanco(ConexaoBanco& conexao, QString operacao, QString sql);

    // Binds the values in order and runs a statement that gives at most one
    // row (a look-up, or a write with RETURNING): true with that row's values
    // in Valor until the next run, false when it gave none.
    bool Linha(std::initializer_list<QVariant> valores);
    QVariant Valor(int coluna) const;
    // Binds the values in order, runs a write and gives the number of rows it
    // changed.
    int Altera(std::initializer_list<QVariant> valores);

private:
    void Executa(std::initializer_list<QVariant> valores);
    bool Proximo();
    // Releases the statement at once: on SQLite an open statement keeps a read
    // snapshot, and an INSERT ... RETURNING is committed only when reset.
    void Encerra();
    [[noreturn]] void Falha(const QString& motivo) const;
    [[noreturn]] void Falha(const QSqlError& erro) const;

    ConexaoBanco& conexao_;
    QString operacao_;
    QString sql_;
    std::optional<QSqlQuery> consulta_;
    QList<QVariant> linha_;
};
