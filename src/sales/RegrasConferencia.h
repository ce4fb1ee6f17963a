#pragma once
// Rules of the sale reconciliation from an hourly log that need no file and no
// database: what the operator's date and hour answers mean, and which log
// lines carry a card sale as the sale reader logged it.
#include <QDate>
#include <QString>
#include <optional>

namespace RegrasConferencia {

// The text the sale reader puts before a card record; in a log line it starts
// at character 12, after the time of day and " - ".
inline const QString MarcaVendaCartao = QStringLiteral("Abastecimento com IdentFID: Input=(");
constexpr qsizetype InicioMarca = 11;        // character 12, from 0
constexpr qsizetype InicioRegistro = 45;     // character 46: the record's "("
constexpr qsizetype TamanhoRegistro = 75;    // a card record

// The card record of a log line, or nothing for any other line: one of 40
// characters or fewer, one with the marker anywhere but at character 12, or
// one that ends before the record's 75 characters.
std::optional<QString> RegistroDaLinha(const QString& linha);

// The date typed for the log file: "dd/mm/yyyy", leading zeros optional,
// blanks around it allowed. Nothing for anything that is not a real date.
std::optional<QDate> DataInformada(const QString& resposta);
// The hour typed for the log file: a whole hour 0 to 23 (one or two digits,
// blanks around it allowed), as "hour:00:00" must be a valid time.
std::optional<int> HoraInformada(const QString& resposta);

}  // namespace RegrasConferencia
