#pragma once
// What the fixtures that hold a core share: the test station on a SQLite file,
// a statement run or a value read on the core's own database connection, and
// the event list without the time of day.
#include "core/Automacao.h"
#include "data/ConexaoBanco.h"
#include <QSqlQuery>
#include <memory>
#include <QVariant>
#include <gtest/gtest.h>

// The station every core fixture plays: company 1, IdentFid cards in use,
// its database the SQLite file `arquivo`.
inline void ConectaPostoTeste(Automacao& a, const QString& arquivo)
{
    ConfiguracaoBanco c;
    c.arquivo = arquivo;
    auto conexao = std::make_unique<ConexaoBanco>(c);
    ASSERT_TRUE(conexao->Conectar()) << qPrintable(conexao->UltimoErro());
    a.DefineConexao(std::move(conexao));
    a.CodigoEmpresa = 1;
    a.NomeEmpresa = QStringLiteral("AUTO POSTO TESTE");
    a.UsarIdentFid = true;
}

// The decimal places a station configures most: litres 3, price 3, total 2.
inline void CasasDecimaisUsuais(Automacao& a)
{
    a.CasasDecimaisLitragem = 3;
    a.CasasDecimaisValor = 3;
    a.CasasDecimaisValorTotal = 2;
}

// A core past its start-up phases (the clock taken, the full status read), a
// CBC05 with the usual decimal places: its passes read sales.
inline void EmOperacao(Automacao& a)
{
    CasasDecimaisUsuais(a);
    a.lTipoCBC = 5;
    a.lRelogioAtualizado = true;
    a.lVerificarStatusCompleto = false;
}

inline void ExecutaSql(Automacao& a, const QString& comando)
{
    QSqlQuery q(a.Banco().Banco());
    ASSERT_TRUE(q.exec(comando)) << qPrintable(comando);
}

inline QVariant ValorSql(Automacao& a, const QString& consulta)
{
    QSqlQuery q(a.Banco().Banco());
    EXPECT_TRUE(q.exec(consulta) && q.next()) << qPrintable(consulta);
    return q.value(0);
}

inline QStringList EventosSemHora(Automacao& a)
{
    QStringList t;
    for (const QString& l : a.Log().Lista()) t << l.mid(11);
    return t;
}
