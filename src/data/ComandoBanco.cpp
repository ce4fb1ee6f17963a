/*
 * Runs one SQL statement through the connection. Executa prepares it on first use and keeps the
 * query for later calls, then binds values by position and runs it. Linha copies at most the first
 * row into linha_, and Altera counts the changed rows; both finish the query at once. Every
 * failure throws through Falha.
 */
#include "data/ComandoBanco.h"

#include "common/Erros.h"

#include <QSqlError>
#include <QSqlRecord>
#include <utility>

ComandoBanco::ComandoBanco(ConexaoBanco& conexao, QString operacao, QString sql)
    : conexao_(conexao), operacao_(std::move(operacao)), sql_(std::move(sql))
{
}

void ComandoBanco::Falha(const QString& motivo) const
{
    throw ErroExecucao(Erro::BancoDados, QStringLiteral("%1: %2").arg(operacao_, motivo.simplified()));
}

void ComandoBanco::Falha(const QSqlError& erro) const
{
    // The error number comes from the connection, so a busy database gives Erro::BancoOcupado
    // instead of Erro::BancoDados.
    throw ErroExecucao(conexao_.NumeroErro(erro), QStringLiteral("%1: %2").arg(operacao_, erro.text().simplified()));
}

void ComandoBanco::Executa(std::initializer_list<QVariant> valores)
{
    if (!conexao_.Conectado()) Falha(QStringLiteral("banco de dados não conectado"));
    if (!consulta_) {
        consulta_.emplace(conexao_.Banco());
        consulta_->setForwardOnly(true);
        if (!consulta_->prepare(sql_)) {
            const QSqlError erro = consulta_->lastError();
            // Dropping the unprepared query makes the next call prepare it again.
            consulta_.reset();
            Falha(erro);
        }
    }
    int i = 0;
    for (const QVariant& v : valores) consulta_->bindValue(i++, v);
    if (!consulta_->exec()) {
        const QSqlError erro = consulta_->lastError();
        // The statement is finished before throwing, so the caller's catch finds no statement left
        // open.
        consulta_->finish();
        Falha(erro);
    }
}

bool ComandoBanco::Proximo()
{
    if (consulta_->next()) return true;
    // next() also answers false past the last row; only a valid lastError tells a failure apart.
    if (consulta_->lastError().isValid()) {
        const QSqlError erro = consulta_->lastError();
        consulta_->finish();
        Falha(erro);
    }
    return false;
}

QVariant ComandoBanco::Valor(int coluna) const { return linha_.value(coluna); }

void ComandoBanco::Encerra()
{
    if (consulta_) consulta_->finish();
}

bool ComandoBanco::Linha(std::initializer_list<QVariant> valores)
{
    // Cleared first so that after a miss, Valor gives null instead of the previous row.
    linha_.clear();
    Executa(valores);
    const bool achou = Proximo();
    if (achou) {
        const QSqlRecord r = consulta_->record();
        for (int c = 0; c < r.count(); ++c) linha_.append(consulta_->value(c));
    }
    Encerra();
    return achou;
}

int ComandoBanco::Altera(std::initializer_list<QVariant> valores)
{
    Executa(valores);
    // The count is read before Encerra releases the statement.
    const int n = consulta_->numRowsAffected();
    Encerra();
    return n;
}
