// "Leitura Antecipada" on the real program, with the simulator answering at
// line speed (9600 baud, about 1 ms a character) and the program's real waits:
// what the transcript's stamps and the database show from outside.
#include "PonteTeste.h"
#include "RequisicaoTeste.h"
#include "SimuladorTeste.h"

#include <QList>
#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>

namespace {
using namespace std::chrono_literals;
using Requisicao::PonteComSimulador;

constexpr int QuantidadeVendas = 6;
constexpr int EsperaLeituraMs = 500;
// The stamps are the simulator's, in whole milliseconds, taken when it reads a
// command: on a loaded machine it reads one a few milliseconds late, and the
// gap from the one before shrinks by as much (201 206 195 was seen). A single
// gap gets this much slack; a median, or a sum over a walk, where the
// lateness does not add up, keeps the exact wait.
constexpr int FolgaDoSimuladorMs = 15;

QString S(const char* t) { return QString::fromUtf8(t); }

// Distinct sales (minute and totalizer), 52 characters each.
QByteArray Vendas()
{
    QByteArray c;
    for (int k = 1; k <= QuantidadeVendas; ++k) {
        c += "venda bico=01 valor=001000 litros=000500 preco=2000 dia=05 hora=10 minuto="
            + QByteArray::number(k).rightJustified(2, '0') + " mes=12 encerrante="
            + QByteArray::number(100000 + 50 * k).rightJustified(10, '0') + '\n';
    }
    return c;
}

struct Drenagem {
    int gravadas = 0;
    int avancos = 0;
    // From each "(&A)" that brought a record to the "(&I)" that released it,
    // by the simulator's stamps.
    QList<qint64> leituraAteAvancoMs;
    QStringList log;
};

// The drain of the sales, with the key on or off and the simulator's answers
// paced at 9600 baud, `defeito` being more scenario lines.
Drenagem Drena(bool ligada, const QByteArray& defeito, QString& motivo)
{
    Drenagem d;
    PonteComSimulador p(BancoPonte::SQLite);
    p.DefineEscala(S("1"));
    p.Ponte().ini[S("AUTOMACAO/Leitura Antecipada")] = ligada ? S("SIM") : S("NAO");
    if (p.Prepara("ritmo 9600\n" + defeito + Vendas(), motivo) != PonteComSimulador::Preparo::Pronto) return d;
    SimuladorTeste& sim = p.Simulador();
    if (!PonteTeste::Aguarda([&] { return sim.Recebidos("(&I)") >= QuantidadeVendas; }, 40s)) {
        motivo = S("the sales were not all released");
    }
    // A few quiet passes more: nothing is released twice.
    PonteTeste::Aguarda([&] { return sim.Recebidos("(&A)") >= QuantidadeVendas + 3; }, 10s);

    qint64 leitura = -1;
    bool trouxeVenda = false;
    for (const EventoTranscricao& e : sim.Transcricao()) {
        if (e.tipo == "RX" && e.texto == "(&A)") {
            leitura = e.ms;
            trouxeVenda = false;
        } else if (e.tipo == "TX" && e.texto.size() == 52 && leitura >= 0) {
            trouxeVenda = true;
        } else if (e.tipo == "RX" && e.texto == "(&I)") {
            ++d.avancos;
            if (trouxeVenda) d.leituraAteAvancoMs << e.ms - leitura;
            trouxeVenda = false;
        }
    }
    d.gravadas = p.Banco().Valor(S("SELECT COUNT(*) FROM Abastecimento")).toInt();
    for (const QString& linha : p.Ponte().LinhasLog()) d.log << SemHora(linha);
    return d;
}

bool TemLinha(const QStringList& log, const QString& inicio)
{
    return std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(inicio); });
}

qint64 Mediana(QList<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v[v.size() / 2];
}

const QString LinhaTamanhoDesconhecido = S("** ERRO Tamanho de retorno do abastecimento desconhecido");
}  // namespace

// Key off: each read waits its whole 500 ms before the sale is released, as
// always. Key on: the first read of the backlog keeps its fixed wait (it
// comes after quiet passes); after it, the release follows the whole record,
// well before the fixed wait would have ended. Either way each sale is stored
// and released once.
TEST(LeituraAntecipada, DrenagemGuardaAsEsperasSemAChaveEAsEncurtaComEla)
{
    for (const bool ligada : {false, true}) {
        SCOPED_TRACE(ligada ? "ligada" : "desligada");
        QString motivo;
        const Drenagem d = Drena(ligada, QByteArray(), motivo);
        ASSERT_TRUE(motivo.isEmpty()) << motivo.toStdString() << '\n' << d.log.join(u'\n').toStdString();
        EXPECT_EQ(d.gravadas, QuantidadeVendas);
        EXPECT_EQ(d.avancos, QuantidadeVendas);
        ASSERT_EQ(d.leituraAteAvancoMs.size(), QuantidadeVendas);
        std::cout << (ligada ? "ligada" : "desligada") << ": (&A) -> (&I), ms:";
        for (const qint64 ms : d.leituraAteAvancoMs) std::cout << ' ' << ms;
        std::cout << std::endl;
        EXPECT_FALSE(TemLinha(d.log, LinhaTamanhoDesconhecido));
        EXPECT_EQ(TemLinha(d.log, S("Leitura Antecipada: SIM (guarda de 20 ms).")), ligada);
        for (qsizetype k = 0; k < d.leituraAteAvancoMs.size(); ++k) {
            const qint64 ms = d.leituraAteAvancoMs[k];
            if (!ligada || k == 0) EXPECT_GE(ms, EsperaLeituraMs - FolgaDoSimuladorMs) << k;
            if (ligada && k > 0) EXPECT_LT(ms, EsperaLeituraMs) << k;
        }
        if (!ligada) EXPECT_GE(Mediana(d.leituraAteAvancoMs), EsperaLeituraMs - 2);
        // About 54 ms of line, the 20 ms guard and the commit: far from 500.
        if (ligada) EXPECT_LT(Mediana(d.leituraAteAvancoMs), 300);
    }
}

// Every answer comes in two pieces with 150 ms between them, inside the
// frame: the first piece is no whole answer, so the read goes on, and the
// record is read whole within the fixed wait and stored once.
TEST(LeituraAntecipada, RespostaEmDoisPedacosELidaInteira)
{
    QString motivo;
    const Drenagem d = Drena(true, "partida 150\n", motivo);
    ASSERT_TRUE(motivo.isEmpty()) << motivo.toStdString() << '\n' << d.log.join(u'\n').toStdString();
    EXPECT_EQ(d.gravadas, QuantidadeVendas);
    EXPECT_EQ(d.avancos, QuantidadeVendas);
    EXPECT_FALSE(TemLinha(d.log, LinhaTamanhoDesconhecido));
    ASSERT_EQ(d.leituraAteAvancoMs.size(), QuantidadeVendas);
    for (qsizetype k = 1; k < d.leituraAteAvancoMs.size(); ++k) {
        EXPECT_GE(d.leituraAteAvancoMs[k], 150) << k;
        EXPECT_LT(d.leituraAteAvancoMs[k], EsperaLeituraMs) << k;
    }
}

// A card search over 12 registers (13 reads: the one after the last finds the
// end of the list) and a price change, asked by requests:
// with the key off, 200 ms between register reads and 1000 ms after the
// price command, as always; with it on, each read ends once its answer is in.
// The results are the same either way.
TEST(LeituraAntecipada, PesquisaDeCartaoETrocaDePrecoPorPedido)
{
    for (const bool ligada : {false, true}) {
        SCOPED_TRACE(ligada ? "ligada" : "desligada");
        PonteComSimulador p(BancoPonte::SQLite);
        p.DefineEscala(S("1"));
        p.Ponte().ini[S("AUTOMACAO/Leitura Antecipada")] = ligada ? S("SIM") : S("NAO");
        QString motivo;
        ASSERT_EQ(p.Prepara("ritmo 9600\nregistros 12\ncartao 11 EEEE000000000011\n", motivo), PonteComSimulador::Preparo::Pronto)
            << motivo.toStdString();
        p.CriaCompartilhamento(S("PDV01"));

        const int marca = p.MarcaTranscricao();
        ASSERT_TRUE(p.Pedido(PonteComSimulador::NomePedido(S("L00000000000001")), S("AUTOMACAO PESQUISA CARTAO"), S("PDV01"),
                             S("FFFF000000000001|@|")));
        const QStringList pesquisa = p.AguardaResposta(S("PDV01"), S("L00000000000001"));
        ASSERT_FALSE(pesquisa.isEmpty());
        EXPECT_EQ(pesquisa, Requisicao::RespostaEsperada(S("PDV01"), S("AUTOMACAO PESQUISA CARTAO"), S("OK"), S("FIM")));
        // A price change comes as a database request.
        const qint64 nsu = p.Solicitacao(S("AUTOMACAO ALTERA PRECO"), S("3|@|2759|@|"));
        ASSERT_GT(nsu, 0) << p.Banco().Erro().toStdString();
        ASSERT_TRUE(p.AguardaConclusao(nsu));
        EXPECT_FALSE(p.LeCarimbos(nsu).aprovado.isEmpty());

        QList<qint64> registros;
        qint64 comandoPreco = -1;
        qint64 depoisDoPreco = -1;
        const auto le = [&] {
            registros.clear();
            comandoPreco = depoisDoPreco = -1;
            for (const EventoTranscricao& e : p.Simulador().Transcricao().mid(marca)) {
                if (e.tipo != "RX") continue;
                if (comandoPreco >= 0 && depoisDoPreco < 0) depoisDoPreco = e.ms;
                if (e.texto.startsWith("(?LF")) registros << e.ms;
                if (e.texto.startsWith("(&U")) comandoPreco = e.ms;
            }
            return depoisDoPreco >= 0;
        };
        // The request is answered once the price's wait is over; the command
        // after it reaches the simulator's transcript a moment later.
        PonteTeste::Aguarda(le, 5s);
        ASSERT_EQ(registros.size(), 13);
        ASSERT_GE(comandoPreco, 0);
        ASSERT_GE(depoisDoPreco, 0);
        QList<qint64> entre;
        for (qsizetype k = 1; k < registros.size(); ++k) entre << registros[k] - registros[k - 1];
        std::cout << (ligada ? "ligada" : "desligada") << ": entre registros, ms:";
        for (const qint64 ms : entre) std::cout << ' ' << ms;
        std::cout << "; depois do preço: " << depoisDoPreco - comandoPreco << " ms" << std::endl;
        for (const qint64 ms : entre) {
            if (!ligada) EXPECT_GE(ms, 200 - FolgaDoSimuladorMs);
            if (ligada) EXPECT_LT(ms, 200);
        }
        if (!ligada) {
            EXPECT_GE(registros.last() - registros.first(), 12 * 200 - FolgaDoSimuladorMs);
            EXPECT_GE(depoisDoPreco - comandoPreco, 1000 - FolgaDoSimuladorMs);
        }
        if (ligada) {
            // 52 characters of line and the guard against 200 ms; 5 and the guard against 1000.
            EXPECT_LT(Mediana(entre), 150);
            EXPECT_LT(depoisDoPreco - comandoPreco, 500);
        }
    }
}
