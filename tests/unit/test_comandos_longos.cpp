// Long commands and the operator's commands when things are missing: the
// watchdog fed from the waits of card walks, the re-registration and the
// totalizer reading; the re-registration writing every card back whatever
// the registry says, one routine for the menu and the request; and the
// commands that need the database after a start-up stopped by a configuration
// error. Over the fakes and real SQLite and log files.
#include "NucleoTeste.h"
#include "app/ComandosOperador.h"
#include "cards/RegrasCartao.h"
#include "concentrator/Quadro.h"
#include <functional>
#include <vector>

namespace {

QString S(const char* t) { return QString::fromUtf8(t); }

QString Posicao(int r) { return QStringLiteral("%1").arg(r, 6, 10, QLatin1Char('0')); }
QString CartaoDoRegistro(int r) { return S("C0DE") + QStringLiteral("%1").arg(r, 12, 10, QLatin1Char('0')); }

// The 52-character card answer: "(", "?F" or "?L", position, count, card, zeros, ")".
QString RespostaCartao(const QString& tipo, const QString& posicao, const QString& cartao)
{
    return u'(' + tipo + posicao + S("000003") + cartao + QString(20, u'0') + u')';
}

// The watchdog calls, on the fake clock.
struct NotificadorVigia : Notificador {
    explicit NotificadorVigia(RelogioFalso& r) : relogio(r) {}
    RelogioFalso& relogio;
    std::vector<QDateTime> vivos;
    void Vivo() override { vivos.push_back(relogio.agora); }
};

struct ComandosLongosTeste : NucleoTeste {
    // Registers 0 .. n-1 hold cards; a write takes the next free register.
    int cartoesNoConcentrador = 0;
    QStringList gravados;

    void Concentrador(int n)
    {
        cartoesNoConcentrador = n;
        porta.Responde = [this](const QString& c) -> QString {
            if (c.startsWith(S("(?LF"))) {
                const int r = c.mid(4, 6).toInt();
                return RespostaCartao(S("?L"), Posicao(r), r < cartoesNoConcentrador ? CartaoDoRegistro(r) : S("FFFFFFFFFFFFFFFF"));
            }
            if (c == RegrasCartao::ComandoExcluiTodos) {
                cartoesNoConcentrador = 0;
                return S("(0)");
            }
            if (c.startsWith(S("(?F27G"))) {
                gravados << c.mid(6, 16);
                return RespostaCartao(S("?F"), Posicao(int(gravados.size()) - 1), c.mid(6, 16));
            }
            return S("(T01l00012345670A)");
        };
    }
    void Cadastra(const QString& cartao, const QString& posicao)
    {
        Sql(S("INSERT INTO CadastroCartao (CodigoEmpresa, NumeroCartao, PosicaoRegistro, CodigoVinculado) VALUES (1, '%1', '%2', 0)")
                .arg(cartao, posicao));
    }
    QString PosicaoCadastrada(const QString& cartao)
    {
        return Valor(S("SELECT PosicaoRegistro FROM CadastroCartao WHERE NumeroCartao = '%1'").arg(cartao)).toString();
    }
    int Conta(const QString& inicio) const
    {
        int n = 0;
        for (const QString& l : Eventos()) n += l.startsWith(inicio);
        return n;
    }
};

TEST_F(ComandosLongosTeste, EsperasDosComandosLongosAlimentamOVigia)
{
    struct Caso {
        const char* nome;
        std::function<void(Automacao&)> comando;
        int duraMs;  // on the fake clock
    };
    // 40 cards: the walk reads 41 registers, the re-registration writes 40
    // cards (and the request one more) after it; 150 nozzles half a second each.
    const std::vector<Caso> casos = {
        {"recadastro pelo menu", [](Automacao& a) { ComandosOperador::mnuRecadastrarCartoes(a); }, 41 * 200 + 2000 + 40 * 2500},
        {"recadastro pelo pedido", [](Automacao& a) { a.RecadastraCartoes(S("ABCDEF0123456789")); }, 41 * 200 + 2000 + 41 * 2500},
        {"leitura de todos os registros", [](Automacao& a) { ComandosOperador::mnuLerTodosCartao(a); }, 41 * 200},
        {"leitura dos encerrantes", [](Automacao& a) { a.AutomacaoLeituraEncerrante(); }, 150 * 500},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        SetUp();
        porta.enviados.clear();
        gravados.clear();
        NotificadorVigia vigia(relogio);
        a->DefineNotificador(vigia);
        a->QuantidadeBicos = 150;
        // 40 cards in the registers 0 to 39 (the walk then reads the other 61
        // as the end of the list).
        Concentrador(40);
        const QDateTime inicio = relogio.agora;
        c.comando(*a);
        const QDateTime fim = relogio.agora;

        // Never more than one wait (2 s at most) without telling it, however
        // long the command (the re-registration and the totalizers outlast
        // the service's 60 s watchdog).
        EXPECT_EQ(inicio.msecsTo(fim), c.duraMs);
        ASSERT_FALSE(vigia.vivos.empty());
        qint64 maior = inicio.msecsTo(vigia.vivos.front());
        for (size_t i = 1; i < vigia.vivos.size(); ++i) maior = std::max(maior, vigia.vivos[i - 1].msecsTo(vigia.vivos[i]));
        maior = std::max(maior, vigia.vivos.back().msecsTo(fim));
        EXPECT_LE(maior, 2000);

        // The cycle's own waits do not feed it: a stuck cycle is still seen.
        const size_t vivos = vigia.vivos.size();
        EsperaMilissegundos(relogio, 500);
        EsperaSegundos(relogio, 2);
        EXPECT_EQ(vigia.vivos.size(), vivos);
        a->DefineNotificador(Notificador::Nulo());
    }
}

TEST_F(ComandosLongosTeste, RecadastroGravaTodosOsCartoesSejaQualForORegistroNoBanco)
{
    const QString novo = S("ABCDEF0123456789");
    struct Banco {
        const char* nome;
        const char* gatilho;  // how the registry refuses the new position
        bool semConexao;
        const char* detalhe;  // what the line says after the card
    };
    const std::vector<Banco> bancos = {
        {"recusa o UPDATE", "SELECT RAISE(ABORT, 'cadastro bloqueado')", false, " - CadastroCartao.Altera: cadastro bloqueado"},
        {"ignora o UPDATE", "SELECT RAISE(IGNORE)", false, ""},
        {"sem conexão", nullptr, true, " - Operação não permitida sem conexão com o banco de dados - Err: 3704"},
    };
    struct Entrada {
        const char* nome;
        std::function<void(Automacao&)> comando;
        QStringList extra;  // written after the cards read
    };
    const std::vector<Entrada> entradas = {
        {"menu", [](Automacao& a) { ComandosOperador::mnuRecadastrarCartoes(a); }, {}},
        {"pedido", [novo](Automacao& a) { a.RecadastraCartoes(novo); }, {novo}},
    };
    for (const Banco& b : bancos) {
        for (const Entrada& e : entradas) {
            SCOPED_TRACE(std::string(b.nome) + ", " + e.nome);
            SetUp();
            Sql(S("DELETE FROM CadastroCartao"));
            Sql(S("DROP TRIGGER IF EXISTS bloqueia"));
            porta.enviados.clear();
            gravados.clear();
            // Three cards in the concentrator, all registered, at registers 4 to 6.
            Concentrador(7);
            for (int r = 4; r < 7; ++r) Cadastra(CartaoDoRegistro(r), Posicao(r));
            if (b.gatilho) Sql(S("CREATE TRIGGER bloqueia BEFORE UPDATE ON CadastroCartao BEGIN %1; END").arg(S(b.gatilho)));
            if (b.semConexao) a->DefineConexao(nullptr);

            e.comando(*a);

            // After the delete-all, every card read is written back, in order.
            QStringList esperados;
            for (int r = 0; r < 7; ++r) esperados << CartaoDoRegistro(r);
            esperados << e.extra;
            EXPECT_EQ(gravados, esperados);
            const qsizetype excluiTodos = porta.enviados.indexOf(RegrasCartao::ComandoExcluiTodos);
            ASSERT_GE(excluiTodos, 0);
            EXPECT_TRUE(porta.enviados.mid(excluiTodos).join(u' ').contains(CartaoDoRegistro(0)));
            // One line for each card whose registry position could not be set.
            for (int r = 4; r < 7; ++r) {
                const QString linha = S(" ** Erro ao definir posição do registro do cartao: ") + CartaoDoRegistro(r);
                // A refusal says why; an update that changed nothing is the
                // line alone.
                const int n = QString(b.detalhe).isEmpty() ? int(Eventos().count(linha)) : Conta(linha + S(b.detalhe));
                EXPECT_EQ(n, 1) << qPrintable(Eventos().filter(S("Erro ao definir")).join(u'\n'));
            }
            EXPECT_EQ(Conta(S(" ** Erro ao definir posição do registro do cartao: ")), b.semConexao ? 7 : 3);
            if (!b.semConexao) {
                EXPECT_EQ(PosicaoCadastrada(CartaoDoRegistro(4)), S("000004"));  // refused: unchanged
            }
        }
    }
}

TEST_F(ComandosLongosTeste, RecadastroComORegistroEmOrdemAtualizaAsPosicoes)
{
    Concentrador(3);
    for (int r = 0; r < 3; ++r) Cadastra(CartaoDoRegistro(r), Posicao(r + 10));
    ComandosOperador::mnuRecadastrarCartoes(*a);
    EXPECT_EQ(gravados, (QStringList {CartaoDoRegistro(0), CartaoDoRegistro(1), CartaoDoRegistro(2)}));
    for (int r = 0; r < 3; ++r) EXPECT_EQ(PosicaoCadastrada(CartaoDoRegistro(r)), Posicao(r));
    EXPECT_EQ(Conta(S(" ** Erro")), 0);
}

// ---- After a start-up stopped by a configuration error ----

// A 75-character card record, as the sale reader logs it.
QString RegistroCartao(const QString& minuto)
{
    return S("(0") + S("012345") + S("010000") + S("4599") + S("00") + S("0130") + S("02") + S("05") + S("13") + minuto + S("12")
        + S("0000") + S("0001000000") + S("00") + S("ABCD123456789012") + S("000000") + S("5A") + u')';
}

TEST_F(ComandosLongosTeste, ComandosQuePrecisamDoBancoAposErroDeConfiguracaoTerminamComSuaMensagem)
{
    struct Caso { const char* nome; std::optional<QStringList> ini; };
    const std::vector<Caso> casos = {
        {"Numero do Email vazio", QStringList {S("[EMAIL]"), S("Numero do Email=")}},
        {"sem INI", std::nullopt},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        SetUp();
        const QString pasta = dir.filePath(S("C/Tarvelo/AutoTarveloCompany"));
        QFile::remove(pasta + S("/AutoTarveloCompany.INI"));
        if (c.ini) {
            QFile ini(pasta + S("/AutoTarveloCompany.INI"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(Texto1252::LinhasCRLF(*c.ini));
        }
        // The program as started: no connection until start-up makes one.
        a = std::make_unique<Automacao>(Ambiente {porta, relogio, operador, host,
                                                  MapaCaminhos(dir.filePath(S("C")), dir.filePath(S("rede")))});
        a->FormLoad();
        ASSERT_TRUE(Eventos().contains(S("** ERRO Form Load: Tipos incompatíveis - Err: 13"))) << qPrintable(Eventos().join(u'\n'));

        // Price: the routine's own error line, then the command's box.
        operador.caixas.clear();
        operador.entradas = {S("3"), S("2759")};
        ComandosOperador::mnuAlteraPreco(*a);
        ASSERT_EQ(operador.caixas.size(), 1u);
        EXPECT_EQ(operador.caixas[0].texto, S("ERRO NA ALTERACAO DE PRECO"));
        EXPECT_TRUE(Eventos().contains(S("** ERRO AutoAlteraPrecoBombas: Operação não permitida sem conexão com o banco de dados - Err: 3704")));

        // Reconciliation of an hour with three card sales: the error said, and
        // the command ends instead of trying every sale of the hour.
        QFile log(QDir(PastaLogsLocal()).filePath(LogEventos::NomeArquivo(QDateTime(QDate(2026, 12, 5), QTime(13, 0)))));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write(Texto1252::LinhasCRLF({S("13:15:02 - Abastecimento com IdentFID: Input=") + RegistroCartao(S("15")),
                                         S("13:16:02 - Abastecimento com IdentFID: Input=") + RegistroCartao(S("16")),
                                         S("13:17:02 - Abastecimento com IdentFID: Input=") + RegistroCartao(S("17"))}));
        log.close();
        operador.caixas.clear();
        operador.entradas = {S("05/12/2026"), S("13")};
        ComandosOperador::mnuConferenciaAbastecimento(*a);
        EXPECT_TRUE(operador.caixas.empty());
        const int erros = Conta(S("** ERRO ConferenciaAbastecimento: Operação não permitida sem conexão com o banco de dados - Err: 3704"));
        EXPECT_GE(erros, 1);
        EXPECT_LT(erros, 3) << qPrintable(Eventos().join(u'\n'));
    }
}

}  // namespace
