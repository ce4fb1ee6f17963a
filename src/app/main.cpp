// autotarvelo: the fuel-pump automation bridge.
#include "app/ShellSemJanela.h"
#include "concentrator/PortaSerialTermios.h"
#include "core/Automacao.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace {
QString Pasta(const QCommandLineParser& p, const QString& opcao, const char* variavel, const QString& padrao)
{
    if (p.isSet(opcao)) return QDir(p.value(opcao)).absolutePath();
    const QByteArray v = qgetenv(variavel);
    return v.isEmpty() ? padrao : QDir(QString::fromLocal8Bit(v)).absolutePath();
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("autotarvelo"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Ponte de automação das bombas de combustível (Tarvelo Automação Company)."));
    p.addOption({QStringLiteral("raiz"), QStringLiteral("Pasta que faz as vezes do drive C: (padrão: $AUTOTARVELO_RAIZ ou ~/AutoTarvelo/C)."), QStringLiteral("pasta")});
    p.addOption({QStringLiteral("rede"), QStringLiteral("Pasta onde estão as pastas compartilhadas de outros computadores (padrão: $AUTOTARVELO_REDE ou ~/AutoTarvelo/rede)."), QStringLiteral("pasta")});
    p.addOption({QStringLiteral("sem-janela"), QStringLiteral("Roda sem janela, como serviço.")});
    p.addOption({QStringLiteral("version"), QStringLiteral("Mostra a versão.")});
    p.addHelpOption();
    p.process(app);
    if (p.isSet(QStringLiteral("version"))) {
        std::printf("%s\n", qPrintable(Automacao::Versao));
        return 0;
    }

    const QString casa = QDir::homePath() + QStringLiteral("/AutoTarvelo");
    MapaCaminhos caminhos(Pasta(p, QStringLiteral("raiz"), "AUTOTARVELO_RAIZ", casa + QStringLiteral("/C")),
                          Pasta(p, QStringLiteral("rede"), "AUTOTARVELO_REDE", casa + QStringLiteral("/rede")));

    // Waits can be scaled down for test runs only; the service always uses the real ones.
    bool ok = false;
    const double escala = qEnvironmentVariable("AUTOTARVELO_ESCALA_ESPERAS").toDouble(&ok);
    RelogioSistema relogio(ok && escala > 0 ? escala : 1.0);
    PortaSerialTermios porta;
    HostSistema host;
    ShellSemJanela shell;
    Automacao nucleo({porta, relogio, shell, host, caminhos});
    shell.AoFechar = [&nucleo] { nucleo.Descarrega(CodigoSaida::Normal); };

    try {
        nucleo.FormLoad();
        shell.AguardaFechamento();
    } catch (const ProgramaEncerrado& fim) {
        return int(fim.codigo);
    }
    return 0;
}
