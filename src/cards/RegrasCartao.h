#pragma once
#include "common/Erros.h"
#include "concentrator/LeituraAntecipada.h"
// Rules of the IdentFid card exchanges that need no port: the command texts,
// the fields of the card answers cut by position, and what a register holds.
// Nothing here waits, logs or touches the database.
#include <QString>
#include <optional>

namespace RegrasCartao {

// Card numbers that mark registers without a card.
inline const QString CartaoFimDaLista = QStringLiteral("FFFFFFFFFFFFFFFF");  // this register and all after it
inline const QString CartaoRegistroVazio = QStringLiteral("0000000000000000");

// Result of a register read that ends a walk: the end of the list, or no answer.
inline const QString ResultadoFim = QStringLiteral("FIM");

// Registers read by a walk: "000000" to "000100".
constexpr int RegistrosPesquisados = 101;

// A card answer is one 52-character line; a delete may also be answered in a
// 50-character form; the unregistered-card answer has 37.
constexpr qsizetype TamanhoRespostaCartao = 52;
constexpr qsizetype TamanhoRespostaExclusaoCurta = 50;
constexpr qsizetype TamanhoRespostaCartaoInexistente = 37;

// Whole answers, for an early end of the wait: a register's (read, write),
// a delete's in either form, an unregistered card's reading.
LeituraAntecipada::Forma RespostaCartaoInteira(const QString& recebido);
LeituraAntecipada::Forma RespostaExclusaoInteira(const QString& recebido);
LeituraAntecipada::Forma RespostaCartaoInexistenteInteira(const QString& recebido);

// Characters `posicao` (from 1) to posicao + largura - 1; what lies beyond the
// end of a short text is simply missing, so a short answer gives shorter or
// empty fields, never an error.
QString Trecho(const QString& texto, qsizetype posicao, qsizetype largura);

// ---- Commands ----

// "(?F27G" + card + sixteen zeros, framed.
QString ComandoIncluiCartao(const QString& numeroCartao);
// "(?FFFA" + card + "00" + position + eight zeros, framed.
QString ComandoExcluiCartao(const QString& numeroCartao, const QString& posicaoRegistro);
// Delete all: already framed (its checksum is the "32" before the ")").
inline const QString ComandoExcluiTodos = QStringLiteral("(?F00L0000000000000000000000010000000032)");
// "(?LF" + position, framed.
QString ComandoLeRegistro(const QString& posicaoRegistro);
// "(?A", framed: (?A80).
QString ComandoCartaoInexistente();

// Register r as six digits with leading zeros.
QString PosicaoDoRegistro(int registro);

// ---- Card answer (write, delete, register read) ----

struct RespostaCartao {
    QString Posicao;       // positions 4-9
    QString Quantidade;    // 10-15, cards stored in the concentrator
    QString NumeroCartao;  // 16-31
};
RespostaCartao LeRespostaCartao(const QString& resposta);

// A write counts as answered when the answer has 52 characters or more.
bool InclusaoRespondida(const QString& resposta);

// ---- Delete ----

enum class FormaRespostaExclusao {
    Nenhuma,   // no answer, or any length but 52 and 50: empty result
    Completa,  // 52 characters: position at 4-9
    Curta,     // 50 characters: the position at 2-7 and again at 8-13
};
struct RespostaExclusao {
    FormaRespostaExclusao Forma = FormaRespostaExclusao::Nenhuma;
    bool Confirmada = false;  // the answer names the requested position
    QString NumeroCartao;     // 16-31 in both forms
    QString Posicao;          // 4-9 (complete) or 2-7 (short)
    QString Quantidade;       // 10-15, complete form only
};
RespostaExclusao LeRespostaExclusao(const QString& resposta, const QString& posicaoRegistro);

// ---- Register read ----

enum class ConteudoRegistro {
    CartaoProcurado,  // the card asked for (checked first)
    FimDaLista,       // "FFFFFFFFFFFFFFFF"
    RegistroVazio,    // "0000000000000000": passed over, not collected
    OutroCartao,      // collected into the card lists
};
ConteudoRegistro ClassificaRegistro(const QString& cartaoLido, const QString& numeroProcurado);

// position + "|@|" + card + "|@|"
QString ResultadoCartaoEncontrado(const RespostaCartao& resposta);

// Stations whose upper-cased name matches "*DORE RUZEV OD*" end the program
// on a register answer that does not begin with "(" or whose 52nd character
// is not ")".
bool RegistroForaDoPadrao(const QString& nomeEmpresa, const QString& resposta);

// The error raised for a card beyond the lists' 100 entries.
constexpr int ErroIndiceForaDoIntervalo = Erro::IndiceForaDoIntervalo;
inline const QString DescricaoIndiceForaDoIntervalo = QStringLiteral("Subscrito fora do intervalo");

// ---- Unregistered card, answer to "(?A" ----

struct RespostaCartaoInexistente {
    QString NumeroCartao;    // 3-18
    QString CodigoBico;      // 19-20, the concentrator's nozzle code
    QString Dia;             // 21-22
    QString Hora;            // 23-24
    QString Minuto;          // 25-26
    QString Mes;             // 27-28
    QString NumeroRegistro;  // 29-32
    QString Integridade;     // 33-34, "00" = correct (only logged)
};
// Only an answer of exactly 37 characters.
std::optional<RespostaCartaoInexistente> LeRespostaCartaoInexistente(const QString& resposta);

// ---- Error line of the card routines ----

// "** ERRO " + routine + ": " + description + " - lPassoDebugarErroAbastAndam:" + step
// + " - Err: " + number + " lTimerAutoString:" + the link text.
QString LinhaErroCartao(const QString& rotina, const QString& descricao, int numero, const QString& passo,
                        const QString& timerAutoString);

}  // namespace RegrasCartao
