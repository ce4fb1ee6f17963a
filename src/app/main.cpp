// autotarvelo: the fuel-pump automation bridge.
#include "app/Pedido.h"
#include "app/ShellSemJanela.h"
#include "app/Servico.h"
#include "concentrator/PortaSerialTermios.h"
#include "core/Automacao.h"
#include "window/MenuAutomacao.h"
#include "window/OperadorJanela.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace {
QString Pasta(const QCommandLineParser& p, const QString& opcao, const char* variavel, const QString& padrao)
{
    if (p.isSet(opcao)) return QDir(p.value(opcao)).absolutePath();
    const QByteArray v = qgetenv(variavel);
    return v.isEmpty() ? padrao : QDir(QString::fromLocal8Bit(v)).absolutePath();
}

// Whether an X display answers. One named but gone (a forwarded session that
// ended, a service that inherited DISPLAY) would make QApplication abort.
bool XResponde()
{
    xcb_connection_t* conexao = xcb_connect(nullptr, nullptr);
    const bool responde = xcb_connection_has_error(conexao) == 0;
    xcb_disconnect(conexao);
    return responde;
}

// Whether there is a display to put a window on, and if not, why. QApplication
// aborts without one, so this is decided before it exists.
bool TemTela(QByteArray& motivo)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return true;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        motivo = "sem tela (nem DISPLAY, nem WAYLAND_DISPLAY, nem QT_QPA_PLATFORM)";
        return false;
    }
    if (XResponde()) return true;
    motivo = "a tela " + qgetenv("DISPLAY") + " não responde";
    return false;
}

bool PedeSemJanela(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--sem-janela") == 0) return true;
    return false;
}

void AcrescentaOpcoes(QCommandLineParser& p)
{
    p.setApplicationDescription(QStringLiteral("Ponte de automação das bombas de combustível (Tarvelo Automação Company).\n"
                                               "Pedidos à ponte que está rodando: autotarvelo pedido --help"));
    p.addOption({QStringLiteral("raiz"), QStringLiteral("Pasta que faz as vezes do drive C: (padrão: $AUTOTARVELO_RAIZ ou ~/AutoTarvelo/C)."), QStringLiteral("pasta")});
    p.addOption({QStringLiteral("rede"), QStringLiteral("Pasta onde estão as pastas compartilhadas de outros computadores (padrão: $AUTOTARVELO_REDE ou ~/AutoTarvelo/rede)."), QStringLiteral("pasta")});
    p.addOption({QStringLiteral("sem-janela"), QStringLiteral("Roda sem janela, como serviço.")});
    p.addOption({QStringLiteral("version"), QStringLiteral("Mostra a versão.")});
    Servico::AcrescentaOpcoes(p);  // service: --espelhar-log, --metricas, --conferencia
    p.addHelpOption();
}

// A word the bridge does not know (a mistyped command, a command of a newer
// version) must not start a bridge that polls: the first such word, if any.
// Only --conferencia takes one more word, its hour, when the date came alone.
// An unknown option is left to the parser's own refusal.
std::optional<QString> PalavraDesconhecida(QCommandLineParser& p, int argc, char** argv)
{
    QStringList argumentos;
    for (int i = 0; i < argc; ++i) argumentos << QString::fromLocal8Bit(argv[i]);
    if (!p.parse(argumentos)) return std::nullopt;
    const QStringList palavras = p.positionalArguments();
    const QString conferencia = QStringLiteral("conferencia");
    const qsizetype aceitas = p.isSet(conferencia) && !p.value(conferencia).trimmed().contains(u' ') ? 1 : 0;
    if (palavras.size() <= aceitas) return std::nullopt;
    return palavras[aceitas];
}
}

int main(int argc, char** argv)
{
    // A request to the running bridge: a client of its own, no bridge here.
    if (Pedido::EhPedido(argc, argv)) return Pedido::Executa(argc, argv);
    QCommandLineParser p;
    AcrescentaOpcoes(p);
    if (const auto palavra = PalavraDesconhecida(p, argc, argv)) {
        const QByteArray texto = (QStringLiteral("autotarvelo: palavra desconhecida: \"") + *palavra + QStringLiteral("\"\n")
                                  + Pedido::UsoDoPrograma() + u'\n').toUtf8();
        std::fwrite(texto.constData(), 1, size_t(texto.size()), stderr);
        return Pedido::SaidaPalavraDesconhecida;
    }

    // Headless by choice asks nothing of a display.
    QByteArray semTela;
    const bool comJanela = !PedeSemJanela(argc, argv) && TemTela(semTela);
    std::unique_ptr<QCoreApplication> aplicacao;
    if (comJanela) aplicacao = std::make_unique<QApplication>(argc, argv);
    else aplicacao = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *aplicacao;
    QCoreApplication::setApplicationName(QStringLiteral("autotarvelo"));

    p.process(app);
    if (p.isSet(QStringLiteral("version"))) {
        std::printf("%s\n", qPrintable(Automacao::Versao));
        return 0;
    }

    const QString casa = QDir::homePath() + QStringLiteral("/AutoTarvelo");
    MapaCaminhos caminhos(Pasta(p, QStringLiteral("raiz"), "AUTOTARVELO_RAIZ", casa + QStringLiteral("/C")),
                          Pasta(p, QStringLiteral("rede"), "AUTOTARVELO_REDE", casa + QStringLiteral("/rede")));
    // Service: the reconciliation from the command line runs alone and ends.
    if (const auto codigo = Servico::ExecutaConferenciaSePedida(p, caminhos)) return *codigo;

    // Waits can be scaled down for test runs only; the service always uses the real ones.
    bool ok = false;
    const double escala = qEnvironmentVariable("AUTOTARVELO_ESCALA_ESPERAS").toDouble(&ok);
    RelogioSistema relogio(ok && escala > 0 ? escala : 1.0);
    PortaSerialTermios porta;
    HostSistema host;
    if (!comJanela && !p.isSet(QStringLiteral("sem-janela"))) {
        std::fprintf(stderr, "autotarvelo: %s: rodando sem janela.\n", semTela.constData());
        std::fflush(stderr);
    }
    // One shell: the window, or the headless one (each owns SIGTERM and SIGINT).
    std::unique_ptr<ShellSemJanela> shell;
    std::unique_ptr<OperadorJanela> operadorJanela;
    if (comJanela) operadorJanela = std::make_unique<OperadorJanela>();
    else shell = std::make_unique<ShellSemJanela>();
    Operador& operador = comJanela ? static_cast<Operador&>(*operadorJanela) : *shell;
    Automacao nucleo({porta, relogio, operador, host, caminhos});
    // Test runs only: a shorter span than the minute a refused sale record is
    // read over before it is set aside.
    if (const qint64 ms = qEnvironmentVariable("AUTOTARVELO_QUARENTENA_MS").toLongLong(&ok); ok && ms > 0) {
        nucleo.DefineIntervaloQuarentena(ms);
    }
    const auto fecha = [&nucleo] { nucleo.Descarrega(CodigoSaida::Normal); };
    std::unique_ptr<MenuAutomacao> janela;
    if (comJanela) {
        operadorJanela->AoFechar = fecha;
        // The waits of the cycle keep the window alive; its commands still
        // run only at the cycle's event points.
        relogio.AoEsperar = &OperadorJanela::ProcessaEventosNaEspera;
        janela = std::make_unique<MenuAutomacao>(nucleo, *operadorJanela, ComandosDoOperador());
    } else {
        shell->AoFechar = fecha;
    }
    // Service: notifications to the service manager and the journal mirror.
    Servico::Preparo servico(p, nucleo);

    try {
        nucleo.FormLoad();
        if (janela) {
            janela->MostraOcioso();
            operadorJanela->AguardaFechamento();
        } else {
            shell->AguardaFechamento();
        }
    } catch (const ProgramaEncerrado& fim) {
        return int(fim.codigo);
    }
    return 0;
}
