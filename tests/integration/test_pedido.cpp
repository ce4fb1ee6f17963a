// `autotarvelo pedido`, the command-line client of the bridge's request
// interface, run as a technician runs it: against the real headless bridge in
// front of the concentrator simulator, on SQLite and on PostgreSQL, and
// against a station whose bridge is not running. Each check reads what
// reached the line (the simulator's transcript), what the client printed and
// its exit status, and what it left in the database and the folders.
#include "FechamentoTeste.h"
#include "RequisicaoTeste.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <csignal>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Requisicao;
using namespace std::chrono_literals;

QString S(const char* t) { return QString::fromUtf8(t); }
std::string Texto(const QString& t) { return t.toStdString(); }

// The client's exit statuses, as its help and the README give them.
constexpr int kAprovado = 0;
constexpr int kCancelado = 20;
constexpr int kNaoTomado = 21;
constexpr int kSemResposta = 22;
constexpr int kArgumentoRecusado = 24;
constexpr int kPalavraDesconhecida = 25;
constexpr int kInterrompido = 130;

const QString kPausa = S("LoopAutomacao: Automacao em pausa.");

QByteArray LeEncerrante(int bico) { return Quadro("&T" + QByteArray::number(bico).rightJustified(2, '0') + "l"); }
QByteArray GravaCartao(const QByteArray& cartao) { return Quadro("?F27G" + cartao + QByteArray(16, '0')); }
QByteArray ApagaCartao(const QByteArray& cartao, const QByteArray& posicao)
{
    return Quadro("?FFFA" + cartao + "00" + posicao + QByteArray(8, '0'));
}

struct Execucao {
    int codigo = -1;  // -1: did not end by itself, or crashed
    QString saida;
    QString erro;
    qint64 ms = 0;
};

std::unique_ptr<QProcess> IniciaCliente(const PonteTeste& t, const QStringList& argumentos,
                                        const QStringList& antes = {S("pedido")})
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment amb = t.ambiente;
    for (const char* v : {"NOTIFY_SOCKET", "JOURNAL_STREAM", "AUTOTARVELO_RAIZ", "AUTOTARVELO_REDE"}) amb.remove(S(v));
    p->setProcessEnvironment(amb);
    // Every client here ends by itself within its --espera; this is for a
    // test that is killed first.
    MorreComOTeste(*p);
    p->start(QStringLiteral(AUTOTARVELO_BIN), antes + QStringList {S("--raiz"), t.Raiz(), S("--rede"), t.Rede()} + argumentos);
    p->waitForStarted(5000);
    return p;
}

Execucao Termina(QProcess& p, QElapsedTimer relogio, int prazoMs = 90000)
{
    Execucao e;
    if (!p.waitForFinished(prazoMs)) {
        p.kill();
        p.waitForFinished();
    } else if (p.exitStatus() == QProcess::NormalExit) {
        e.codigo = p.exitCode();
    }
    e.ms = relogio.elapsed();
    e.saida = QString::fromUtf8(p.readAllStandardOutput());
    e.erro = QString::fromUtf8(p.readAllStandardError());
    return e;
}

Execucao Cliente(const PonteTeste& t, const QStringList& argumentos)
{
    QElapsedTimer relogio;
    relogio.start();
    auto p = IniciaCliente(t, argumentos);
    return Termina(*p, relogio);
}

std::string Mostra(const Execucao& e)
{
    return QStringLiteral("status %1 em %2 ms\n-- saída --\n%3-- erro --\n%4").arg(e.codigo).arg(e.ms).arg(e.saida, e.erro).toStdString();
}

// Files (not folders) below `pasta`, relative to it.
QStringList Arquivos(const QString& pasta)
{
    QStringList nomes;
    QDirIterator it(pasta, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) nomes << QDir(pasta).relativeFilePath(it.next());
    return nomes;
}

// This computer's share, where the answers to its request files come.
QString Compartilhamento(PonteComSimulador& b)
{
    return b.Ponte().Rede() + u'/' + PonteTeste::NomeDestaMaquina() + QStringLiteral("/Automacao");
}

int Linhas(BancoPonte& banco) { return banco.Valor(S("SELECT COUNT(*) FROM SolicitacaoFuncao")).toInt(); }

std::string NomeMotor(const testing::TestParamInfo<BancoPonte::Motor>& info)
{
    return info.param == BancoPonte::SQLite ? "SQLite" : "PostgreSQL";
}

class PedidoComPonte : public testing::TestWithParam<BancoPonte::Motor> {
protected:
    PonteComSimulador b {GetParam()};
    void TearDown() override
    {
        if (HasFailure()) std::fprintf(stderr, "%s\n", b.Diagnostico().c_str());
    }
    Execucao Pede(const QStringList& argumentos) { return Cliente(b.Ponte(), QStringList {S("--espera"), S("60")} + argumentos); }
    // Waits until the cycle has sent `n` more status reads: time enough for
    // a request to have been found and carried out, had one been filed.
    bool PassosDoCiclo(int n)
    {
        const int antes = b.Simulador().Recebidos("(&S)");
        return PonteTeste::Aguarda([&] { return b.Simulador().Recebidos("(&S)") >= antes + n; }, PrazoResposta);
    }
};

// ---------------------------------------------------------------------------
// Database commands against the running bridge

TEST_P(PedidoComPonte, CadaComandoDoBancoChegaALinhaERespondeComSeuStatus)
{
    REQUISICAO_PREPARA(b, "cartao 0 AAAA000000000001\n"
                          "encerrante 01 0001234567\n");

    // Refused before anything is filed: nothing in the table, nothing on the line.
    struct Recusa {
        QStringList argumentos;
        const char* motivo;  // part of the message on standard error
    };
    const QList<Recusa> recusas {
        {{S("AUTOMACAO ALTERA PRECO"), S("3"), S("27a9")}, "PRECO recusado: \"27a9\""},
        {{S("AUTOMACAO ALTERA PRECO"), S("3"), S("275")}, "PRECO recusado: \"275\""},
        {{S("AUTOMACAO ALTERA PRECO"), S("3x"), S("2759")}, "BICO recusado: \"3x\""},
        {{S("AUTOMACAO ALTERA PRECO"), S("0"), S("2759")}, "BICO recusado: \"0\""},
        {{S("INCLUI CARTAO RFID"), S("AAAA00000000001)")}, "CARTAO recusado"},
        {{S("EXCLUI CARTAO RFID"), S("AAAA000000000001"), S("00001")}, "POSICAO recusado"},
        {{S("EXCLUI CARTAO RFID"), S("AAAA000000000001")}, "pede 2 campo(s)"},
        {{S("AUTOMACAO ATIVADA"), S("x")}, "pede 0 campo(s)"},
        {{S("automacao ativada")}, "comando desconhecido"},
        // Only for request files, and not offered by this command.
        {{S("AUTOMACAO FECHA")}, "comando desconhecido"},
        {{}, "falta o COMANDO"},
        {{S("AUTOMACAO ATIVADA"), S("--espera"), S("3s")}, "--espera"},
        {{S("AUTOMACAO ATIVADA"), S("--desconhecida")}, "desconhecida"},
    };
    const int marcaRecusas = b.MarcaTranscricao();
    for (const Recusa& r : recusas) {
        SCOPED_TRACE(Texto(r.argumentos.join(u' ')));
        const Execucao e = Cliente(b.Ponte(), r.argumentos);
        EXPECT_EQ(e.codigo, kArgumentoRecusado) << Mostra(e);
        EXPECT_TRUE(e.erro.contains(S(r.motivo))) << Mostra(e);
        EXPECT_TRUE(e.saida.isEmpty()) << Mostra(e);
    }
    ASSERT_TRUE(PassosDoCiclo(10));
    EXPECT_EQ(Linhas(b.Banco()), 0);
    EXPECT_EQ(Arquivos(b.PastaPedidos()), QStringList());
    EXPECT_EQ(b.ComandosDesde(marcaRecusas), QList<QByteArray>());

    struct Caso {
        QStringList argumentos;
        const char* antes;  // simulator control line sent first, if any
        int status;
        const char* saida;
        const char* parametro;  // as filed in the row
        QList<QByteArray> linha;
    };
    const QList<Caso> casos {
        {{S("AUTOMACAO ALTERA PRECO"), S("3"), S("2759")}, nullptr, kAprovado, "OK|@|3|@|2759|@|\n", "3|@|2759|@|",
         {Quadro("&U03002759")}},
        {{S("AUTOMACAO LEITURA ENCERRANTE")}, nullptr, kAprovado, "OK|@|OK|@|\n", "",
         {LeEncerrante(1), LeEncerrante(2), LeEncerrante(3), LeEncerrante(4)}},
        {{S("INCLUI CARTAO RFID"), S("BBBB000000000004")}, nullptr, kAprovado, "OK|@|000001|@|BBBB000000000004|@|\n",
         "BBBB000000000004|@|", {}},
        {{S("EXCLUI CARTAO RFID"), S("BBBB000000000004"), S("000001")}, nullptr, kAprovado, "OK|@|000001|@|\n",
         "BBBB000000000004|@|000001|@|", {ApagaCartao("BBBB000000000004", "000001")}},
        // One register, taken: the concentrator refuses the write and the
        // bridge cancels the request.
        {{S("INCLUI CARTAO RFID"), S("DDDD000000000006")}, "registros 1", kCancelado, "Erro na Execução do Comando|@|\n",
         "DDDD000000000006|@|", {}},
    };
    int filed = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(Texto(c.argumentos.join(u' ')));
        if (c.antes) ASSERT_EQ(b.Simulador().Controle(c.antes), "OK");
        const int marca = b.MarcaTranscricao();
        const Execucao e = Pede(c.argumentos);
        ++filed;
        EXPECT_EQ(e.codigo, c.status) << Mostra(e);
        EXPECT_EQ(Texto(e.saida), Texto(S(c.saida))) << Mostra(e);
        ASSERT_TRUE(b.Simulador().Sincroniza());
        const QList<QByteArray> enviados = b.ComandosDesde(marca);
        if (!c.linha.isEmpty()) EXPECT_EQ(enviados, c.linha);
        // The card write itself reached the line in both card-writing cases.
        if (c.argumentos.first() == u"INCLUI CARTAO RFID") {
            EXPECT_TRUE(enviados.contains(GravaCartao(c.argumentos[1].toLatin1()))) << Texto(QString::fromLatin1(enviados.join(' ')));
        }
        // One row, filed as a station program files it, with its fields
        // joined by the separator, and stamped by the bridge.
        QSqlQuery q(b.Banco().Conexao());
        q.prepare(S("SELECT Parametro, Retorno, HoraAprovado IS NOT NULL, HoraCancelamento IS NOT NULL FROM SolicitacaoFuncao "
                    "ORDER BY NSU DESC LIMIT 1"));
        ASSERT_TRUE(q.exec() && q.next());
        EXPECT_EQ(Texto(q.value(0).toString()), c.parametro);
        EXPECT_EQ(Texto(q.value(1).toString() + u'\n'), Texto(S(c.saida)));
        EXPECT_EQ(q.value(2).toBool(), c.status == kAprovado);
        EXPECT_EQ(q.value(3).toBool(), c.status == kCancelado);
        EXPECT_EQ(Linhas(b.Banco()), filed);
    }
    EXPECT_EQ(Arquivos(b.PastaPedidos()), QStringList());
    EXPECT_TRUE(ProcessoVivo(b.Ponte().Processo()));
}

// ---------------------------------------------------------------------------
// The pause and its lifting, which exist only as request files

TEST_P(PedidoComPonte, PausaETiraPausaPorArquivoDePedido)
{
    REQUISICAO_PREPARA(b, "");

    const Execucao pausa = Pede({S("AUTOMACAO PAUSA")});
    ASSERT_EQ(pausa.codigo, kAprovado) << Mostra(pausa);
    EXPECT_TRUE(b.AguardaLinha(S("AutomacaoPausa: olá")));
    // Paused: pass after pass says so, and nothing reaches the line.
    const qsizetype recebidosNaPausa = b.TodosRecebidos().size();
    const int pausas = b.ContaLinhas(kPausa);
    ASSERT_TRUE(b.AguardaContagem(kPausa, pausas + 6));
    EXPECT_EQ(b.TodosRecebidos().size(), recebidosNaPausa);
    // The request was taken; the pause writes no answer.
    EXPECT_EQ(Arquivos(b.PastaPedidos()), QStringList());
    EXPECT_EQ(Arquivos(Compartilhamento(b)), QStringList());

    const Execucao tira = Pede({S("TIRA PAUSA AUTOMACAO")});
    ASSERT_EQ(tira.codigo, kAprovado) << Mostra(tira);
    EXPECT_EQ(Texto(tira.saida), "OK\n");
    // Polling again.
    ASSERT_TRUE(PassosDoCiclo(10));
    EXPECT_GT(b.TodosRecebidos().size(), recebidosNaPausa);
    // The bridge leaves a lifted pause's file in place; the client took it
    // back with its answer, so it was never read again as an unknown command,
    // and nothing was left in either folder.
    EXPECT_EQ(b.ContaLinhas(S("LeRequisicaoAutomacao: Comando:TIRA PAUSA AUTOMACAO, não reconhecido pela versão atual.")), 0);
    EXPECT_EQ(Arquivos(b.PastaPedidos()), QStringList());
    EXPECT_EQ(Arquivos(Compartilhamento(b)), QStringList());
    const QStringList log = b.Log();
    EXPECT_TRUE(std::any_of(log.cbegin(), log.cend(), [](const QString& l) {
        return l.startsWith(S("CriaArquivoRespAutomacao: Origem=") + PonteTeste::NomeDestaMaquina()
                            + S(" - Comando=TIRA PAUSA AUTOMACAO - Retorno=OK - Parametro= - "));
    }));

    // Lifting a pause that is not there: the bridge answers it as unknown.
    const Execucao deNovo = Pede({S("TIRA PAUSA AUTOMACAO")});
    EXPECT_EQ(deNovo.codigo, kCancelado) << Mostra(deNovo);
    EXPECT_EQ(Texto(deNovo.saida), "COMANDO NAO RECONHECIDO\n");
    EXPECT_EQ(Arquivos(Compartilhamento(b)), QStringList());
    EXPECT_EQ(Linhas(b.Banco()), 0);
}

// ---------------------------------------------------------------------------
// No bridge to take the request

TEST_P(PedidoComPonte, SemPonteOPedidoERetirado)
{
    REQUISICAO_PREPARA(b, "");
    FechaComSigterm(b.Ponte(), b.Ponte().Processo());
    b.Ponte().Processo().waitForFinished();

    // Not taken within the wait: withdrawn, from the table and from the folder.
    for (const char* comando : {"AUTOMACAO ATIVADA", "AUTOMACAO PAUSA"}) {
        SCOPED_TRACE(comando);
        const Execucao e = Cliente(b.Ponte(), {S("--espera"), S("2"), S(comando)});
        EXPECT_EQ(e.codigo, kNaoTomado) << Mostra(e);
        EXPECT_GE(e.ms, 2000) << Mostra(e);
        EXPECT_TRUE(e.erro.contains(S("ele foi retirado"))) << Mostra(e);
        EXPECT_EQ(Linhas(b.Banco()), 0);
        EXPECT_EQ(Arquivos(b.PastaPedidos()), QStringList());
    }

    // Ctrl+C while waiting: withdrawn the same way.
    {
        QElapsedTimer relogio;
        relogio.start();
        auto p = IniciaCliente(b.Ponte(), {S("--espera"), S("120"), S("AUTOMACAO LEITURA ENCERRANTE")});
        ASSERT_TRUE(PonteTeste::Aguarda([&] { return Linhas(b.Banco()) == 1; }, PrazoResposta));
        ASSERT_TRUE(ProcessoVivo(*p));
        ::kill(pid_t(p->processId()), SIGINT);
        const Execucao e = Termina(*p, relogio, 20000);
        EXPECT_EQ(e.codigo, kInterrompido) << Mostra(e);
        EXPECT_LT(e.ms, 60000) << Mostra(e);
        EXPECT_EQ(Linhas(b.Banco()), 0);
    }

    // Taken (as the bridge stamps it before it works) but never answered: the
    // withdrawal removes only a request nobody took, so this one stays.
    {
        QElapsedTimer relogio;
        relogio.start();
        auto p = IniciaCliente(b.Ponte(), {S("--espera"), S("4"), S("AUTOMACAO ATIVADA")});
        ASSERT_TRUE(PonteTeste::Aguarda([&] { return Linhas(b.Banco()) == 1; }, PrazoResposta));
        ASSERT_TRUE(b.Banco().Executa(S("UPDATE SolicitacaoFuncao SET HoraAnalise = '10:00:00', Versao = '4.06.23-a'")))
            << Texto(b.Banco().Erro());
        const Execucao e = Termina(*p, relogio);
        EXPECT_EQ(e.codigo, kSemResposta) << Mostra(e);
        EXPECT_TRUE(e.erro.contains(S("não respondeu em 4 s"))) << Mostra(e);
        EXPECT_EQ(Linhas(b.Banco()), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Bancos, PedidoComPonte, testing::Values(BancoPonte::SQLite, BancoPonte::PostgreSQL), NomeMotor);

// ---------------------------------------------------------------------------
// Run as root against a SQLite station kept by its service user

TEST(PedidoComoRoot, OsArquivosFicamDoDonoDaEstacao)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const passwd* servico = ::getpwnam("nobody");
    if (!servico) GTEST_SKIP() << "no user \"nobody\" to keep the station";
    const uid_t uid = servico->pw_uid;
    const gid_t gid = servico->pw_gid;

    PonteTeste t;
    QString falha;
    ASSERT_TRUE(CriaEsquemaPelaPonte(t, falha)) << Texto(falha);
    const QString banco = t.PastaSistema() + S("/AutoTarvelo.db");
    ASSERT_TRUE(QFileInfo(banco).isFile());
    // The station as the package leaves it: every file the service user's,
    // and the way to it open to that user.
    const QString pasta = QFileInfo(t.Raiz()).absolutePath();
    ASSERT_EQ(::chmod(QFile::encodeName(pasta).constData(), 0755), 0);
    QStringList tudo {pasta};
    QDirIterator it(pasta, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) tudo << it.next();
    for (const QString& c : tudo) ASSERT_EQ(::lchown(QFile::encodeName(c).constData(), uid, gid), 0) << Texto(c);

    const auto dono = [](const QString& caminho) {
        struct stat st {};
        return ::lstat(QFile::encodeName(caminho).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
    };

    // A database request: while it waits, SQLite's -wal and -shm are open.
    {
        QElapsedTimer relogio;
        relogio.start();
        auto p = IniciaCliente(t, {S("--espera"), S("3"), S("AUTOMACAO ATIVADA")});
        EXPECT_TRUE(PonteTeste::Aguarda([&] { return QFile::exists(banco + S("-wal")); }, 20s));
        EXPECT_EQ(dono(banco + S("-wal")), uid);
        const Execucao e = Termina(*p, relogio);
        EXPECT_EQ(e.codigo, kNaoTomado) << Mostra(e);
    }
    // A request file, and the share its answer would come to.
    {
        QElapsedTimer relogio;
        relogio.start();
        auto p = IniciaCliente(t, {S("--espera"), S("3"), S("AUTOMACAO PAUSA")});
        const QString pedidos = t.Raiz() + S("/Automacao");
        QString pedido;
        EXPECT_TRUE(PonteTeste::Aguarda(
            [&] {
                const QStringList nomes = QDir(pedidos).entryList({S("Pedido_*.AUT")}, QDir::Files);
                if (!nomes.isEmpty()) pedido = pedidos + u'/' + nomes.first();
                return !nomes.isEmpty();
            },
            20s));
        EXPECT_EQ(dono(pedido), uid) << Texto(pedido);
        EXPECT_EQ(dono(t.Rede() + u'/' + PonteTeste::NomeDestaMaquina() + S("/Automacao")), uid);
        const Execucao e = Termina(*p, relogio);
        EXPECT_EQ(e.codigo, kNaoTomado) << Mostra(e);
    }

    // Nothing anywhere on the station belongs to root.
    QDirIterator depois(pasta, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    int vistos = 0;
    while (depois.hasNext()) {
        const QString c = depois.next();
        ++vistos;
        EXPECT_EQ(dono(c), uid) << Texto(c);
    }
    EXPECT_GT(vistos, 5);
}

// ---------------------------------------------------------------------------
// A word the program does not know

TEST(PedidoPalavraDesconhecida, SaiNaHoraComOUsoSemComecarNada)
{
    PonteTeste t;
    t.EscreveIni();
    const QStringList antes = Arquivos(QFileInfo(t.Raiz()).absolutePath());
    for (const QStringList& palavras : {QStringList {S("naoexiste")}, QStringList {S("--sem-janela"), S("pedidos")},
                                        QStringList {S("--conferencia"), S("27/11/2026"), S("09"), S("10")}}) {
        SCOPED_TRACE(Texto(palavras.join(u' ')));
        QElapsedTimer relogio;
        relogio.start();
        auto p = IniciaCliente(t, {}, palavras);
        const Execucao e = Termina(*p, relogio, 20000);
        EXPECT_EQ(e.codigo, kPalavraDesconhecida) << Mostra(e);
        EXPECT_TRUE(e.erro.contains(S("palavra desconhecida: \"") + palavras.last() + u'"')) << Mostra(e);
        EXPECT_TRUE(e.erro.contains(S("uso: autotarvelo"))) << Mostra(e);
        EXPECT_TRUE(e.erro.contains(S("autotarvelo pedido"))) << Mostra(e);
        EXPECT_TRUE(e.saida.isEmpty()) << Mostra(e);
    }
    // No bridge started: no log, no lock, no database.
    EXPECT_EQ(Arquivos(QFileInfo(t.Raiz()).absolutePath()), antes);
}

}  // namespace
