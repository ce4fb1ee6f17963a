// Bench (h): the real bridge (headless, waits scaled) draining sales from the
// concentrator simulator through a line that misbehaves on purpose, with a
// real SQLite file, and then the accounting of every sale offered against the
// rows stored. Faults are drawn from a seeded generator, so a run is repeated
// with the same seed (the timing of the processes is not, so the interleaving
// of faults and exchanges differs from run to run):
//   - answers garbled (every digit "X"), short (last character dropped) and
//     long (a "0" appended), a few answers at a time;
//   - answers late, past the bridge's fixed wait, for a stretch;
//   - silent stretches (answers not sent);
//   - "(&I)" lost on the line (the pointer does not move);
//   - the device unplugged and back a little later behind the same link;
//   - the bridge killed (SIGKILL) at a random moment and started again, and
//     killed the moment its "(&I)" reaches the line with that "(&I)" lost:
//     the concentrator then stands as if the bridge had died between the
//     commit and "(&I)".
// Among the sales come a few bad records, which the decoding rules refuse
// (an hour "25", a minute "61", a letter in the litres or the amount): each
// must be set aside whole in RegistroQuarentena and released, so the sales
// behind it are read; the bridge is told (AUTOTARVELO_QUARENTENA_MS) to set
// one aside after 60 s x the wait scale instead of a minute, since it is
// killed every few seconds and the count of reads starts again with each run.
// No time is asserted; the figures and the seed are printed. The run ends
// non-zero when a released sale has no row, a row belongs to no offered sale,
// a stored value differs from the sale's, a sale is stored twice other than
// in the one documented way or without being listed in RevisaoAbastecimento,
// a bad record is released without its quarantine row (or a row is set aside
// that no bad record was), or a sale is still waiting at the end.
//
// How an offered sale is found among the stored rows: every sale gets its own
// four-digit number in the record's fuelling-time field (stored as it came in
// TempoAbastecimento), and its own hour and minute. A genuine twin is the same
// record offered twice in a row (a second sale of the same amount, nozzle and
// minute), so both carry the number and the number is offered twice. Twins
// are made only of records that carry no totalizer to tell them apart (the
// short record, or a standard one with totalizer zero): two sales with the
// same growing totalizer cannot happen at a pump.
//
// Each row found by its number is then compared column by column with what
// the bridge must make of that sale's record at this station (the test
// station: no station-name rule, litres and price with 3 places, amount with
// 2, nozzle codes taken as numbers, no nozzle, product, card or parameter
// registered), the raw record included, rebuilt here from the layouts. The
// seconds place the row: the first sale of a number at :00, its twin at :10
// (the duplicate test finds the first row on the same date, hour and nozzle).
// A second row at :10 is the documented double: a lost "(&I)" after a record
// that does not identify its sale brings the same sale back, and the bridge,
// which reads no answer to "(&I)", cannot tell it from a genuine twin. It is
// counted apart, and only up to the "(&I)"s lost at that number. Within a
// twin pair such a double can still hide a lost second twin: the rows alone
// do not tell them apart.
//
// With --ritmo BAUD the simulator paces its answers at that line speed, and
// with --leitura-antecipada the bridge ends a wait once the answer is whole
// (the key "Leitura Antecipada"): the soak must pass both ways at the same
// fault rates. The waits are scaled, so with a line speed the scale must leave
// the longest answer room inside the sale read's wait (see LeOpcoes).
#include "BancadaPonte.h"
#include "PonteTeste.h"
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using BancadaPonte::AgoraMs;

constexpr const char* Nome = "bench (h)";
constexpr int EsperaVendaMs = 1000;  // 500 ms after "(&A)" and 500 ms after "(&I)" per sale

struct Opcoes {
    int vendas = 1000;
    unsigned long long semente = 0;
    double escala = 0.1;
    int prazoS = 1800;
    double atrasoMax = 3.0;  // late answers: from 1.1 to this many times the bridge's wait
    int ruins = -1;          // bad records among the sales (-1: one every 200 sales, at least one)
    int quarentenaMs = 0;    // a refused record's span at the bridge (0: 60 s x the scale, at least 1 s)
    int ritmo = 0;           // the simulator's line speed in baud (0: answers sent whole at once)
    bool leituraAntecipada = false;
};

// One sale the concentrator will offer, at its place in the simulator's list.
struct VendaOferecida {
    int numero = 0;         // the four digits of the fuelling-time field
    int formato = 52;
    bool semEncerrante = false;  // a record a genuine twin can repeat
    int bico = 1;           // the concentrator's code, also the station's nozzle here
    long long valor = 0;    // hundredths, the record's six digits (never all zero)
    int litros = 0;         // thousandths
    int preco = 0;          // thousandths
    int dia = 1, hora = 0, minuto = 0, mes = 1;
    long long encerrante = 0;  // hundredths of a litre; 0 when the record has none
    QByteArray cartao;      // 16 digits, card records only
    QByteArray linha;       // the simulator's "venda ..." line
    QByteArray registro;    // the record the simulator makes of that line
    // A record the decoding rules refuse: never a row of Abastecimento, set
    // aside whole in RegistroQuarentena. What is wrong with it, for the report.
    const char* ruim = nullptr;
};

QByteArray Digitos(long long v, int largura)
{
    return QByteArray::number(v).rightJustified(largura, '0');
}

// The record as the concentrator sends it: the short (34), standard (52) and
// card (75) layouts, with the fields the bench leaves out at the simulator's
// defaults ("vv", "rrrr" and "ss" zeros, mark "0", rest six zeros) and the
// closing checksum (sum of the characters after "(" up to it, modulo 256, two
// upper-case hex digits).
QByteArray CorpoDe(const VendaOferecida& v)
{
    QByteArray corpo;
    if (v.formato == 75) corpo += '0';
    corpo += Digitos(v.valor, 6) + Digitos(v.litros, 6) + Digitos(v.preco, 4) + "00" + Digitos(v.numero, 4) + Digitos(v.bico, 2)
        + Digitos(v.dia, 2) + Digitos(v.hora, 2) + Digitos(v.minuto, 2);
    if (v.formato != 34) corpo += Digitos(v.mes, 2) + "0000" + Digitos(v.encerrante, 10) + "00";
    if (v.formato == 75) corpo += v.cartao + "000000";
    return corpo;
}

QByteArray Moldura(const QByteArray& corpo)
{
    unsigned soma = 0;
    for (char c : corpo) soma += static_cast<unsigned char>(c);
    return '(' + corpo + QByteArray::number(soma % 256, 16).toUpper().rightJustified(2, '0') + ')';
}

QByteArray RegistroDe(const VendaOferecida& v) { return Moldura(CorpoDe(v)); }

// The kinds of bad record, in turn: what the decoding rules refuse in each.
constexpr int TiposRuins = 4;
const char* NomeRuim(int tipo)
{
    switch (tipo) {
    case 0: return "hora 25 (52)";
    case 1: return "minuto 61 (34)";
    case 2: return "letra na litragem (75)";
    default: return "letra no valor (52)";
    }
}

// Turns the sale into a bad record of that kind: a time that does not exist
// is told as a sale; a letter in a digit field goes as the raw record.
void FazRuim(VendaOferecida& v, int tipo)
{
    v.ruim = NomeRuim(tipo);
    v.formato = tipo == 1 ? 34 : tipo == 2 ? 75 : 52;
    v.semEncerrante = v.formato == 34;
    if (v.formato == 75 && v.cartao.isEmpty()) v.cartao = QByteArray::number(4000000000000000LL + v.numero);
    if (tipo == 0) v.hora = 25;
    if (tipo == 1) v.minuto = 61;
    QByteArray corpo = CorpoDe(v);
    if (tipo == 2) corpo[8 + 2] = 'L';   // litres, the card record's 9-14
    if (tipo == 3) corpo[2] = 'V';       // amount, 2-7
    v.registro = Moldura(corpo);
    if (tipo <= 1) {
        v.linha = "venda formato=" + QByteArray::number(v.formato) + " bico=" + Digitos(v.bico, 2) + " valor=" + Digitos(v.valor, 6)
            + " litros=" + Digitos(v.litros, 6) + " preco=" + Digitos(v.preco, 4) + " tempo=" + Digitos(v.numero, 4)
            + " dia=" + Digitos(v.dia, 2) + " hora=" + Digitos(v.hora, 2) + " minuto=" + Digitos(v.minuto, 2);
        if (v.formato != 34) v.linha += " mes=" + Digitos(v.mes, 2) + " encerrante=" + Digitos(v.encerrante, 10);
    } else {
        v.linha = "venda_bruta " + v.registro;
    }
}

std::vector<VendaOferecida> GeraVendas(int quantas, int ruins, const QDate& hoje, std::mt19937_64& rng)
{
    std::vector<VendaOferecida> v;
    std::uniform_real_distribution<double> u(0, 1);
    std::map<int, long long> encerrante;  // per nozzle, hundredths of a litre
    // Where the bad records go: one in each stretch of the list, never first.
    std::vector<int> posicoesRuins;
    for (int i = 0; i < ruins; ++i) {
        const int inicio = std::max(1, quantas * i / ruins), fim = std::max(inicio + 1, quantas * (i + 1) / ruins);
        posicoesRuins.push_back(inicio + int(rng() % unsigned(fim - inicio)));
    }
    int numero = 0;
    size_t proximoRuim = 0;
    while (int(v.size()) < quantas) {
        if (proximoRuim < posicoesRuins.size() && int(v.size()) >= posicoesRuins[proximoRuim]) {
            VendaOferecida ruim;
            ruim.numero = numero++;
            ruim.bico = 1 + int(rng() % 4);
            ruim.litros = 1000 + int(rng() % 59000);
            ruim.preco = 5000 + int(rng() % 2000);
            ruim.valor = 500 + (long long)(rng() % 90000);
            ruim.dia = hoje.day();
            ruim.hora = (ruim.numero / 60) % 24;
            ruim.minuto = ruim.numero % 60;
            ruim.mes = hoje.month();
            ruim.encerrante = 100000000LL * ruim.bico + 77;
            FazRuim(ruim, int(proximoRuim++) % TiposRuins);
            v.push_back(ruim);
            continue;
        }
        VendaOferecida venda;
        venda.numero = numero++;
        const double f = u(rng);
        venda.formato = f < 0.3 ? 34 : f < 0.75 ? 52 : 75;
        venda.semEncerrante = venda.formato == 34 || (venda.formato == 52 && u(rng) < 0.25);
        venda.bico = 1 + int(rng() % 4);
        venda.litros = 1000 + int(rng() % 59000);
        venda.preco = 5000 + int(rng() % 2000);
        // At least 5.00: a card record's all-zero amount would be repaired
        // from litres and price.
        venda.valor = ((long long)venda.litros * venda.preco / 1000000 * 100 + (long long)(rng() % 100)) % 1000000;
        venda.dia = hoje.day();
        venda.hora = (venda.numero / 60) % 24;
        venda.minuto = venda.numero % 60;
        venda.mes = hoje.month();
        QByteArray l = "venda formato=" + QByteArray::number(venda.formato);
        l += " bico=" + Digitos(venda.bico, 2) + " valor=" + Digitos(venda.valor, 6) + " litros=" + Digitos(venda.litros, 6)
            + " preco=" + Digitos(venda.preco, 4) + " tempo=" + Digitos(venda.numero, 4) + " dia=" + Digitos(venda.dia, 2)
            + " hora=" + Digitos(venda.hora, 2) + " minuto=" + Digitos(venda.minuto, 2);
        if (venda.formato != 34) {
            if (!venda.semEncerrante) {
                long long& atual = encerrante.try_emplace(venda.bico, 100000000LL * venda.bico).first->second;
                atual += venda.litros / 10;
                venda.encerrante = atual;
            }
            l += " mes=" + Digitos(venda.mes, 2) + " encerrante=" + Digitos(venda.encerrante, 10);
        }
        if (venda.formato == 75) {
            venda.cartao = QByteArray::number(4000000000000000LL + venda.numero);
            l += " cartao=" + venda.cartao;
        }
        venda.linha = l;
        venda.registro = RegistroDe(venda);
        v.push_back(venda);
        // A genuine twin right behind it.
        if (venda.semEncerrante && int(v.size()) < quantas && u(rng) < 0.12) v.push_back(venda);
    }
    return v;
}

// The stored row's columns, as the bench reads them back.
const QStringList ColunasAbastecimento = {
    QStringLiteral("CodigoEmpresa"),   QStringLiteral("Data"),           QStringLiteral("Hora"),
    QStringLiteral("TempoAbastecimento"), QStringLiteral("Bico"),        QStringLiteral("Produto"),
    QStringLiteral("ValorUnitario"),   QStringLiteral("Litragem"),       QStringLiteral("ValorTotal"),
    QStringLiteral("NumeroAuxiliar1"), QStringLiteral("NumeroAuxiliar2"), QStringLiteral("NumeroAuxiliar3"),
    QStringLiteral("TextoAuxiliar1"),  QStringLiteral("Encerrante"),     QStringLiteral("RegistroAutomacao"),
    QStringLiteral("TextoAuxiliar2"),  QStringLiteral("TextoAuxiliar3"), QStringLiteral("ValorAuxiliar"),
    QStringLiteral("EncerranteInicial"), QStringLiteral("TextoBico"),    QStringLiteral("CodigoVinculado"),
    QStringLiteral("ValorParametro2"),
};

// The record carries only the day; month and year are the bridge's own date
// when it decodes, so a run across midnight may take either end's (a day the
// month lacks becomes the 1st).
QDate DataEsperada(int dia, const QDate& hoje)
{
    const QDate d(hoje.year(), hoje.month(), dia);
    return d.isValid() ? d : QDate(hoje.year(), hoje.month(), 1);
}

// What the bridge must store for the sale, column by column, as SQLite gives
// it back: fixed point in ten-thousandths, dates and hours as ISO text. The
// hour is only "HH:MM:", the seconds place the row among its number's.
QMap<QString, QStringList> ValoresEsperados(const VendaOferecida& v, const QDate& inicio, const QDate& fim)
{
    const auto n = [](long long x) { return QStringList{QString::number(x)}; };
    const QStringList vazio{QString()};
    const long long litragem = (long long)v.litros * 10;  // 3 places
    const long long encerrante = v.encerrante * 100;      // 2 places; 0 in the short record
    QStringList datas{DataEsperada(v.dia, inicio).toString(Qt::ISODate)};
    if (DataEsperada(v.dia, fim) != DataEsperada(v.dia, inicio)) datas << DataEsperada(v.dia, fim).toString(Qt::ISODate);
    return {
        {QStringLiteral("CodigoEmpresa"), n(1)},
        {QStringLiteral("Data"), datas},
        {QStringLiteral("Hora"), {QStringLiteral("%1:%2:").arg(v.hora, 2, 10, QLatin1Char('0')).arg(v.minuto, 2, 10, QLatin1Char('0'))}},
        {QStringLiteral("TempoAbastecimento"), {QString::fromLatin1(Digitos(v.numero, 4))}},
        {QStringLiteral("Bico"), n(v.bico)},
        {QStringLiteral("Produto"), n(0)},
        {QStringLiteral("ValorUnitario"), n((long long)v.preco * 10)},  // 3 places
        {QStringLiteral("Litragem"), n(litragem)},
        {QStringLiteral("ValorTotal"), n(v.valor * 100)},  // 2 places
        {QStringLiteral("NumeroAuxiliar1"), n(0)},
        {QStringLiteral("NumeroAuxiliar2"), n(0)},
        {QStringLiteral("NumeroAuxiliar3"), n(0)},
        {QStringLiteral("TextoAuxiliar1"), vazio},
        {QStringLiteral("Encerrante"), n(encerrante)},
        {QStringLiteral("RegistroAutomacao"), {QString::fromLatin1(v.registro)}},
        {QStringLiteral("TextoAuxiliar2"), vazio},
        {QStringLiteral("TextoAuxiliar3"), vazio},
        {QStringLiteral("ValorAuxiliar"), n(0)},
        {QStringLiteral("EncerranteInicial"), n(encerrante - litragem)},
        {QStringLiteral("TextoBico"), vazio},
        {QStringLiteral("CodigoVinculado"), n(0)},
        {QStringLiteral("ValorParametro2"), n(1)},
    };
}

// How a NULL column reads back: no expected value is this text.
const QString Nulo = QStringLiteral("<NULL>");

// One stored row against its sale: the columns that differ, as
// "Coluna=stored (esperado expected)", and the seconds (-1 when neither 00
// nor 10, which is a difference too).
QStringList Diferencas(const VendaOferecida& v, const QStringList& linha, const QDate& inicio, const QDate& fim, int& segundos)
{
    const QMap<QString, QStringList> esperado = ValoresEsperados(v, inicio, fim);
    QStringList d;
    segundos = -1;
    for (qsizetype i = 0; i < ColunasAbastecimento.size(); ++i) {
        const QString& coluna = ColunasAbastecimento[i];
        const QString& valor = linha.value(i);
        const QStringList& aceitos = esperado[coluna];
        bool ok = aceitos.contains(valor);
        if (coluna == QStringLiteral("Hora")) {
            ok = valor.size() == 8 && valor.startsWith(aceitos.value(0));
            if (ok && valor.endsWith(QStringLiteral("00"))) segundos = 0;
            else if (ok && valor.endsWith(QStringLiteral("10"))) segundos = 10;
            else ok = false;
        }
        if (!ok)
            d << QStringLiteral("%1=%2 (esperado %3)")
                     .arg(coluna, valor == Nulo ? valor : u'\'' + valor + u'\'',
                          aceitos.join(QStringLiteral(" ou ")) + (coluna == QStringLiteral("Hora") ? QStringLiteral("00 ou 10") : QString()));
    }
    return d;
}

// The transcript, read as it grows.
class LeitorTranscricao {
public:
    explicit LeitorTranscricao(QString arquivo) : arquivo_(std::move(arquivo)) {}
    // New complete lines since the last call.
    std::vector<BancadaPonte::Evento> Novos()
    {
        std::vector<BancadaPonte::Evento> ev;
        QFile f(arquivo_);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(lido_)) return ev;
        resto_ += f.readAll();
        lido_ = f.pos();
        qsizetype fim;
        while ((fim = resto_.indexOf('\n')) >= 0) {
            const QByteArray linha = resto_.left(fim);
            resto_.remove(0, fim + 1);
            const qsizetype a = linha.indexOf(' ');
            if (a <= 0) continue;
            const qsizetype b = linha.indexOf(' ', a + 1);
            BancadaPonte::Evento e;
            e.ms = linha.left(a).toLongLong();
            e.tipo = b < 0 ? linha.mid(a + 1) : linha.mid(a + 1, b - a - 1);
            e.texto = b < 0 ? QByteArray() : linha.mid(b + 1);
            ev.push_back(e);
        }
        return ev;
    }

private:
    QString arquivo_;
    qint64 lido_ = 0;
    QByteArray resto_;
};

struct Memoria {
    long long hwmKb = 0;
    long long rssKb = 0;
};

Memoria LeMemoria(qint64 pid)
{
    Memoria m;
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return m;
    for (const QByteArray& l : f.readAll().split('\n')) {
        if (l.startsWith("VmHWM:")) m.hwmKb = l.mid(6).trimmed().split(' ').value(0).toLongLong();
        if (l.startsWith("VmRSS:")) m.rssKb = l.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return m;
}

// Read-only look at the bridge's file (WAL: readers do not block it).
template <typename F>
bool ConsultaBanco(const QString& arquivo, const QString& sql, F porLinha)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bancada_resistencia"));
        db.setDatabaseName(arquivo);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            while (ok && q.next()) porLinha(q);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bancada_resistencia"));
    return ok;
}

// Each number has its own hour and minute only up to a day's minutes; past
// that, two sales of one nozzle could share a minute and meet the duplicate
// test without being twins.
constexpr int MaximoVendas = 24 * 60;

// The longest answer the soak reads: the card sale record.
constexpr int RespostaMaisLonga = 75;

Opcoes LeOpcoes(const QStringList& args)
{
    Opcoes o;
    o.semente = std::random_device{}();
    bool escalaDada = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QStringLiteral("--leitura-antecipada")) {
            o.leituraAntecipada = true;
            continue;
        }
        if (i + 1 >= args.size()) break;
        const QString& v = args[++i];
        if (a == QStringLiteral("--vendas")) o.vendas = std::clamp(v.toInt(), 1, MaximoVendas);
        else if (a == QStringLiteral("--semente")) o.semente = v.toULongLong();
        else if (a == QStringLiteral("--escala")) o.escala = std::clamp(v.toDouble(), 0.01, 1.0), escalaDada = true;
        else if (a == QStringLiteral("--prazo")) o.prazoS = std::max(10, v.toInt());
        else if (a == QStringLiteral("--atraso-max")) o.atrasoMax = std::clamp(v.toDouble(), 1.2, 50.0);
        else if (a == QStringLiteral("--ruins")) o.ruins = std::clamp(v.toInt(), 0, 50);
        else if (a == QStringLiteral("--quarentena-ms")) o.quarentenaMs = std::max(100, v.toInt());
        else if (a == QStringLiteral("--ritmo")) o.ritmo = std::clamp(v.toInt(), 0, 1000000);
    }
    if (o.ruins < 0) o.ruins = std::max(1, o.vendas / 200);
    o.ruins = std::min(o.ruins, std::max(0, o.vendas - 1));
    if (o.quarentenaMs == 0) o.quarentenaMs = std::max(1000, int(60000 * o.escala));
    // At line speed the scaled read wait must hold the longest answer with
    // room to spare, or every long record would be cut by the wait itself,
    // key on or off: 1.6 times its line time (0.25 at 9600 baud). The
    // quarantine's span stays the one of the scale asked for: the bridge is
    // killed as often as ever, and a longer span would seldom be lived through.
    if (o.ritmo > 0 && !escalaDada)
        o.escala = std::max(o.escala, 1.6 * BancadaPonte::TempoLinhaMs(RespostaMaisLonga, o.ritmo) / 500);
    return o;
}

// The faults, with their weights in the draw made about every 0.2 to 1.2 s.
enum class Falta { Embaralhada, Curta, Longa, Silencio, Atraso, PerdeAvanco, PortaSome, Mata, MataNoAvanco, Quantas };
const char* NomeFalta(Falta f)
{
    switch (f) {
    case Falta::Embaralhada: return "respostas embaralhadas (embaralhada 1-2)";
    case Falta::Curta: return "respostas curtas (curta 1-2)";
    case Falta::Longa: return "respostas longas (longa 1-2)";
    case Falta::Silencio: return "trechos em silêncio (silencio 3-12)";
    case Falta::Atraso: return "trechos de respostas atrasadas além da espera (0,3-1,5 s)";
    case Falta::PerdeAvanco: return "(&I) perdido (perde_avanco 1)";
    case Falta::PortaSome: return "dispositivo some e volta (porta_some 0,3-2,5 s)";
    case Falta::Mata: return "SIGKILL num momento qualquer";
    case Falta::MataNoAvanco: return "SIGKILL ao chegar o (&I), com o (&I) perdido";
    case Falta::Quantas: break;
    }
    return "";
}
const std::vector<int> PesosFaltas = {14, 10, 10, 10, 12, 12, 6, 10, 8};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Opcoes op = LeOpcoes(app.arguments());
    std::mt19937_64 rng(op.semente);
    std::uniform_real_distribution<double> u(0, 1);
    const QDate hoje = QDate::currentDate();
    const std::vector<VendaOferecida> vendas = GeraVendas(op.vendas, op.ruins, hoje, rng);
    const int n = int(vendas.size());
    const int esperaPonteMs = std::max(1, int(500 * op.escala));  // the bridge's wait after "(&A)", scaled

    QTemporaryDir dir;
    const QString transcricao = dir.filePath(QStringLiteral("transcricao.txt"));
    const QString link = dir.filePath(QStringLiteral("ttyCBC"));
    {
        QFile f(dir.filePath(QStringLiteral("cenario.txt")));
        f.open(QIODevice::WriteOnly);
        f.write("modelo 5\n");
    }
    QProcess sim;
    QStringList argumentos {QStringLiteral("--cenario"), dir.filePath(QStringLiteral("cenario.txt")), QStringLiteral("--transcricao"),
                            transcricao, QStringLiteral("--link"), link};
    if (op.ritmo > 0) argumentos << QStringLiteral("--ritmo") << QString::number(op.ritmo);
    sim.start(QStringLiteral(SIMULADOR_BIN), argumentos);
    if (!sim.waitForStarted(5000)) {
        std::fprintf(stderr, "%s: o simulador não iniciou\n", Nome);
        return 1;
    }
    while (!sim.canReadLine() && sim.waitForReadyRead(5000)) {}
    if (!sim.readLine().startsWith("PORTA ")) {
        std::fprintf(stderr, "%s: o simulador não deu a porta\n", Nome);
        return 1;
    }
    const auto controle = [&](const QByteArray& linha) {
        sim.write(linha + '\n');
        sim.waitForBytesWritten(1000);
    };

    PonteTeste ponte;
    ponte.ambiente.insert(QStringLiteral("AUTOTARVELO_ESCALA_ESPERAS"), QString::number(op.escala));
    ponte.ambiente.insert(QStringLiteral("AUTOTARVELO_QUARENTENA_MS"), QString::number(op.quarentenaMs));
    ponte.ini[QStringLiteral("AUTOMACAO/Porta de Comunicacao")] = link;
    ponte.ini[QStringLiteral("AUTOMACAO/Leitura Antecipada")] = op.leituraAntecipada ? QStringLiteral("SIM") : QStringLiteral("NAO");
    const QString banco = ponte.PastaSistema() + QStringLiteral("/AutoTarvelo.db");

    std::printf("%s: semente %llu, %d vendas (%d números, gêmeas contam duas, %d registros ruins), esperas x%.3g, atrasos até %.3g "
                "esperas, quarentena depois de %d ms, %s, %s, pasta %s\n",
                Nome, op.semente, n, vendas.back().numero + 1, op.ruins, op.escala, op.atrasoMax, op.quarentenaMs,
                op.ritmo > 0 ? qPrintable(QStringLiteral("respostas a %1 baud").arg(op.ritmo)) : "respostas inteiras de uma vez",
                BancadaPonte::NomeChave(op.leituraAntecipada), qPrintable(dir.path()));
    std::fflush(stdout);

    LeitorTranscricao leitor(transcricao);
    std::map<QByteArray, int> notas;      // NOTA lines by kind
    std::map<int, int> avancoPerdidoEm;   // list position -> "(&I)"s lost there
    int ponteiro = 0;
    int adicionadas = 0;
    std::vector<int> faltas(int(Falta::Quantas), 0);
    int marcaNoAvancoMantida = 0, marcaNoAvancoApagada = 0;
    std::map<QString, int> fins;          // how each run of the bridge ended
    struct Execucao {
        Memoria pico;
        int ponteiroInicio = 0, ponteiroFim = 0;
    };
    std::vector<Execucao> execucoes;
    std::vector<std::pair<int, Memoria>> amostras;  // every 100 released sales: the running bridge's memory
    int proximaAmostra = 100;

    QProcess* processo = nullptr;
    qint64 pid = 0;
    enum class Morte { Nenhuma, Aleatoria } morte = Morte::Nenhuma;  // Aleatoria: the bench's own random kill
    bool armado = false;           // "mata_no_avanco" waiting for the next "(&I)"
    long long reiniciaEm = 0;      // when to start the bridge again (0: running)
    long long atrasoAte = 0;       // when to end a stretch of late answers
    long long proximaFalta = 0, proximoLote = 0;
    int alvoFila = 0;
    bool faltasAcabaram = false;
    int quietosDepois = 0;
    int mortesNoAvanco = 0;        // "SIGKILL ... ao receber (&I)" notes seen
    int mortesNoAvancoAoArmar = 0;
    // Lost "(&I)"s: seen in the transcript, and how many there will be once
    // the one armed is spent. One at a time, and one per position of the
    // list: at a record the bridge holds (the bad one, waiting for its
    // quarantine) an "(&I)" goes out only every few seconds, and faults armed
    // once a second or so would lose every one of them: the run would never
    // get past it.
    int avancosPerdidos = 0;
    int perdasArmadas = 0;

    // What the concentrator saw, as its transcript grows.
    const auto leTranscricao = [&] {
        for (const auto& e : leitor.Novos()) {
            if (e.tipo == "PONTEIRO") ponteiro = e.texto.toInt();
            else if (e.tipo == "NOTA") {
                QByteArray tipo = e.texto.left(e.texto.indexOf(':') < 0 ? 24 : e.texto.indexOf(':'));
                if (e.texto.startsWith("SIGKILL")) {
                    tipo = "SIGKILL ao receber (&I)";
                    ++mortesNoAvanco;
                }
                if (e.texto.startsWith("porta")) tipo = e.texto.startsWith("porta sumiu") ? "porta sumiu" : "porta voltou";
                if (e.texto.contains("perdida(s) com a porta")) tipo = "respostas que iam sair perdidas com a porta";
                ++notas[tipo];
                if (e.texto.startsWith("(&I) perdido")) {
                    ++avancoPerdidoEm[ponteiro];
                    ++avancosPerdidos;
                }
            } else if (e.tipo == "RX" && e.texto == "(&S)" && faltasAcabaram && ponteiro >= n) {
                ++quietosDepois;
            }
        }
    };

    const auto inicia = [&] {
        processo = &ponte.Inicia();
        pid = processo->processId();
        execucoes.push_back({{}, ponteiro, ponteiro});
        morte = Morte::Nenhuma;
        reiniciaEm = 0;
    };
    const long long inicio = AgoraMs();
    inicia();
    proximaFalta = inicio + 1000;

    const long long limite = inicio + op.prazoS * 1000LL;
    while (AgoraMs() < limite) {
        QThread::msleep(10);
        // The processes' pipes and states move only with the event loop.
        QCoreApplication::processEvents();
        const long long agora = AgoraMs();
        sim.readAllStandardOutput();
        if (processo) {
            processo->readAllStandardOutput();
            processo->readAllStandardError();
        }
        leTranscricao();

        // The bridge's memory, sampled while it runs.
        if (processo && processo->state() == QProcess::Running) {
            const Memoria m = LeMemoria(pid);
            if (m.hwmKb > 0) {
                Execucao& ex = execucoes.back();
                ex.pico.hwmKb = std::max(ex.pico.hwmKb, m.hwmKb);
                ex.pico.rssKb = std::max(ex.pico.rssKb, m.rssKb);
                ex.ponteiroFim = ponteiro;
                if (ponteiro >= proximaAmostra) {
                    amostras.push_back({ponteiro, m});
                    proximaAmostra += 100;
                }
            }
        }

        // A bridge that is gone: note how, look at the release mark when it
        // died at its "(&I)", and start it again a little later.
        if (processo && processo->state() == QProcess::NotRunning && reiniciaEm == 0) {
            processo->waitForFinished(1000);
            if (armado) {
                // The simulator notes its kill right after sending it.
                PonteTeste::Aguarda(
                    [&] {
                        leTranscricao();
                        return mortesNoAvanco > mortesNoAvancoAoArmar;
                    },
                    std::chrono::milliseconds(500));
            }
            QString fim;
            if (morte == Morte::Aleatoria) fim = QStringLiteral("SIGKILL num momento qualquer");
            else if (armado && mortesNoAvanco > mortesNoAvancoAoArmar) {
                fim = QStringLiteral("SIGKILL ao chegar o (&I)");
                armado = false;
                int marcas = 0;
                ConsultaBanco(banco, QStringLiteral("SELECT COUNT(*) FROM LiberacaoPendente"),
                              [&](QSqlQuery& q) { marcas = q.value(0).toInt(); });
                ++(marcas > 0 ? marcaNoAvancoMantida : marcaNoAvancoApagada);
            } else {
                fim = QStringLiteral("terminou sozinha, código %1%2")
                          .arg(processo->exitCode())
                          .arg(processo->exitStatus() == QProcess::CrashExit ? QStringLiteral(" (caiu)") : QString());
                if (armado) {
                    // The armed kill must not hit the next run's start by surprise.
                    controle("normal");
                    perdasArmadas = avancosPerdidos;
                    armado = false;
                }
            }
            ++fins[fim];
            reiniciaEm = agora + int(u(rng) * 300) + 1;
        }
        if (reiniciaEm > 0 && agora >= reiniciaEm) inicia();

        // Sales arrive in bursts while the bridge drains them.
        if (adicionadas < n && agora >= proximoLote && adicionadas - ponteiro <= alvoFila) {
            const int lote = std::min(n - adicionadas, 1 + int(rng() % 8));
            for (int i = 0; i < lote; ++i) controle(vendas[size_t(adicionadas++)].linha);
            alvoFila = int(rng() % 10);
            proximoLote = agora + int(u(rng) * 400);
        }

        if (atrasoAte > 0 && agora >= atrasoAte) {
            controle("atraso 0");
            atrasoAte = 0;
        }

        // One fault about every 0.2 to 1.2 s while sales are still to be drained.
        if (!faltasAcabaram && ponteiro >= n) {
            faltasAcabaram = true;
            controle("normal");
            perdasArmadas = avancosPerdidos;
            atrasoAte = 0;
            armado = false;
        }
        if (!faltasAcabaram && agora >= proximaFalta && reiniciaEm == 0 && processo
            && processo->state() == QProcess::Running) {
            proximaFalta = agora + 200 + int(u(rng) * 1000);
            std::discrete_distribution<int> sorteio(PesosFaltas.begin(), PesosFaltas.end());
            Falta f = Falta(sorteio(rng));
            if ((f == Falta::Mata || f == Falta::MataNoAvanco) && armado) f = Falta::Curta;
            if ((f == Falta::PerdeAvanco || f == Falta::MataNoAvanco)
                && (perdasArmadas > avancosPerdidos || avancoPerdidoEm.count(ponteiro) > 0)) {
                f = Falta::Curta;
            }
            if (f == Falta::PerdeAvanco || f == Falta::MataNoAvanco) perdasArmadas = avancosPerdidos + 1;
            ++faltas[int(f)];
            switch (f) {
            case Falta::Embaralhada: controle("embaralhada " + QByteArray::number(1 + int(rng() % 2))); break;
            case Falta::Curta: controle("curta " + QByteArray::number(1 + int(rng() % 2))); break;
            case Falta::Longa: controle("longa " + QByteArray::number(1 + int(rng() % 2))); break;
            case Falta::Silencio: controle("silencio " + QByteArray::number(3 + int(rng() % 10))); break;
            case Falta::Atraso:
                controle("atraso " + QByteArray::number(int(esperaPonteMs * (1.1 + (op.atrasoMax - 1.1) * u(rng)))));
                atrasoAte = agora + 300 + int(u(rng) * 1200);
                break;
            case Falta::PerdeAvanco: controle("perde_avanco 1"); break;
            case Falta::PortaSome: controle("porta_some " + QByteArray::number(300 + int(u(rng) * 2200))); break;
            case Falta::Mata:
                morte = Morte::Aleatoria;
                if (const Memoria m = LeMemoria(pid); m.hwmKb > 0)
                    execucoes.back().pico.hwmKb = std::max(execucoes.back().pico.hwmKb, m.hwmKb);
                ::kill(pid_t(pid), SIGKILL);
                break;
            case Falta::MataNoAvanco:
                controle("perde_avanco 1");
                controle("mata_no_avanco " + QByteArray::number(pid) + " 1");
                armado = true;
                mortesNoAvancoAoArmar = mortesNoAvanco;
                break;
            case Falta::Quantas: break;
            }
        }

        // The end: every sale released, the faults over, and the bridge back in
        // its quiet passes (two status queries after the last release).
        if (faltasAcabaram && ponteiro >= n && quietosDepois >= 2 && reiniciaEm == 0) break;
    }
    const long long fimMs = AgoraMs();
    const bool acabou = faltasAcabaram && quietosDepois >= 2;

    if (processo && processo->state() == QProcess::Running) {
        if (const Memoria m = LeMemoria(pid); m.hwmKb > 0)
            execucoes.back().pico.hwmKb = std::max(execucoes.back().pico.hwmKb, m.hwmKb);
        ::kill(pid_t(pid), SIGTERM);
        ponte.AguardaFim(*processo);
    }
    leTranscricao();
    controle("sair");
    sim.waitForFinished(5000);

    // The accounting. Every row is found by its number and compared with the
    // sale; then, number by number, the rows at :00 and :10 against the times
    // the number was offered and released.
    std::map<int, int> oferecidas, liberadas;
    std::map<int, const VendaOferecida*> vendaDo;
    // The bad records apart: their place in the list, and whether the
    // concentrator released them. A row of Abastecimento with a bad record's
    // number is a phantom.
    struct Ruim {
        const VendaOferecida* venda;
        int posicao;
    };
    std::vector<Ruim> ruins;
    int primeiraRuim = -1;
    std::set<int> numerosDepoisDeRuim;  // sales offered behind a bad record
    for (int i = 0; i < adicionadas; ++i) {
        const VendaOferecida& v = vendas[size_t(i)];
        if (v.ruim) {
            ruins.push_back({&v, i});
            if (primeiraRuim < 0) primeiraRuim = i;
            continue;
        }
        ++oferecidas[v.numero];
        if (i < ponteiro) ++liberadas[v.numero];
        vendaDo[v.numero] = &v;
        if (primeiraRuim >= 0) numerosDepoisDeRuim.insert(v.numero);
    }
    std::map<QString, int> numeroDoTempo;
    for (const auto& [numero, venda] : vendaDo) numeroDoTempo[QString::fromLatin1(Digitos(numero, 4))] = numero;
    const QDate hojeFim = QDate::currentDate();

    struct Linhas {
        int s00 = 0, s10 = 0;
        QStringList horas;  // every row's hour, for the cases printed
        std::vector<int> sequencias;
    };
    std::map<int, Linhas> linhas;
    int fantasmas = 0, erradas = 0, totalLinhas = 0;
    QStringList casosFantasma, casosErrada;
    QString sql = QStringLiteral("SELECT Sequencia");
    for (const QString& c : ColunasAbastecimento) sql += QStringLiteral(", ") + c;
    sql += QStringLiteral(" FROM Abastecimento ORDER BY Sequencia");
    const bool leu = ConsultaBanco(banco, sql, [&](QSqlQuery& q) {
        ++totalLinhas;
        const QString sequencia = q.value(0).toString();
        QStringList linha;
        for (qsizetype i = 0; i < ColunasAbastecimento.size(); ++i)
            linha << (q.value(int(i) + 1).isNull() ? Nulo : q.value(int(i) + 1).toString());
        const int colunaTempo = int(ColunasAbastecimento.indexOf(QStringLiteral("TempoAbastecimento")));
        const int colunaHora = int(ColunasAbastecimento.indexOf(QStringLiteral("Hora")));
        const auto achado = numeroDoTempo.find(linha[colunaTempo]);
        if (achado == numeroDoTempo.end()) {
            ++fantasmas;
            if (casosFantasma.size() < 10)
                casosFantasma << QStringLiteral("Sequencia %1: TempoAbastecimento '%2', Hora %3, RegistroAutomacao '%4'")
                                     .arg(sequencia, linha[colunaTempo], linha[colunaHora],
                                          linha[int(ColunasAbastecimento.indexOf(QStringLiteral("RegistroAutomacao")))]);
            return;
        }
        const int numero = achado->second;
        int segundos = -1;
        const QStringList d = Diferencas(*vendaDo[numero], linha, hoje, hojeFim, segundos);
        Linhas& l = linhas[numero];
        l.horas << linha[colunaHora];
        l.sequencias.push_back(sequencia.toInt());
        if (segundos == 0) ++l.s00;
        else if (segundos == 10) ++l.s10;
        if (!d.isEmpty()) {
            ++erradas;
            if (casosErrada.size() < 10)
                casosErrada << QStringLiteral("Sequencia %1, número %2: %3")
                                   .arg(sequencia)
                                   .arg(numero, 4, 10, QLatin1Char('0'))
                                   .arg(d.join(QStringLiteral("; ")));
        }
    });
    int marcasFim = -1;
    ConsultaBanco(banco, QStringLiteral("SELECT COUNT(*) FROM LiberacaoPendente"), [&](QSqlQuery& q) { marcasFim = q.value(0).toInt(); });
    // The sales listed for review (sequence -> its sibling's), and the
    // records set aside (raw text -> rows).
    std::map<int, int> revisao;
    const bool leuRevisao = ConsultaBanco(banco, QStringLiteral("SELECT Sequencia, SequenciaIrma FROM RevisaoAbastecimento"),
                                          [&](QSqlQuery& q) { revisao[q.value(0).toInt()] = q.value(1).toInt(); });
    std::map<QString, int> quarentena;
    int linhasQuarentena = 0, quarentenaNaoLiberada = 0;
    const bool leuQuarentena = ConsultaBanco(banco, QStringLiteral("SELECT RegistroAutomacao, Liberado FROM RegistroQuarentena"),
                                             [&](QSqlQuery& q) {
                                                 ++quarentena[q.value(0).toString()];
                                                 ++linhasQuarentena;
                                                 quarentenaNaoLiberada += q.value(1).toInt() == 0 ? 1 : 0;
                                             });

    std::map<int, int> avancosPerdidosDo;  // number -> "(&I)"s lost while it was offered
    for (const auto& [pos, quantos] : avancoPerdidoEm)
        if (pos < adicionadas) avancosPerdidosDo[vendas[size_t(pos)].numero] += quantos;

    int gravadas = 0, perdidas = 0, aguardando = 0, gemeas = 0, gemeasCompletas = 0, gemeasComDocumentada = 0;
    int duasVezesDocumentadas = 0, duasVezesOutras = 0;
    int atrasDeRuimOferecidas = 0, atrasDeRuimGravadas = 0;
    int listadas = 0, semRevisao = 0;
    QStringList casos, casosDocumentados, casosRevisao;
    for (const auto& [numero, k] : oferecidas) {
        const Linhas& l = linhas[numero];
        const int lib = liberadas[numero];
        const bool semEncerrante = vendaDo[numero]->semEncerrante;
        // The first sale of the number wants its row at :00, a twin its own
        // at :10; the one released and without it is lost.
        const bool primeira = l.s00 >= 1, segunda = k == 2 && l.s10 >= 1;
        gravadas += int(primeira) + int(segunda);
        if (numerosDepoisDeRuim.count(numero)) {
            atrasDeRuimOferecidas += k;
            atrasDeRuimGravadas += int(primeira) + int(segunda);
        }
        // Every row after the first of its number was stored from the same
        // record again (a genuine twin, or the documented double): the bridge
        // cannot tell which, and must have listed it for review, with a
        // sibling of the same number.
        std::vector<int> sequencias = l.sequencias;
        std::sort(sequencias.begin(), sequencias.end());
        for (size_t j = 1; j < sequencias.size(); ++j) {
            const auto r = revisao.find(sequencias[j]);
            if (r != revisao.end() && std::find(sequencias.begin(), sequencias.begin() + qsizetype(j), r->second) != sequencias.begin() + qsizetype(j)) {
                ++listadas;
            } else {
                ++semRevisao;
                if (casosRevisao.size() < 10)
                    casosRevisao << QStringLiteral("número %1: Sequencia %2 %3")
                                        .arg(numero, 4, 10, QLatin1Char('0'))
                                        .arg(sequencias[j])
                                        .arg(r == revisao.end() ? QStringLiteral("não listada")
                                                                : QStringLiteral("listada com a irmã %1, de outro número").arg(r->second));
            }
        }
        aguardando += k - lib;
        const int perdidasAqui = int(lib >= 1 && !primeira) + int(lib >= 2 && !segunda);
        perdidas += perdidasAqui;
        // A second row at :00 means the duplicate test did not see the first;
        // a further row at :10 is the documented double only for a record a
        // twin can repeat, and no more often than its "(&I)" was lost.
        const int extras10 = std::max(0, l.s10 - (k == 2 ? 1 : 0));
        const int documentadas = semEncerrante ? std::min(extras10, avancosPerdidosDo[numero]) : 0;
        const int outras = std::max(0, l.s00 - 1) + extras10 - documentadas;
        duasVezesDocumentadas += documentadas;
        duasVezesOutras += outras;
        if (k == 2) {
            ++gemeas;
            const bool completa = l.s00 == 1 && l.s10 == 1 + documentadas;
            gemeasCompletas += int(completa);
            gemeasComDocumentada += int(completa && documentadas > 0);
        }
        const QString caso = QStringLiteral("número %1: oferecida %2x, liberada %3x, %4 linha(s) [%5]%6%7")
                                 .arg(numero, 4, 10, QLatin1Char('0'))
                                 .arg(k)
                                 .arg(lib)
                                 .arg(l.horas.size())
                                 .arg(l.horas.join(QStringLiteral(", ")))
                                 .arg(semEncerrante ? QStringLiteral(", registro sem encerrante") : QString())
                                 .arg(avancosPerdidosDo[numero] ? QStringLiteral(", %1 (&I) perdido(s)").arg(avancosPerdidosDo[numero])
                                                                : QString());
        if (perdidasAqui > 0 || outras > 0) {
            if (casos.size() < 20)
                casos << caso + (perdidasAqui ? QStringLiteral(": %1 perdida(s)").arg(perdidasAqui) : QString())
                        + (outras ? QStringLiteral(": %1 a mais fora do tipo documentado").arg(outras) : QString());
        } else if (documentadas > 0 && casosDocumentados.size() < 20) {
            casosDocumentados << caso;
        }
    }

    // The bad records: each released one must have its row in
    // RegistroQuarentena, a second row only for a "(&I)" lost there (the
    // bridge cannot tell the record offered again from a second bad record of
    // the same text), and no row may hold a text no bad record had (a good
    // sale set aside would be a sale lost).
    int ruinsLiberados = 0, ruinsEmQuarentena = 0, ruinsSemQuarentena = 0, quarentenaRepetida = 0, quarentenaIndevida = 0;
    QStringList casosRuins, casosQuarentenaIndevida;
    std::set<QString> textosRuins;
    for (const Ruim& r : ruins) {
        const QString texto = QString::fromLatin1(r.venda->registro);
        textosRuins.insert(texto);
        const int linhasDele = quarentena.count(texto) ? quarentena[texto] : 0;
        const bool liberado = r.posicao < ponteiro;
        const int perdidosAli = avancoPerdidoEm.count(r.posicao) ? avancoPerdidoEm[r.posicao] : 0;
        ruinsLiberados += int(liberado);
        ruinsEmQuarentena += int(linhasDele > 0);
        if (!liberado) ++aguardando;
        else if (linhasDele == 0) ++ruinsSemQuarentena;
        if (linhasDele > 1 + perdidosAli) ++quarentenaRepetida;
        casosRuins << QStringLiteral("número %1, %2: %3, %4 linha(s) em RegistroQuarentena%5: %6")
                          .arg(r.venda->numero, 4, 10, QLatin1Char('0'))
                          .arg(QLatin1String(r.venda->ruim), liberado ? QStringLiteral("liberado") : QStringLiteral("NÃO LIBERADO"))
                          .arg(linhasDele)
                          .arg(perdidosAli ? QStringLiteral(", %1 (&I) perdido(s) ali").arg(perdidosAli) : QString(), texto);
    }
    for (const auto& [texto, q] : quarentena) {
        if (textosRuins.count(texto)) continue;
        quarentenaIndevida += q;
        if (casosQuarentenaIndevida.size() < 10) casosQuarentenaIndevida << QStringLiteral("%1 linha(s): %2").arg(q).arg(texto);
    }
    const int revisaoIndevida = int(revisao.size()) - listadas;

    const QStringList log = ponte.LinhasLog();
    int erros = 0, tamanhoDesconhecido = 0;
    for (const QString& l : log) {
        erros += l.contains(QStringLiteral("** ERRO")) ? 1 : 0;
        tamanhoDesconhecido += l.contains(QStringLiteral("Tamanho de retorno do abastecimento desconhecido")) ? 1 : 0;
    }

    std::printf("%s: %s em %.1f s\n", Nome, acabou ? "terminou" : "PRAZO ESGOTADO", double(fimMs - inicio) / 1000.0);
    std::printf("%s: faltas injetadas (sorteadas):\n", Nome);
    for (int i = 0; i < int(Falta::Quantas); ++i) std::printf("    %4d  %s\n", faltas[size_t(i)], NomeFalta(Falta(i)));
    std::printf("%s: o que o simulador anotou:\n", Nome);
    for (const auto& [tipo, q] : notas) std::printf("    %4d  %s\n", q, tipo.constData());
    std::printf("%s: execuções da ponte: %zu\n", Nome, execucoes.size());
    for (const auto& [fim, q] : fins) std::printf("    %4d  %s\n", q, qPrintable(fim));
    std::printf("%s: SIGKILL ao chegar o (&I): marca de liberação ainda gravada %d, já apagada %d\n", Nome, marcaNoAvancoMantida,
                marcaNoAvancoApagada);
    std::printf("%s: vendas oferecidas %d (gêmeas: %d pares), liberadas pelo concentrador %d; linhas no banco %d%s\n", Nome,
                adicionadas, gemeas, ponteiro, totalLinhas, leu ? "" : " (BANCO NÃO LIDO)");
    std::printf("%s:   pares de gêmeas com uma linha em :00 e uma em :10: %d de %d (%d deles com mais linhas em :10 do tipo documentado)\n",
                Nome, gemeasCompletas, gemeas, gemeasComDocumentada);
    std::printf("%s:   marca de liberação no fim: %d\n", Nome, marcasFim);
    if (!casos.isEmpty()) std::printf("%s: números perdidos ou gravados duas vezes fora do tipo documentado:\n", Nome);
    for (const QString& c : casos) std::printf("    %s\n", qPrintable(c));
    if (!casosDocumentados.isEmpty())
        std::printf("%s: gravados duas vezes depois de um (&I) perdido num registro sem encerrante (tipo documentado):\n", Nome);
    for (const QString& c : casosDocumentados) std::printf("    %s\n", qPrintable(c));
    if (!casosFantasma.isEmpty()) std::printf("%s: linhas sem venda oferecida:\n", Nome);
    for (const QString& c : casosFantasma) std::printf("    %s\n", qPrintable(c));
    if (!casosErrada.isEmpty()) std::printf("%s: linhas com valor diferente da venda oferecida:\n", Nome);
    for (const QString& c : casosErrada) std::printf("    %s\n", qPrintable(c));
    std::printf("%s: registros ruins oferecidos %zu, liberados pelo concentrador %d, com linha em RegistroQuarentena %d "
                "(linhas %d, %d ainda não liberadas)%s\n",
                Nome, ruins.size(), ruinsLiberados, ruinsEmQuarentena, linhasQuarentena, quarentenaNaoLiberada,
                leuQuarentena ? "" : " (TABELA NÃO LIDA)");
    for (const QString& c : casosRuins) std::printf("    %s\n", qPrintable(c));
    if (!casosQuarentenaIndevida.isEmpty()) std::printf("%s: linhas em RegistroQuarentena sem registro ruim oferecido:\n", Nome);
    for (const QString& c : casosQuarentenaIndevida) std::printf("    %s\n", qPrintable(c));
    std::printf("%s:   vendas oferecidas atrás de um registro ruim: %d, gravadas %d\n", Nome, atrasDeRuimOferecidas, atrasDeRuimGravadas);
    std::printf("%s: linhas gravadas de novo com o mesmo registro (gêmeas e tipo documentado): %d listadas em RevisaoAbastecimento, "
                "%d não; listadas sem ser desse tipo: %d%s\n",
                Nome, listadas, semRevisao, revisaoIndevida, leuRevisao ? "" : " (TABELA NÃO LIDA)");
    for (const QString& c : casosRevisao) std::printf("    %s\n", qPrintable(c));

    long long pico = 0;
    for (const auto& e : execucoes) pico = std::max(pico, e.pico.hwmKb);
    // Growth: the runs that drained a good part, first against last.
    const Execucao* primeira = nullptr;
    const Execucao* ultima = nullptr;
    const Execucao* maisLonga = nullptr;
    for (const auto& e : execucoes) {
        if (e.ponteiroFim - e.ponteiroInicio >= 20) {
            if (!primeira) primeira = &e;
            ultima = &e;
        }
        if (!maisLonga || e.ponteiroFim - e.ponteiroInicio > maisLonga->ponteiroFim - maisLonga->ponteiroInicio) maisLonga = &e;
    }
    std::printf("%s: memória da ponte: pico VmHWM %lld kB entre as %zu execuções\n", Nome, pico, execucoes.size());
    if (primeira && ultima)
        std::printf("%s:   VmHWM da primeira execução com 20+ vendas %lld kB (vendas %d-%d), da última %lld kB (vendas %d-%d): "
                    "crescimento %+lld kB\n",
                    Nome, primeira->pico.hwmKb, primeira->ponteiroInicio, primeira->ponteiroFim, ultima->pico.hwmKb,
                    ultima->ponteiroInicio, ultima->ponteiroFim, ultima->pico.hwmKb - primeira->pico.hwmKb);
    if (maisLonga)
        std::printf("%s:   execução mais longa: vendas %d-%d, VmHWM %lld kB\n", Nome, maisLonga->ponteiroInicio, maisLonga->ponteiroFim,
                    maisLonga->pico.hwmKb);
    std::printf("%s:   VmRSS a cada 100 vendas liberadas (da execução do momento):", Nome);
    for (const auto& [p, m] : amostras) std::printf(" %d:%lld", p, m.rssKb);
    std::printf(" kB\n");
    std::printf("%s: log: %lld linhas, %.1f por venda gravada, %d linhas \"** ERRO\", %d delas \"Tamanho de retorno do "
                "abastecimento desconhecido\"\n",
                Nome, (long long)log.size(), gravadas ? double(log.size()) / gravadas : 0.0, erros, tamanhoDesconhecido);
    const double soEsperas = double(n) * EsperaVendaMs * op.escala;
    std::printf("%s: duração %.1f s contra %.1f s só de esperas (%d vendas x %.0f ms): %.2f vezes o limite\n", Nome,
                double(fimMs - inicio) / 1000.0, soEsperas / 1000.0, n, EsperaVendaMs * op.escala,
                double(fimMs - inicio) / soEsperas);
    const bool passou = acabou && leu && perdidas == 0 && fantasmas == 0 && erradas == 0 && aguardando == 0
        && duasVezesOutras == 0 && leuQuarentena && leuRevisao && ruinsSemQuarentena == 0 && quarentenaRepetida == 0
        && quarentenaIndevida == 0 && semRevisao == 0 && revisaoIndevida == 0;
    if (!passou) {
        // The evidence, kept past the temporary folders: the transcript, the
        // bridge's database and its logs.
        const QString guarda = QDir::temp().filePath(QStringLiteral("bancada_resistencia-%1-%2").arg(op.semente).arg(AgoraMs()));
        QDir().mkpath(guarda + QStringLiteral("/Logs"));
        QFile::copy(transcricao, guarda + QStringLiteral("/transcricao.txt"));
        for (const QString& nome : QDir(ponte.PastaSistema()).entryList({QStringLiteral("AutoTarvelo.db*")}, QDir::Files))
            QFile::copy(ponte.PastaSistema() + u'/' + nome, guarda + u'/' + nome);
        for (const QString& nome : QDir(ponte.PastaLogs()).entryList(QDir::Files))
            QFile::copy(ponte.PastaLogs() + u'/' + nome, guarda + QStringLiteral("/Logs/") + nome);
        std::printf("%s: transcrição, banco e logs guardados em %s\n", Nome, qPrintable(guarda));
    }

    QStringList motivos;
    if (!acabou) motivos << QStringLiteral("prazo esgotado (%1 de %2 vendas chegaram a ser oferecidas)").arg(adicionadas).arg(n);
    if (!leu) motivos << QStringLiteral("banco não lido");
    if (perdidas) motivos << QStringLiteral("perdidas");
    if (fantasmas) motivos << QStringLiteral("linhas sem venda oferecida");
    if (erradas) motivos << QStringLiteral("valores errados");
    if (aguardando) motivos << QStringLiteral("vendas ainda aguardando");
    if (duasVezesOutras) motivos << QStringLiteral("gravadas duas vezes fora do tipo documentado");
    if (!leuQuarentena || !leuRevisao) motivos << QStringLiteral("tabelas de quarentena ou revisão não lidas");
    if (ruinsSemQuarentena) motivos << QStringLiteral("registros ruins liberados sem quarentena");
    if (quarentenaRepetida) motivos << QStringLiteral("registros ruins em quarentena mais vezes que os (&I) perdidos");
    if (quarentenaIndevida) motivos << QStringLiteral("linhas em quarentena sem registro ruim");
    if (semRevisao) motivos << QStringLiteral("gravadas de novo sem revisão");
    if (revisaoIndevida) motivos << QStringLiteral("listadas para revisão sem ser gêmeas");
    std::printf("%s: ================ resumo ================\n", Nome);
    std::printf("    %6d  oferecidas\n", adicionadas);
    std::printf("    %6d  gravadas\n", gravadas);
    std::printf("    %6d  gravadas duas vezes, tipo documentado ((&I) perdido num registro sem encerrante)\n", duasVezesDocumentadas);
    std::printf("    %6d  gravadas duas vezes, outras\n", duasVezesOutras);
    std::printf("    %6d  gravadas de novo com o mesmo registro e listadas em RevisaoAbastecimento\n", listadas);
    std::printf("    %6d  gravadas de novo com o mesmo registro sem revisão\n", semRevisao);
    std::printf("    %6d  registros ruins oferecidos\n", int(ruins.size()));
    std::printf("    %6d  registros ruins em quarentena (%d linhas)\n", ruinsEmQuarentena, linhasQuarentena);
    std::printf("    %6d  registros ruins liberados sem quarentena\n", ruinsSemQuarentena);
    std::printf("    %6d  linhas em quarentena sem registro ruim\n", quarentenaIndevida);
    std::printf("    %6d  vendas atrás de registros ruins, %d gravadas\n", atrasDeRuimOferecidas, atrasDeRuimGravadas);
    std::printf("    %6d  perdidas\n", perdidas);
    std::printf("    %6d  fantasmas (linha sem venda oferecida)\n", fantasmas);
    std::printf("    %6d  erradas (linha com valor diferente da venda)\n", erradas);
    std::printf("    %6d  ainda aguardando\n", aguardando);
    std::printf("    semente %llu\n", op.semente);
    std::printf("%s: veredito: %s%s%s\n", Nome, passou ? "PASSOU" : "FALHOU", motivos.isEmpty() ? "" : ": ",
                qPrintable(motivos.join(QStringLiteral(", "))));
    return passou ? 0 : 1;
}
