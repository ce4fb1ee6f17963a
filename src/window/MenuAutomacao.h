#pragma once
// The window `MenuAutomacao`: the event list, the four buttons, the operator's
// menus and the tray icon. A thin shell: every handler only queues its work
// with the operator, which runs it at the cycle's next event point.
#include <QMainWindow>
#include <QSystemTrayIcon>
#include <functional>

class Automacao;
class OperadorJanela;
class QAction;
class QListWidget;
class QPushButton;

// What each menu item runs, filled in one place from the operator's commands.
struct ComandosMenu {
    using Comando = std::function<void(Automacao&)>;
    Comando mnuAlteraPreco;
    Comando mnuConferenciaAbastecimento;
    Comando mnuExcluiCartao;
    Comando mnuIncluiCartao;
    Comando mnuLerCartao;
    Comando mnuLerTodosCartao;
    Comando mnuPesquisaPosicaoCartao;
    Comando mnuRecadastrarCartoes;
    Comando mnuVersaoEquipamento;
};

// The operator's commands of the core, item by item.
ComandosMenu ComandosDoOperador();

class MenuAutomacao : public QMainWindow {
    Q_OBJECT
public:
    MenuAutomacao(Automacao& nucleo, OperadorJanela& operador, ComandosMenu comandos,
                  bool bandejaDisponivel = QSystemTrayIcon::isSystemTrayAvailable());
    ~MenuAutomacao() override;

    // The core's tray hook: start-up puts the icon up, shutdown removes it.
    void IconeBandeja(bool adicionar, const QString& dica);
    // Start-up finished without the cycle (demonstration mode, a start-up
    // error): the window is shown and stays until closed.
    void MostraOcioso();

    bool IconeVisivel() const;
    QListWidget* EventLB() const { return EventLB_; }

    // The tray icon's clicks, as the platform reports them.
    void AoAtivarBandeja(QSystemTrayIcon::ActivationReason motivo);

protected:
    void closeEvent(QCloseEvent* evento) override;
    void changeEvent(QEvent* evento) override;
    void mousePressEvent(QMouseEvent* evento) override;
    void mouseDoubleClickEvent(QMouseEvent* evento) override;

private:
    void MontaMenus();
    void MontaCorpo();
    QAction* Item(QWidget* menu, const char* nome, const QString& legenda, ComandosMenu::Comando comando);
    void ExecutaComando(const QString& nome, const ComandosMenu::Comando& comando);
    void AdicionaLinha(const QString& linha);
    void Restaura();
    void AdicionaIcone();
    void RemoveIcone();
    void EscondeNaBandeja();
    void AbreBlocoNotas();
    void AbreExplorer();
    void ErroAoExecutar();

    Automacao& nucleo_;
    OperadorJanela& operador_;
    ComandosMenu comandos_;
    bool bandejaDisponivel_;
    QSystemTrayIcon* bandeja_ = nullptr;
    QListWidget* EventLB_ = nullptr;
    QPushButton* cmdFechar_ = nullptr;
    QPushButton* cmdMinimizar_ = nullptr;
    QPushButton* cmdBlocoNotas_ = nullptr;
    QPushButton* cmdExplorer_ = nullptr;
};

// The picture of the window and of the tray icon.
QIcon IconeAutomacao();
