// The window as the operator meets it: the real program on an X display of
// its own (Xvfb, started here), driven by the keyboard through xdotool, in
// front of the concentrator simulator on a pseudo-terminal, with its own
// SQLite file. Xvfb alone has no system tray, so the window starts shown
// there; with trayer on the display the program polls behind its icon.
#include "PonteTeste.h"
#include "RequisicaoTeste.h"
#include "SimuladorTeste.h"
#include "common/Texto1252.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

static void PrintTo(const QString& texto, std::ostream* os) { *os << '"' << texto.toStdString() << '"'; }

namespace {
using namespace std::chrono_literals;

QString S(const char* t) { return QString::fromUtf8(t); }

const QString Caption = S("Tarvelo Automação Company V-4.06.23-a");
// Positive events only: a slow machine gets all this time, a fast one none of it.
constexpr auto Prazo = 60s;

// Xvfb on a display number the server picks itself, and xdotool on it.
class TelaVirtual {
public:
    ~TelaVirtual()
    {
        if (xvfb_.state() != QProcess::NotRunning) {
            xvfb_.terminate();
            if (!xvfb_.waitForFinished(5000)) xvfb_.kill();
            xvfb_.waitForFinished(5000);
        }
    }

    // False with the reason when there is no display to be had.
    bool Inicia(QString& motivo)
    {
        const QString programa = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (programa.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            motivo = QStringLiteral("Xvfb ou xdotool não instalado (pacotes xvfb, xdotool)");
            return false;
        }
        // -displayfd: the server takes the first free number under its own
        // lock and writes it once it accepts clients, so two tests started at
        // once never share a display. Its messages go to a file, not to
        // ctest's pipe, and it dies with this process: a crashed test leaves
        // no server holding the pipe open.
        xvfb_.setStandardErrorFile(erros_.filePath(QStringLiteral("xvfb.err")));
        MorreComOTeste(xvfb_);
        // -noreset: otherwise the server starts over whenever its last
        // client leaves, and a client connecting just then is refused.
        xvfb_.start(programa, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                               QStringLiteral("-noreset"), QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
        if (!xvfb_.waitForStarted(5000)) {
            motivo = QStringLiteral("Xvfb não partiu: ") + xvfb_.errorString();
            return false;
        }
        QByteArray numero;
        PonteTeste::Aguarda([&] {
            xvfb_.waitForReadyRead(50);
            numero += xvfb_.readAllStandardOutput();
            return numero.endsWith('\n') || !ProcessoVivo(xvfb_);
        }, Prazo);
        bool ok = false;
        const int n = numero.trimmed().toInt(&ok);
        if (!ok || !ProcessoVivo(xvfb_)) {
            QFile erros(erros_.filePath(QStringLiteral("xvfb.err")));
            erros.open(QIODevice::ReadOnly);
            motivo = QStringLiteral("Xvfb não disse seu número de tela: ") + QString::fromLocal8Bit(erros.readAll());
            return false;
        }
        display_ = QStringLiteral(":%1").arg(n);
        return true;
    }

    QString Display() const { return display_; }

    QString Xdotool(const QStringList& argumentos) const
    {
        QProcess p;
        QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
        amb.insert(QStringLiteral("DISPLAY"), display_);
        p.setProcessEnvironment(amb);
        p.start(QStringLiteral("xdotool"), argumentos);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // The shown windows by title.
    QMap<QString, QString> Janelas() const
    {
        QMap<QString, QString> porTitulo;
        const QStringList ids = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral(".")})
                                    .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& id : ids) porTitulo.insert(Xdotool({QStringLiteral("getwindowname"), id}), id);
        return porTitulo;
    }

    // The window with exactly this title once it is shown; empty if never.
    QString AguardaJanela(const QString& titulo) const
    {
        QString id;
        PonteTeste::Aguarda([&] { return !(id = Janelas().value(titulo)).isEmpty(); }, Prazo);
        return id;
    }

    // The program's shown windows that carry no title of their own: an open
    // menu, the tray icon docked in the tray.
    QStringList SemTitulo() const
    {
        const QStringList daClasse = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                              QStringLiteral("autotarvelo")})
                                         .split(u'\n', Qt::SkipEmptyParts);
        const QList<QString> comTitulo = Janelas().values();
        QStringList ids;
        for (const QString& id : daClasse)
            if (!comTitulo.contains(id)) ids << id;
        return ids;
    }

    QString AguardaSemTitulo() const
    {
        QString id;
        PonteTeste::Aguarda([&] { return !(id = SemTitulo().value(0)).isEmpty(); }, Prazo);
        return id;
    }

    // Whether something owns the system tray of this display.
    bool TemBandeja() const
    {
        xcb_connection_t* c = xcb_connect(display_.toLocal8Bit().constData(), nullptr);
        bool tem = false;
        if (!xcb_connection_has_error(c)) {
            const char* nome = "_NET_SYSTEM_TRAY_S0";
            xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(nome)), nome), nullptr);
            if (a) {
                xcb_get_selection_owner_reply_t* dono = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a->atom), nullptr);
                tem = dono && dono->owner != XCB_WINDOW_NONE;
                std::free(dono);
            }
            std::free(a);
        }
        xcb_disconnect(c);
        return tem;
    }

    bool AguardaSumir(const QString& titulo) const
    {
        return PonteTeste::Aguarda([&] { return !Janelas().contains(titulo); }, Prazo);
    }

    // Keys go where the focus is; without a window manager nobody gives it
    // back to the main window when a box closes, so the test does.
    void Foca(const QString& id) const { Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id}); }
    void Tecla(const QString& tecla) const { Xdotool({QStringLiteral("key"), tecla}); }
    void Digita(const QString& texto) const { Xdotool({QStringLiteral("type"), texto}); }

    // What a window manager sends when its close button is clicked.
    bool PedeFechamento(const QString& id) const
    {
        xcb_connection_t* c = xcb_connect(display_.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        const auto atomo = [c](const char* nome) {
            xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(nome)), nome), nullptr);
            const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(r);
            return a;
        };
        xcb_client_message_event_t evento {};
        evento.response_type = XCB_CLIENT_MESSAGE;
        evento.format = 32;
        evento.window = id.toUInt();
        evento.type = atomo("WM_PROTOCOLS");
        evento.data.data32[0] = atomo("WM_DELETE_WINDOW");
        evento.data.data32[1] = XCB_CURRENT_TIME;
        // Checked: the answer proves the server took the request before this
        // connection goes (an unchecked one was lost on the way out).
        xcb_generic_error_t* erro = xcb_request_check(
            c, xcb_send_event_checked(c, 0, evento.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&evento)));
        const bool ok = erro == nullptr;
        std::free(erro);
        xcb_disconnect(c);
        return ok;
    }

private:
    QTemporaryDir erros_;
    QProcess xvfb_;
    QString display_;
};

struct JanelaNoSimulador : ::testing::Test {
    TelaVirtual tela;
    std::unique_ptr<SimuladorTeste> sim;
    PonteTeste ponte;
    QProcess ponteProcesso;
    QTemporaryDir saidas;

    void SetUp() override
    {
        QString motivo;
        if (!tela.Inicia(motivo)) {
            if (EmCI()) FAIL() << motivo.toStdString();
            GTEST_SKIP() << motivo.toStdString();
        }
        sim = std::make_unique<SimuladorTeste>("");
        ASSERT_FALSE(sim->Porta().isEmpty()) << sim->Falha().toStdString();
    }

    void TearDown() override
    {
        if (ponteProcesso.state() != QProcess::NotRunning) {
            ponteProcesso.kill();
            ponteProcesso.waitForFinished(5000);
        }
    }

    // The program as a person starts it: no option but its folders.
    void IniciaPonte()
    {
        ponte.ini[QStringLiteral("AUTOMACAO/Porta de Comunicacao")] = sim->Porta();
        ponte.EscreveIni();
        QProcessEnvironment amb = ponte.ambiente;
        amb.remove(QStringLiteral("QT_QPA_PLATFORM"));
        amb.remove(QStringLiteral("WAYLAND_DISPLAY"));
        amb.insert(QStringLiteral("DISPLAY"), tela.Display());
        amb.insert(QStringLiteral("XDG_RUNTIME_DIR"), saidas.path());
        amb.insert(QStringLiteral("AUTOTARVELO_ESCALA_ESPERAS"), QStringLiteral("0.1"));
        ponteProcesso.setProcessEnvironment(amb);
        ponteProcesso.setStandardOutputFile(QProcess::nullDevice());
        ponteProcesso.setStandardErrorFile(Erros());
        MorreComOTeste(ponteProcesso);
        ponteProcesso.start(QStringLiteral(AUTOTARVELO_BIN),
                            {QStringLiteral("--raiz"), ponte.Raiz(), QStringLiteral("--rede"), ponte.Rede()});
        ASSERT_TRUE(ponteProcesso.waitForStarted(10000));
    }

    QString Erros() const { return saidas.filePath(QStringLiteral("stderr")); }
    // Every box also stands on standard error as its title, ": " and text.
    QString TextoErros() const
    {
        QFile f(Erros());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Card commands of every kind: writes, deletes, reads, the list walk.
    QList<QByteArray> ComandosDeCartao() const
    {
        QList<QByteArray> cartao;
        for (const QByteArray& inicio : {QByteArrayLiteral("(?F"), QByteArrayLiteral("(?L"), QByteArrayLiteral("(?A")})
            cartao += sim->RecebidosComecando(inicio);
        return cartao;
    }

    // Answers an input box that is already up.
    void Responde(const QString& titulo, const QString& texto)
    {
        const QString caixa = tela.AguardaJanela(titulo);
        ASSERT_FALSE(caixa.isEmpty()) << "caixa nunca apareceu: " << titulo.toStdString();
        tela.Foca(caixa);
        tela.Digita(texto);
        tela.Tecla(QStringLiteral("Return"));
    }

    void FechaCaixa(const QString& titulo)
    {
        const QString caixa = tela.AguardaJanela(titulo);
        ASSERT_FALSE(caixa.isEmpty()) << titulo.toStdString();
        tela.Foca(caixa);
        tela.Tecla(QStringLiteral("Return"));
        ASSERT_TRUE(tela.AguardaSumir(titulo)) << titulo.toStdString();
    }
};

TEST_F(JanelaNoSimulador, PrecoPeloTecladoCartaoErradoEFechamentoPelaJanela)
{
    IniciaPonte();

    // Start-up: no tray here, so the window is shown, titled with the caption.
    const QString janela = tela.AguardaJanela(Caption);
    ASSERT_FALSE(janela.isEmpty()) << qPrintable(tela.Janelas().keys().join(u'|')) << qPrintable(TextoErros());
    // The cycle is running: the menus run at its event points.
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return sim->Recebidos("(&S)") > 0; }, Prazo)) << qPrintable(ponte.LinhasLog().join(u'\n'));

    // "&Altera Preço": Alt+A, nozzle 3, price 2759.
    tela.Foca(janela);
    tela.Tecla(QStringLiteral("alt+a"));
    Responde(S("Código do Bico!"), S("3"));
    Responde(S("Preço de Venda!"), S("2759"));
    // A box without a title of its own carries the program's name.
    ASSERT_FALSE(tela.AguardaJanela(S("AutoTarveloCompany")).isEmpty()) << qPrintable(TextoErros());
    EXPECT_TRUE(TextoErros().contains(S("AutoTarveloCompany: ALTERADO\n"))) << qPrintable(TextoErros());
    EXPECT_EQ(sim->RecebidosComecando("(&U"), QList<QByteArray> {Requisicao::Quadro("&U03002759")});
    FechaCaixa(S("AutoTarveloCompany"));

    // "&Cartões &IdentFid" > "&Exclui Cartão" with a card of 15 characters.
    tela.Foca(janela);
    tela.Tecla(QStringLiteral("alt+c"));
    ASSERT_FALSE(tela.AguardaSemTitulo().isEmpty()) << "o menu não abriu";
    tela.Tecla(QStringLiteral("e"));
    Responde(S("Número do Cartão!"), S("123456789012345"));
    // The box holds the command: whatever it would send is sent by now.
    ASSERT_FALSE(tela.AguardaJanela(S("Operação Cancelada!")).isEmpty()) << qPrintable(TextoErros());
    EXPECT_TRUE(TextoErros().contains(S("Operação Cancelada!: O cartão deve ter 16 caracteres.\n"))) << qPrintable(TextoErros());
    EXPECT_EQ(ComandosDeCartao(), QList<QByteArray>());
    FechaCaixa(S("Operação Cancelada!"));

    // The window's close button: the shutdown, its line, exit status 0.
    ASSERT_TRUE(tela.PedeFechamento(janela));
    ASSERT_TRUE(ponteProcesso.waitForFinished(int(std::chrono::milliseconds(Prazo).count()))) << qPrintable(TextoErros());
    EXPECT_EQ(ponteProcesso.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ponteProcesso.exitCode(), 0) << qPrintable(TextoErros());
    const QStringList linhas = ponte.LinhasLog();
    ASSERT_FALSE(linhas.isEmpty());
    EXPECT_EQ(SemHora(linhas.last()), Caption + S(" Finalizando."));
}

// SIGTERM while an input box waits for an operator: the box goes as if
// cancelled, nothing is sent for it, and the program closes as by its button.
TEST_F(JanelaNoSimulador, SigtermComCaixaAbertaFechaNormalmente)
{
    IniciaPonte();
    const QString janela = tela.AguardaJanela(Caption);
    ASSERT_FALSE(janela.isEmpty()) << qPrintable(TextoErros());
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return sim->Recebidos("(&S)") > 0; }, Prazo));
    tela.Foca(janela);
    tela.Tecla(QStringLiteral("alt+a"));
    ASSERT_FALSE(tela.AguardaJanela(S("Código do Bico!")).isEmpty());

    ASSERT_TRUE(ProcessoVivo(ponteProcesso));
    ::kill(pid_t(ponteProcesso.processId()), SIGTERM);
    ASSERT_TRUE(ponteProcesso.waitForFinished(int(std::chrono::milliseconds(Prazo).count()))) << qPrintable(TextoErros());
    EXPECT_EQ(ponteProcesso.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ponteProcesso.exitCode(), 0);
    EXPECT_EQ(SemHora(ponte.LinhasLog().last()), Caption + S(" Finalizando."));
    ASSERT_TRUE(sim->Sincroniza());
    EXPECT_EQ(sim->RecebidosComecando("(&U"), QList<QByteArray>());
}

// A desktop with a system tray (trayer on the same display): the program
// polls behind its icon; a click brings the window, a double click also takes
// the icon away.
struct JanelaComBandeja : JanelaNoSimulador {
    QProcess bandeja;

    void SetUp() override
    {
        JanelaNoSimulador::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const QString programa = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (programa.isEmpty()) {
            if (EmCI()) FAIL() << "trayer não instalado";
            GTEST_SKIP() << "trayer não instalado";
        }
        QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
        amb.insert(QStringLiteral("DISPLAY"), tela.Display());
        bandeja.setProcessEnvironment(amb);
        bandeja.setStandardOutputFile(QProcess::nullDevice());
        bandeja.setStandardErrorFile(QProcess::nullDevice());
        MorreComOTeste(bandeja);
        bandeja.start(programa, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                                 QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("100"),
                                 QStringLiteral("--height"), QStringLiteral("24")});
        ASSERT_TRUE(bandeja.waitForStarted(10000));
        ASSERT_TRUE(PonteTeste::Aguarda([&] { return tela.TemBandeja(); }, Prazo));
    }

    void TearDown() override
    {
        JanelaNoSimulador::TearDown();
        if (bandeja.state() != QProcess::NotRunning) {
            bandeja.kill();
            bandeja.waitForFinished(5000);
        }
    }

    void Clica(const QString& janela, int vezes)
    {
        tela.Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), janela, QStringLiteral("11"), QStringLiteral("11"),
                      QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(vezes), QStringLiteral("--delay"),
                      QStringLiteral("80"), QStringLiteral("1")});
    }
};

TEST_F(JanelaComBandeja, PartidaAtrasDoIconeCliqueEDuploClique)
{
    IniciaPonte();
    const QString icone = tela.AguardaSemTitulo();
    ASSERT_FALSE(icone.isEmpty()) << qPrintable(TextoErros());
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return sim->Recebidos("(&S)") > 0; }, Prazo));
    // Polling behind the icon: the window has not been shown.
    EXPECT_FALSE(tela.Janelas().contains(Caption));

    // One click brings the window; the icon stays.
    Clica(icone, 1);
    const QString janela = tela.AguardaJanela(Caption);
    ASSERT_FALSE(janela.isEmpty());
    EXPECT_TRUE(tela.SemTitulo().contains(icone));

    // A double click takes the icon away; the window stays.
    Clica(icone, 2);
    ASSERT_TRUE(PonteTeste::Aguarda([&] { return !tela.SemTitulo().contains(icone); }, Prazo));
    EXPECT_TRUE(tela.Janelas().contains(Caption));

    ASSERT_TRUE(tela.PedeFechamento(janela));
    ASSERT_TRUE(ponteProcesso.waitForFinished(int(std::chrono::milliseconds(Prazo).count()))) << qPrintable(TextoErros());
    EXPECT_EQ(ponteProcesso.exitCode(), 0);
    EXPECT_EQ(SemHora(ponte.LinhasLog().last()), Caption + S(" Finalizando."));
}

// Without a display the program says so and runs headless: no variable that
// names one, or one that names a display nobody serves.
struct CasoSemTela {
    const char* nome;
    bool displayMorto;
};

void PrintTo(const CasoSemTela& caso, std::ostream* os) { *os << caso.nome; }

class SemTela : public ::testing::TestWithParam<CasoSemTela> {};

QString DisplaySemServidor()
{
    for (int n = 190; n < 290; ++n)
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return QStringLiteral(":%1").arg(n);
    return {};
}

TEST_P(SemTela, DizNoErroPadraoERodaSemJanela)
{
    PonteTeste ponte;
    ponte.ini[QStringLiteral("AUTOMACAO/Nome do Fabricante")] = QStringLiteral("DEMONSTRACAO");
    ponte.EscreveIni();
    QTemporaryDir saidas;
    QProcessEnvironment amb = ponte.ambiente;
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) amb.remove(QString::fromLatin1(v));
    QString esperado = S("autotarvelo: sem tela (nem DISPLAY, nem WAYLAND_DISPLAY, nem QT_QPA_PLATFORM): rodando sem janela.\n");
    if (GetParam().displayMorto) {
        const QString display = DisplaySemServidor();
        ASSERT_FALSE(display.isEmpty());
        amb.insert(QStringLiteral("DISPLAY"), display);
        esperado = S("autotarvelo: a tela ") + display + S(" não responde: rodando sem janela.\n");
    }
    QProcess p;
    p.setProcessEnvironment(amb);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(saidas.filePath(QStringLiteral("stderr")));
    MorreComOTeste(p);
    p.start(QStringLiteral(AUTOTARVELO_BIN), {QStringLiteral("--raiz"), ponte.Raiz(), QStringLiteral("--rede"), ponte.Rede()});
    ASSERT_TRUE(p.waitForStarted(10000));
    ASSERT_TRUE(ponte.AguardaLinha(S("EM DEMONSTRACAO - DESCONECTADO COM O CONCENTRADOR"), Prazo))
        << qPrintable(ponte.LinhasLog().join(u'\n'));
    ASSERT_TRUE(ProcessoVivo(p));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(int(std::chrono::milliseconds(Prazo).count())));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    QFile erros(saidas.filePath(QStringLiteral("stderr")));
    ASSERT_TRUE(erros.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(erros.readAll()).contains(esperado));
    EXPECT_EQ(SemHora(ponte.LinhasLog().last()), Caption + S(" Finalizando."));
}

INSTANTIATE_TEST_SUITE_P(Janela, SemTela,
                         ::testing::Values(CasoSemTela {"SemVariavel", false}, CasoSemTela {"DisplayMorto", true}),
                         [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
