#pragma once
// What the fixtures that hold a core ask of it: a statement run or a value read
// on its own database connection, and the event list without the time of day.
#include "core/Automacao.h"
#include "data/ConexaoBanco.h"
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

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
