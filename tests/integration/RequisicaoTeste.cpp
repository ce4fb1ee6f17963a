/*
 * Runs the bridge against the concentrator simulator and a fresh database, and gives tests two
 * ways to hand it work, request files in the drive's Automacao folder or SolicitacaoFuncao rows.
 * Outcomes are watched through response files, row stamps, log lines and the simulator's
 * transcript. The constructor only sets the INI keys and the wait scale; banco_ and sim_ stay null
 * until Prepara, so nothing that uses them may run before it. Frames are judged by recomputing
 * their checksum here, apart from the program, so any byte the bridge sent can be checked.
 */
#include "RequisicaoTeste.h"

#include "common/Texto1252.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace Requisicao {

namespace {
QByteArray Soma(const QByteArray& texto)
{
    // The sum of the character codes modulo 256, as two upper-case hex digits: for "&A", 0x26 +
    // 0x41 = 0x67 gives "67", and a sum of 5 is padded to "05".
    unsigned s = 0;
    for (char c : texto) s += static_cast<unsigned char>(c);
    return QByteArray::number(s % 256, 16).toUpper().rightJustified(2, '0');
}

const QList<QByteArray>& ComandosFixos()
{
    // Built once on first use and returned by reference.
    static const QList<QByteArray> fixos {"(&S)", "(&A)", "(&V)", "(&I)", "(?F00L0000000000000000000000010000000032)"};
    return fixos;
}
}

// The opening "(" is not part of the summed body: Quadro("&A") is "(&A67)".
QByteArray Quadro(const QByteArray& corpo) { return "(" + corpo + Soma(corpo) + ")"; }

bool ComandoBemFormado(const QByteArray& rx)
{
    // The fixed commands and the clock command carry no checksum, so they are accepted before the
    // frame check.
    if (ComandosFixos().contains(rx)) return true;
    // The clock command carries no checksum: "(&H" + ddHHmm + ")".
    static const QRegularExpression relogio(QStringLiteral("^\\(&H\\d{6}\\)$"));
    if (relogio.match(QString::fromLatin1(rx)).hasMatch()) return true;
    // Four bytes is the smallest frame, "(" plus two checksum digits plus ")"; "(00)" passes with
    // an empty body, since the empty sum is "00".
    if (rx.size() < 4 || !rx.startsWith('(') || !rx.endsWith(')')) return false;
    // The body lies between "(" and the two checksum digits: "(&A67)", six bytes, gives mid(1, 2)
    // = "&A".
    const QByteArray corpo = rx.mid(1, rx.size() - 4);
    if (corpo.contains('(') || corpo.contains(')')) return false;
    // Rebuilding the frame checks both the checksum's value and its upper-case form: "(&A66)"
    // fails against the rebuilt "(&A67)".
    return rx == Quadro(corpo);
}

bool ComandoDoCiclo(const QByteArray& rx)
{
    // The sale poll counts both bare and framed, as "(&A)" and as Quadro("&A").
    return rx == "(&S)" || rx == "(&A)" || rx == "(&V)" || rx == "(?V95)" || rx == Quadro("&A");
}

QStringList RespostaEsperada(const QString& origem, const QString& comando, const QString& retorno, const QString& parametro)
{
    return {QStringLiteral("[RETORNO AUTOMACAO]"), QStringLiteral("Origem=") + origem, QStringLiteral("Comando=") + comando,
            QStringLiteral("Retorno=") + retorno, QStringLiteral("Parametro=") + parametro};
}

PonteComSimulador::PonteComSimulador(BancoPonte::Motor motor) : motor_(motor), ponte_(std::make_unique<PonteTeste>())
{
    // This replaces the scale of 1 set by PonteTeste.
    ponte_->ambiente.insert(QStringLiteral("AUTOTARVELO_ESCALA_ESPERAS"), EscalaEsperas);
    ponte_->ini[QStringLiteral("LOCALIZACAO/Pasta da automacao")] = QStringLiteral("Automacao");
    ponte_->ini[QStringLiteral("AUTOMACAO/Nome do Fabricante")] = QStringLiteral("SIMULADOR");
}

void PonteComSimulador::DefineEscala(const QString& escala)
{
    ponte_->ambiente.insert(QStringLiteral("AUTOTARVELO_ESCALA_ESPERAS"), escala);
}

PonteComSimulador::~PonteComSimulador()
{
    // The process goes first, then the simulator, then the database, so the bridge never sees its
    // port or database vanish while it runs.
    ponte_.reset();
    sim_.reset();
    banco_.reset();
}

PonteComSimulador::Preparo PonteComSimulador::Prepara(const QByteArray& cenario, QString& motivo)
{
    if (motor_ == BancoPonte::PostgreSQL) {
        // Without a configured server nothing is created and SemServidor is returned;
        // REQUISICAO_PREPARA then fails under CI or skips. A configured server that cannot give a
        // database is Falhou.
        if (!BancoPonte::PostgreSQLConfigurado()) {
            motivo = QStringLiteral("AUTOTARVELO_PG_TESTE not set (eval \"$(scripts/postgres-teste.sh start)\")");
            return Preparo::SemServidor;
        }
        banco_ = BancoPonte::PostgreSQLNovo(motivo);
        if (!banco_) return Preparo::Falhou;
    } else {
        banco_ = BancoPonte::SQLiteDaPonte(*ponte_);
    }
    banco_->ConfiguraPonte(*ponte_);

    sim_ = std::make_unique<SimuladorTeste>(cenario);
    // The simulator must exist before the INI is written, because the port path comes from it; an
    // empty Porta means it did not start.
    if (sim_->Porta().isEmpty()) {
        motivo = QStringLiteral("simulator: ") + sim_->Falha();
        return Preparo::Falhou;
    }
    ponte_->ini[QStringLiteral("AUTOMACAO/Porta de Comunicacao")] = sim_->Porta();

    QProcess& p = ponte_->Inicia();
    // The failure message carries the QProcess state as a number, together with the log.
    if (!ponte_->AguardaLinha(QStringLiteral("Conectado com Sucesso."), PrazoResposta)) {
        motivo = QStringLiteral("the bridge did not open its port (state %1):\n").arg(int(p.state())) + Log().join(u'\n');
        return Preparo::Falhou;
    }
    // Start-up's clock and full status are done once the cycle asks for a sale
    // (the simulator's default model reads it with "(&A)"): from then on only
    // requests add commands of their own to the line.
    if (!PonteTeste::Aguarda([&] { return sim_->Recebidos("(&A)") > 0; }, PrazoResposta)) {
        motivo = QStringLiteral("the cycle never asked for a sale:\n") + Log().join(u'\n');
        return Preparo::Falhou;
    }
    // The test's own connection is opened last, once the bridge runs; on failure Erro() gives the
    // reason.
    if (!banco_->Abre()) {
        motivo = QStringLiteral("test connection: ") + banco_->Erro();
        return Preparo::Falhou;
    }
    return Preparo::Pronto;
}

QString PonteComSimulador::PastaPedidos() const { return ponte_->Raiz() + QStringLiteral("/Automacao"); }

QString PonteComSimulador::PastaDe(const QString& origem) const
{
    return ponte_->Rede() + u'/' + origem + QStringLiteral("/Automacao");
}

void PonteComSimulador::CriaCompartilhamento(const QString& origem) const { QDir().mkpath(PastaDe(origem)); }

// The parent of the "C" folder is the temporary folder that also holds "rede".
QString PonteComSimulador::PastaTemporaria() const { return QFileInfo(ponte_->Raiz()).absolutePath(); }

bool PonteComSimulador::Pedido(const QString& nome, const QString& comando, const QString& origem, const QString& parametro) const
{
    // The same temporary name is used on every call, so calls must not overlap; QFile::rename
    // fails while a file with the final name still exists.
    const QString provisorio = PastaPedidos() + QStringLiteral("/escrevendo.tmp");
    QFile f(provisorio);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(Texto1252::LinhasCRLF({QStringLiteral("[PEDIDO AUTOMACAO]"), QStringLiteral("Comando=") + comando,
                                   QStringLiteral("Origem=") + origem, QStringLiteral("Parametro=") + parametro}));
    f.close();
    return QFile::rename(provisorio, PastaPedidos() + u'/' + nome);
}

QString PonteComSimulador::CaminhoResposta(const QString& origem, const QString& identificador) const
{
    // For origem "CAIXA1" and identifier "42": Rede/CAIXA1/Automacao/Retorno_42.AUT.
    return PastaDe(origem) + QStringLiteral("/Retorno_") + identificador + QStringLiteral(".AUT");
}

QByteArray PonteComSimulador::BytesResposta(const QString& origem, const QString& identificador) const
{
    QFile f(CaminhoResposta(origem, identificador));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList PonteComSimulador::AguardaResposta(const QString& origem, const QString& identificador,
                                               std::chrono::milliseconds prazo) const
{
    const QString caminho = CaminhoResposta(origem, identificador);
    // The wait ends once the file exists; an empty list means the deadline passed first.
    if (!PonteTeste::Aguarda([&] { return QFile::exists(caminho); }, prazo)) return {};
    QStringList linhas = Texto1252::Decodifica(BytesResposta(origem, identificador)).split(QStringLiteral("\r\n"));
    if (!linhas.isEmpty() && linhas.last().isEmpty()) linhas.removeLast();
    return linhas;
}

qint64 PonteComSimulador::Solicitacao(const QString& comando, const QString& parametro)
{
    QSqlQuery q(banco_->Conexao());
    q.prepare(QStringLiteral("INSERT INTO SolicitacaoFuncao (Comando, Parametro) VALUES (?, ?) RETURNING NSU"));
    q.addBindValue(comando);
    // A null parameter is bound as a non-null empty string.
    q.addBindValue(parametro.isNull() ? QString(QLatin1String("")) : parametro);
    // Zero means that either the insert or the read of the returned NSU failed.
    if (!q.exec() || !q.next()) return 0;
    return q.value(0).toLongLong();
}

Carimbos PonteComSimulador::LeCarimbos(qint64 nsu)
{
    Carimbos c;
    QSqlQuery q(banco_->Conexao());
    // Each stamp is cast to text in the query, so it reads the same way from either engine; a NULL
    // value becomes an empty QString through toString.
    q.prepare(QStringLiteral("SELECT CAST(HoraAnalise AS TEXT), CAST(HoraAprovado AS TEXT), CAST(HoraCancelamento AS TEXT), "
                             "Versao, Retorno FROM SolicitacaoFuncao WHERE NSU = ?"));
    q.addBindValue(nsu);
    // A missing row leaves achado false and every text empty.
    if (!q.exec() || !q.next()) return c;
    c.achado = true;
    c.analise = q.value(0).toString();
    c.aprovado = q.value(1).toString();
    c.cancelamento = q.value(2).toString();
    c.versao = q.value(3).toString();
    c.retorno = q.value(4).toString();
    return c;
}

bool PonteComSimulador::AguardaConclusao(qint64 nsu, std::chrono::milliseconds prazo)
{
    return PonteTeste::Aguarda(
        [&] {
            const Carimbos c = LeCarimbos(nsu);
            // The query is re-run on each 20 ms poll; either an approval stamp or a cancellation
            // stamp ends the wait.
            return !c.aprovado.isEmpty() || !c.cancelamento.isEmpty();
        },
        prazo);
}

bool PonteComSimulador::AguardaAnalise(qint64 nsu, std::chrono::milliseconds prazo)
{
    return PonteTeste::Aguarda([&] { return !LeCarimbos(nsu).analise.isEmpty(); }, prazo);
}

QStringList PonteComSimulador::Log() const
{
    QStringList textos;
    for (const QString& l : ponte_->LinhasLog()) textos << SemHora(l);
    return textos;
}

// Only lines equal to the whole text count, not lines that merely begin with it.
int PonteComSimulador::ContaLinhas(const QString& texto) const { return int(Log().count(texto)); }

bool PonteComSimulador::AguardaLinha(const QString& texto, std::chrono::milliseconds prazo) const
{
    return ponte_->AguardaLinha(texto, prazo);
}

bool PonteComSimulador::AguardaContagem(const QString& texto, int minimo, std::chrono::milliseconds prazo) const
{
    return PonteTeste::Aguarda([&] { return ContaLinhas(texto) >= minimo; }, prazo);
}

// The mark is the event count at that moment; ComandosDesde starts at that index, so only later
// events are returned.
int PonteComSimulador::MarcaTranscricao() const { return int(sim_->Transcricao().size()); }

QList<QByteArray> PonteComSimulador::ComandosDesde(int marca) const
{
    QList<QByteArray> rx;
    const QList<EventoTranscricao> eventos = sim_->Transcricao();
    for (qsizetype i = marca; i < eventos.size(); ++i) {
        // Without the cycle's polls, what is left are the commands the request itself caused.
        if (eventos[i].tipo == "RX" && !ComandoDoCiclo(eventos[i].texto)) rx << eventos[i].texto;
    }
    return rx;
}

QList<QByteArray> PonteComSimulador::TodosRecebidos() const
{
    QList<QByteArray> rx;
    for (const EventoTranscricao& e : sim_->Transcricao())
        if (e.tipo == "RX") rx << e.texto;
    return rx;
}

QSet<QString> PonteComSimulador::Arvore() const
{
    QSet<QString> itens;
    const QDir raiz(PastaTemporaria());
    // Hidden and system entries are included, recursively, with paths such as "C/Automacao"
    // relative to the temporary folder.
    QDirIterator it(raiz.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) itens.insert(raiz.relativeFilePath(it.next()));
    return itens;
}

int PonteComSimulador::VendasGravadas() { return banco_->Valor(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")).toInt(); }

std::string PonteComSimulador::Diagnostico() const
{
    QString t = QStringLiteral("---- log ----\n") + Log().join(u'\n') + QStringLiteral("\n---- transcript ----\n");
    if (sim_) {
        // The cycle's polls and their answers would bury the rest.
        bool respostaDoCiclo = false;
        for (const EventoTranscricao& e : sim_->Transcricao()) {
            // Each RX sets the flag, and the TX lines after it keep that value: after RX "(&S)"
            // its answers are skipped, while after any other RX the answers are printed; other
            // event types are always printed.
            if (e.tipo == "RX") respostaDoCiclo = ComandoDoCiclo(e.texto);
            if ((e.tipo == "RX" || e.tipo == "TX") && respostaDoCiclo) continue;
            t += QString::fromLatin1(e.tipo + ' ' + e.texto) + u'\n';
        }
    }
    return t.toStdString();
}

}  // namespace Requisicao
