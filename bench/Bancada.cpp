/*
 * Builds the benchmark fixture. A sale index is turned into concentrator records, and Concentrador
 * serves them: "(&A)" returns a record and "(&I)" moves to the next one. Posto creates a temporary
 * drive and SQLite file inside a QTemporaryDir, gives the database connection to the core, and
 * seeds the product, stock and nozzle rows through Executa. It then routes the scripted port to
 * cbc_ and counts the core's log lines. The connection must be handed over before any Executa
 * call, because every statement goes through a_->Banco().
 */
#include "Bancada.h"
#include "core/ObjetosDados.h"
#include "data/ConexaoBanco.h"
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <cstdio>
#include <cstdlib>

namespace Bancada {

namespace {

// Zero-pads to at least `largura` decimal digits. For example, Digitos(7, 2) gives "07"; a value
// with more digits than `largura` is not cut.
QString Digitos(long long valor, int largura)
{
    return QStringLiteral("%1").arg(valor, largura, 10, QLatin1Char('0'));
}

// Sum of the character codes after "(" modulo 256, two upper-case hex digits.
QString Soma(const QString& corpo)
{
    // UTF-16 code units are summed and the modulo is taken only at the end. For example, "AB"
    // gives 65+66=131, which is "83".
    unsigned s = 0;
    for (QChar c : corpo) s += c.unicode();
    return QStringLiteral("%1").arg(s % 256, 2, 16, QLatin1Char('0')).toUpper();
}

[[noreturn]] void Aborta(const QString& motivo)
{
    std::fprintf(stderr, "bancada: %s\n", qPrintable(motivo));
    // std::exit does not unwind the stack, so local objects, such as the Posto being built and its
    // temporary folder, are not destroyed.
    std::exit(1);
}

}  // namespace

QString RegistroVenda(int i)
{
    // The nozzle cycles 1..Bicos with i, and k counts that nozzle's sales, wrapping at 28*24*60.
    // For example, i=5 gives nozzle 2 and k=1, which is minute 1, hour 0, day 1.
    const int bico = 1 + i % Bicos;
    const int k = (i / Bicos) % (VendasDistintas / Bicos);
    const int minuto = k % 60;
    const int hora = (k / 60) % 24;
    const int dia = 1 + (k / 1440) % 28;
    // From 5.000 to 54.999 litres (three decimals) at 5.990, a different volume
    // every sale: the nozzle's "FINALIZADO" row then really changes, as it does
    // in service, and SQLite cannot skip the write as a no-op.
    const long long litros = 5000 + (i * 37LL) % 50000;
    // Thousandths of a litre times a price in thousandths, rounded to hundredths. For example,
    // 5000 (5.000 L) gives (29950000+5000)/10000 = 2995, which is 29.95.
    const long long centavos = (litros * 5990 + 5000) / 10000;
    // One step of 6000 per round of nozzles, so each nozzle's totalizer rises with each of its
    // sales.
    const long long encerrante = 10000000LL + (i / Bicos) * 6000LL;  // hundredths
    // The fields add up to 48 characters; with "(", the two checksum digits and ")" the record is
    // 52.
    const QString corpo = Digitos(centavos, 6) + Digitos(litros, 6) + QStringLiteral("5990") + QStringLiteral("00")
        + QStringLiteral("0130") + Digitos(bico, 2) + Digitos(dia, 2) + Digitos(hora, 2) + Digitos(minuto, 2)
        + QStringLiteral("11") + QStringLiteral("0000") + Digitos(encerrante, 10) + QStringLiteral("00");
    return u'(' + corpo + Soma(corpo) + u')';
}

QString RegistroVendaCurta(int i)
{
    // The same sale in the 34-character layout: no month, no totalizer.
    const QString longo = RegistroVenda(i);
    // Skips "(" and keeps the first 30 body characters. The checksum is recomputed over this
    // shorter body, giving 30+4 = 34 characters.
    const QString corpo = longo.mid(1, 30);  // amount to minute
    return u'(' + corpo + Soma(corpo) + u')';
}

QString StatusLivre()
{
    // 2+32+2+2+1+4+4+10+1 = 58 characters.
    return QStringLiteral("(S") + QString(32, u'L') + QStringLiteral("00") + QStringLiteral("01") + QStringLiteral("5")
        + QStringLiteral("V123") + QStringLiteral("0220") + QStringLiteral("0000000000") + u')';
}

QString PastaDisco()
{
    const QString p = qEnvironmentVariable("AUTOTARVELO_BANCADA_PASTA");
    // A relative setting is resolved against the current working directory at this call.
    return p.isEmpty() ? QDir::tempPath() : QDir(p).absolutePath();
}

QString PastaMemoria()
{
    const QString shm = QStringLiteral("/dev/shm");
    // Callers must check for an empty result before using it as a folder.
    return QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QString();
}

QString SistemaArquivos(const QString& pasta)
{
    return QString::fromLatin1(QStorageInfo(pasta).fileSystemType());
}

QString Concentrador::Responde(const QString& comando)
{
    // "(&A)" does not advance, so repeated reads return the same sale until "(&I)". A negative
    // pendentes is non-zero, so it never reads as empty.
    if (comando == u"(&A)") return pendentes != 0 ? RegistroVenda(proxima) : QStringLiteral("(0)");
    if (comando == u"(&I)") {
        if (pendentes != 0) {
            // With pendentes 2 the exchanges run: A→sale 0, I, A→sale 1, I, A→"(0)". A negative
            // count is never decremented.
            ++proxima;
            if (pendentes > 0) --pendentes;
        }
        return QStringLiteral("(0)");
    }
    if (comando == u"(&S)") return StatusLivre();
    // Unknown commands get an empty answer.
    return QString();
}

Posto::Posto(const QString& pastaBase) : dir_(pastaBase + QStringLiteral("/autotarvelo-bancada-XXXXXX"))
{
    // An invalid folder means creation failed; the run stops here.
    if (!dir_.isValid()) Aborta(QStringLiteral("não foi possível criar uma pasta em ") + pastaBase);
    const QString raiz = dir_.filePath(QStringLiteral("C"));
    QDir().mkpath(raiz + QStringLiteral("/Tarvelo/AutoTarveloCompany/Logs"));
    QDir().mkpath(raiz + QStringLiteral("/Automacao"));
    // The fakes are members declared before a_, so they exist before the core is built and outlive
    // it because the destructor resets a_ first.
    a_ = std::make_unique<Automacao>(Ambiente {porta_, relogio_, operador_, host_,
                                               MapaCaminhos(raiz, dir_.filePath(QStringLiteral("rede")))});
    ConfiguracaoBanco c;
    c.arquivo = ArquivoBanco();
    auto conexao = std::make_unique<ConexaoBanco>(c);
    if (!conexao->Conectar()) Aborta(conexao->UltimoErro());
    // The core owns the connection from here. Executa and ContaVendas reach the database only
    // through it.
    a_->DefineConexao(std::move(conexao));

    a_->CodigoEmpresa = 1;
    a_->NomeEmpresa = QStringLiteral("AUTO POSTO BANCADA");
    a_->QuantidadeBicos = Bicos;
    a_->UsarIdentFid = true;
    a_->CasasDecimaisLitragem = 3;
    a_->CasasDecimaisValor = 3;
    a_->CasasDecimaisValorTotal = 2;
    a_->PastaAutomacao = QStringLiteral("Automacao");
    a_->PastaRequisicoes = QStringLiteral("C:\\Automacao\\");
    a_->PadraoRequisicoes = QStringLiteral("Pedido_*.AUT");
    a_->lTipoCBC = 5;
    a_->lRelogioAtualizado = true;
    a_->lVerificarStatusCompleto = false;

    Executa(QStringLiteral("INSERT INTO Produto (Codigo, PrecoVenda) VALUES (1, 59900)"));
    Executa(QStringLiteral("INSERT INTO Estoque (CodigoEmpresa, Produto, PrecoVenda) VALUES (1, 1, 59900)"));
    for (int b = 1; b <= Bicos; ++b) {
        // The code uses the same two-digit form RegistroVenda writes for the nozzle, such as '03'
        // for nozzle 3.
        Executa(QStringLiteral("INSERT INTO ConversaoBico (Codigo, Bico) VALUES ('%1', %2)").arg(Digitos(b, 2)).arg(b));
        // Both %1 take b, giving for example 'BICO 3'.
        Executa(QStringLiteral("INSERT INTO CadastroBico (CodigoEmpresa, Bico, Produto, Texto) VALUES (1, %1, 1, 'BICO %1')").arg(b));
        Executa(QStringLiteral("INSERT INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem)"
                               " VALUES (1, %1, 0, '', 0)").arg(b));
    }

    porta_.aberta = true;
    // Every command the core writes is answered by cbc_, so a benchmark drives sales through
    // Cbc().
    porta_.Responde = [this](const QString& comando) { return cbc_.Responde(comando); };
    // Any handler already set is moved into the capture and still called after counting.
    a_->Log().AoGravarLinha = [this, antes = std::move(a_->Log().AoGravarLinha)](const QString& linha) {
        ++linhasLog_;
        if (antes) antes(linha);
    };
}

void Posto::RespondeNoRitmo(int baud)
{
    // Delays returned by Atraso are counted on the fake clock.
    porta_.relogio = &relogio_;
    // The answer is worked out again on a copy: the fake asks for the delay
    // after the concentrator has already answered (and "(&I)" moved on, whose
    // answer is the same either way).
    porta_.Atraso = [this, baud](const QString& comando) {
        Concentrador copia = cbc_;
        // Rounds up the characters times ten bits. For example, a 52-character sale at 9600 baud
        // gives (520000+9599)/9600 = 55 ms.
        return int((copia.Responde(comando).size() * 10 * 1000 + baud - 1) / baud);
    };
}

Posto::~Posto()
{
    // The core's record objects go before the connection they use.
    a_.reset();
}

QString Posto::ArquivoBanco() const { return dir_.filePath(QStringLiteral("posto.db")); }

void Posto::Executa(const QString& sql)
{
    // Runs on the core's own connection, so rows land in the same file the core reads.
    QSqlQuery q(a_->Banco().Banco());
    if (!q.exec(sql)) Aborta(sql + QStringLiteral(": ") + q.lastError().text());
}

int Posto::ContaVendas()
{
    QSqlQuery q(a_->Banco().Banco());
    // The run also stops when the count comes back with no row.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM Abastecimento")) || !q.next()) Aborta(q.lastError().text());
    return q.value(0).toInt();
}

void Posto::EsqueceRegistrosDosFakes()
{
    porta_.enviados.clear();
    relogio_.esperas.clear();
}

bool Posto::TemErro()
{
    for (const QString& linha : a_->Log().Lista()) {
        // Matches the marker anywhere in a line.
        if (linha.contains(QStringLiteral("** ERRO"))) return true;
    }
    return false;
}

QString Ms(double ms, int casas)
{
    // Fixed notation; Ms(1.23456) gives "1.235".
    return QString::number(ms, 'f', casas);
}

}  // namespace Bancada
