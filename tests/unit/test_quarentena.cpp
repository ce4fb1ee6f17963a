// A sale record the decoding rules refuse is set aside (quarantined) once it
// has been read long enough to be the record at the pointer, so the sales
// behind it are read; a garbled line or a database that fails a look-up
// never sets anything aside. A sale stored as a twin of a record that cannot
// identify its sale is listed for review.
#include "NucleoTeste.h"
#include "common/Erros.h"
#include "sales/QuarentenaRegistro.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>

namespace {

// A standard record: total, litres, price 4.599, time 0130, nozzle, day 05,
// hour, minute, month 12, totalizer; 52 characters.
QString Registro52(const char* total, const char* bico, const char* hora, const char* minuto, const char* encerrante)
{
    return u'(' + QLatin1String(total) + QStringLiteral("0123454599000130") + QLatin1String(bico) + QStringLiteral("05")
        + QLatin1String(hora) + QLatin1String(minuto) + QStringLiteral("120000") + QLatin1String(encerrante)
        + QStringLiteral("007A)");
}

// A short record (no totalizer): a genuine twin reads exactly the same.
QString Registro34(const char* total, const char* bico, const char* minuto, const char* preco = "5000")
{
    return u'(' + QLatin1String(total) + QStringLiteral("004000") + QLatin1String(preco) + QStringLiteral("000130")
        + QLatin1String(bico) + QStringLiteral("0509") + QLatin1String(minuto) + QStringLiteral("xx)");
}

QString Status()
{
    return QStringLiteral("(S") + QString(32, u'L') + QStringLiteral("00015V123022000000000000)");
}

// The record a test sets at the pointer: its hour "25" does not exist.
const QString Ruim = Registro52("012345", "02", "25", "58", "0012345678");
const QString Boa = Registro52("002000", "03", "13", "59", "0012400000");

const QString LinhaRecusado = QStringLiteral("AutoPedeAbastecimento: registro recusado pela decodificação");
const QString LinhaQuarentena = QStringLiteral("AutoPedeAbastecimento: registro posto em quarentena");
const QString LinhaSemResposta = QStringLiteral("AutoPedeAbastecimento: banco de dados sem resposta");
const QString LinhaRevisao = QStringLiteral("AutoAtualTabeAbastecimento: abastecimento gravado com o mesmo registro da Sequencia=");

// The core in its polling cycle over a scripted concentrator holding `vendas`
// behind its pointer; "(&I)" moves the pointer unless it is lost on the line.
struct QuarentenaTeste : NucleoTeste {
    std::deque<QString> vendas;
    int avancosPerdidos = 0;
    // The line's own answer to a read instead of the concentrator's, when set.
    std::function<std::optional<QString>(int leitura)> Linha;
    int leituras = 0;

    void SetUp() override
    {
        NucleoTeste::SetUp();
        EmOperacao(*a);
        a->EmailConcluido = true;
        QDir().mkpath(dir.filePath(QStringLiteral("C/vb5/vrk")));
        QFile f(dir.filePath(QStringLiteral("C/Tarvelo/AutoTarveloCompany/AutoTarveloCompany.INI")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Texto1252::LinhasCRLF({QStringLiteral("[EMAIL]"), QStringLiteral("Email Destinatario=suporte@exemplo.com")}));
        porta.Responde = [this](const QString& c) -> QString {
            if (c == QStringLiteral("(&A)")) {
                ++leituras;
                if (Linha) {
                    if (const std::optional<QString> l = Linha(leituras)) return *l;
                }
                return vendas.empty() ? QStringLiteral("(0)") : vendas.front();
            }
            if (c == QStringLiteral("(&I)")) {
                if (avancosPerdidos > 0) --avancosPerdidos;
                else if (!vendas.empty()) vendas.pop_front();
            }
            if (c == QStringLiteral("(&S)")) return Status();
            return QString();
        };
    }

    // A case of a table: a new core on an emptied database.
    void Recomeca()
    {
        QDir(PastaLogsLocal()).removeRecursively();
        SetUp();
        for (const char* tabela : {"Abastecimento", "EncerranteAtual", "CadastroBico", "Produto", "LiberacaoPendente",
                                   "RegistroQuarentena", "RevisaoAbastecimento"}) {
            Sql(QStringLiteral("DELETE FROM ") + QLatin1String(tabela));
        }
        Sql(QStringLiteral("DELETE FROM sqlite_sequence"));  // numbers from 1 again
        porta.enviados.clear();
        vendas.clear();
        avancosPerdidos = 0;
        leituras = 0;
        Linha = nullptr;
    }

    void Passe() { a->LoopAutomacao(); }
    // Passes until `feito` or `maximo` passes.
    void PassesAte(const std::function<bool()>& feito, int maximo)
    {
        for (int i = 0; i < maximo && !feito(); ++i) Passe();
    }
    void PassesPor(int segundos)
    {
        const QDateTime fim = relogio.agora.addSecs(segundos);
        while (relogio.agora < fim) Passe();
    }

    int Conta(const QString& consulta) { return Valor(consulta).toInt(); }
    int Vendas() { return Conta(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")); }
    int Quarentena() { return Conta(QStringLiteral("SELECT COUNT(*) FROM RegistroQuarentena")); }
    int Revisao() { return Conta(QStringLiteral("SELECT COUNT(*) FROM RevisaoAbastecimento")); }
    int Enviados(const QString& c) const { return int(porta.enviados.count(c)); }
    // From the hour's log file: the event list keeps only the last 200 lines.
    int Linhas(const QString& inicio) const
    {
        return int(LinhasArquivoLog().filter(QRegularExpression(u'^' + QRegularExpression::escape(inicio))).size());
    }
    int LinhasCom(const QString& texto) const { return int(LinhasArquivoLog().filter(texto).size()); }

    QStringList Mensagens()
    {
        QStringList t;
        const QString nome = QStringLiteral("caixa-%1").arg(quintptr(this));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome);
            db.setDatabaseName(dir.filePath(QStringLiteral("C/Tarvelo/AutoTarveloCompany/CaixaSaidaEmail.db")));
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("SELECT Mensagem FROM MensagemEmail ORDER BY Numero"));
                while (q.next()) t << q.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(nome);
        return t;
    }
    bool PedidoEmail() const { return QFile::exists(dir.filePath(QStringLiteral("C/vb5/vrk/vrk_cadastro.ini"))); }
};

}  // namespace

TEST(QuarentenaRegistro, CincoLeiturasIguaisNumMinutoEMaisLidaQueAsOutras)
{
    const QDateTime t0(QDate(2026, 12, 5), QTime(14, 0, 0));
    using L = QuarentenaRegistro::Leitura;
    struct Leitura {
        const char* registro;
        int segundo;  // from t0
        L esperada;
    };
    struct Caso {
        const char* nome;
        std::vector<Leitura> leituras;
    };
    const std::vector<Caso> casos = {
        {"cinco leituras em 60 s", {{"A", 0, L::Nova}, {"A", 15, L::Repetida}, {"A", 30, L::Repetida}, {"A", 45, L::Repetida},
                                    {"A", 60, L::Vencida}}},
        {"cinco leituras em menos de 60 s, a sexta aos 60 s",
         {{"A", 0, L::Nova}, {"A", 1, L::Repetida}, {"A", 2, L::Repetida}, {"A", 3, L::Repetida}, {"A", 4, L::Repetida},
          {"A", 59, L::Repetida}, {"A", 60, L::Vencida}}},
        {"quatro leituras em dois minutos, a quinta vence",
         {{"A", 0, L::Nova}, {"A", 40, L::Repetida}, {"A", 80, L::Repetida}, {"A", 120, L::Repetida}, {"A", 121, L::Vencida}}},
        {"relógio atrasado começa de novo",
         {{"A", 0, L::Nova}, {"A", 20, L::Repetida}, {"A", 40, L::Repetida}, {"A", 10, L::Repetida}, {"A", 30, L::Repetida},
          {"A", 50, L::Repetida}, {"A", 60, L::Repetida}, {"A", 70, L::Vencida}}},
        // A garbled copy read more often than the record holds it back until
        // the record has caught up.
        {"cópia lida mais vezes segura o registro",
         {{"B", 0, L::Nova}, {"B", 1, L::Repetida}, {"B", 2, L::Repetida}, {"B", 3, L::Repetida}, {"B", 4, L::Repetida},
          {"B", 5, L::Repetida}, {"A", 6, L::Nova}, {"A", 20, L::Repetida}, {"A", 40, L::Repetida}, {"A", 60, L::Repetida},
          {"A", 66, L::Repetida}, {"A", 67, L::Vencida}}},
        {"textos diferentes não se somam",
         {{"A", 0, L::Nova}, {"B", 20, L::Nova}, {"C", 40, L::Nova}, {"D", 60, L::Nova}, {"A", 80, L::Repetida}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        QuarentenaRegistro q;
        for (const Leitura& l : c.leituras) {
            SCOPED_TRACE(testing::Message() << l.registro << " aos " << l.segundo << " s");
            EXPECT_EQ(q.Recusa(QLatin1String(l.registro), QStringLiteral("m"), t0.addSecs(l.segundo)), l.esperada);
        }
    }
    // At most a few texts at once; the one read least recently goes.
    QuarentenaRegistro q;
    for (int i = 0; i < 5; ++i) q.Recusa(QString::number(i), QString(), t0.addSecs(i));
    EXPECT_FALSE(q.Conhece(QStringLiteral("0")));
    EXPECT_TRUE(q.Conhece(QStringLiteral("4")));
    EXPECT_EQ(q.Busca(QStringLiteral("1"))->motivo, QString());
    q.Esquece();
    EXPECT_FALSE(q.Conhece(QStringLiteral("4")));
}

// A record whose hour is "25" at the pointer, a good sale behind it, and a
// mark an earlier run left standing. The record is read again at each pass
// without a line, each pass doing its quiet work, and after a minute it is
// stored raw, released and told by e-mail; the sale behind it is stored on
// the next pass.
TEST_F(QuarentenaTeste, RegistroQueNuncaDecodificaVaiParaQuarentenaEAVendaDeTrasEGravada)
{
    Sql(QStringLiteral("INSERT INTO LiberacaoPendente (CodigoEmpresa, Sequencia, RegistroAutomacao) VALUES (1, 77, '(antiga)')"));
    vendas = {Ruim, Boa};
    const QDateTime inicio = relogio.agora;
    PassesAte([&] { return Enviados(QStringLiteral("(&I)")) > 0; }, 500);
    ASSERT_EQ(Enviados(QStringLiteral("(&I)")), 1);
    const int leiturasAteQuarentena = Enviados(QStringLiteral("(&A)"));
    const qint64 decorrido = inicio.msecsTo(relogio.agora);
    EXPECT_GE(leiturasAteQuarentena, QuarentenaRegistro::LeiturasMinimas);
    EXPECT_GE(decorrido, QuarentenaRegistro::IntervaloMinimoMs);
    EXPECT_LT(decorrido, QuarentenaRegistro::IntervaloMinimoMs + 5000);
    // At a quiet pass's pace: every read but the last was followed by the
    // pump status.
    EXPECT_EQ(Enviados(QStringLiteral("(&S)")), leiturasAteQuarentena - 1);
    EXPECT_EQ(Vendas(), 0);

    ASSERT_EQ(Quarentena(), 1);
    EXPECT_EQ(Valor(QStringLiteral("SELECT RegistroAutomacao FROM RegistroQuarentena")).toString(), Ruim);
    EXPECT_EQ(Conta(QStringLiteral("SELECT Leituras FROM RegistroQuarentena")), leiturasAteQuarentena);
    EXPECT_EQ(Conta(QStringLiteral("SELECT Liberado FROM RegistroQuarentena")), 1);
    EXPECT_EQ(Conta(QStringLiteral("SELECT CodigoEmpresa FROM RegistroQuarentena")), 1);
    EXPECT_EQ(Valor(QStringLiteral("SELECT HoraPrimeiraLeitura FROM RegistroQuarentena")).toString(), QStringLiteral("14:10:00"));
    EXPECT_EQ(Valor(QStringLiteral("SELECT DataUltimaLeitura || ' ' || HoraUltimaLeitura FROM RegistroQuarentena")).toString(),
              relogio.agora.addMSecs(-500).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    EXPECT_TRUE(Valor(QStringLiteral("SELECT Motivo FROM RegistroQuarentena")).toString().startsWith(
        QStringLiteral("Tipos incompatíveis no campo hora e minuto")));
    EXPECT_EQ(Conta(QStringLiteral("SELECT COUNT(*) FROM LiberacaoPendente")), 0) << "the earlier run's mark is released too";

    // Named in the log three times: its "Input=" line, the one line that it is
    // held, the one line that it was set aside. No line for the reads between.
    EXPECT_EQ(LinhasCom(Ruim), 3) << qPrintable(LinhasArquivoLog().join(u'\n'));
    EXPECT_EQ(Linhas(QStringLiteral("AutoPedeAbastecimento: Input=")), 1);
    EXPECT_EQ(Linhas(QStringLiteral("** ERRO AutoAtualizaAbastecimento: ")), 1);
    EXPECT_EQ(Linhas(LinhaRecusado), 1);
    EXPECT_EQ(Linhas(LinhaQuarentena), 1);
    EXPECT_EQ(Linhas(QStringLiteral("Aviso por e-mail do registro em quarentena: RegistroQuarentena.Numero=1")), 1);

    // The message and its copy.
    const QStringList m = Mensagens();
    ASSERT_EQ(m.size(), 2);
    EXPECT_TRUE(m[0].startsWith(QStringLiteral("Empresa: AUTO POSTO TESTE\r\n"))) << qPrintable(m[0]);
    EXPECT_TRUE(m[0].contains(QStringLiteral("posto em quarentena"))) << qPrintable(m[0]);
    EXPECT_TRUE(m[0].contains(QStringLiteral("Registro: ") + Ruim + QStringLiteral("\r\n"))) << qPrintable(m[0]);
    EXPECT_TRUE(m[0].contains(QStringLiteral("RegistroQuarentena do banco de dados (Numero 1)"))) << qPrintable(m[0]);
    EXPECT_TRUE(PedidoEmail());

    Passe();
    EXPECT_EQ(Vendas(), 1);
    EXPECT_EQ(Valor(QStringLiteral("SELECT RegistroAutomacao FROM Abastecimento")).toString(), Boa);
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 2);
    EXPECT_EQ(Quarentena(), 1);
}

// A line that garbles is no bad record: a refused text that changes from read
// to read, or the same refused text between reads that decode or say no sale
// waits, is never set aside, however long it goes on.
TEST_F(QuarentenaTeste, LinhaQueEmbaralhaNaoPoeNadaEmQuarentena)
{
    struct Caso {
        const char* nome;
        std::function<std::optional<QString>(int)> linha;
        int vendasBoas;  // good sales behind the pointer
    };
    const QString embaralhada = Registro52("XXXXXX", "02", "13", "58", "0012345678");
    const std::vector<Caso> casos = {
        // Every read of the one sale garbled somewhere else in the fields
        // the decoder reads (amount, litres, price, hour and minute).
        {"cada leitura embaralhada num lugar",
         [](int n) -> std::optional<QString> {
             QString r = Registro52("012345", "02", "13", "58", "0012345678");
             const int lugar = (n * 7) % 20;
             r[lugar < 16 ? 1 + lugar : 27 + (lugar - 16)] = u'X';
             return r;
         },
         1},
        // The same garbled text every other read, between the sales that
        // decode (and, after them, "no sale waiting").
        {"o mesmo texto embaralhado entre leituras boas",
         [embaralhada](int n) -> std::optional<QString> {
             if (n % 2) return embaralhada;
             return std::nullopt;
         },
         60},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Recomeca();
        for (int i = 0; i < c.vendasBoas; ++i) {
            vendas.push_back(Registro52("002000", "03", QString::number(10 + i / 60).toLatin1().constData(),
                                        QStringLiteral("%1").arg(i % 60, 2, 10, QLatin1Char('0')).toLatin1().constData(),
                                        QStringLiteral("%1").arg(12400000 + 100 * i, 10, 10, QLatin1Char('0')).toLatin1().constData()));
        }
        const int boas = int(vendas.size());
        Linha = c.linha;
        PassesPor(180);
        EXPECT_EQ(Quarentena(), 0);
        EXPECT_EQ(Linhas(LinhaQuarentena), 0);
        EXPECT_EQ(Enviados(QStringLiteral("(&I)")), c.vendasBoas == 1 ? 0 : boas);
        EXPECT_EQ(Vendas(), c.vendasBoas == 1 ? 0 : boas);
        Linha = nullptr;
    }
}

// A database that fails a look-up of the decoding (the nozzle's code, the
// nozzle, the product's price) says nothing about the record: the sale stays
// unreleased, said once, however long it lasts within two minutes; nothing is
// set aside, and the sale is stored once the database answers.
TEST_F(QuarentenaTeste, ConsultaQueFalhaNoBancoNaoPoeEmQuarentena)
{
    struct Caso {
        const char* nome;
        const char* tabela;
        QString registro;
    };
    const std::vector<Caso> casos = {
        {"conversão do bico", "ConversaoBico", Registro34("002000", "03", "01")},
        {"cadastro do bico", "CadastroBico", Registro52("012345", "02", "13", "58", "0012345678")},
        // Price 0: the product's registered price is looked up.
        {"preço do produto", "Produto", Registro34("002000", "03", "01", "0000")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Recomeca();
        Sql(QStringLiteral("INSERT INTO CadastroBico (CodigoEmpresa, Bico, Produto, Texto) VALUES (1, 3, 5, 'GASOLINA')"));
        Sql(QStringLiteral("INSERT INTO Produto (Codigo, PrecoVenda) VALUES (5, 59990)"));
        vendas = {c.registro};
        Sql(QStringLiteral("ALTER TABLE %1 RENAME TO Fora").arg(QLatin1String(c.tabela)));
        PassesPor(90);
        EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 0);
        EXPECT_EQ(Vendas(), 0);
        EXPECT_EQ(Quarentena(), 0);
        EXPECT_EQ(Linhas(LinhaRecusado), 0);
        EXPECT_EQ(Linhas(LinhaSemResposta), 1);
        EXPECT_GE(Enviados(QStringLiteral("(&A)")), 60);

        Sql(QStringLiteral("ALTER TABLE Fora RENAME TO %1").arg(QLatin1String(c.tabela)));
        Passe();
        EXPECT_EQ(Vendas(), 1);
        EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 1);
        EXPECT_EQ(Quarentena(), 0);
        EXPECT_EQ(Linhas(QStringLiteral("AutoPedeAbastecimento: banco de dados liberado, abastecimento gravado")), 1);
    }
}

// The look-up still failing after about two minutes: the program closes with
// status 6 (a restart is how a connection that no longer works comes back),
// the sale still unreleased.
TEST_F(QuarentenaTeste, ConsultaQueFalhaDoisMinutosFechaComCodigo6)
{
    vendas = {Registro34("002000", "03", "01")};
    Sql(QStringLiteral("ALTER TABLE ConversaoBico RENAME TO Fora"));
    const QDateTime inicio = relogio.agora;
    std::optional<CodigoSaida> fim;
    for (int i = 0; i < 400 && !fim; ++i) {
        try {
            Passe();
        } catch (const ProgramaEncerrado& e) {
            fim = e.codigo;
        }
    }
    ASSERT_TRUE(fim.has_value());
    EXPECT_EQ(*fim, CodigoSaida::VendaNaoGravada);
    EXPECT_GE(inicio.msecsTo(relogio.agora), 2 * 60 * 1000);
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 0);
    // The core's connection is closed with the program: the file, as another program reads it.
    const QString nome = QStringLiteral("depois-%1").arg(quintptr(this));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome);
        db.setDatabaseName(dir.filePath(QStringLiteral("posto.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM RegistroQuarentena) + (SELECT COUNT(*) FROM Abastecimento)")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 0);
    }
    QSqlDatabase::removeDatabase(nome);
}

// The bridge stopped between the commit of the row and its "(&I)": the
// record offered again is released on its first read, with no second row,
// and told by e-mail (the notice went after the "(&I)" that never left).
TEST_F(QuarentenaTeste, RegistroPostoEmQuarentenaSemLiberarELiberadoNaPrimeiraLeitura)
{
    Sql(QStringLiteral("INSERT INTO RegistroQuarentena (CodigoEmpresa, RegistroAutomacao, Motivo, DataPrimeiraLeitura, "
                       "HoraPrimeiraLeitura, DataUltimaLeitura, HoraUltimaLeitura, Leituras, Liberado) "
                       "VALUES (1, '%1', 'motivo', '2026-12-05', '14:00:00', '2026-12-05', '14:01:00', 61, 0)")
            .arg(Ruim));
    vendas = {Ruim, Boa};
    Passe();
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 1);
    EXPECT_EQ(Quarentena(), 1);
    EXPECT_EQ(Conta(QStringLiteral("SELECT Liberado FROM RegistroQuarentena")), 1);
    EXPECT_EQ(Linhas(QStringLiteral("AutoPedeAbastecimento: registro já posto em quarentena (RegistroQuarentena.Numero=1)")), 1);
    ASSERT_EQ(Mensagens().size(), 2);
    EXPECT_TRUE(Mensagens()[0].contains(QStringLiteral("Lido 61 vezes, de 05/12/2026 14:00:00 a 05/12/2026 14:01:00.")));
    Passe();
    EXPECT_EQ(Vendas(), 1);
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 2);
}

// The row cannot be written because another program holds the database:
// nothing is released, it is said once, and the row is written and the record
// released on the first pass after the lock goes.
TEST_F(QuarentenaTeste, QuarentenaComBancoOcupadoEsperaSemLiberar)
{
    Sql(QStringLiteral("PRAGMA busy_timeout=0"));
    vendas = {Ruim, Boa};
    PassesPor(55);
    ASSERT_EQ(Enviados(QStringLiteral("(&I)")), 0);
    const QString nome = QStringLiteral("outro-%1").arg(quintptr(this));
    {
        QSqlDatabase outro = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome);
        outro.setDatabaseName(dir.filePath(QStringLiteral("posto.db")));
        ASSERT_TRUE(outro.open());
        ASSERT_TRUE(QSqlQuery(outro).exec(QStringLiteral("BEGIN IMMEDIATE"))) << qPrintable(outro.lastError().text());
        PassesPor(20);
        EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 0);
        EXPECT_EQ(Linhas(LinhaSemResposta + QStringLiteral(", registro recusado não posto em quarentena nem liberado")), 1);
        ASSERT_TRUE(QSqlQuery(outro).exec(QStringLiteral("ROLLBACK")));
        outro.close();
    }
    QSqlDatabase::removeDatabase(nome);
    Passe();
    EXPECT_EQ(Enviados(QStringLiteral("(&I)")), 1);
    EXPECT_EQ(Quarentena(), 1);
    EXPECT_EQ(Linhas(QStringLiteral("AutoPedeAbastecimento: banco de dados liberado, registro posto em quarentena")), 1);
    Passe();
    EXPECT_EQ(Vendas(), 1);
}

// A sale stored as a twin of a record that cannot identify its sale, whether a
// genuine twin or the same sale back after a lost "(&I)", is listed for
// review with its sibling; a record with a totalizer offered again is not
// stored twice, and another sale of the same nozzle and minute is no twin.
TEST_F(QuarentenaTeste, GemeaDeRegistroSemIdentificacaoEListadaParaRevisao)
{
    const QString curta = Registro34("002000", "03", "01");
    const QString comEncerrante = Registro52("012345", "02", "13", "58", "0012345678");
    struct Caso {
        const char* nome;
        std::deque<QString> vendas;
        int avancosPerdidos;
        int vendasGravadas;
        int listadas;
    };
    const std::vector<Caso> casos = {
        {"(&I) perdido num registro curto", {curta}, 1, 2, 1},
        {"gêmea de verdade", {curta, curta}, 0, 2, 1},
        {"três iguais", {curta, curta, curta}, 0, 3, 2},
        {"(&I) perdido num registro com encerrante", {comEncerrante}, 1, 1, 0},
        {"outra venda no mesmo bico e minuto", {curta, Registro34("003000", "03", "01")}, 0, 2, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Recomeca();
        vendas = c.vendas;
        avancosPerdidos = c.avancosPerdidos;
        PassesAte([&] { return vendas.empty(); }, 20);
        for (int i = 0; i < 3; ++i) Passe();
        EXPECT_TRUE(vendas.empty());
        EXPECT_EQ(Vendas(), c.vendasGravadas);
        EXPECT_EQ(Revisao(), c.listadas);
        EXPECT_EQ(Linhas(LinhaRevisao), c.listadas);
        if (c.listadas > 0) {
            EXPECT_EQ(Conta(QStringLiteral("SELECT SequenciaIrma FROM RevisaoAbastecimento WHERE Sequencia = 2")), 1);
            EXPECT_EQ(Conta(QStringLiteral("SELECT CodigoEmpresa FROM RevisaoAbastecimento WHERE Sequencia = 2")), 1);
            EXPECT_EQ(Valor(QStringLiteral("SELECT Data FROM RevisaoAbastecimento WHERE Sequencia = 2")).toString(),
                      QStringLiteral("2026-12-05"));
        }
        if (c.listadas > 1) {
            EXPECT_EQ(Conta(QStringLiteral("SELECT SequenciaIrma FROM RevisaoAbastecimento WHERE Sequencia = 3")), 2);
        }
    }
}

// The back office filled in the corrected text of a record set aside: the
// reconciliation stores it as a sale, dated in the month it was read, marks
// its nozzle as included for correction and links the row to the sale, so a
// second reconciliation stores nothing.
TEST_F(QuarentenaTeste, ConferenciaGravaORegistroCorrigidoUmaVez)
{
    const QString corrigido = Registro52("012345", "02", "13", "58", "0012345678");
    Sql(QStringLiteral("INSERT INTO RegistroQuarentena (CodigoEmpresa, RegistroAutomacao, Motivo, DataPrimeiraLeitura, "
                       "HoraPrimeiraLeitura, DataUltimaLeitura, HoraUltimaLeitura, Leituras, Liberado, RegistroCorrigido) "
                       "VALUES (1, '%1', 'motivo', '2026-11-30', '23:59:00', '2026-12-01', '00:00:10', 61, 1, '%2')")
            .arg(Ruim, corrigido));
    // Another one the back office has not corrected yet stays as it is.
    Sql(QStringLiteral("INSERT INTO RegistroQuarentena (CodigoEmpresa, RegistroAutomacao, Motivo, DataPrimeiraLeitura, "
                       "HoraPrimeiraLeitura, DataUltimaLeitura, HoraUltimaLeitura, Leituras, Liberado) "
                       "VALUES (1, '(outro)', 'motivo', '2026-12-01', '10:00:00', '2026-12-01', '10:01:00', 61, 1)"));
    for (int vez = 0; vez < 2; ++vez) {
        operador.entradas = {QStringLiteral("05/12/2026"), QStringLiteral("14")};
        a->ConferenciaAbastecimento();
    }
    ASSERT_EQ(Vendas(), 1);
    EXPECT_EQ(Valor(QStringLiteral("SELECT RegistroAutomacao FROM Abastecimento")).toString(), corrigido);
    EXPECT_EQ(Valor(QStringLiteral("SELECT Data || ' ' || Hora FROM Abastecimento")).toString(), QStringLiteral("2026-11-05 13:58:00"));
    EXPECT_EQ(Conta(QStringLiteral("SELECT Sequencia FROM RegistroQuarentena WHERE Numero = 1")), 1);
    EXPECT_EQ(Conta(QStringLiteral("SELECT Sequencia FROM RegistroQuarentena WHERE Numero = 2")), 0);
    EXPECT_EQ(Valor(QStringLiteral("SELECT Situacao FROM EncerranteAtual WHERE Bico = 2")).toString(),
              QStringLiteral("Abastecimento Incluido para correção."));
    int anunciadas = 0, incluidas = 0;
    for (const auto& c : operador.caixas) {
        if (c.texto == QStringLiteral("Abastecimento corrigido a ser incluído (RegistroQuarentena.Numero=1):") + corrigido) ++anunciadas;
        if (c.titulo == QStringLiteral("Abastecimento Incluido!")) ++incluidas;
    }
    EXPECT_EQ(anunciadas, 1);
    EXPECT_EQ(incluidas, 1);
    EXPECT_EQ(Linhas(QStringLiteral("ConferenciaAbastecimento: registro corrigido da quarentena (RegistroQuarentena.Numero=1) gravado: "
                                    "Sequencia=1: ")),
              1);
}

// The line hangs up as the "(&I)" that releases a record set aside is
// written: the row stays unreleased, and once the device is back the record,
// read again, is released with no second row.
TEST_F(QuarentenaTeste, LinhaQueCaiNoAvancoDaQuarentenaLiberaDepoisSemSegundaLinha)
{
    vendas = {Ruim, Boa};
    porta.desligaNoComando = QStringLiteral("(&I)");
    PassesAte([&] { return Quarentena() == 1; }, 500);
    ASSERT_EQ(Quarentena(), 1);
    EXPECT_EQ(Conta(QStringLiteral("SELECT Liberado FROM RegistroQuarentena")), 0);
    EXPECT_EQ(vendas.size(), 2u);
    PassesAte([&] { return vendas.size() < 2; }, 200);
    EXPECT_EQ(vendas.size(), 1u);
    EXPECT_EQ(Quarentena(), 1);
    EXPECT_EQ(Conta(QStringLiteral("SELECT Liberado FROM RegistroQuarentena")), 1);
    EXPECT_EQ(Linhas(QStringLiteral("AutoPedeAbastecimento: registro já posto em quarentena (RegistroQuarentena.Numero=1)")), 1);
    PassesAte([&] { return vendas.empty(); }, 20);
    EXPECT_EQ(Vendas(), 1);
}
