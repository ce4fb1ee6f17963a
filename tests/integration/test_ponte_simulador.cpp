// The bridge's main job, end to end: the real program, headless, on a
// pseudo-terminal with the concentrator simulator on the other side, storing
// sales in a real SQLite file or a real PostgreSQL database. Every expected
// row is worked out here from the digits given to the simulator, not with the
// program's own decoder, and the simulator's transcript is held against the
// database: a sale is released ("(&I)") only once it is stored.
#include "FechamentoTeste.h"
#include "PonteTeste.h"
#include "SimuladorTeste.h"
#include "common/Texto1252.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QSqlQuery>
#include <QThread>
#include <QTime>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <random>

static void PrintTo(const QString& texto, std::ostream* os) { *os << '"' << texto.toStdString() << '"'; }
static void PrintTo(const QByteArray& texto, std::ostream* os) { *os << '"' << texto.toStdString() << '"'; }

namespace {
using namespace std::chrono_literals;

// Waits of the program scaled down: a 500 ms exchange takes 50 ms, well above
// the simulator's few milliseconds of answer time even on a busy machine.
const QString kEscala = QStringLiteral("0.1");


QByteArray Soma(const QByteArray& texto)
{
    unsigned s = 0;
    for (char c : texto) s += static_cast<unsigned char>(c);
    return QByteArray::number(s % 256, 16).toUpper().rightJustified(2, '0');
}

// ---------------------------------------------------------------------------
// A sale as the simulator is told it, and the record it sends for it.

struct Venda {
    int formato = 52;
    QByteArray bico = "01";
    QByteArray valor = "000000";
    QByteArray litros = "000000";
    QByteArray preco = "0000";
    QByteArray tempo = "0000";
    QByteArray dia = "10";
    QByteArray hora = "12";
    QByteArray minuto = "00";
    QByteArray mes = "06";
    QByteArray encerrante = "0000000000";
    QByteArray cartao = "0000000000000000";

    QByteArray LinhaCenario() const
    {
        QByteArray l = "venda formato=" + QByteArray::number(formato) + " bico=" + bico + " valor=" + valor
            + " litros=" + litros + " preco=" + preco + " tempo=" + tempo + " dia=" + dia + " hora=" + hora
            + " minuto=" + minuto;
        if (formato != 34) l += " mes=" + mes + " encerrante=" + encerrante;
        if (formato == 75) l += " cartao=" + cartao;
        return l;
    }

    // Built here from the record layouts, so the simulator is checked too.
    QByteArray Registro() const
    {
        QByteArray corpo;
        if (formato == 75) corpo += '0';
        corpo += valor + litros + preco + "00" + tempo + bico + dia + hora + minuto;
        if (formato != 34) corpo += mes + "0000" + encerrante + "00";
        if (formato == 75) corpo += cartao + "000000";
        return '(' + corpo + Soma(corpo) + ')';
    }
};

QByteArray Cenario(const QByteArray& inicio, const QList<Venda>& vendas)
{
    QByteArray c = inicio;
    for (const Venda& v : vendas) c += v.LinhaCenario() + '\n';
    return c;
}

// ---------------------------------------------------------------------------
// The station's registry tables that decide product, price and card link.

struct Cadastro {
    std::optional<int> parametro2;
    QMap<QByteArray, int> conversao;  // concentrator code -> station nozzle
    struct Bico {
        int produto;
        QString texto;
    };
    QMap<int, Bico> bicos;
    QMap<int, qint64> precoProduto;  // ten-thousandths
    QMap<int, qint64> precoEstoque;
    QMap<QByteArray, int> cartoes;  // card -> CodigoVinculado
    QMap<int, qint64> encerranteAtual;

    int BicoDoCodigo(const QByteArray& codigo) const { return conversao.value(codigo, codigo.toInt()); }

    bool Grava(BancoPonte& b) const
    {
        QStringList sql;
        if (parametro2)
            sql << QStringLiteral("INSERT INTO ParametroEmpresa (CodigoEmpresa, Numero, Valor) VALUES (1, 2, '%1')").arg(*parametro2);
        for (auto it = conversao.begin(); it != conversao.end(); ++it)
            sql << QStringLiteral("INSERT INTO ConversaoBico (Codigo, Bico) VALUES ('%1', %2)").arg(QString::fromLatin1(it.key())).arg(it.value());
        for (auto it = bicos.begin(); it != bicos.end(); ++it)
            sql << QStringLiteral("INSERT INTO CadastroBico (CodigoEmpresa, Bico, Produto, Texto) VALUES (1, %1, %2, '%3')")
                       .arg(it.key()).arg(it.value().produto).arg(it.value().texto);
        for (auto it = precoProduto.begin(); it != precoProduto.end(); ++it)
            sql << QStringLiteral("INSERT INTO Produto (Codigo, PrecoVenda) VALUES (%1, %2)").arg(it.key()).arg(b.LiteralMoeda(it.value()));
        for (auto it = precoEstoque.begin(); it != precoEstoque.end(); ++it)
            sql << QStringLiteral("INSERT INTO Estoque (CodigoEmpresa, Produto, PrecoVenda) VALUES (1, %1, %2)")
                       .arg(it.key()).arg(b.LiteralMoeda(it.value()));
        for (auto it = cartoes.begin(); it != cartoes.end(); ++it)
            sql << QStringLiteral("INSERT INTO CadastroCartao (CodigoEmpresa, NumeroCartao, PosicaoRegistro, CodigoVinculado) "
                                  "VALUES (1, '%1', '000001', %2)").arg(QString::fromLatin1(it.key())).arg(it.value());
        for (auto it = encerranteAtual.begin(); it != encerranteAtual.end(); ++it)
            sql << QStringLiteral("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem) VALUES (1, %1, %2, '', 0)")
                       .arg(it.key()).arg(b.LiteralMoeda(it.value()));
        for (const QString& s : sql)
            if (!b.Executa(s)) return false;
        return true;
    }
};

// ---------------------------------------------------------------------------
// One row of Abastecimento, as text, for readable comparisons.

struct LinhaVenda {
    int empresa = 1;
    QString data, hora, tempo;
    int bico = 0, produto = 0;
    qint64 unitario = 0, litragem = 0, total = 0;
    qint64 aux1 = 0, aux2 = 0, aux3 = 0;
    QString texto1, texto2, texto3;
    qint64 encerrante = 0, valorAuxiliar = 0, encerranteInicial = 0;
    QString registro, textoBico;
    int vinculado = 0, parametro2 = 1;

    QString Texto() const
    {
        return QStringLiteral("Empresa=%1 Data=%2 Hora=%3 Tempo=%4 Bico=%5 Produto=%6 ValorUnitario=%7 Litragem=%8 ValorTotal=%9")
                   .arg(empresa).arg(data, hora, tempo).arg(bico).arg(produto).arg(unitario).arg(litragem).arg(total)
            + QStringLiteral(" Aux=%1/%2/%3 Textos='%4'/'%5'/'%6' ValorAuxiliar=%7")
                  .arg(aux1).arg(aux2).arg(aux3).arg(texto1, texto2, texto3).arg(valorAuxiliar)
            + QStringLiteral(" Encerrante=%1 EncerranteInicial=%2 TextoBico='%3' CodigoVinculado=%4 ValorParametro2=%5 Registro=%6")
                  .arg(encerrante).arg(encerranteInicial).arg(textoBico).arg(vinculado).arg(parametro2).arg(registro);
    }
};

// Amount from a unit price and litres, both in ten-thousandths, to whole cents.
qint64 CentavosArredondados(qint64 preco, qint64 litros)
{
    const qint64 produto = preco * litros;  // 10^-8
    return (produto + 500000) / 1000000 * 100;
}

// What the bridge must store for these sales, read with the station's decimal
// settings of 2 places for the amount, 3 for litres and 3 for the unit price.
QStringList LinhasEsperadas(const QList<Venda>& vendas, const Cadastro& cadastro, QDate hoje)
{
    QStringList linhas;
    QSet<QString> chaves;  // date, time, nozzle already stored
    for (const Venda& v : vendas) {
        LinhaVenda l;
        l.bico = cadastro.BicoDoCodigo(v.bico);
        QDate data(hoje.year(), hoje.month(), v.dia.toInt());
        if (!data.isValid()) data = QDate(hoje.year(), hoje.month(), 1);
        l.data = data.toString(QStringLiteral("yyyy-MM-dd"));
        const QString horaMinuto = QString::fromLatin1(v.hora + ':' + v.minuto);
        const QString chave = l.data + horaMinuto + QString::number(l.bico);
        l.hora = horaMinuto + (chaves.contains(chave) ? QStringLiteral(":10") : QStringLiteral(":00"));
        chaves.insert(chave);
        l.tempo = QString::fromLatin1(v.tempo);
        if (cadastro.bicos.contains(l.bico)) {
            l.produto = cadastro.bicos[l.bico].produto;
            l.textoBico = cadastro.bicos[l.bico].texto;
        }
        l.unitario = v.preco.toLongLong() * 10;
        l.litragem = v.litros.toLongLong() * 10;
        l.total = v.valor.toLongLong() * 100;
        l.encerrante = v.formato == 34 ? 0 : v.encerrante.toLongLong() * 100;
        if (v.formato == 75 && l.total == 0 && l.litragem > 0 && l.unitario > 0) l.total = l.litragem * l.unitario / 10000;
        if (l.unitario == 0) {
            if (cadastro.precoProduto.contains(l.produto)) {
                const qint64 estoque = cadastro.precoEstoque.value(l.produto, 0);
                l.unitario = estoque != 0 ? estoque : cadastro.precoProduto[l.produto];
            }
            l.total = CentavosArredondados(l.unitario, l.litragem);
        }
        l.encerranteInicial = l.encerrante - l.litragem;
        l.registro = QString::fromLatin1(v.Registro());
        if (v.formato == 75) l.vinculado = cadastro.cartoes.value(v.cartao, 0);
        l.parametro2 = cadastro.parametro2.value_or(1);
        linhas << l.Texto();
    }
    return linhas;
}

QStringList LinhasGravadas(BancoPonte& b)
{
    const QString sql =
        QStringLiteral("SELECT CodigoEmpresa, CAST(Data AS TEXT), CAST(Hora AS TEXT), TempoAbastecimento, Bico, Produto, %1, %2, %3, "
                       "NumeroAuxiliar1, NumeroAuxiliar2, NumeroAuxiliar3, TextoAuxiliar1, %4, RegistroAutomacao, TextoAuxiliar2, "
                       "TextoAuxiliar3, %5, %6, TextoBico, CodigoVinculado, ValorParametro2 FROM Abastecimento ORDER BY Sequencia")
            .arg(b.DezMilesimos(QStringLiteral("ValorUnitario")), b.DezMilesimos(QStringLiteral("Litragem")),
                 b.DezMilesimos(QStringLiteral("ValorTotal")), b.DezMilesimos(QStringLiteral("Encerrante")),
                 b.DezMilesimos(QStringLiteral("ValorAuxiliar")), b.DezMilesimos(QStringLiteral("EncerranteInicial")));
    QStringList linhas;
    if (!b.Abre()) return {QStringLiteral("cannot open: ") + b.Erro()};
    QSqlQuery q(b.Conexao());
    if (!q.exec(sql)) return {QStringLiteral("query failed: ") + b.Erro()};
    while (q.next()) {
        LinhaVenda l;
        int i = 0;
        l.empresa = q.value(i++).toInt();
        l.data = q.value(i++).toString();
        l.hora = q.value(i++).toString();
        l.tempo = q.value(i++).toString();
        l.bico = q.value(i++).toInt();
        l.produto = q.value(i++).toInt();
        l.unitario = q.value(i++).toLongLong();
        l.litragem = q.value(i++).toLongLong();
        l.total = q.value(i++).toLongLong();
        l.aux1 = q.value(i++).toLongLong();
        l.aux2 = q.value(i++).toLongLong();
        l.aux3 = q.value(i++).toLongLong();
        l.texto1 = q.value(i++).toString();
        l.encerrante = q.value(i++).toLongLong();
        l.registro = q.value(i++).toString();
        l.texto2 = q.value(i++).toString();
        l.texto3 = q.value(i++).toString();
        l.valorAuxiliar = q.value(i++).toLongLong();
        l.encerranteInicial = q.value(i++).toLongLong();
        l.textoBico = q.value(i++).toString();
        l.vinculado = q.value(i++).toInt();
        l.parametro2 = q.value(i++).toInt();
        linhas << l.Texto();
    }
    return linhas;
}

// Lists compared as one text per line, so a failure shows a line diff.
std::string Texto(const QStringList& linhas) { return linhas.join(u'\n').toStdString(); }

int ContaVendas(BancoPonte& b)
{
    return b.Valor(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")).toInt();
}

// ---------------------------------------------------------------------------

QStringList TextosDoLog(const PonteTeste& t)
{
    QStringList textos;
    for (const QString& l : t.LinhasLog()) textos << SemHora(l);
    return textos;
}

QString Log(const PonteTeste& t) { return TextosDoLog(t).join(u'\n'); }

std::string Transcrito(const SimuladorTeste& s)
{
    QByteArray texto;
    for (const EventoTranscricao& e : s.Transcricao()) texto += e.tipo + ' ' + e.texto + '\n';
    return texto.toStdString();
}

QProcess& IniciaPonte(PonteTeste& t, const SimuladorTeste& sim, const QString& escala = kEscala)
{
    t.ini[QStringLiteral("AUTOMACAO/Porta de Comunicacao")] = sim.Porta();
    t.ambiente.insert(QStringLiteral("AUTOTARVELO_ESCALA_ESPERAS"), escala);
    return t.Inicia();
}

// The clock command carries day, hour and minute of the PC's clock at the
// moment it was sent; the simulator stamps its arrival a moment later.
bool RelogioConfere(const EventoTranscricao& rx)
{
    if (rx.texto.size() != 10 || !rx.texto.startsWith("(&H") || !rx.texto.endsWith(')')) return false;
    const QString digitos = QString::fromLatin1(rx.texto.mid(3, 6));
    for (qint64 atras : {0, 1000, 2000})
        if (HoraDoEvento(rx.ms - atras, "ddHHmm") == digitos) return true;
    return false;
}

// The stations's registry and sales of every layout, each rule of the record
// decoding taking part at least once.
const QByteArray kCartaoCadastrado = "ABCDEF0123456789";

Cadastro CadastroDoPosto()
{
    Cadastro c;
    c.parametro2 = 3;
    c.conversao["05"] = 7;
    c.bicos[1] = {10, QStringLiteral("GASOLINA COMUM")};
    c.bicos[3] = {10, QStringLiteral("GASOLINA COMUM")};
    c.bicos[4] = {20, QStringLiteral("ETANOL")};
    c.bicos[7] = {30, QStringLiteral("DIESEL S10")};
    c.bicos[8] = {30, QStringLiteral("DIESEL S10")};
    c.precoProduto = {{10, 58990}, {20, 41990}, {30, 54990}};
    c.precoEstoque = {{10, 58990}, {20, 39990}, {30, 0}};
    c.cartoes[kCartaoCadastrado] = 4242;
    c.encerranteAtual[1] = 120000000;  // 12,000.00 litres
    return c;
}

QList<Venda> VendasDeTodosOsLayouts()
{
    QList<Venda> v;
    Venda a;  // standard record, registered nozzle
    a.bico = "01", a.valor = "011798", a.litros = "020000", a.preco = "5899", a.tempo = "0130";
    a.dia = "05", a.hora = "08", a.minuto = "07", a.mes = "12", a.encerrante = "0001234567";
    v << a;
    Venda b;  // short record: no totalizer, nozzle not registered
    b.formato = 34, b.bico = "02", b.valor = "005000", b.litros = "008475", b.preco = "5899", b.tempo = "0045";
    b.dia = "06", b.hora = "09", b.minuto = "10";
    v << b;
    Venda c;  // card record with a registered card and no amount: litres x price
    c.formato = 75, c.bico = "03", c.litros = "010000", c.preco = "5000", c.tempo = "0200";
    c.dia = "07", c.hora = "10", c.minuto = "11", c.mes = "12", c.encerrante = "0000500000", c.cartao = kCartaoCadastrado;
    v << c;
    Venda d;  // card record, card not registered
    d.formato = 75, d.bico = "03", d.valor = "004321", d.litros = "007000", d.preco = "6173", d.tempo = "0150";
    d.dia = "07", d.hora = "10", d.minuto = "30", d.mes = "12", d.encerrante = "0000507000", d.cartao = "1111222233334444";
    v << d;
    Venda e;  // no price in the record: the stock price, amount recomputed
    e.bico = "04", e.litros = "012345", e.tempo = "0300", e.dia = "08", e.hora = "11", e.minuto = "00", e.encerrante = "0000123450";
    v << e;
    Venda f = a;  // same day, time and nozzle as the first: stored with seconds 10
    f.valor = "002950", f.litros = "005000", f.tempo = "0040", f.encerrante = "0001236567";
    v << f;
    Venda g;  // day 00 becomes the 1st; code 05 is the station's nozzle 7
    g.bico = "05", g.valor = "001000", g.litros = "001695", g.preco = "5899", g.dia = "00", g.hora = "23", g.minuto = "59";
    g.encerrante = "0000000100";
    v << g;
    Venda h;  // no price, stock price 0: the product's price
    h.bico = "08", h.litros = "002000", h.tempo = "0020", h.dia = "28", h.hora = "00", h.minuto = "01", h.encerrante = "0000002000";
    v << h;
    return v;
}

// ---------------------------------------------------------------------------
// 1 and 2: the drain of every stored sale, on SQLite and on PostgreSQL.

struct CasoDreno {
    const char* nome;
    BancoPonte::Motor motor;
    QByteArray modelo;
    QByteArray leitura;  // the sale read command the model calls for
};
void PrintTo(const CasoDreno& c, std::ostream* os) { *os << c.nome; }

// A bridge on a fresh database of the engine the case names; a PostgreSQL
// case is skipped on a machine without a test server, outside CI.
template <class Caso>
class PonteComBanco : public ::testing::TestWithParam<Caso> {
protected:
    void SetUp() override { PreparaBancoNovo(this->GetParam().motor, t_, banco_); }
    // Declared first, destroyed last: the bridge is gone before its database is dropped.
    std::unique_ptr<BancoPonte> banco_;
    PonteTeste t_;
};

class Dreno : public PonteComBanco<CasoDreno> {};

TEST_P(Dreno, CadaVendaGravadaComOsValoresDoRegistroELiberadaSoDepois)
{
    const CasoDreno& caso = GetParam();
    BancoPonte& banco = *banco_;
    const Cadastro cadastro = CadastroDoPosto();
    ASSERT_TRUE(cadastro.Grava(banco)) << banco.Erro().toStdString();
    const QList<Venda> vendas = VendasDeTodosOsLayouts();
    const int n = int(vendas.size());
    const QDate inicio = QDate::currentDate();

    SimuladorTeste sim(Cenario("modelo " + caso.modelo + "\n", vendas));
    ASSERT_FALSE(sim.Porta().isEmpty()) << sim.Falha().toStdString();
    QProcess& p = IniciaPonte(t_, sim);

    // Sampled while the sales drain: the transcript first, then the table, so
    // a release seen before its row was committed would show as more "(&I)"
    // than rows.
    QStringList adiantadas;
    const bool drenou = PonteTeste::Aguarda(
        [&] {
            const int liberadas = sim.Recebidos("(&I)");
            const int gravadas = ContaVendas(banco);
            if (gravadas < liberadas)
                adiantadas << QStringLiteral("%1 released, %2 stored").arg(liberadas).arg(gravadas);
            return (liberadas >= n && gravadas >= n) || !ProcessoVivo(p);
        },
        60s);
    ASSERT_TRUE(drenou) << "released " << sim.Recebidos("(&I)") << " stored " << ContaVendas(banco) << "\n"
                        << qPrintable(Log(t_));
    ASSERT_TRUE(ProcessoVivo(p)) << qPrintable(Log(t_));
    EXPECT_TRUE(adiantadas.isEmpty()) << qPrintable(adiantadas.join(u'\n'));

    // A sale whose row cannot be written yet stays unreleased: the table is
    // held by another writer while the next sale arrives.
    Venda extra;
    extra.bico = "01", extra.valor = "000990", extra.litros = "001678", extra.preco = "5899", extra.tempo = "0012";
    extra.dia = "09", extra.hora = "07", extra.minuto = "45", extra.encerrante = "0001238245";
    const bool bloqueou = banco.Tipo() == BancoPonte::SQLite
        ? banco.Executa(QStringLiteral("BEGIN IMMEDIATE"))
        : banco.Executa(QStringLiteral("BEGIN")) && banco.Executa(QStringLiteral("LOCK TABLE Abastecimento IN SHARE ROW EXCLUSIVE MODE"));
    ASSERT_TRUE(bloqueou) << banco.Erro().toStdString();
    ASSERT_EQ(sim.Controle(extra.LinhaCenario()), "OK");
    const auto ofereceu = [&] {
        for (const EventoTranscricao& e : sim.Transcricao())
            if (e.tipo == "TX" && e.texto == extra.Registro()) return true;
        return false;
    };
    EXPECT_TRUE(PonteTeste::Aguarda(ofereceu, 10s)) << Transcrito(sim);
    // The bridge has read the sale and gone on to store it: only then does the
    // absence of its release below say anything.
    ASSERT_TRUE(t_.AguardaLinha(QStringLiteral("AutoPedeAbastecimento: Input=") + QString::fromLatin1(extra.Registro())))
        << qPrintable(Log(t_));
    QThread::msleep(800);  // inside its insert by now, waiting for the lock
    EXPECT_EQ(sim.Recebidos("(&I)"), n) << Transcrito(sim);
    EXPECT_TRUE(ProcessoVivo(p));
    ASSERT_TRUE(banco.Executa(QStringLiteral("ROLLBACK"))) << banco.Erro().toStdString();
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return sim.Recebidos("(&I)") == n + 1; }, 10s)) << qPrintable(Log(t_));
    EXPECT_EQ(ContaVendas(banco), n + 1);
    // And it was the lock that held it back: the release came only after.
    qint64 oferecida = 0, liberada = 0;
    for (const EventoTranscricao& e : sim.Transcricao()) {
        if (e.tipo == "TX" && e.texto == extra.Registro() && oferecida == 0) oferecida = e.ms;
        if (e.tipo == "RX" && e.texto == "(&I)") liberada = e.ms;
    }
    EXPECT_GE(liberada - oferecida, 800) << "offered at " << oferecida << ", released at " << liberada;

    // Only the dates depend on the month the sales were read in: if it turned
    // during the test, the rows are not compared; everything else still is.
    const QDate hoje = QDate::currentDate();
    QList<Venda> todas = vendas;
    todas << extra;
    if (hoje.month() == inicio.month())
        EXPECT_EQ(Texto(LinhasGravadas(banco)), Texto(LinhasEsperadas(todas, cadastro, hoje)));
    else
        std::cout << "[ aviso    ] the month turned during the test; stored rows not compared" << std::endl;

    // The totalizer carried for the registered nozzle and the state of every
    // nozzle that sold.
    QSqlQuery q(banco.Conexao());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT Bico, %1, Situacao, %2 FROM EncerranteAtual WHERE CodigoEmpresa = 1 ORDER BY Bico")
                           .arg(banco.DezMilesimos(QStringLiteral("Encerrante")), banco.DezMilesimos(QStringLiteral("Litragem")))));
    QStringList situacoes;
    qint64 encerranteBico1 = -1;
    while (q.next()) {
        situacoes << QStringLiteral("Bico=%1 Situacao=%2 Litragem=%3").arg(q.value(0).toInt()).arg(q.value(2).toString()).arg(q.value(3).toLongLong());
        if (q.value(0).toInt() == 1) encerranteBico1 = q.value(1).toLongLong();
    }
    EXPECT_EQ(encerranteBico1, extra.encerrante.toLongLong() * 100);
    QMap<int, qint64> ultimaLitragem;
    for (const Venda& v : todas) ultimaLitragem[cadastro.BicoDoCodigo(v.bico)] = v.litros.toLongLong() * 10;
    QStringList esperadas;
    for (auto it = ultimaLitragem.begin(); it != ultimaLitragem.end(); ++it)
        esperadas << QStringLiteral("Bico=%1 Situacao=FINALIZADO Litragem=%2").arg(it.key()).arg(it.value());
    EXPECT_EQ(Texto(situacoes), Texto(esperadas));

    // The transcript: clock first, acknowledged; a complete status; then the
    // sales read one by one, each released right after its own record.
    const QList<EventoTranscricao> eventos = sim.Transcricao();
    QList<EventoTranscricao> conversa;
    for (const EventoTranscricao& e : eventos)
        if (e.tipo == "RX" || e.tipo == "TX") conversa << e;
    ASSERT_GE(conversa.size(), 4) << Transcrito(sim);
    EXPECT_TRUE(RelogioConfere(conversa[0])) << conversa[0].texto.toStdString();
    EXPECT_EQ(conversa[1].tipo + ' ' + conversa[1].texto, "TX (&H)");
    EXPECT_EQ(conversa[2].tipo + ' ' + conversa[2].texto, "RX (&S)");
    EXPECT_EQ(conversa[3].tipo, "TX");
    EXPECT_EQ(conversa[3].texto.size(), 58);
    EXPECT_EQ(sim.RecebidosComecando("(&H").size(), 1);
    for (const QByteArray& leitura : sim.RecebidosComecando("(&A")) EXPECT_EQ(leitura, caso.leitura);

    QList<QByteArray> liberados;  // the record on the line when each "(&I)" came
    QByteArray ultimoRegistro;
    QList<QByteArray> ponteiros;
    for (const EventoTranscricao& e : eventos) {
        if (e.tipo == "TX" && (e.texto.size() == 34 || e.texto.size() == 52 || e.texto.size() == 75)) ultimoRegistro = e.texto;
        if (e.tipo == "RX" && e.texto == "(&I)") liberados << ultimoRegistro;
        if (e.tipo == "PONTEIRO") ponteiros << e.texto;
    }
    QList<QByteArray> registros, sequencia;
    for (int i = 0; i < todas.size(); ++i) {
        registros << todas[i].Registro();
        sequencia << QByteArray::number(i + 1);
    }
    EXPECT_EQ(liberados, registros);
    EXPECT_EQ(ponteiros, sequencia);

    // The log: the model as the status gave it, each record as received and
    // one release line per sale (written once the wait after "(&I)" is over).
    const QString liberacao = QStringLiteral("Passa para o proximo ponteiro: Output=(&I)");
    EXPECT_TRUE(t_.Aguarda([&] { return TextosDoLog(t_).count(liberacao) >= n + 1; }, 5s));
    const QStringList log = TextosDoLog(t_);
    EXPECT_TRUE(log.contains(QStringLiteral("Tipo do CBC(3=CBC03, 4=CBC04, 5=CBC05, 6=CBC06)=") + QString::fromLatin1(caso.modelo)));
    for (const Venda& v : todas) {
        const QString prefixo = v.formato == 75 ? QStringLiteral("Abastecimento com IdentFID: Input=") : QStringLiteral("AutoPedeAbastecimento: Input=");
        EXPECT_EQ(log.count(prefixo + QString::fromLatin1(v.Registro())), 1) << v.Registro().toStdString();
    }
    EXPECT_EQ(log.count(liberacao), n + 1);

    FechaComSigterm(t_, p);
}

INSTANTIATE_TEST_SUITE_P(
    Ponte, Dreno,
    ::testing::Values(CasoDreno {"SQLiteCBC04", BancoPonte::SQLite, "4", "(&A)"},
                      CasoDreno {"SQLiteCBC06", BancoPonte::SQLite, "6", "(&A67)"},
                      CasoDreno {"PostgreSQLCBC05", BancoPonte::PostgreSQL, "5", "(&A)"}),
    [](const auto& info) { return std::string(info.param.nome); });

// ---------------------------------------------------------------------------
// 3: a sale the database refuses is never released and closes the program;
// once the database takes it again, the same sale is stored once.

TEST(PonteSimulador, VendaRecusadaPeloBancoNaoELiberadaEFechaComCodigo6)
{
    PonteTeste t;
    auto banco = BancoPonte::SQLiteDaPonte(t);
    QString falha;
    ASSERT_TRUE(CriaEsquemaPelaPonte(t, falha)) << falha.toStdString();
    ASSERT_TRUE(banco->Executa(QStringLiteral(
        "CREATE TRIGGER RecusaVenda BEFORE INSERT ON Abastecimento BEGIN SELECT RAISE(ABORT, 'venda recusada'); END")))
        << banco->Erro().toStdString();

    QList<Venda> vendas = VendasDeTodosOsLayouts().mid(0, 2);
    SimuladorTeste sim(Cenario("", vendas));
    ASSERT_FALSE(sim.Porta().isEmpty()) << sim.Falha().toStdString();
    QProcess& p = IniciaPonte(t, sim);
    ASSERT_TRUE(t.AguardaFim(p, 30s)) << qPrintable(Log(t));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 6);

    const QStringList log = TextosDoLog(t);
    const QString grave = QStringLiteral("** ERRO GRAVE: O abastecimento acima não foi gravado no banco de dados.");
    const qsizetype entrada = log.indexOf(QStringLiteral("AutoPedeAbastecimento: Input=") + QString::fromLatin1(vendas[0].Registro()));
    const qsizetype erro = log.indexOf(grave);
    ASSERT_GE(entrada, 0) << qPrintable(log.join(u'\n'));
    EXPECT_GT(erro, entrada) << qPrintable(log.join(u'\n'));
    EXPECT_EQ(log.count(grave), 1);
    // Between the two, the store routine says why (the database's own reason)
    // and then writes the failed insert's line.
    QStringList motivo;
    for (qsizetype i = entrada + 1; i < erro; ++i) {
        const QString& l = log[i];
        if ((l.startsWith(QStringLiteral("** ERRO AutoAtualTabeAbastecimento: ")) && l.contains(QStringLiteral("venda recusada")))
            || l.startsWith(QStringLiteral("Abastecimento Não Foi Incluído: Data=")))
            motivo << l.left(30);
    }
    EXPECT_EQ(motivo, (QStringList {QStringLiteral("** ERRO AutoAtualTabeAbastecimento: ").left(30), QStringLiteral("Abastecimento Não Foi Incluído: ").left(30)}))
        << qPrintable(log.join(u'\n'));
    EXPECT_TRUE(log.last().endsWith(QStringLiteral(" Finalizando.")));
    EXPECT_EQ(sim.Recebidos("(&I)"), 0) << Transcrito(sim);
    EXPECT_EQ(sim.Estado().value("ponteiro"), "0");
    EXPECT_EQ(ContaVendas(*banco), 0);

    ASSERT_TRUE(banco->Executa(QStringLiteral("DROP TRIGGER RecusaVenda"))) << banco->Erro().toStdString();
    QProcess& outra = IniciaPonte(t, sim);
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return sim.Recebidos("(&I)") >= 2 || !ProcessoVivo(outra); }, 30s))
        << qPrintable(Log(t));
    // A few more passes, to see that nothing is stored or released twice.
    const int leituras = sim.RecebidosComecando("(&A").size();
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return sim.RecebidosComecando("(&A").size() >= leituras + 3; }, 10s));
    EXPECT_EQ(sim.Recebidos("(&I)"), 2);
    EXPECT_EQ(Texto(LinhasGravadas(*banco)), Texto(LinhasEsperadas(vendas, Cadastro {}, QDate::currentDate())));
    EXPECT_EQ(TextosDoLog(t).count(grave), 1);
    FechaComSigterm(t, outra);
}

// ---------------------------------------------------------------------------
// 4: killed at any moment while sales drain, restarted each time: every sale
// ends up stored exactly once.

struct CasoSigkill {
    const char* nome;
    QString posto;
    bool exigeGravadaSemLiberar;  // the kills must have hit that gap at least once
};
void PrintTo(const CasoSigkill& c, std::ostream* os) { *os << c.nome; }

class Sigkill : public ::testing::TestWithParam<CasoSigkill> {};

TEST_P(Sigkill, AQualquerMomentoNaoPerdeNemDuplicaVenda)
{
    const quint32 semente = qEnvironmentVariableIsSet("AUTOTARVELO_SEMENTE")
        ? quint32(qEnvironmentVariableIntValue("AUTOTARVELO_SEMENTE"))
        : std::random_device {}();
    std::cout << "[ semente  ] AUTOTARVELO_SEMENTE=" << semente << std::endl;
    ::testing::Test::RecordProperty("semente", std::to_string(semente));
    SCOPED_TRACE("AUTOTARVELO_SEMENTE=" + std::to_string(semente));
    std::mt19937 aleatorio(semente);

    PonteTeste t;
    t.ini[QStringLiteral("OUTRAS/Nome da Empresa")] = GetParam().posto;
    auto banco = BancoPonte::SQLiteDaPonte(t);
    QString falha;
    ASSERT_TRUE(CriaEsquemaPelaPonte(t, falha)) << falha.toStdString();
    Cadastro cadastro;
    cadastro.encerranteAtual = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
    ASSERT_TRUE(cadastro.Grava(*banco)) << banco->Erro().toStdString();

    QList<Venda> vendas;
    for (int i = 0; i < 50; ++i) {
        Venda v;
        v.formato = i % 5 == 4 ? 34 : i % 5 == 3 ? 75 : 52;
        v.bico = QByteArray::number(i % 4 + 1).rightJustified(2, '0');
        v.valor = QByteArray::number(1000 + i * 37).rightJustified(6, '0');
        v.litros = QByteArray::number(2000 + i * 11).rightJustified(6, '0');
        v.preco = "5899";
        v.tempo = QByteArray::number(100 + i).rightJustified(4, '0');
        v.dia = "15";
        v.hora = QByteArray::number(10 + i / 60).rightJustified(2, '0');
        v.minuto = QByteArray::number(i % 60).rightJustified(2, '0');
        v.encerrante = QByteArray::number(100000 + i * 5000).rightJustified(10, '0');
        v.cartao = "CARTAO" + QByteArray::number(i).rightJustified(10, '0');
        vendas << v;
    }
    SimuladorTeste sim(Cenario("", vendas));
    ASSERT_FALSE(sim.Porta().isEmpty()) << sim.Falha().toStdString();

    std::uniform_int_distribution<int> momento(100, 700);
    int mortes = 0;
    int gravadasSemLiberar = 0;  // kills that fell between a sale's commit and its release
    QElapsedTimer relogio;
    relogio.start();
    for (;;) {
        const auto estado = sim.Estado();
        ASSERT_FALSE(estado.isEmpty());
        if (estado.value("ponteiro") == "50") break;
        ASSERT_LT(relogio.elapsed(), 150000) << "still sales left after " << mortes << " kills, " << Transcrito(sim);
        QProcess& p = IniciaPonte(t, sim);
        QThread::msleep(ulong(momento(aleatorio)));
        ASSERT_TRUE(ProcessoVivo(p)) << "exit code " << p.exitCode() << "\n" << qPrintable(Log(t));
        p.kill();
        ASSERT_TRUE(t.AguardaFim(p, 10s));
        ++mortes;

        // After every kill: each released sale is stored, and beyond them at
        // most the sale at the pointer, stored but not yet released.
        const int ponteiro = sim.Estado().value("ponteiro").toInt();
        const int gravadas = ContaVendas(*banco);
        const bool atualGravada = ponteiro < vendas.size()
            && banco->Valor(QStringLiteral("SELECT COUNT(*) FROM Abastecimento WHERE RegistroAutomacao = '%1'")
                                .arg(QString::fromLatin1(vendas[ponteiro].Registro())))
                       .toInt() > 0;
        ASSERT_EQ(gravadas, ponteiro + (atualGravada ? 1 : 0)) << "after kill " << mortes << ", pointer at " << ponteiro;
        gravadasSemLiberar += atualGravada;
    }
    // A kill between a sale's commit and its release makes the concentrator
    // offer that sale again on the next run, where it must be released without
    // a second row.
    std::cout << "[ semente  ] " << mortes << " kills, " << gravadasSemLiberar << " of them between a commit and its release"
              << std::endl;
    if (GetParam().exigeGravadaSemLiberar) EXPECT_GT(gravadasSemLiberar, 0);
    EXPECT_EQ(sim.Recebidos("(&I)"), 50);

    // Every sale once, in the order of the concentrator, with its own values.
    const QStringList gravadas = LinhasGravadas(*banco);
    EXPECT_EQ(gravadas.size(), 50);
    for (const Venda& v : vendas) {
        EXPECT_EQ(banco->Valor(QStringLiteral("SELECT COUNT(*) FROM Abastecimento WHERE RegistroAutomacao = '%1'")
                                   .arg(QString::fromLatin1(v.Registro())))
                      .toInt(),
                  1)
            << v.Registro().toStdString();
    }
    EXPECT_EQ(Texto(gravadas), Texto(LinhasEsperadas(vendas, cadastro, QDate::currentDate())));
    // The bridge still starts and closes cleanly on what the kills left.
    QProcess& ultima = IniciaPonte(t, sim);
    const int status = sim.Recebidos("(&S)");
    ASSERT_TRUE(t.Aguarda([&] { return sim.Recebidos("(&S)") > status; }, 20s)) << qPrintable(Log(t));
    FechaComSigterm(t, ultima);
    EXPECT_EQ(ContaVendas(*banco), 50);
}

// A "*V8*" station waits before and after "(&I)", which leaves a wider gap
// between a sale's commit and its release for the kills to fall into.
INSTANTIATE_TEST_SUITE_P(Ponte, Sigkill,
                         ::testing::Values(CasoSigkill {"Posto", QStringLiteral("AUTO POSTO TESTE"), false},
                                           CasoSigkill {"PostoV8", QStringLiteral("AUTO POSTO V8 TESTE"), true}),
                         [](const auto& info) { return std::string(info.param.nome); });

// ---------------------------------------------------------------------------
// 5: faulty answers never crash the bridge nor store a wrong sale.

struct CasoDefeito {
    const char* nome;
    QByteArray defeito;
    int formato;
};
void PrintTo(const CasoDefeito& c, std::ostream* os) { *os << c.nome; }

QByteArray Embaralhada(QByteArray r)
{
    for (char& c : r)
        if (c >= '0' && c <= '9') c = 'X';
    return r;
}

class Defeito : public ::testing::TestWithParam<CasoDefeito> {};

TEST_P(Defeito, RespostaDefeituosaNaoDerrubaNemGravaVendaErrada)
{
    const CasoDefeito& caso = GetParam();
    PonteTeste t;
    auto banco = BancoPonte::SQLiteDaPonte(t);
    QString falha;
    ASSERT_TRUE(CriaEsquemaPelaPonte(t, falha)) << falha.toStdString();

    Venda venda = VendasDeTodosOsLayouts()[caso.formato == 34 ? 1 : caso.formato == 75 ? 3 : 0];
    const QByteArray registro = venda.Registro();
    QByteArray defeituosa;  // the record as the faulty line carries it
    if (caso.defeito == "curta") defeituosa = registro.left(registro.size() - 1);
    else if (caso.defeito == "longa") defeituosa = registro + '0';
    else if (caso.defeito == "embaralhada") defeituosa = Embaralhada(registro);

    SimuladorTeste sim("");
    ASSERT_FALSE(sim.Porta().isEmpty()) << sim.Falha().toStdString();
    QProcess& p = IniciaPonte(t, sim);
    // Ready and idle: asking for sales and getting none.
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return sim.Recebidos("(&A)") >= 2; }, 20s)) << qPrintable(Log(t));

    // The fault holds for every answer until "normal".
    ASSERT_EQ(sim.Controle(caso.defeito), "OK");
    ASSERT_EQ(sim.Controle(venda.LinhaCenario()), "OK");
    const auto vezesDefeituosa = [&] {
        int n = 0;
        for (const EventoTranscricao& e : sim.Transcricao()) {
            if (caso.defeito == "silencio") n += e.tipo == "NOTA" && e.texto.endsWith(registro);
            else n += e.tipo == "TX" && e.texto == defeituosa;
        }
        return n;
    };
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return vezesDefeituosa() >= 3 || !ProcessoVivo(p); }, 30s))
        << Transcrito(sim);
    // Let the bridge handle the last faulty answer before looking.
    const int recebidos = int(sim.RecebidosComecando("(").size());
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return sim.RecebidosComecando("(").size() >= recebidos + 2; }, 10s));

    ASSERT_TRUE(ProcessoVivo(p)) << "exit code " << p.exitCode() << "\n" << qPrintable(Log(t));
    EXPECT_EQ(ContaVendas(*banco), 0) << qPrintable(LinhasGravadas(*banco).join(u'\n'));
    EXPECT_EQ(sim.Recebidos("(&I)"), 0);
    EXPECT_EQ(sim.Estado().value("ponteiro"), "0");
    const QStringList log = TextosDoLog(t);
    if (caso.defeito == "curta" || caso.defeito == "longa") {
        EXPECT_TRUE(log.contains(QStringLiteral("** ERRO Tamanho de retorno do abastecimento desconhecido: Input=")
                                 + QString::fromLatin1(defeituosa)))
            << qPrintable(log.join(u'\n'));
    }

    // Normal answers again: the real sale, once.
    ASSERT_EQ(sim.Controle("normal"), "OK");
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return sim.Recebidos("(&I)") >= 1 || !ProcessoVivo(p); }, 20s))
        << qPrintable(Log(t));
    const int leituras = int(sim.RecebidosComecando("(&A").size());
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return sim.RecebidosComecando("(&A").size() >= leituras + 3; }, 10s));
    EXPECT_EQ(sim.Recebidos("(&I)"), 1);
    EXPECT_EQ(Texto(LinhasGravadas(*banco)), Texto(LinhasEsperadas({venda}, Cadastro {}, QDate::currentDate())));
    FechaComSigterm(t, p);
}

INSTANTIATE_TEST_SUITE_P(Ponte, Defeito,
                         ::testing::Values(CasoDefeito {"SilencioPadrao52", "silencio", 52},
                                           CasoDefeito {"CurtaCartao75", "curta", 75},
                                           CasoDefeito {"CurtaPadrao52", "curta", 52},
                                           CasoDefeito {"LongaCurto34", "longa", 34},
                                           CasoDefeito {"EmbaralhadaPadrao52", "embaralhada", 52},
                                           CasoDefeito {"EmbaralhadaCartao75", "embaralhada", 75}),
                         [](const auto& info) { return std::string(info.param.nome); });

// ---------------------------------------------------------------------------
// 6: the clock. Accepted acknowledgements let the cycle go on; a concentrator
// that never takes it closes the program after ten attempts.

struct CasoRelogio {
    const char* nome;
    QByteArray cenario;
    int tentativas;          // clock commands the bridge sends
    QByteArray confirmacao;  // the accepted answer; empty: never taken
};
void PrintTo(const CasoRelogio& c, std::ostream* os) { *os << c.nome; }

class Relogio : public ::testing::TestWithParam<CasoRelogio> {};

TEST_P(Relogio, TentativasDoRelogio)
{
    const CasoRelogio& caso = GetParam();
    PonteTeste t;
    auto banco = BancoPonte::SQLiteDaPonte(t);
    QString falha;
    ASSERT_TRUE(CriaEsquemaPelaPonte(t, falha)) << falha.toStdString();
    const Venda venda = VendasDeTodosOsLayouts()[0];
    SimuladorTeste sim(Cenario(caso.cenario, {venda}));
    ASSERT_FALSE(sim.Porta().isEmpty()) << sim.Falha().toStdString();
    QProcess& p = IniciaPonte(t, sim);
    const QString desistiu = QStringLiteral("LoopAutomacao: Não foi possível atualizar relógio da automação.");

    if (caso.confirmacao.isEmpty()) {
        ASSERT_TRUE(t.AguardaFim(p, 30s)) << qPrintable(Log(t));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 5);
        const QStringList log = TextosDoLog(t);
        EXPECT_EQ(log.count(desistiu), 1) << qPrintable(log.join(u'\n'));
        EXPECT_TRUE(log.last().endsWith(QStringLiteral(" Finalizando.")));
        // Nothing but clock attempts went out.
        for (const EventoTranscricao& e : sim.Transcricao())
            if (e.tipo == "RX") EXPECT_TRUE(e.texto.startsWith("(&H")) << e.texto.toStdString();
        EXPECT_EQ(sim.Estado().value("ponteiro"), "0");
        EXPECT_EQ(ContaVendas(*banco), 0);
    } else {
        ASSERT_TRUE(PonteTeste::Aguarda([&] { return sim.Recebidos("(&I)") >= 1 || !ProcessoVivo(p); }, 30s))
            << qPrintable(Log(t));
        // After the accepted answer the next command is the status.
        const QList<EventoTranscricao> eventos = sim.Transcricao();
        qsizetype ultimoRelogio = -1;
        for (qsizetype i = 0; i < eventos.size(); ++i)
            if (eventos[i].tipo == "RX" && eventos[i].texto.startsWith("(&H")) ultimoRelogio = i;
        ASSERT_GE(ultimoRelogio, 0);
        QList<QByteArray> depois;
        for (qsizetype i = ultimoRelogio + 1; i < eventos.size() && depois.size() < 2; ++i)
            if (eventos[i].tipo == "RX" || eventos[i].tipo == "TX") depois << eventos[i].tipo + ' ' + eventos[i].texto;
        EXPECT_EQ(depois, (QList<QByteArray> {"TX " + caso.confirmacao, "RX (&S)"}));
        EXPECT_EQ(ContaVendas(*banco), 1);
        EXPECT_FALSE(TextosDoLog(t).contains(desistiu));
        FechaComSigterm(t, p);
    }

    QList<EventoTranscricao> comandos;
    for (const EventoTranscricao& e : sim.Transcricao())
        if (e.tipo == "RX" && e.texto.startsWith("(&H")) comandos << e;
    EXPECT_EQ(comandos.size(), caso.tentativas) << Transcrito(sim);
    for (const EventoTranscricao& e : comandos) EXPECT_TRUE(RelogioConfere(e)) << e.texto.toStdString();
    const QStringList log = TextosDoLog(t);
    int enviados = 0, respostas = 0;
    for (const QString& l : log) {
        enviados += l.startsWith(QStringLiteral("AutoAtualizaRelogioEquip: Output=(&H"));
        respostas += l.startsWith(QStringLiteral("Atualizou Hora AutoAtualizaRelogioEquip: Input="));
    }
    EXPECT_EQ(enviados, caso.tentativas);
    EXPECT_EQ(respostas, caso.tentativas);
}

INSTANTIATE_TEST_SUITE_P(
    Ponte, Relogio,
    ::testing::Values(CasoRelogio {"Simples", "relogio simples\n", 1, "(&H)"},
                      CasoRelogio {"ComZero", "relogio zero\n", 1, "(0)(&H)"},
                      CasoRelogio {"ComNul", "relogio nul\n", 1, "\\x00(&H)"},
                      CasoRelogio {"NaDecimaTentativa", "relogio_falhas 9\n", 10, "(&H)"},
                      CasoRelogio {"NoveFalhasEUmLixo", "relogio_falhas 9\nrelogio lixo\n", 10, ""},
                      CasoRelogio {"DezFalhas", "relogio_falhas 10\n", 10, ""},
                      CasoRelogio {"Nunca", "relogio nunca\n", 10, ""},
                      CasoRelogio {"Lixo", "relogio lixo\n", 10, ""}),
    [](const auto& info) { return std::string(info.param.nome); });


// ---------------------------------------------------------------------------
// 7: the concentrator offering a stored sale again (its "(&I)" lost, or the
// bridge killed between the commit and "(&I)") gets it released without a
// second row; a genuine twin, the same record once more, is a second sale.

const QString kJaGravado = QStringLiteral("AutoAtualTabeAbastecimento: abastecimento já gravado, oferecido de novo pela automação: ");

Venda VendaCurta()
{
    Venda v;
    v.formato = 34, v.bico = "02", v.valor = "005000", v.litros = "008475", v.preco = "5899", v.tempo = "0045";
    v.dia = "06", v.hora = "09", v.minuto = "10";
    return v;
}

// Drains until `n` sales are released and the pointer stands at `ponteiro`.
bool Drena(SimuladorTeste& sim, QProcess& p, int liberacoes, int ponteiro)
{
    return PonteTeste::Aguarda(
        [&] {
            return (sim.Recebidos("(&I)") >= liberacoes && sim.Estado().value("ponteiro").toInt() >= ponteiro)
                || !ProcessoVivo(p);
        },
        30s);
}

struct CasoMotor {
    const char* nome;
    BancoPonte::Motor motor;
};
void PrintTo(const CasoMotor& c, std::ostream* os) { *os << c.nome; }

class Reoferta : public PonteComBanco<CasoMotor> {};

TEST_P(Reoferta, GemeosCurtosNoMesmoMinutoSaoDuasVendasASegundaNoSegundo10)
{
    PonteTeste& t = t_;
    BancoPonte* banco = banco_.get();
    const QList<Venda> vendas {VendaCurta(), VendaCurta()};
    SimuladorTeste sim(Cenario("", vendas));
    ASSERT_FALSE(sim.Porta().isEmpty()) << sim.Falha().toStdString();
    QProcess& p = IniciaPonte(t, sim);
    ASSERT_TRUE(Drena(sim, p, 2, 2)) << qPrintable(Log(t));
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return ContaVendas(*banco) >= 2; }, 5s)) << qPrintable(Log(t));
    EXPECT_EQ(Texto(LinhasGravadas(*banco)), Texto(LinhasEsperadas(vendas, Cadastro {}, QDate::currentDate())));
    EXPECT_EQ(banco->Valor(QStringLiteral("SELECT COUNT(*) FROM Abastecimento WHERE Hora = '09:10:10'")).toInt(), 1);
    EXPECT_EQ(TextosDoLog(t).filter(kJaGravado).size(), 0);
    FechaComSigterm(t, p);
}

TEST_P(Reoferta, AvancoPerdidoNaLinhaNaoGravaAVendaDuasVezes)
{
    PonteTeste& t = t_;
    BancoPonte* banco = banco_.get();
    const QList<Venda> vendas = VendasDeTodosOsLayouts().mid(0, 1);  // 52 characters, with its totalizer
    SimuladorTeste sim(Cenario("perde_avanco 1\n", vendas));
    ASSERT_FALSE(sim.Porta().isEmpty()) << sim.Falha().toStdString();
    QProcess& p = IniciaPonte(t, sim);
    // The first "(&I)" never reaches the concentrator, which offers the sale again.
    ASSERT_TRUE(Drena(sim, p, 2, 1)) << Transcrito(sim) << qPrintable(Log(t));
    const int leituras = sim.RecebidosComecando("(&A").size();
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return sim.RecebidosComecando("(&A").size() >= leituras + 2; }, 10s));
    EXPECT_EQ(sim.Recebidos("(&I)"), 2);
    EXPECT_EQ(Texto(LinhasGravadas(*banco)), Texto(LinhasEsperadas(vendas, Cadastro {}, QDate::currentDate())));
    EXPECT_EQ(TextosDoLog(t).count(kJaGravado + QString::fromLatin1(vendas[0].Registro())), 1) << qPrintable(Log(t));
    FechaComSigterm(t, p);
}

// The kill must fall after the sale's commit and before its "(&I)": at a
// "*V8*" station the bridge waits a whole second between the two (real waits
// here), and the test kills it as soon as the row is in the table.
TEST_P(Reoferta, MorteEntreOCommitEOAvancoDeUmaVendaCurtaNaoGravaDuasVezes)
{
    PonteTeste& t = t_;
    BancoPonte* banco = banco_.get();
    t.ini[QStringLiteral("OUTRAS/Nome da Empresa")] = QStringLiteral("AUTO POSTO V8 TESTE");
    const QList<Venda> vendas {VendaCurta()};
    SimuladorTeste sim(Cenario("", vendas));
    ASSERT_FALSE(sim.Porta().isEmpty()) << sim.Falha().toStdString();

    QProcess& p = IniciaPonte(t, sim, QStringLiteral("1"));
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return ContaVendas(*banco) >= 1 || !ProcessoVivo(p); }, 30s))
        << qPrintable(Log(t));
    p.kill();
    ASSERT_TRUE(t.AguardaFim(p, 10s));
    ASSERT_EQ(sim.Recebidos("(&I)"), 0) << "the kill came too late to test the gap\n" << Transcrito(sim);
    EXPECT_EQ(banco->Valor(QStringLiteral("SELECT COUNT(*) FROM LiberacaoPendente")).toInt(), 1);

    QProcess& outra = IniciaPonte(t, sim);
    ASSERT_TRUE(Drena(sim, outra, 1, 1)) << qPrintable(Log(t));
    const int leituras = sim.RecebidosComecando("(&A").size();
    EXPECT_TRUE(PonteTeste::Aguarda([&] { return sim.RecebidosComecando("(&A").size() >= leituras + 2; }, 10s));
    EXPECT_EQ(sim.Recebidos("(&I)"), 1);
    EXPECT_EQ(Texto(LinhasGravadas(*banco)), Texto(LinhasEsperadas(vendas, Cadastro {}, QDate::currentDate())));
    // Told by the mark, not by the station's duplicate rule.
    EXPECT_EQ(TextosDoLog(t).count(kJaGravado + QString::fromLatin1(vendas[0].Registro())), 1) << qPrintable(Log(t));
    EXPECT_EQ(banco->Valor(QStringLiteral("SELECT COUNT(*) FROM LiberacaoPendente")).toInt(), 0);
    FechaComSigterm(t, outra);
}

INSTANTIATE_TEST_SUITE_P(Ponte, Reoferta,
                         ::testing::Values(CasoMotor {"SQLite", BancoPonte::SQLite}, CasoMotor {"PostgreSQL", BancoPonte::PostgreSQL}),
                         [](const auto& info) { return std::string(info.param.nome); });

// ---------------------------------------------------------------------------
// 8: a step of the store refused by the database. The nozzle state refused
// costs the sale (not stored, not released, the program closes with 6, once);
// the totalizer carry refused costs the totalizer only.

struct CasoRecusa {
    const char* nome;
    BancoPonte::Motor motor;
    bool estadoDoBico;  // else the totalizer
};
void PrintTo(const CasoRecusa& c, std::ostream* os) { *os << c.nome; }

class Recusa : public PonteComBanco<CasoRecusa> {};

// A trigger that refuses the write, in each engine's dialect.
QStringList GatilhoDeRecusa(BancoPonte::Motor motor, bool estadoDoBico)
{
    const QString condicao = estadoDoBico ? QStringLiteral("NEW.Situacao = 'FINALIZADO'") : QStringLiteral("NEW.Encerrante <> OLD.Encerrante");
    if (motor == BancoPonte::SQLite) {
        QStringList sql {QStringLiteral("CREATE TRIGGER Recusa BEFORE UPDATE ON EncerranteAtual WHEN %1"
                                        " BEGIN SELECT RAISE(ABORT, 'gravação recusada'); END").arg(condicao)};
        if (estadoDoBico)
            sql << QStringLiteral("CREATE TRIGGER RecusaInclusao BEFORE INSERT ON EncerranteAtual WHEN %1"
                                  " BEGIN SELECT RAISE(ABORT, 'gravação recusada'); END").arg(condicao);
        return sql;
    }
    return {QStringLiteral("CREATE FUNCTION recusa() RETURNS trigger AS $$ BEGIN IF %1 THEN RAISE EXCEPTION 'gravação recusada';"
                           " END IF; RETURN NEW; END $$ LANGUAGE plpgsql").arg(condicao),
            QStringLiteral("CREATE TRIGGER Recusa BEFORE %1 ON EncerranteAtual FOR EACH ROW EXECUTE FUNCTION recusa()")
                .arg(estadoDoBico ? QStringLiteral("INSERT OR UPDATE") : QStringLiteral("UPDATE"))};
}

TEST_P(Recusa, PassoDaGravacaoRecusadoPeloBanco)
{
    const CasoRecusa& caso = GetParam();
    BancoPonte& banco = *banco_;
    Cadastro cadastro = CadastroDoPosto();
    ASSERT_TRUE(cadastro.Grava(banco)) << banco.Erro().toStdString();
    for (const QString& sql : GatilhoDeRecusa(caso.motor, caso.estadoDoBico)) ASSERT_TRUE(banco.Executa(sql)) << banco.Erro().toStdString();
    const QList<Venda> vendas = VendasDeTodosOsLayouts().mid(0, 1);  // nozzle 1, registered with its totalizer
    SimuladorTeste sim(Cenario("", vendas));
    ASSERT_FALSE(sim.Porta().isEmpty()) << sim.Falha().toStdString();
    QProcess& p = IniciaPonte(t_, sim);
    const QString grave = QStringLiteral("** ERRO GRAVE: O abastecimento acima não foi gravado no banco de dados.");

    if (caso.estadoDoBico) {
        ASSERT_TRUE(t_.AguardaFim(p, 30s)) << qPrintable(Log(t_));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 6);
        EXPECT_EQ(sim.Recebidos("(&I)"), 0) << Transcrito(sim);
        EXPECT_EQ(ContaVendas(banco), 0);
        EXPECT_EQ(banco.Valor(QStringLiteral("SELECT %1 FROM EncerranteAtual WHERE Bico = 1").arg(banco.DezMilesimos(QStringLiteral("Encerrante")))).toLongLong(),
                  cadastro.encerranteAtual[1]);
        const QStringList log = TextosDoLog(t_);
        EXPECT_EQ(log.count(grave), 1);
        EXPECT_EQ(log.filter(QStringLiteral("** ERRO AutoPedeAbastecimento: ")).size(), 1) << qPrintable(Log(t_));
        EXPECT_TRUE(log.filter(QStringLiteral("** ERRO AutoPedeAbastecimento: "))[0].contains(QStringLiteral("gravação recusada")));
        EXPECT_TRUE(log.last().endsWith(QStringLiteral(" Finalizando.")));
        return;
    }
    ASSERT_TRUE(Drena(sim, p, 1, 1)) << qPrintable(Log(t_));
    ASSERT_TRUE(ProcessoVivo(p)) << qPrintable(Log(t_));
    EXPECT_EQ(Texto(LinhasGravadas(banco)), Texto(LinhasEsperadas(vendas, cadastro, QDate::currentDate())));
    EXPECT_EQ(banco.Valor(QStringLiteral("SELECT %1 FROM EncerranteAtual WHERE Bico = 1").arg(banco.DezMilesimos(QStringLiteral("Encerrante")))).toLongLong(),
              cadastro.encerranteAtual[1]);
    EXPECT_EQ(banco.Valor(QStringLiteral("SELECT Situacao FROM EncerranteAtual WHERE Bico = 1")).toString(), QStringLiteral("FINALIZADO"));
    const QStringList log = TextosDoLog(t_);
    EXPECT_EQ(log.count(grave), 0);
    const QStringList erros = log.filter(QStringLiteral("** ERRO AutoAtualTabeEncerranteAtual: "));
    ASSERT_EQ(erros.size(), 1) << qPrintable(Log(t_));
    EXPECT_TRUE(erros[0].contains(QStringLiteral("gravação recusada"))) << qPrintable(erros[0]);
    FechaComSigterm(t_, p);
}

INSTANTIATE_TEST_SUITE_P(Ponte, Recusa,
                         ::testing::Values(CasoRecusa {"EstadoDoBicoSQLite", BancoPonte::SQLite, true},
                                           CasoRecusa {"EstadoDoBicoPostgreSQL", BancoPonte::PostgreSQL, true},
                                           CasoRecusa {"EncerranteSQLite", BancoPonte::SQLite, false},
                                           CasoRecusa {"EncerrantePostgreSQL", BancoPonte::PostgreSQL, false}),
                         [](const auto& info) { return std::string(info.param.nome); });

}
