#pragma once
// Rules of the request files and their responses that need no file system.
#include <QList>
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

// ---- The commands another program may hand the bridge, as a client files them

// Which way a command goes: the database interface takes most; the pause and
// its lifting exist only as request files.
enum class Via { Banco, Arquivo };

// One field of a command's parameter, with the shape the bridge accepts.
enum class Campo {
    Bico,     // the station's nozzle number: digits, 1 to 32767
    Preco,    // four digits, "2759" for 2,759
    Cartao,   // 16 letters or digits
    Posicao,  // the card's register: six digits
};

struct ComandoAceito {
    QString comando;
    Via via;
    QList<Campo> campos;
    // The bridge takes it without writing any answer ("AUTOMACAO PAUSA"):
    // being taken is all the requester learns.
    bool semResposta = false;
};

// Every command a client may file, in the order the help lists them.
const QList<ComandoAceito>& ComandosAceitos();
// The command named exactly (case matters, as the bridge compares), or null.
const ComandoAceito* ComandoAceitoPorNome(const QString& comando);
// The field's name as the help and the messages show it ("BICO", "PRECO", ...).
QString NomeCampo(Campo campo);
// What the field holds, for the help.
QString DescricaoCampo(Campo campo);
// Empty when the bridge would take `valor` for this field, else why not.
QString CampoRecusado(Campo campo, const QString& valor);
// The parameter text of the fields: each one followed by the separator.
QString JuntaCampos(const QStringList& valores);

}
