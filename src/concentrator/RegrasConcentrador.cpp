/*
 * Reads the concentrator's answers by fixed 1-based positions and builds the commands and log
 * lines of each exchange. The status answer is cut into fields, and the in-progress answer is
 * split into eight-character nozzle entries. An authorisation answer is accepted only at one exact
 * length. The clock command goes unframed, while the authorisation command gets its checksum from
 * MontaQuadro. Station-specific rules match the company name through Padrao patterns.
 */
#include "concentrator/RegrasConcentrador.h"

#include "common/Conversao.h"
#include "common/Padrao.h"
#include "concentrator/Quadro.h"

#include <algorithm>

namespace RegrasConcentrador {

namespace {
// Characters from a 1-based position, as the answers' layouts count them;
// past the end it gives what is there (possibly nothing).
QString Trecho(const QString& texto, qsizetype posicao, qsizetype tamanho)
{
    // A start past the end gives empty; a field cut by the end gives its available part. For
    // example, Trecho("(AB", 5, 2) is empty and Trecho("(AB", 3, 2) is "B".
    if (posicao - 1 >= texto.size()) return QString();
    return texto.mid(posicao - 1, tamanho);
}

QString DoisDigitos(int valor)
{
    return QStringLiteral("%1").arg(valor, 2, 10, QLatin1Char('0'));
}
}  // namespace

// ---- Pump status ----

StatusBombas ExtraiStatus(const QString& resposta)
{
    StatusBombas s;
    s.SituacaoBombas = SituacaoBombas(resposta).toString();
    s.DipSwitch = Trecho(resposta, 37, 2);
    s.TipoCBC = Trecho(resposta, 39, 1);
    s.VersaoFirmware = Trecho(resposta, 40, 4);
    s.StatusRedeAC = Trecho(resposta, 44, 4);
    s.Outras = Trecho(resposta, 48, 10);
    return s;
}

QStringView SituacaoBombas(QStringView resposta)
{
    // Drops the first two characters and keeps up to 32. A 10-character answer gives 8 letters; 2
    // characters or fewer give an empty view.
    return resposta.size() > 2 ? resposta.sliced(2).first(std::min<qsizetype>(32, resposta.size() - 2)) : QStringView();
}

SinaisBombas SinaisDasBombas(const QString& situacaoBombas)
{
    SinaisBombas sinais;
    if (Padrao::Corresponde(situacaoBombas, QStringLiteral("*A*"))) {
        sinais.lBombaAbastecendo = true;
    } else if (Padrao::Corresponde(situacaoBombas, QStringLiteral("*P*"))) {
        sinais.lBombaAguardando = true;
    }
    return sinais;
}

int16_t TipoCBC(const QString& resposta, const QString& nomeEmpresa)
{
    // This station's sales are always read with the framed command, whatever
    // model its status line reports.
    if (Padrao::NomeCorresponde(nomeEmpresa, QStringLiteral("*ZEDOD LTDA*"))) return 6;
    // Only the first character is converted, so the model is a single digit.
    return static_cast<int16_t>(Conversao::InteiroInicial(Trecho(resposta, 39, 1)));
}

bool StatusCompleto(const QString& resposta)
{
    // At 48 characters every field through StatusRedeAC is whole, and Outras has at least its
    // first character.
    return resposta.size() >= 48;
}

QStringList LinhasIdentidadeStatus(const StatusBombas& status)
{
    return {
        QStringLiteral("DIP-SWITCHs=") + status.DipSwitch,
        QStringLiteral("Tipo do CBC(3=CBC03, 4=CBC04, 5=CBC05, 6=CBC06)=") + status.TipoCBC,
        QStringLiteral("Versao de Firmware=") + status.VersaoFirmware,
        QStringLiteral("Status da rede AC=") + status.StatusRedeAC,
        QStringLiteral("Outras=") + status.Outras,
    };
}

QString LinhaSituacaoBombas(const StatusBombas& status)
{
    return QStringLiteral("Situacao das bombas=") + status.SituacaoBombas;
}

// ---- Clock ----

QString ComandoRelogio(const QDateTime& agora)
{
    const QTime hora = agora.time();
    // Day 5 at 09:07 gives "(&H050907)". Each field is padded to two digits, and no checksum is
    // added.
    return QStringLiteral("(&H") + DoisDigitos(agora.date().day()) + DoisDigitos(hora.hour())
        + DoisDigitos(hora.minute()) + u')';
}

bool RelogioConfirmado(const QString& resposta)
{
    static const QString simples = QStringLiteral("(&H)");
    // Some concentrators put a NUL or "(0)" ahead of the acknowledgement.
    return resposta == simples || resposta == QStringLiteral("(0)(&H)")
        || resposta == QString(QChar(0)) + simples;
}

// ---- Fuellings in progress ----

RespostaEmAndamento LeRespostaEmAndamento(const QString& resposta)
{
    RespostaEmAndamento leitura;
    const qsizetype tamanho = resposta.size();
    // 42 is "(" plus five eight-character entries plus ")"; anything longer is reported as too
    // many nozzles.
    if (tamanho > 42) {
        leitura.Tipo = TipoRespostaEmAndamento::MaisDeCincoBicos;
        return leitura;
    }
    // "(" + eight characters per nozzle + ")".
    if (tamanho < 10 || (tamanho - 2) % 8 != 0) return leitura;
    // An 18-character answer gives (18-2)/8 = 2 nozzles. An 11-character answer fails the
    // remainder test and is ignored.
    const qsizetype quantidade = (tamanho - 2) / 8;
    leitura.Tipo = TipoRespostaEmAndamento::Bicos;
    for (qsizetype k = 0; k < quantidade; ++k) {
        // Entry k starts at position 2+8k: two code characters, then six volume characters. The
        // second of two entries takes positions 10-11 and 12-17.
        const qsizetype p = 2 + 8 * k;
        leitura.Bicos.push_back({Trecho(resposta, p, 2), Trecho(resposta, p + 2, 6)});
    }
    leitura.TestaMoldura = quantidade <= 2;
    return leitura;
}

Moeda LitragemEmAndamento(const QString& litragemRecebida)
{
    // The same strict conversion as every whole number read from a record:
    // anything but a number raises the error the routine's handler logs.
    return Moeda::DeDigitos(Conversao::InteiroEstrito(litragemRecebida), 2);
}

QString LinhaBicosEmAndamento(const RespostaEmAndamento& leitura, const QString& resposta)
{
    const auto n = leitura.Bicos.size();
    // Singular only for exactly one nozzle, so 3 reads "3 bicos".
    const QString quantos = n == 1 ? QStringLiteral("1 bico") : QStringLiteral("%1 bicos").arg(n);
    return QStringLiteral("Em processo de %1 abastecendo: lTimerAutoString=").arg(quantos) + resposta;
}

QString LinhaBicosEmAndamentoDemais(const QString& resposta)
{
    return QStringLiteral("Em processo mais de 5 bicos abastecendo: lTimerAutoString=") + resposta;
}

QString LinhaBicoEmAndamento(int lBico, const QString& litragemRecebida)
{
    return QStringLiteral("Bico: %1 litragem: ").arg(lBico) + litragemRecebida;
}

// ---- Card authorisation ----

QString ComandoAutorizacao()
{
    return MontaQuadro(QStringLiteral("(?V"));
}

std::optional<RespostaAutorizacao> LeRespostaAutorizacao(const QString& resposta)
{
    // 20 is "(" plus the 2-character code, the 16-digit card and a closing character; neither end
    // character is checked.
    if (resposta.size() != 20) return std::nullopt;
    return RespostaAutorizacao{Trecho(resposta, 2, 2), Trecho(resposta, 4, 16)};
}

QString LinhaAutorizacao(const QString& resposta)
{
    return QStringLiteral("Autorizacao de Abastecimento: lTimerAutoString=") + resposta;
}

QString LinhaBicoAutorizado(int lBico, const RespostaAutorizacao& autorizacao)
{
    return QStringLiteral("Autorizado bico: %1 pelo cartao: ").arg(lBico) + autorizacao.NumeroCartao;
}

// ---- Frame test ----

bool PostoTestaMoldura(const QString& nomeEmpresa)
{
    return Padrao::NomeMaiusculoCorresponde(nomeEmpresa, QStringLiteral("*DORE RUZEV OD*"));
}

bool MolduraValida(const QString& resposta)
{
    // An empty answer fails both tests and counts as malformed.
    return resposta.startsWith(u'(') && resposta.endsWith(u')');
}

bool RespostaForaDoPadrao(const QString& nomeEmpresa, const QString& resposta)
{
    // Elsewhere a malformed answer never stops the program, because the name test runs first.
    return PostoTestaMoldura(nomeEmpresa) && !MolduraValida(resposta);
}

QString LinhaErroMudaSituacaoBico(int pBico, const QString& pSituacao)
{
    return QStringLiteral("** ERRO na rotin MudaSituacaoBico - pBico=%1 - pSituacao=").arg(pBico) + pSituacao;
}

}  // namespace RegrasConcentrador
