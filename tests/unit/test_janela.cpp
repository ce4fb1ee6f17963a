// The window in this process, offscreen: the tray icon's states as the
// operator moves between them, the window without a tray, the "Bloco de
// Notas" viewer of the hour's log, and the box of a program that cannot start.
#include "NucleoTeste.h"
#include "common/Texto1252.h"
#include "window/MenuAutomacao.h"
#include "window/OperadorJanela.h"
#include "window/VisorLog.h"

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace {

QString S(const char* t) { return QString::fromUtf8(t); }

QApplication& Aplicacao()
{
    static int argc = 1;
    static char nome[] = "testes_unidade";
    static char* argv[] = {nome, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit the platform it rests on may already be gone.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct JanelaOffscreen : NucleoTeste {
    OperadorJanela operadorJanela;
    std::unique_ptr<MenuAutomacao> janela;

    void Abre(bool bandeja)
    {
        Aplicacao();
        janela = std::make_unique<MenuAutomacao>(*a, operadorJanela, ComandosMenu {}, bandeja);
        // What start-up does once the caption carries the version.
        a->Caption = S("Tarvelo Automação Company V-4.06.23-a");
        a->IconeBandeja(true, a->Caption);
        operadorJanela.ProcessaEventos();
    }

    // A window handler only queues; the cycle's next event point runs it.
    void PontoDeEventos() { operadorJanela.ProcessaEventos(); }

    void Minimiza()
    {
        janela->showMinimized();
        PontoDeEventos();
    }

    void CliqueNaJanela()
    {
        QMouseEvent clique(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(janela.get(), &clique);
        PontoDeEventos();
    }

    bool Mostrada() const { return janela->isVisible() && !janela->isMinimized(); }
};

TEST_F(JanelaOffscreen, BandejaDaPartidaAoFechamento)
{
    Abre(true);
    // Start-up: only the icon, titled with the caption.
    EXPECT_TRUE(janela->IconeVisivel());
    EXPECT_FALSE(janela->isVisible());
    EXPECT_EQ(janela->windowTitle(), a->Caption);

    // A single click on the icon restores the window; the icon stays.
    janela->AoAtivarBandeja(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(janela->isVisible()) << "ran outside the cycle's event point";
    PontoDeEventos();
    EXPECT_TRUE(Mostrada());
    EXPECT_TRUE(janela->IconeVisivel());

    // A click on the window takes the icon away.
    CliqueNaJanela();
    EXPECT_TRUE(Mostrada());
    EXPECT_FALSE(janela->IconeVisivel());

    // Minimizing hides the window to the tray, with one icon again.
    Minimiza();
    EXPECT_FALSE(janela->isVisible());
    EXPECT_TRUE(janela->IconeVisivel());

    // A double click restores the window and removes the icon.
    janela->AoAtivarBandeja(QSystemTrayIcon::DoubleClick);
    PontoDeEventos();
    EXPECT_TRUE(Mostrada());
    EXPECT_FALSE(janela->IconeVisivel());

    // And a later minimize puts the icon back.
    Minimiza();
    EXPECT_FALSE(janela->isVisible());
    EXPECT_TRUE(janela->IconeVisivel());
}

// Closing removes the icon whatever state the window is in.
TEST_F(JanelaOffscreen, FechamentoTiraOIconeEmTodoEstado)
{
    const std::vector<std::pair<const char*, std::function<void(JanelaOffscreen&)>>> estados = {
        {"escondida com ícone", [](JanelaOffscreen&) {}},
        {"mostrada com ícone", [](JanelaOffscreen& t) { t.janela->AoAtivarBandeja(QSystemTrayIcon::Trigger); t.PontoDeEventos(); }},
        {"mostrada sem ícone", [](JanelaOffscreen& t) { t.janela->AoAtivarBandeja(QSystemTrayIcon::DoubleClick); t.PontoDeEventos(); }},
    };
    for (const auto& [nome, leva] : estados) {
        SCOPED_TRACE(nome);
        janela.reset();
        Abre(true);
        leva(*this);
        EXPECT_THROW(a->Descarrega(CodigoSaida::Normal), ProgramaEncerrado);
        EXPECT_FALSE(janela->IconeVisivel());
        EXPECT_TRUE(a->Log().Lista().last().endsWith(S(" - ") + a->Caption + S(" Finalizando.")));
    }
}

// Where the desktop has no tray a hidden window could not be reached again:
// it starts shown and minimizes to the taskbar.
TEST_F(JanelaOffscreen, SemBandejaAJanelaFicaAoAlcance)
{
    Abre(false);
    EXPECT_TRUE(Mostrada());
    EXPECT_FALSE(janela->IconeVisivel());
    Minimiza();
    EXPECT_TRUE(janela->isVisible());
    EXPECT_TRUE(janela->isMinimized());
    EXPECT_FALSE(janela->IconeVisivel());
}

TEST_F(JanelaOffscreen, EventLBMostraAsLinhasComAMaisNovaVisivel)
{
    Abre(false);
    for (int i = 0; i < 250; ++i) a->RegistraEvento(QStringLiteral("linha %1").arg(i));
    QListWidget* lista = janela->EventLB();
    ASSERT_EQ(lista->count(), LogEventos::LinhasNaLista);
    EXPECT_TRUE(lista->item(lista->count() - 1)->text().endsWith(S(" - linha 249")));
    EXPECT_EQ(lista->currentRow(), lista->count() - 1);
}

TEST_F(JanelaOffscreen, BlocoDeNotasAbreOLogDaHoraMesmoAntesDeExistir)
{
    Abre(false);
    const QString arquivo = QDir(PastaLogsLocal()).filePath(S("AUTOMACAO_05_12_2026_14.LOG"));
    ASSERT_FALSE(QFile::exists(arquivo));
    janela->findChild<QPushButton*>(S("cmdBlocoNotas"))->click();
    PontoDeEventos();
    VisorLog* visor = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<VisorLog*>(w); v && v->isVisible()) visor = v;
    ASSERT_NE(visor, nullptr);
    EXPECT_EQ(visor->windowTitle(), S("AUTOMACAO_05_12_2026_14.LOG - Bloco de Notas"));
    EXPECT_EQ(visor->Texto(), QString());

    // The bridge writes its first line: the viewer shows it, accents right.
    a->RegistraEvento(S("Conexão estabelecida"));
    ASSERT_TRUE(visor->Atualiza());
    EXPECT_TRUE(visor->Texto().contains(S("14:10:00 - Conexão estabelecida"))) << qPrintable(visor->Texto());
    delete visor;
}

TEST(VisorLog, SegueOArquivoEmCp1252SoComLinhasInteiras)
{
    QTemporaryDir dir;
    const QString caminho = dir.filePath(S("AUTOMACAO_05_12_2026_14.LOG"));
    Aplicacao();
    VisorLog visor(caminho);
    EXPECT_TRUE(visor.Atualiza());
    EXPECT_EQ(visor.Texto(), QString());

    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Texto1252::Codifica(S("14:00:01 - Preço alterado – bico 3 €\r\n14:00:02 - Automa")));
    f.flush();
    ASSERT_TRUE(visor.Atualiza());
    EXPECT_EQ(visor.Texto(), S("14:00:01 - Preço alterado – bico 3 €\n"));

    f.write(Texto1252::Codifica(S("ção\r\n")));
    f.flush();
    ASSERT_TRUE(visor.Atualiza());
    EXPECT_EQ(visor.Texto(), S("14:00:01 - Preço alterado – bico 3 €\n14:00:02 - Automação\n"));
}

TEST_F(JanelaOffscreen, ExplorerSemAPastaDoSistemaMostraACaixaDeErro)
{
    Abre(false);
    // A system folder that is not there: nothing to open it on.
    ASSERT_TRUE(QDir(a->Local(Automacao::PastaSistema)).removeRecursively());
    QString titulo, texto;
    QMessageBox::Icon icone = QMessageBox::NoIcon;
    // The box is modal: read it and answer it once it is up.
    std::function<void()> responde = [&] {
        if (auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            titulo = caixa->windowTitle();
            texto = caixa->text();
            icone = caixa->icon();
            caixa->accept();
            return;
        }
        QTimer::singleShot(10, responde);
    };
    QTimer::singleShot(0, responde);
    janela->findChild<QPushButton*>(S("cmdExplorer"))->click();
    PontoDeEventos();
    EXPECT_EQ(titulo, S("Erro ao Executar Aplicataivo!"));
    EXPECT_EQ(texto, S("Aplicativo inexistente ou localidade desconhecida!"));
    EXPECT_EQ(icone, QMessageBox::Information);
}

}  // namespace
