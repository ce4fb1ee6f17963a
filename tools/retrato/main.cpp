// retrato_janela: draws the bridge's window as the operator sees it while it
// polls (a few event lines, the card menu open) into a PNG, without a display.
//   QT_QPA_PLATFORM=offscreen retrato_janela docs/janela.png
#include "common/Host.h"
#include "common/Operador.h"
#include "concentrator/PortaSerialTermios.h"
#include "core/Automacao.h"
#include "window/MenuAutomacao.h"
#include "window/OperadorJanela.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyle>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// One fixed moment, so the picture changes only when the window does.
class RelogioParado : public Relogio {
public:
    QDateTime Agora() override { return QDateTime(QDate(2026, 12, 5), QTime(14, 10, 0)); }
    void Espera(int) override {}
};

// What the list shows a minute into a normal day.
const char* const Linhas[] = {
    "Tarvelo Automação Company V-4.06.23-a Iniciado.",
    "Usando DLL da Tarvelo",
    "Usando IdentFID",
    "Conectado ao Banco",
    "Conectando com a Porta: /dev/ttyS0",
    "Conectado com Sucesso.",
    "AutoAtualizaRelogioEquip: Output=(&H051410)",
    "Atualizou Hora AutoAtualizaRelogioEquip: Input=(&H)",
    "AutoVerificaStatusBombas: Output=(&S)",
    "AutoVerificaStatusBombas: Input=(SLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL00004010000000000000000)",
    "Situacao das bombas=LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL",
    "Tipo do CBC(3=CBC03, 4=CBC04, 5=CBC05, 6=CBC06)=4",
    "Versao de Firmware=0100",
    "AutoPedeAbastecimento: Output=(&A)",
    "Abastecimento com IdentFID: Input=(00020000075702642000130010514091200000001234567001234567890123456000000EC)",
    "AutoVerificaStatusBombas: Output=(&S)",
};

// A title bar like a desktop's, since offscreen windows have none.
QImage ComBarraDeTitulo(const QImage& corpo, const QString& titulo, const QIcon& icone)
{
    const int altura = 28;
    QImage quadro(corpo.width(), corpo.height() + altura, QImage::Format_ARGB32);
    quadro.fill(QColor(0x1f, 0x4e, 0x8c));
    QPainter p(&quadro);
    p.drawPixmap(6, 4, icone.pixmap(20, 20));
    p.setPen(Qt::white);
    QFont fonte = p.font();
    fonte.setBold(true);
    p.setFont(fonte);
    p.drawText(QRect(32, 0, corpo.width() - 40, altura), Qt::AlignVCenter | Qt::AlignLeft, titulo);
    p.drawImage(0, altura, corpo);
    return quadro;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "uso: retrato_janela ARQUIVO.png\n");
        return 2;
    }
    QTemporaryDir pasta;
    const MapaCaminhos caminhos(pasta.filePath(QStringLiteral("C")), pasta.filePath(QStringLiteral("rede")));
    QDir().mkpath(caminhos.Local(Automacao::PastaLogs));

    PortaSerialTermios porta;
    RelogioParado relogio;
    OperadorJanela operador;
    HostSistema host;
    Automacao nucleo({porta, relogio, operador, host, caminhos});
    MenuAutomacao janela(nucleo, operador, ComandosMenu {}, false);
    nucleo.Caption += QStringLiteral(" V-") + Automacao::Versao;
    janela.setWindowTitle(nucleo.Caption);
    for (const char* linha : Linhas) nucleo.RegistraEvento(QString::fromUtf8(linha));
    janela.resize(900, 460);
    janela.show();

    // The card menu open under its title, as after Alt+C.
    auto* menu = janela.findChild<QMenu*>(QStringLiteral("mnuCartao"));
    const QRect titulo = janela.menuBar()->actionGeometry(menu->menuAction());
    menu->popup(janela.menuBar()->mapToGlobal(titulo.bottomLeft()));
    menu->setActiveAction(menu->actions().value(0));
    app.processEvents();

    QImage corpo = janela.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    {
        QPainter p(&corpo);
        p.drawPixmap(janela.mapFromGlobal(menu->pos()), menu->grab());
    }
    const QImage quadro = ComBarraDeTitulo(corpo, nucleo.Caption, janela.windowIcon());
    if (!quadro.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "retrato_janela: não gravou %s\n", argv[1]);
        return 1;
    }
    return 0;
}
