/*
 * Stores and looks up sale rows through four commands built once in the constructor on the given
 * connection. Inclui sends the properties in the column order of Colunas and reads back the
 * Sequencia the database generated. The three look-ups differ only in filter and sort, and share
 * Carrega, which clears the properties, runs its command with the filter values and, on a hit,
 * reads Sequencia followed by the same columns in the same order. The insert list, the reads in
 * Carrega and Colunas must therefore change together.
 */
#include "data/Abastecimento.h"

namespace {
// Column order shared by the insert and the look-ups below.
const QString Colunas = QStringLiteral(
    "CodigoEmpresa, Data, Hora, TempoAbastecimento, Bico, Produto, ValorUnitario, Litragem,"
    " ValorTotal, NumeroAuxiliar1, NumeroAuxiliar2, NumeroAuxiliar3, TextoAuxiliar1, Encerrante,"
    " RegistroAutomacao, TextoAuxiliar2, TextoAuxiliar3, ValorAuxiliar, EncerranteInicial,"
    " TextoBico, CodigoVinculado, ValorParametro2");
}

// The 22 placeholders match the 22 names in Colunas. Localiza and LocalizaRegistro take the lowest
// Sequencia and LocalizaUltimoRegistro the highest, each with LIMIT 1, so a look-up reads a single
// row even when duplicates exist.
Abastecimento::Abastecimento(ConexaoBanco& conexao)
    : conexao_(conexao),
      inclui_(conexao, QStringLiteral("Abastecimento.Inclui"),
              QStringLiteral("INSERT INTO Abastecimento (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                             " ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING Sequencia")
                  .arg(Colunas)),
      localiza_(conexao, QStringLiteral("Abastecimento.Localiza"),
                QStringLiteral("SELECT Sequencia, %1 FROM Abastecimento WHERE CodigoEmpresa = ?"
                               " AND Data = ? AND Hora = ? AND Bico = ? ORDER BY Sequencia LIMIT 1")
                    .arg(Colunas)),
      localizaRegistro_(conexao, QStringLiteral("Abastecimento.LocalizaRegistro"),
                        QStringLiteral("SELECT Sequencia, %1 FROM Abastecimento WHERE CodigoEmpresa = ?"
                                       " AND RegistroAutomacao = ? ORDER BY Sequencia LIMIT 1")
                            .arg(Colunas)),
      localizaUltimoRegistro_(conexao, QStringLiteral("Abastecimento.LocalizaUltimoRegistro"),
                              QStringLiteral("SELECT Sequencia, %1 FROM Abastecimento WHERE CodigoEmpresa = ?"
                                             " AND RegistroAutomacao = ? ORDER BY Sequencia DESC LIMIT 1")
                                  .arg(Colunas))
{
}

bool Abastecimento::Inclui()
{
    // Money values are converted by this connection's ValorMoeda, a member call, unlike the static
    // ValorData, ValorHora and ValorTexto used for the other columns.
    const ConexaoBanco& b = conexao_;
    // Values must follow Colunas position by position; the three 64-bit auxiliary numbers are
    // passed as qlonglong so that QVariant keeps their full width.
    const bool gravou = inclui_.Linha({
        c_.codigoEmpresa,
        ConexaoBanco::ValorData(c_.data),
        ConexaoBanco::ValorHora(c_.hora),
        ConexaoBanco::ValorTexto(c_.tempoAbastecimento),
        c_.bico,
        c_.produto,
        b.ValorMoeda(c_.valorUnitario),
        b.ValorMoeda(c_.litragem),
        b.ValorMoeda(c_.valorTotal),
        qlonglong(c_.numeroAuxiliar1),
        qlonglong(c_.numeroAuxiliar2),
        qlonglong(c_.numeroAuxiliar3),
        ConexaoBanco::ValorTexto(c_.textoAuxiliar1),
        b.ValorMoeda(c_.encerrante),
        ConexaoBanco::ValorTexto(c_.registroAutomacao),
        ConexaoBanco::ValorTexto(c_.textoAuxiliar2),
        ConexaoBanco::ValorTexto(c_.textoAuxiliar3),
        b.ValorMoeda(c_.valorAuxiliar),
        b.ValorMoeda(c_.encerranteInicial),
        ConexaoBanco::ValorTexto(c_.textoBico),
        c_.codigoVinculado,
        c_.valorParametro2,
    });
    // Column 0 of the RETURNING result is the new Sequencia; when nothing is stored the previous
    // value stays.
    if (gravou) c_.sequencia = inclui_.Valor(0).toInt();
    return gravou;
}

bool Abastecimento::Localiza(int16_t codigoEmpresa, const QDate& data, const QTime& hora, int16_t bico)
{
    return Carrega(localiza_, {codigoEmpresa, ConexaoBanco::ValorData(data), ConexaoBanco::ValorHora(hora), bico});
}

bool Abastecimento::LocalizaRegistro(int16_t codigoEmpresa, const QString& registroAutomacao)
{
    return Carrega(localizaRegistro_, {codigoEmpresa, ConexaoBanco::ValorTexto(registroAutomacao)});
}

bool Abastecimento::LocalizaUltimoRegistro(int16_t codigoEmpresa, const QString& registroAutomacao)
{
    return Carrega(localizaUltimoRegistro_, {codigoEmpresa, ConexaoBanco::ValorTexto(registroAutomacao)});
}

bool Abastecimento::Carrega(ComandoBanco& cmd, std::initializer_list<QVariant> valores)
{
    // Clearing first means a miss leaves every property at its default, Sequencia 0 and empty
    // texts, instead of the values of the row loaded before.
    c_ = {};
    if (!cmd.Linha(valores)) return false;
    const ConexaoBanco& b = conexao_;
    int i = 0;
    // Each call takes the next column, so the reads below must stay in SELECT order: Sequencia at
    // index 0, then the 22 columns of Colunas at 1 to 22.
    auto v = [&] { return cmd.Valor(i++); };
    c_.sequencia = v().toInt();
    c_.codigoEmpresa = int16_t(v().toInt());
    c_.data = ConexaoBanco::LeData(v());
    // A missing or unreadable time becomes a null QTime instead of failing the whole load.
    c_.hora = ConexaoBanco::LeHora(v()).value_or(QTime());
    c_.tempoAbastecimento = v().toString();
    c_.bico = int16_t(v().toInt());
    c_.produto = int16_t(v().toInt());
    c_.valorUnitario = b.LeMoeda(v());
    c_.litragem = b.LeMoeda(v());
    c_.valorTotal = b.LeMoeda(v());
    c_.numeroAuxiliar1 = v().toLongLong();
    c_.numeroAuxiliar2 = v().toLongLong();
    c_.numeroAuxiliar3 = v().toLongLong();
    c_.textoAuxiliar1 = v().toString();
    c_.encerrante = b.LeMoeda(v());
    c_.registroAutomacao = v().toString();
    c_.textoAuxiliar2 = v().toString();
    c_.textoAuxiliar3 = v().toString();
    c_.valorAuxiliar = b.LeMoeda(v());
    c_.encerranteInicial = b.LeMoeda(v());
    c_.textoBico = v().toString();
    c_.codigoVinculado = v().toInt();
    c_.valorParametro2 = int16_t(v().toInt());
    return true;
}
