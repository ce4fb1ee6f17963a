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
// Nothing here is asserted; it prints the figures and the seed.
//
// How an offered sale is found among the stored rows: every sale gets its own
// four-digit number in the record's fuelling-time field (stored as it came in
// TempoAbastecimento), and its own hour and minute. A genuine twin is the same
// record offered twice in a row (a second sale of the same amount, nozzle and
// minute), so both carry the number and the number is offered twice. Twins
// are made only of records that carry no totalizer to tell them apart (the
// short record, or a standard one with totalizer zero): two sales with the
// same growing totalizer cannot happen at a pump. Rows per number against the
// times it was offered give stored, stored twice and lost; what is still
// behind the concentrator's pointer at the end is "still waiting".
#include "BancadaPonte.h"
#include "PonteTeste.h"
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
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
};

// One sale the concentrator will offer, at its place in the simulator's list.
struct VendaOferecida {
    int numero = 0;         // the four digits of the fuelling-time field
    int formato = 52;
    bool semEncerrante = false;  // a record a genuine twin can repeat
    QByteArray linha;       // the simulator's "venda ..." line
};

std::vector<VendaOferecida> GeraVendas(int quantas, std::mt19937_64& rng)
{
    std::vector<VendaOferecida> v;
    std::uniform_real_distribution<double> u(0, 1);
    std::map<int, long long> encerrante;  // per nozzle, hundredths of a litre
    const QDate hoje = QDate::currentDate();
    int numero = 0;
    while (int(v.size()) < quantas) {
        VendaOferecida venda;
        venda.numero = numero++;
        const double f = u(rng);
        venda.formato = f < 0.3 ? 34 : f < 0.75 ? 52 : 75;
        venda.semEncerrante = venda.formato == 34 || (venda.formato == 52 && u(rng) < 0.25);
        const int bico = 1 + int(rng() % 4);
        const int litros = 1000 + int(rng() % 59000);  // thousandths
        const int preco = 5000 + int(rng() % 2000);    // thousandths
        const long long valor = (long long)litros * preco / 1000000 * 100 + rng() % 100;  // hundredths
        QByteArray l = "venda formato=" + QByteArray::number(venda.formato);
        l += QStringLiteral(" bico=%1 valor=%2 litros=%3 preco=%4 tempo=%5 dia=%6 hora=%7 minuto=%8")
                 .arg(bico, 2, 10, QLatin1Char('0'))
                 .arg(valor % 1000000, 6, 10, QLatin1Char('0'))
                 .arg(litros, 6, 10, QLatin1Char('0'))
                 .arg(preco, 4, 10, QLatin1Char('0'))
                 .arg(venda.numero, 4, 10, QLatin1Char('0'))
                 .arg(hoje.day(), 2, 10, QLatin1Char('0'))
                 .arg((venda.numero / 60) % 24, 2, 10, QLatin1Char('0'))
                 .arg(venda.numero % 60, 2, 10, QLatin1Char('0'))
                 .toLatin1();
        if (venda.formato != 34) {
            long long e = 0;
            if (!venda.semEncerrante) {
                long long& atual = encerrante.try_emplace(bico, 100000000LL * bico).first->second;
                atual += litros / 10;
                e = atual;
            }
            l += QStringLiteral(" mes=%1 encerrante=%2").arg(hoje.month(), 2, 10, QLatin1Char('0')).arg(e, 10, 10, QLatin1Char('0')).toLatin1();
        }
        if (venda.formato == 75) l += " cartao=" + QByteArray::number(4000000000000000LL + venda.numero);
        venda.linha = l;
        v.push_back(venda);
        // A genuine twin right behind it.
        if (venda.semEncerrante && int(v.size()) < quantas && u(rng) < 0.12) v.push_back(venda);
    }
    return v;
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

Opcoes LeOpcoes(const QStringList& args)
{
    Opcoes o;
    o.semente = std::random_device{}();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& a = args[i];
        if (a == QStringLiteral("--vendas")) o.vendas = std::clamp(args[i + 1].toInt(), 1, 9999);
        else if (a == QStringLiteral("--semente")) o.semente = args[i + 1].toULongLong();
        else if (a == QStringLiteral("--escala")) o.escala = std::clamp(args[i + 1].toDouble(), 0.01, 1.0);
        else if (a == QStringLiteral("--prazo")) o.prazoS = std::max(10, args[i + 1].toInt());
        else if (a == QStringLiteral("--atraso-max")) o.atrasoMax = std::clamp(args[i + 1].toDouble(), 1.2, 50.0);
    }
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
    const std::vector<VendaOferecida> vendas = GeraVendas(op.vendas, rng);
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
    sim.start(QStringLiteral(SIMULADOR_BIN), {QStringLiteral("--cenario"), dir.filePath(QStringLiteral("cenario.txt")),
                                              QStringLiteral("--transcricao"), transcricao, QStringLiteral("--link"), link});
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
    ponte.ini[QStringLiteral("AUTOMACAO/Porta de Comunicacao")] = link;
    const QString banco = ponte.PastaSistema() + QStringLiteral("/AutoTarvelo.db");

    std::printf("%s: semente %llu, %d vendas (%d números, gêmeas contam duas), esperas x%.3g, atrasos até %.3g esperas, pasta %s\n",
                Nome, op.semente, n, vendas.back().numero + 1, op.escala, op.atrasoMax, qPrintable(dir.path()));
    std::fflush(stdout);

    LeitorTranscricao leitor(transcricao);
    std::map<QByteArray, int> notas;      // NOTA lines by kind
    std::set<int> avancoPerdidoEm;        // list positions whose "(&I)" was lost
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
                if (e.texto.startsWith("(&I) perdido")) avancoPerdidoEm.insert(ponteiro);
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
            atrasoAte = 0;
            armado = false;
        }
        if (!faltasAcabaram && agora >= proximaFalta && reiniciaEm == 0 && processo
            && processo->state() == QProcess::Running) {
            proximaFalta = agora + 200 + int(u(rng) * 1000);
            std::discrete_distribution<int> sorteio(PesosFaltas.begin(), PesosFaltas.end());
            Falta f = Falta(sorteio(rng));
            if ((f == Falta::Mata || f == Falta::MataNoAvanco) && armado) f = Falta::Curta;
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

    // The accounting, number by number.
    std::map<int, int> oferecidas, liberadas;
    std::map<int, bool> semEncerrante;
    for (int i = 0; i < adicionadas; ++i) {
        ++oferecidas[vendas[size_t(i)].numero];
        if (i < ponteiro) ++liberadas[vendas[size_t(i)].numero];
        semEncerrante[vendas[size_t(i)].numero] = vendas[size_t(i)].semEncerrante;
    }
    std::map<int, QStringList> linhas;  // number -> stored times
    int desconhecidas = 0, totalLinhas = 0;
    const bool leu = ConsultaBanco(banco, QStringLiteral("SELECT TempoAbastecimento, Hora FROM Abastecimento ORDER BY Sequencia"),
                                   [&](QSqlQuery& q) {
                                       ++totalLinhas;
                                       bool ok = false;
                                       const int numero = q.value(0).toString().toInt(&ok);
                                       if (!ok || !oferecidas.count(numero)) ++desconhecidas;
                                       else linhas[numero].push_back(q.value(1).toString());
                                   });
    int marcasFim = -1;
    ConsultaBanco(banco, QStringLiteral("SELECT COUNT(*) FROM LiberacaoPendente"), [&](QSqlQuery& q) { marcasFim = q.value(0).toInt(); });

    int gravadas = 0, duasVezes = 0, perdidas = 0, aguardando = 0, gemeas = 0, gemeasSegundos10 = 0;
    int duasVezesAvancoPerdido = 0;
    std::set<int> comAvancoPerdido;
    for (int pos : avancoPerdidoEm)
        if (pos < adicionadas) comAvancoPerdido.insert(vendas[size_t(pos)].numero);
    std::vector<QString> casos;
    for (const auto& [numero, k] : oferecidas) {
        const int r = int(linhas[numero].size());
        const int lib = liberadas[numero];
        gravadas += std::min(r, k);
        aguardando += k - lib;
        if (r > k) {
            duasVezes += r - k;
            if (semEncerrante[numero] && comAvancoPerdido.count(numero)) duasVezesAvancoPerdido += r - k;
        }
        if (r < lib) perdidas += lib - r;
        if (k == 2) {
            ++gemeas;
            if (r >= 2 && std::any_of(linhas[numero].begin(), linhas[numero].end(), [](const QString& h) { return h.endsWith(QStringLiteral(":10")); }))
                ++gemeasSegundos10;
        }
        if ((r > k || r < lib) && casos.size() < 20)
            casos.push_back(QStringLiteral("número %1: oferecida %2x, liberada %3x, %4 linha(s) [%5]%6%7")
                                .arg(numero, 4, 10, QLatin1Char('0'))
                                .arg(k)
                                .arg(lib)
                                .arg(r)
                                .arg(linhas[numero].join(QStringLiteral(", ")))
                                .arg(semEncerrante[numero] ? QStringLiteral(", registro sem encerrante") : QString())
                                .arg(comAvancoPerdido.count(numero) ? QStringLiteral(", teve (&I) perdido") : QString()));
    }

    const QStringList log = ponte.LinhasLog();
    int erros = 0;
    for (const QString& l : log) erros += l.contains(QStringLiteral("** ERRO")) ? 1 : 0;

    std::printf("%s: %s em %.1f s\n", Nome, acabou ? "terminou" : "PRAZO ESGOTADO", double(fimMs - inicio) / 1000.0);
    std::printf("%s: faltas injetadas (sorteadas):\n", Nome);
    for (int i = 0; i < int(Falta::Quantas); ++i) std::printf("    %4d  %s\n", faltas[size_t(i)], NomeFalta(Falta(i)));
    std::printf("%s: o que o simulador anotou:\n", Nome);
    for (const auto& [tipo, q] : notas) std::printf("    %4d  %s\n", q, tipo.constData());
    std::printf("%s: execuções da ponte: %zu\n", Nome, execucoes.size());
    for (const auto& [fim, q] : fins) std::printf("    %4d  %s\n", q, qPrintable(fim));
    std::printf("%s: SIGKILL ao chegar o (&I): marca de liberação ainda gravada %d, já apagada %d\n", Nome, marcaNoAvancoMantida,
                marcaNoAvancoApagada);
    std::printf("%s: vendas oferecidas %d (gêmeas: %d pares), liberadas pelo concentrador %d\n", Nome, adicionadas, gemeas, ponteiro);
    std::printf("%s: gravadas %d, gravadas duas vezes %d, perdidas %d, ainda aguardando %d\n", Nome, gravadas, duasVezes, perdidas,
                aguardando);
    std::printf("%s:   das gravadas duas vezes, depois de um (&I) perdido num registro sem encerrante: %d\n", Nome,
                duasVezesAvancoPerdido);
    std::printf("%s:   pares de gêmeas com as duas gravadas e uma em :10: %d de %d; linhas no banco %d, sem venda oferecida %d%s\n",
                Nome, gemeasSegundos10, gemeas, totalLinhas, desconhecidas, leu ? "" : " (BANCO NÃO LIDO)");
    std::printf("%s:   marca de liberação no fim: %d\n", Nome, marcasFim);
    for (const QString& c : casos) std::printf("    %s\n", qPrintable(c));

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
    std::printf("%s: log: %lld linhas, %.1f por venda gravada, %d linhas \"** ERRO\"\n", Nome, (long long)log.size(),
                gravadas ? double(log.size()) / gravadas : 0.0, erros);
    const double soEsperas = double(n) * EsperaVendaMs * op.escala;
    std::printf("%s: duração %.1f s contra %.1f s só de esperas (%d vendas x %.0f ms): %.2f vezes o limite\n", Nome,
                double(fimMs - inicio) / 1000.0, soEsperas / 1000.0, n, EsperaVendaMs * op.escala,
                double(fimMs - inicio) / soEsperas);
    const bool meta = acabou && leu && duasVezes == 0 && perdidas == 0 && aguardando == 0;
    std::printf("%s: meta (gravadas duas vezes 0, perdidas 0, nenhuma aguardando): %s; semente %llu\n", Nome,
                meta ? "cumprida" : "NÃO cumprida", op.semente);
    // A lost "(&I)" after a record with no totalizer reads, to the bridge,
    // exactly as a genuine twin: it never hears the answer to "(&I)".
    if (!meta && perdidas == 0 && aguardando == 0 && duasVezes == duasVezesAvancoPerdido)
        std::printf("%s:   todas as %d gravadas duas vezes vêm de um (&I) perdido num registro sem encerrante, "
                    "que a ponte não distingue de uma gêmea de verdade\n",
                    Nome, duasVezes);
    if (!meta) {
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
    return meta ? 0 : 1;
}
