/*
 * Keeps the quarantine of refused sale records. Inclui stores a raw record as unreleased, and
 * MarcaLiberado flags it once "(&I)" goes out. After a restart, LocalizaNaoLiberado finds the
 * newest unreleased row with the same text. Corrigidos lists rows the back office corrected that
 * are not yet a sale, and DefineSequencia links one to the sale it became. Dates and times sit in
 * separate columns and are joined back by a local helper. Single-row work uses prepared
 * ComandoBanco objects, while the multi-row list runs its own QSqlQuery on the connection's
 * database.
 */
#include "data/RegistroQuarentena.h"

#include "common/Erros.h"

#include <QSqlError>
#include <QSqlQuery>

RegistroQuarentena::RegistroQuarentena(ConexaoBanco& conexao)
    : conexao_(conexao),
      inclui_(conexao, QStringLiteral("RegistroQuarentena.Inclui"),
              QStringLiteral("INSERT INTO RegistroQuarentena (CodigoEmpresa, RegistroAutomacao, Motivo, DataPrimeiraLeitura,"
                             " HoraPrimeiraLeitura, DataUltimaLeitura, HoraUltimaLeitura, Leituras, Liberado, RegistroCorrigido,"
                             " Sequencia) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, '', 0) RETURNING Numero")),
      liberado_(conexao, QStringLiteral("RegistroQuarentena.MarcaLiberado"),
                QStringLiteral("UPDATE RegistroQuarentena SET Liberado = ? WHERE Numero = ?")),
      naoLiberado_(conexao, QStringLiteral("RegistroQuarentena.LocalizaNaoLiberado"),
                   QStringLiteral("SELECT Numero, Motivo, DataPrimeiraLeitura, HoraPrimeiraLeitura, DataUltimaLeitura,"
                                  " HoraUltimaLeitura, Leituras FROM RegistroQuarentena WHERE CodigoEmpresa = ?"
                                  " AND RegistroAutomacao = ? AND Liberado = ? ORDER BY Numero DESC LIMIT 1")),
      defineSequencia_(conexao, QStringLiteral("RegistroQuarentena.DefineSequencia"),
                       QStringLiteral("UPDATE RegistroQuarentena SET Sequencia = ? WHERE Numero = ?"))
{
}

int32_t RegistroQuarentena::Inclui(int16_t codigoEmpresa, const QString& registroAutomacao, const QString& motivo,
                                   const QDateTime& primeiraLeitura, const QDateTime& ultimaLeitura, int32_t leituras)
{
    // Each moment is split into a date column and a time column; Liberado is bound as false
    // through the connection because logical values differ per engine.
    if (!inclui_.Linha({codigoEmpresa, ConexaoBanco::ValorTexto(registroAutomacao), ConexaoBanco::ValorTexto(motivo),
                        ConexaoBanco::ValorData(primeiraLeitura.date()), ConexaoBanco::ValorHora(primeiraLeitura.time()),
                        ConexaoBanco::ValorData(ultimaLeitura.date()), ConexaoBanco::ValorHora(ultimaLeitura.time()), leituras,
                        conexao_.ValorLogico(false)})) {
        // 0 signals that no row came back from the insert.
        return 0;
    }
    // The Numero the database assigned, read from RETURNING.
    return inclui_.Valor(0).toInt();
}

void RegistroQuarentena::MarcaLiberado(int32_t numero)
{
    liberado_.Altera({conexao_.ValorLogico(true), numero});
}

namespace {
QDateTime DataHora(const QVariant& data, const QVariant& hora)
{
    // A missing time becomes midnight, so a row with a date but a null time yields that day at
    // 00:00.
    return QDateTime(ConexaoBanco::LeData(data), ConexaoBanco::LeHora(hora).value_or(QTime(0, 0)));
}
}

std::optional<RegistroQuarentena::Linha> RegistroQuarentena::LocalizaNaoLiberado(int16_t codigoEmpresa,
                                                                                 const QString& registroAutomacao)
{
    // ORDER BY Numero DESC LIMIT 1 picks the newest row when the same text was set aside
    // unreleased more than once.
    if (!naoLiberado_.Linha({codigoEmpresa, ConexaoBanco::ValorTexto(registroAutomacao), conexao_.ValorLogico(false)})) {
        return std::nullopt;
    }
    Linha l;
    l.Numero = naoLiberado_.Valor(0).toInt();
    // Taken from the argument, since the WHERE clause makes it equal to the stored text.
    l.RegistroAutomacao = registroAutomacao;
    l.Motivo = naoLiberado_.Valor(1).toString();
    l.PrimeiraLeitura = DataHora(naoLiberado_.Valor(2), naoLiberado_.Valor(3));
    l.UltimaLeitura = DataHora(naoLiberado_.Valor(4), naoLiberado_.Valor(5));
    l.Leituras = naoLiberado_.Valor(6).toInt();
    return l;
}

QList<RegistroQuarentena::Linha> RegistroQuarentena::Corrigidos(int16_t codigoEmpresa)
{
    // Several rows: a plain query, run only by the reconciliation.
    QSqlQuery q(conexao_.Banco());
    // Sequencia = 0 leaves out rows already linked by DefineSequencia, and ORDER BY Numero gives
    // oldest first.
    q.prepare(QStringLiteral("SELECT Numero, RegistroAutomacao, Motivo, DataPrimeiraLeitura, HoraPrimeiraLeitura,"
                             " DataUltimaLeitura, HoraUltimaLeitura, Leituras, RegistroCorrigido FROM RegistroQuarentena"
                             " WHERE CodigoEmpresa = ? AND RegistroCorrigido <> '' AND Sequencia = 0 ORDER BY Numero"));
    q.addBindValue(codigoEmpresa);
    if (!q.exec()) {
        // A failed query throws ErroExecucao with the connection's error number and the simplified
        // message, so no partial list is returned.
        throw ErroExecucao(conexao_.NumeroErro(q.lastError()),
                           QStringLiteral("RegistroQuarentena.Corrigidos: ") + q.lastError().text().simplified());
    }
    QList<Linha> linhas;
    while (q.next()) {
        Linha l;
        l.Numero = q.value(0).toInt();
        l.RegistroAutomacao = q.value(1).toString();
        l.Motivo = q.value(2).toString();
        l.PrimeiraLeitura = DataHora(q.value(3), q.value(4));
        l.UltimaLeitura = DataHora(q.value(5), q.value(6));
        l.Leituras = q.value(7).toInt();
        l.RegistroCorrigido = q.value(8).toString();
        linhas << l;
    }
    return linhas;
}

void RegistroQuarentena::DefineSequencia(int32_t numero, int32_t sequencia)
{
    // A nonzero sequencia takes the row out of later Corrigidos results.
    defineSequencia_.Altera({sequencia, numero});
}
