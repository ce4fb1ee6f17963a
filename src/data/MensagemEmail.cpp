/*
 * Stores, reads and rewrites e-mail outbox rows through three prepared statements, with every
 * column mirrored in the cached Campos. A caller sets properties and calls Inclui for a new row,
 * or calls Localiza, changes properties and calls Altera. Numero and Empresa in the cache follow
 * the last successful call. Logical values go through the connection's conversion, and texts go
 * through ValorTexto.
 */
#include "data/MensagemEmail.h"

MensagemEmail::MensagemEmail(ConexaoBanco& conexao)
    : conexao_(conexao),
      inclui_(conexao, QStringLiteral("MensagemEmail.Inclui"),
              QStringLiteral("INSERT INTO MensagemEmail (Empresa, Situacao, NomeRemetente, NomeDestinatario,"
                             " EmailRemetente, EmailDestinatario, Assunto, Mensagem, DataHora,"
                             " DataHoraCadastro, IP, Enviado, Concluido)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING Numero")),
      localiza_(conexao, QStringLiteral("MensagemEmail.Localiza"),
                QStringLiteral("SELECT Numero, Empresa, Situacao, NomeRemetente, NomeDestinatario,"
                               " EmailRemetente, EmailDestinatario, Assunto, Mensagem, DataHora,"
                               " DataHoraCadastro, IP, Enviado, Concluido FROM MensagemEmail"
                               " WHERE Empresa = ? AND Numero = ?")),
      altera_(conexao, QStringLiteral("MensagemEmail.Altera"),
              QStringLiteral("UPDATE MensagemEmail SET Situacao = ?, NomeRemetente = ?, NomeDestinatario = ?,"
                             " EmailRemetente = ?, EmailDestinatario = ?, Assunto = ?, Mensagem = ?,"
                             " DataHora = ?, DataHoraCadastro = ?, IP = ?, Enviado = ?, Concluido = ?"
                             " WHERE Empresa = ? AND Numero = ?"))
{
}

bool MensagemEmail::Inclui()
{
    using B = ConexaoBanco;
    // Values must follow the column list order; Numero is left for the database to assign.
    const bool gravou = inclui_.Linha({
        c_.empresa, c_.situacao, B::ValorTexto(c_.nomeRemetente), B::ValorTexto(c_.nomeDestinatario),
        B::ValorTexto(c_.emailRemetente), B::ValorTexto(c_.emailDestinatario), B::ValorTexto(c_.assunto),
        B::ValorTexto(c_.mensagem), B::ValorTexto(c_.dataHora), B::ValorTexto(c_.dataHoraCadastro),
        B::ValorTexto(c_.ip), c_.enviado, conexao_.ValorLogico(c_.concluido),
    });
    // Numero is overwritten only on success, so calling Inclui again inserts another row and takes
    // that row's new number.
    if (gravou) c_.numero = inclui_.Valor(0).toInt();
    return gravou;
}

bool MensagemEmail::Localiza(int16_t empresa, int32_t numero)
{
    // Cleared so a miss leaves Numero 0 and empty texts.
    c_ = {};
    if (!localiza_.Linha({empresa, numero})) return false;
    int i = 0;
    // Each call reads the next column in SELECT order; reordering these lines or the SELECT shifts
    // every field.
    auto v = [&] { return localiza_.Valor(i++); };
    c_.numero = v().toInt();
    c_.empresa = int16_t(v().toInt());
    c_.situacao = int16_t(v().toInt());
    c_.nomeRemetente = v().toString();
    c_.nomeDestinatario = v().toString();
    c_.emailRemetente = v().toString();
    c_.emailDestinatario = v().toString();
    c_.assunto = v().toString();
    c_.mensagem = v().toString();
    c_.dataHora = v().toString();
    c_.dataHoraCadastro = v().toString();
    c_.ip = v().toString();
    c_.enviado = int16_t(v().toInt());
    // Read through LeLogico because the column is BOOLEAN on PostgreSQL and 0/1 on SQLite.
    c_.concluido = ConexaoBanco::LeLogico(v());
    return true;
}

bool MensagemEmail::Altera(int16_t empresa, int32_t numero)
{
    using B = ConexaoBanco;
    // Empresa and Numero serve only as the WHERE key, bound last.
    const bool alterou = altera_.Altera({
        c_.situacao, B::ValorTexto(c_.nomeRemetente), B::ValorTexto(c_.nomeDestinatario),
        B::ValorTexto(c_.emailRemetente), B::ValorTexto(c_.emailDestinatario), B::ValorTexto(c_.assunto),
        B::ValorTexto(c_.mensagem), B::ValorTexto(c_.dataHora), B::ValorTexto(c_.dataHoraCadastro),
        B::ValorTexto(c_.ip), c_.enviado, conexao_.ValorLogico(c_.concluido), empresa, numero,
    }) > 0;
    // The cache takes the key only when a row matched, so a failed Altera keeps the previous
    // identity.
    if (alterou) {
        c_.empresa = empresa;
        c_.numero = numero;
    }
    return alterou;
}
