#pragma once
// Completed-sale records as the concentrator stores them, built from named
// fields so that a scenario can say "nozzle 03, 12.345 litres" instead of
// counting columns. The three layouts are the concentrator's short (34),
// standard (52) and card (75) records.
#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

namespace RegistroVenda {

struct Resultado {
    QByteArray registro;  // empty when erro is set
    QString erro;
};

// campos: name -> value, as typed after "venda". "formato" picks 34, 52 or 75
// (75 by default when a card is given, 52 otherwise). Numeric fields are
// left-padded with zeros to their width; text fields must have their exact
// width. Day, hour, minute and month default to `agora`. The record's closing
// checksum is always computed, never taken from the fields.
Resultado Monta(const QMap<QByteArray, QByteArray>& campos, const QDateTime& agora);

// Names of the fields a layout accepts, for error messages and the manual.
QList<QByteArray> CamposAceitos();

}
