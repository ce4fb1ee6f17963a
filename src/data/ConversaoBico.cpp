/*
 * Converts between station nozzle numbers and concentrator nozzle codes in both directions. Each
 * look-up runs one prepared statement whose two columns are the table's answer for the argument
 * and how many rows already own the two-digit default. The anonymous helpers compute that default.
 * The public methods use it only when no row names the argument and no row claims it.
 */
#include "data/ConversaoBico.h"

namespace {
int16_t BicoPadrao(const QString& codigo)
{
    // Only two ASCII decimal digits count, so "3", "003" or "A3" give 0.
    const bool doisDigitos = codigo.size() == 2 && codigo[0] >= u'0' && codigo[0] <= u'9'
                             && codigo[1] >= u'0' && codigo[1] <= u'9';
    if (!doisDigitos) return 0;
    // "07" gives 0*10+7 = 7, and "00" gives 0, which no nozzle is.
    return int16_t(codigo[0].digitValue() * 10 + codigo[1].digitValue());
}

QString CodigoPadrao(int16_t bico)
{
    if (bico < 1 || bico > 99) return {};
    // Field width 2, base 10, padded with '0': 3 becomes "03".
    return QStringLiteral("%1").arg(int(bico), 2, 10, QLatin1Char('0'));
}
}

// Each look-up is one statement: the row for the argument, and whether the
// default answer is taken by another row.
ConversaoBico::ConversaoBico(ConexaoBanco& conexao)
    : bicoPorCodigo_(conexao, QStringLiteral("ConversaoBico.ObtemBicoPorCodigo"),
                     QStringLiteral("SELECT (SELECT Bico FROM ConversaoBico WHERE Codigo = ?),"
                                    " (SELECT COUNT(*) FROM ConversaoBico WHERE Bico = ?)")),
      codigoPorBico_(conexao, QStringLiteral("ConversaoBico.ObtemCodigoPorBico"),
                     QStringLiteral("SELECT (SELECT Codigo FROM ConversaoBico WHERE Bico = ?),"
                                    " (SELECT COUNT(*) FROM ConversaoBico WHERE Codigo = ?)"))
{
}

int16_t ConversaoBico::ObtemBicoPorCodigo(const QString& codigo)
{
    const int16_t padrao = BicoPadrao(codigo);
    // The default is bound to the count placeholder, so the second column says whether some row
    // already maps another code to it.
    if (!bicoPorCodigo_.Linha({ConexaoBanco::ValorTexto(codigo), padrao})) return 0;
    if (!bicoPorCodigo_.Valor(0).isNull()) return int16_t(bicoPorCodigo_.Valor(0).toInt());
    // For code "05" with no row, the default is 5; if a row maps "12" to 5, the count is 1 and 0
    // is returned.
    return bicoPorCodigo_.Valor(1).toInt() == 0 ? padrao : int16_t(0);
}

QString ConversaoBico::ObtemCodigoPorBico(int16_t bico)
{
    const QString padrao = CodigoPadrao(bico);
    if (!codigoPorBico_.Linha({bico, ConexaoBanco::ValorTexto(padrao)})) return {};
    if (!codigoPorBico_.Valor(0).isNull()) return codigoPorBico_.Valor(0).toString();
    return codigoPorBico_.Valor(1).toInt() == 0 ? padrao : QString();
}
