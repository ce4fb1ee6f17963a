#pragma once
// Rules of the request files and their responses that need no file system.
#include <QString>
#include <QStringList>

namespace RegrasRequisicao {

inline const QString SecaoPedido = QStringLiteral("PEDIDO AUTOMACAO");

// The request files are written by Windows programs: the name is matched
// without regard to letter case.
bool NomeDePedido(const QString& nomeArquivo);
// A name that the request's Windows path can hold as one file name: no
// separator, no drive colon, no control character. Another name would lead
// the path out of the request folder once mapped.
bool NomeDePedidoSeguro(const QString& nomeArquivo);
// Smallest name first, as the window's file list showed them.
void OrdenaPedidos(QStringList& nomes);

// The 15 characters that stand before the last four of the request's full
// path: the request's identifier when it was named "Pedido_" + 15 + ".AUT".
QString IdentificadorResposta(const QString& lNomeArquivoReq);
// The identifier may become part of a file name: the path must be long enough
// and the 15 characters must hold no separator and no "..".
bool IdentificadorSeguro(const QString& lNomeArquivoReq);

// The five lines of a response file.
QStringList LinhasResposta(const QString& origem, const QString& comando, const QString& retorno,
                           const QString& parametro);

// Return texts of database requests.
inline const QString RetornoOk = QStringLiteral("OK|@|");
inline const QString RetornoErro = QStringLiteral("Erro na Execução do Comando|@|");
inline const QString RetornoNaoReconhecido = QStringLiteral("Comando Não Reconhecido|@|");

// Field 1 of a card routine's result is a six-character register position
// when the card is in the concentrator.
bool PosicaoEncontrada(const QString& resultadoCartao);

}
