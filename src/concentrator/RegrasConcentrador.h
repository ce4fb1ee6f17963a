#pragma once
// Rules of the concentrator exchanges that need no port: reading the status,
// clock, in-progress and authorisation answers, and the texts the routines
// send and record. Nothing here waits, logs or touches the database.
#include "common/Moeda.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

namespace RegrasConcentrador {

// ---- Pump status, answer to "(&S)" ----

inline const QString ComandoStatus = QStringLiteral("(&S)");

// The fields of a status answer, cut by position. A field beyond the end of a
// short answer comes out empty or shorter: a short answer is no error.
struct StatusBombas {
    QString SituacaoBombas;  // positions 3-34
    QString DipSwitch;       // 37-38
    QString TipoCBC;         // 39, the raw character
    QString VersaoFirmware;  // 40-43
    QString StatusRedeAC;    // 44-47
    QString Outras;          // 48-57
};
StatusBombas ExtraiStatus(const QString& resposta);
// The pump letters alone (positions 3-34, what is there of them), without a copy.
QStringView SituacaoBombas(QStringView resposta);

// The two pump flags of a quiet reading. A fuelling pump wins over a waiting
// one, so at most one is set.
struct SinaisBombas {
    bool lBombaAbastecendo = false;
    bool lBombaAguardando = false;
};
SinaisBombas SinaisDasBombas(const QString& situacaoBombas);

// Model digit of position 39 (3 to 6; 0 when blank, a letter or missing),
// forced to 6 at the stations whose name, as typed, matches "*ZEDOD LTDA*".
int16_t TipoCBC(const QString& resposta, const QString& nomeEmpresa);

// A status answer of 48 characters or more is complete.
bool StatusCompleto(const QString& resposta);

// The five identity lines of a verbose reading, in the order they are logged.
QStringList LinhasIdentidadeStatus(const StatusBombas& status);
// "Situacao das bombas=" and the pump states.
QString LinhaSituacaoBombas(const StatusBombas& status);

// ---- Clock ----

// "(&H" + day + hour + minute + ")": month, year and seconds are not sent.
QString ComandoRelogio(const QDateTime& agora);
// The only acknowledgements the concentrator gives for the clock.
bool RelogioConfirmado(const QString& resposta);

// ---- Fuellings in progress, answer to "(&V)" ----

inline const QString ComandoEmAndamento = QStringLiteral("(&V)");

struct BicoEmAndamento {
    QString CodigoBico;         // the concentrator's two-character nozzle code
    QString LitragemRecebida;   // the six volume characters as received
};

enum class TipoRespostaEmAndamento {
    Bicos,             // 1 to 5 nozzles, in `Bicos`
    MaisDeCincoBicos,  // longer than five nozzles: logged, nothing recorded
    Ignorada,          // any other length, empty included: nothing at all
};

struct RespostaEmAndamento {
    TipoRespostaEmAndamento Tipo = TipoRespostaEmAndamento::Ignorada;
    std::vector<BicoEmAndamento> Bicos;
    // Only answers of one or two nozzles get the frame test, before the first
    // nozzle is recorded.
    bool TestaMoldura = false;
};
RespostaEmAndamento LeRespostaEmAndamento(const QString& resposta);

// The running volume: the six characters as a whole number of hundredths,
// whatever the decimal-place settings say. Throws ErroExecucao (from
// Conversao::InteiroEstrito) when they are not a number, so the routine stops
// at that nozzle with its error line, the nozzles before it already recorded.
Moeda LitragemEmAndamento(const QString& litragemRecebida);

// "Em processo de 1 bico abastecendo: lTimerAutoString=" + answer, the plural
// for 2 to 5, and the "mais de 5 bicos" line for longer answers.
QString LinhaBicosEmAndamento(const RespostaEmAndamento& leitura, const QString& resposta);
QString LinhaBicosEmAndamentoDemais(const QString& resposta);
// "Bico: " + station nozzle + " litragem: " + the volume characters as received.
QString LinhaBicoEmAndamento(int lBico, const QString& litragemRecebida);

// ---- Card authorisation, answer to the framed "(?V" ----

QString ComandoAutorizacao();

struct RespostaAutorizacao {
    QString CodigoBico;    // positions 2-3
    QString NumeroCartao;  // positions 4-19
};
// Only an answer of exactly 20 characters authorises a nozzle.
std::optional<RespostaAutorizacao> LeRespostaAutorizacao(const QString& resposta);

QString LinhaAutorizacao(const QString& resposta);
QString LinhaBicoAutorizado(int lBico, const RespostaAutorizacao& autorizacao);

// ---- Frame test of the stations that stop on malformed answers ----

// Those stations (upper-cased name matching "*DORE RUZEV OD*") rather stop
// the program than record a nozzle from a garbled answer.
bool PostoTestaMoldura(const QString& nomeEmpresa);
// First character "(" and last character ")".
bool MolduraValida(const QString& resposta);
// True when the answer must end the program at this station.
bool RespostaForaDoPadrao(const QString& nomeEmpresa, const QString& resposta);
inline const QString MensagemForaDoPadrao =
    QStringLiteral("AutoTarvelo será fechado por erro dos dados vindos fora do padrão.");

// ---- Nozzle states recorded through MudaSituacaoBico ----

namespace SituacaoBico {
inline const QString Abastecendo = QStringLiteral("ABASTECEND");
inline const QString Autorizada = QStringLiteral("AUTORIZADA");
inline const QString Finalizado = QStringLiteral("FINALIZADO");
inline const QString IncluidoCorrecao = QStringLiteral("Abastecimento Incluido para correção.");
}
QString LinhaErroMudaSituacaoBico(int pBico, const QString& pSituacao);

}  // namespace RegrasConcentrador
