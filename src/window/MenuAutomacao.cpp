/*
 * Main window of the automation: it shows the event log, offers the operator's menus and buttons,
 * and hides to the system tray when minimized. No Qt event does its work at once. Each handler
 * hands a lambda to the operator through Enfileira, and the operator runs it later. The
 * constructor hooks the core's log and tray callbacks to this window and gives the operator the
 * window. The destructor unhooks all three so nothing calls into a destroyed window. Closing is
 * never done here: the close event is ignored and turned into the operator's shutdown request.
 */
#include "window/MenuAutomacao.h"
#include "common/Erros.h"
#include "core/Automacao.h"
#include "window/OperadorJanela.h"
#include "window/VisorLog.h"
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

QIcon IconeAutomacao()
{
    // A pump in the company's blue: recognisable at tray size.
    QPixmap imagem(64, 64);
    // The transparent fill lets the corners outside the rounded body show whatever lies behind the
    // icon.
    imagem.fill(Qt::transparent);
    QPainter p(&imagem);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    p.drawRoundedRect(QRectF(10, 6, 32, 54), 5, 5);
    p.setBrush(Qt::white);
    // The white panel sits inside the body's top with a 6-pixel margin on each side (x 16 to 36
    // within 10 to 42).
    p.drawRect(QRectF(16, 12, 20, 14));
    p.setBrush(QColor(0xf2, 0xa9, 0x00));
    // The hose is one closed polygon, filled in amber. It leaves the body's right edge at x 42,
    // runs out to x 54 and comes back, so it is drawn in a single call.
    QPainterPath mangueira;
    mangueira.moveTo(42, 16);
    mangueira.lineTo(54, 22);
    mangueira.lineTo(54, 46);
    mangueira.lineTo(48, 50);
    mangueira.lineTo(48, 44);
    mangueira.lineTo(50, 42);
    mangueira.lineTo(50, 24);
    mangueira.lineTo(42, 20);
    mangueira.closeSubpath();
    p.drawPath(mangueira);
    return QIcon(imagem);
}

MenuAutomacao::MenuAutomacao(Automacao& nucleo, OperadorJanela& operador, ComandosMenu comandos,
                             bool bandejaDisponivel)
    : nucleo_(nucleo), operador_(operador), comandos_(std::move(comandos)), bandejaDisponivel_(bandejaDisponivel)
{
    setObjectName(QStringLiteral("MenuAutomacao"));
    // The icon must be set before bandeja_ is created, because the tray takes windowIcon().
    setWindowIcon(IconeAutomacao());
    setWindowTitle(nucleo_.Caption);
    resize(760, 460);
    MontaMenus();
    // MontaCorpo creates EventLB_, so it must run before the log lines below are added.
    MontaCorpo();

    bandeja_ = new QSystemTrayIcon(windowIcon(), this);
    bandeja_->setToolTip(nucleo_.Caption);
    connect(bandeja_, &QSystemTrayIcon::activated, this, &MenuAutomacao::AoAtivarBandeja);

    // Lines logged before the window existed are replayed first, then later lines arrive through
    // the hook.
    for (const QString& linha : nucleo_.Log().Lista()) AdicionaLinha(linha);
    nucleo_.Log().AoAdicionarLinha = [this](const QString& linha) { AdicionaLinha(linha); };
    nucleo_.IconeBandeja = [this](bool adicionar, const QString& dica) { IconeBandeja(adicionar, dica); };
    operador_.janela = this;
}

MenuAutomacao::~MenuAutomacao()
{
    nucleo_.Log().AoAdicionarLinha = nullptr;
    nucleo_.IconeBandeja = nullptr;
    operador_.janela = nullptr;
}

// Takes a QWidget so that the same helper adds items to a QMenu and straight onto the menu bar.
// The action's object name is also the routine name used in the error line.
QAction* MenuAutomacao::Item(QWidget* menu, const char* nome, const QString& legenda, ComandosMenu::Comando comando)
{
    auto* acao = new QAction(legenda, this);
    acao->setObjectName(QString::fromLatin1(nome));
    menu->addAction(acao);
    const QString rotina = QString::fromLatin1(nome);
    connect(acao, &QAction::triggered, this, [this, rotina, comando] {
        // A trigger only queues the command; it runs later, at the operator's turn.
        operador_.Enfileira([this, rotina, comando] { ExecutaComando(rotina, comando); });
    });
    return acao;
}

void MenuAutomacao::MontaMenus()
{
    QMenuBar* barra = menuBar();
    // Six card items go under this submenu; the last three items sit directly on the bar.
    QMenu* mnuCartao = barra->addMenu(QStringLiteral("&Cartões &IdentFid"));
    mnuCartao->setObjectName(QStringLiteral("mnuCartao"));
    Item(mnuCartao, "mnuExcluiCartao", QStringLiteral("&Exclui Cartão"), comandos_.mnuExcluiCartao);
    Item(mnuCartao, "mnuIncluiCartao", QStringLiteral("&Inclui Cartão"), comandos_.mnuIncluiCartao);
    Item(mnuCartao, "mnuLerCartao", QStringLiteral("Ler &Cartão \"1234567890123456\""), comandos_.mnuLerCartao);
    Item(mnuCartao, "mnuLerTodosCartao", QStringLiteral("&Ler Todos os Cartões"), comandos_.mnuLerTodosCartao);
    Item(mnuCartao, "mnuPesquisaPosicaoCartao", QStringLiteral("&Pesquisa Posição Cartao Específico"),
         comandos_.mnuPesquisaPosicaoCartao);
    Item(mnuCartao, "mnuRecadastrarCartoes", QStringLiteral("&Recadastrar Cartões"), comandos_.mnuRecadastrarCartoes);
    Item(barra, "mnuConferenciaAbastecimento", QStringLiteral("&Conferência de Abastecimento"),
         comandos_.mnuConferenciaAbastecimento);
    Item(barra, "mnuVersaoEquipamento", QStringLiteral("&Vesão do Equipamento"), comandos_.mnuVersaoEquipamento);
    Item(barra, "mnuAlteraPreco", QStringLiteral("&Altera Preço"), comandos_.mnuAlteraPreco);
}

void MenuAutomacao::MontaCorpo()
{
    auto* corpo = new QWidget(this);
    auto* coluna = new QVBoxLayout(corpo);

    EventLB_ = new QListWidget(corpo);
    EventLB_->setObjectName(QStringLiteral("EventLB"));
    // All log lines share one height, so Qt can skip measuring each row.
    EventLB_->setUniformItemSizes(true);
    EventLB_->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    // Stretch factor 1 gives the list all spare height; the buttons stay on one row, pushed left
    // by the stretch after them.
    coluna->addWidget(EventLB_, 1);

    auto* botoes = new QHBoxLayout;
    cmdFechar_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Fechar"), corpo);
    cmdMinimizar_ = new QPushButton(style()->standardIcon(QStyle::SP_TitleBarMinButton), QStringLiteral("Minimizar"), corpo);
    cmdBlocoNotas_ = new QPushButton(QStringLiteral("Bloco de Notas"), corpo);
    cmdExplorer_ = new QPushButton(QStringLiteral("Windows Explorer."), corpo);
    cmdFechar_->setObjectName(QStringLiteral("cmdFechar"));
    cmdMinimizar_->setObjectName(QStringLiteral("cmdMinimizar"));
    cmdBlocoNotas_->setObjectName(QStringLiteral("cmdBlocoNotas"));
    cmdExplorer_->setObjectName(QStringLiteral("cmdExplorer"));
    for (QPushButton* b : {cmdFechar_, cmdMinimizar_, cmdBlocoNotas_, cmdExplorer_}) botoes->addWidget(b);
    botoes->addStretch(1);
    coluna->addLayout(botoes);
    setCentralWidget(corpo);

    // The close goes through closeEvent, like the title bar's button.
    connect(cmdFechar_, &QPushButton::clicked, this, &QWidget::close);
    connect(cmdMinimizar_, &QPushButton::clicked, this, [this] { operador_.Enfileira([this] { showMinimized(); }); });
    connect(cmdBlocoNotas_, &QPushButton::clicked, this, [this] { operador_.Enfileira([this] { AbreBlocoNotas(); }); });
    connect(cmdExplorer_, &QPushButton::clicked, this, [this] { operador_.Enfileira([this] { AbreExplorer(); }); });
}

void MenuAutomacao::ExecutaComando(const QString& nome, const ComandosMenu::Comando& comando)
{
    // An empty slot in the table does nothing.
    if (!comando) return;
    try {
        // Only ErroExecucao is caught here; any other exception propagates out of the queued call.
        // Example line: "** ERRO mnuLerCartao: <description> - Err: <number>".
        comando(nucleo_);
    } catch (const ErroExecucao& e) {
        // A failure the command's routines left to their caller ends the
        // command with its line; the cycle goes on.
        nucleo_.RegistraEvento(QStringLiteral("** ERRO ") + nome + QStringLiteral(": ") + e.Descricao()
                               + QStringLiteral(" - Err: ") + QString::number(e.Numero()));
    }
}

void MenuAutomacao::AdicionaLinha(const QString& linha)
{
    while (EventLB_->count() >= LogEventos::LinhasNaLista) delete EventLB_->takeItem(0);
    EventLB_->addItem(linha);
    // The newest line is the selected one, so the list stays scrolled to it.
    EventLB_->setCurrentRow(EventLB_->count() - 1);
    EventLB_->scrollToBottom();
}

void MenuAutomacao::IconeBandeja(bool adicionar, const QString& dica)
{
    // The title and the tooltip follow the hint whether the icon is being added or removed.
    setWindowTitle(dica);
    bandeja_->setToolTip(dica);
    if (!adicionar) {
        RemoveIcone();
        return;
    }
    if (bandejaDisponivel_) {
        AdicionaIcone();
    } else if (!isVisible()) {
        // Without a tray a hidden window could never be reached again.
        Restaura();
    }
}

// Puts the core's caption back in the title, replacing any hint that IconeBandeja set, and brings
// the window up.
void MenuAutomacao::MostraOcioso()
{
    setWindowTitle(nucleo_.Caption);
    Restaura();
}

bool MenuAutomacao::IconeVisivel() const
{
    return bandeja_->isVisible();
}

void MenuAutomacao::AdicionaIcone()
{
    // Where there is no tray the icon stays hidden even when asked for.
    if (bandejaDisponivel_) bandeja_->show();
}

void MenuAutomacao::RemoveIcone()
{
    bandeja_->hide();
}

void MenuAutomacao::Restaura()
{
    // showNormal undoes both minimized and hidden; raise and activateWindow bring the window in
    // front and give it focus.
    showNormal();
    raise();
    activateWindow();
}

void MenuAutomacao::EscondeNaBandeja()
{
    // Only a window still minimized goes: a restore may have come first.
    if (!isMinimized()) return;
    AdicionaIcone();
    hide();
}

void MenuAutomacao::AoAtivarBandeja(QSystemTrayIcon::ActivationReason motivo)
{
    // A single click restores the window and leaves the icon in the tray; a double click also
    // removes it. Other activation reasons are ignored.
    if (motivo == QSystemTrayIcon::Trigger) {
        operador_.Enfileira([this] { Restaura(); });
    } else if (motivo == QSystemTrayIcon::DoubleClick) {
        operador_.Enfileira([this] {
            RemoveIcone();
            Restaura();
        });
    }
}

void MenuAutomacao::closeEvent(QCloseEvent* evento)
{
    // The shutdown runs at the cycle's next event point and ends the program.
    evento->ignore();
    operador_.PedeFechamento();
}

void MenuAutomacao::changeEvent(QEvent* evento)
{
    // The base class handles the change first. The hiding is queued, and EscondeNaBandeja checks
    // again whether the window is still minimized.
    QMainWindow::changeEvent(evento);
    if (evento->type() == QEvent::WindowStateChange && isMinimized() && bandejaDisponivel_) {
        operador_.Enfileira([this] { EscondeNaBandeja(); });
    }
}

void MenuAutomacao::mousePressEvent(QMouseEvent* evento)
{
    QMainWindow::mousePressEvent(evento);
    // Any click on the window's own area takes the icon out of the tray and restores the window.
    operador_.Enfileira([this] {
        RemoveIcone();
        Restaura();
    });
}

void MenuAutomacao::mouseDoubleClickEvent(QMouseEvent* evento)
{
    QMainWindow::mouseDoubleClickEvent(evento);
    // A double click does the same as a single press.
    operador_.Enfileira([this] {
        RemoveIcone();
        Restaura();
    });
}

void MenuAutomacao::ErroAoExecutar()
{
    // Shown when either opener fails: the log viewer or the system folder.
    operador_.CaixaMensagem(QStringLiteral("Aplicativo inexistente ou localidade desconhecida!"),
                            QStringLiteral("Erro ao Executar Aplicataivo!"), Icone::Informacao);
}

void MenuAutomacao::AbreBlocoNotas()
{
    // The hour's file, even before its first line: the viewer follows it.
    const QString arquivo = QDir(nucleo_.Local(Automacao::PastaLogs))
                                .filePath(LogEventos::NomeArquivo(nucleo_.RelogioSistema().Agora()));
    auto* visor = new VisorLog(arquivo);
    // A viewer that cannot load the file is discarded at once and the operator gets the message.
    if (!visor->Atualiza()) {
        delete visor;
        ErroAoExecutar();
        return;
    }
    // The viewer has no parent, so it frees itself when closed.
    visor->setAttribute(Qt::WA_DeleteOnClose);
    visor->show();
}

void MenuAutomacao::AbreExplorer()
{
    const QString pasta = nucleo_.Local(Automacao::PastaSistema);
    // When the folder is missing the open is never tried; either failure shows the same message.
    if (!QDir(pasta).exists() || !QDesktopServices::openUrl(QUrl::fromLocalFile(pasta))) ErroAoExecutar();
}
