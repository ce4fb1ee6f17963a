#pragma once
// What the tests of a busy or refusing database share beyond the bridge and
// simulator harness: sales told to the simulator, a listener of the service
// manager's notifications, and a bridge on a fresh database of either engine.
#include "FechamentoTeste.h"
#include "OuvinteNotificacao.h"
#include "PonteTeste.h"
#include "SimuladorTeste.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

namespace BancoOcupado {

// One sale as the simulator is told it, and the record it then sends.
struct VendaSimulada {
    int formato = 52;
    QByteArray bico = "01";
    QByteArray valor = "001000";
    QByteArray litros = "002000";
    QByteArray preco = "5000";
    QByteArray tempo = "0100";
    QByteArray dia = "05";
    QByteArray hora = "10";
    QByteArray minuto = "20";
    QByteArray mes = "12";
    QByteArray encerrante = "0000100000";

    QByteArray LinhaCenario() const
    {
        QByteArray l = "venda formato=" + QByteArray::number(formato) + " bico=" + bico + " valor=" + valor + " litros=" + litros
            + " preco=" + preco + " tempo=" + tempo + " dia=" + dia + " hora=" + hora + " minuto=" + minuto;
        if (formato != 34) l += " mes=" + mes + " encerrante=" + encerrante;
        return l;
    }
    QByteArray Registro() const
    {
        QByteArray corpo = valor + litros + preco + "00" + tempo + bico + dia + hora + minuto;
        if (formato != 34) corpo += mes + "0000" + encerrante + "00";
        unsigned soma = 0;
        for (char c : corpo) soma += static_cast<unsigned char>(c);
        return '(' + corpo + QByteArray::number(soma % 256, 16).toUpper().rightJustified(2, '0') + ')';
    }
};

// A short record (no totalizer): a genuine twin reads exactly the same, so
// only the mark of the sale awaiting release tells it from a sale offered again.
inline VendaSimulada VendaCurta()
{
    VendaSimulada v;
    v.formato = 34;
    return v;
}

// Log lines without their time of day.
inline QStringList TextosLog(const PonteTeste& t)
{
    QStringList textos;
    for (const QString& l : t.LinhasLog()) textos << SemHora(l);
    return textos;
}

inline int ContaLinhas(const PonteTeste& t, const QString& inicio)
{
    int n = 0;
    for (const QString& l : TextosLog(t))
        if (l.startsWith(inicio)) ++n;
    return n;
}

// A bridge on a fresh database of the engine given, its schema made by the
// bridge itself; a PostgreSQL case is skipped without a test server, outside CI.
class PonteComBancoNovo : public ::testing::Test {
protected:
    // Called first by each test (or by SetUp); the test returns at once when
    // it was skipped (IsSkipped()).
    void Prepara(BancoPonte::Motor motor) { PreparaBancoNovo(motor, t_, banco_); }
    void TearDown() override
    {
        if (HasFailure()) std::fprintf(stderr, "%s\n", qPrintable(TextosLog(t_).join(u'\n')));
    }
    QProcess& Inicia(const SimuladorTeste& sim)
    {
        t_.ini[QStringLiteral("AUTOMACAO/Porta de Comunicacao")] = sim.Porta();
        t_.ambiente.insert(QStringLiteral("AUTOTARVELO_ESCALA_ESPERAS"), QStringLiteral("0.1"));
        return t_.Inicia();
    }
    int Vendas() { return banco_->Valor(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")).toInt(); }

    // Declared first, destroyed last: the bridge is gone before its database is dropped.
    std::unique_ptr<BancoPonte> banco_;
    PonteTeste t_;
};

}  // namespace BancoOcupado
