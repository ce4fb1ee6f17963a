#pragma once
// Values that come from outside the bridge (a request file, a database
// request, the operator) before they are put into a concentrator command. A
// card number, register position, nozzle code or price that does not have the
// exact shape of its field could change the frame, or add a second command to
// the line (a card number holding ")" or "(&I)"), so it never reaches the port:
// the routine refuses it with one log line and gives its failure result.
#include <QString>
#include <cstdint>

namespace EntradaSegura {

// Exactly 16 letters or digits (A-Z, a-z, 0-9).
bool NumeroCartaoValido(const QString& texto);
// Exactly six digits 0-9.
bool PosicaoRegistroValida(const QString& texto);
// The concentrator's nozzle code: exactly two letters or digits.
bool CodigoBicoValido(const QString& texto);
// Price digits: one or more of 0-9, nothing else.
bool PrecoValido(const QString& texto);

// A nozzle number given as text, converted as a whole-number 16-bit value:
// blanks around it are allowed and a fraction is rounded half to even. Throws
// ErroExecucao: TiposIncompativeis when the text is not a number, Estouro
// outside the 16-bit range.
int16_t BicoDoTexto(const QString& texto);

// What was refused, as the log line names it.
namespace Recusa {
inline const QString NumeroCartao = QStringLiteral("número de cartão recusado");
inline const QString PosicaoRegistro = QStringLiteral("posição de registro recusada");
inline const QString Preco = QStringLiteral("preço recusado");
inline const QString Bico = QStringLiteral("bico recusado");
}

// The refused value as it can go into a log line: between double quotes,
// control characters written as "<hh>" (a line break in a request must not
// start a line of its own in the log, which the sale reconciliation reads
// back), and a long value cut after its first characters with its length.
QString ValorParaLog(const QString& valor);

// rotina + ": " + what + ": " + the value for the log, e.g.
// AutoIncluiCartaoIdentFid: número de cartão recusado: "12)(&I)"
QString LinhaRecusa(const QString& rotina, const QString& oQue, const QString& valor);
// The nozzle line names the station nozzle and the code it maps to:
// AutoAlteraPrecoBombas: bico recusado: 7 - código no concentrador: ""
QString LinhaRecusaBico(const QString& rotina, int bico, const QString& codigo);

}  // namespace EntradaSegura
