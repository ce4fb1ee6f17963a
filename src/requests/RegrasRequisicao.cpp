/*
 * Holds the request rules that need no disk access: which names count as requests, which can serve
 * as a single Windows file name, the order requests are served in, where a response identifier is
 * cut from the path, and what each client command and field must look like. The functions hold no
 * state, except the command table, which is built once on first use. The scanner and the response
 * writer call the name and identifier tests before building any path. The command table and
 * CampoRecusado let input be checked before it is filed.
 */
#include "requests/RegrasRequisicao.h"
#include "common/EntradaSegura.h"
#include "common/Erros.h"
#include "common/PegaCampo.h"
#include <algorithm>

namespace RegrasRequisicao {

bool NomeDePedido(const QString& nome)
{
    // The 11 is "Pedido_" (7) plus ".AUT" (4), so "Pedido_.AUT", with an empty middle, still
    // passes.
    return nome.size() >= 11 && nome.startsWith(QStringLiteral("Pedido_"), Qt::CaseInsensitive)
        && nome.endsWith(QStringLiteral(".AUT"), Qt::CaseInsensitive);
}

bool NomeDePedidoSeguro(const QString& nome)
{
    for (QChar c : nome) {
        // Codes below 32 are the control characters. An empty name passes because nothing rejects
        // it.
        if (c == u'\\' || c == u'/' || c == u':' || c.unicode() < 32) return false;
    }
    return true;
}

void OrdenaPedidos(QStringList& nomes)
{
    std::sort(nomes.begin(), nomes.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Names are compared case-insensitively first. Names that differ only in case fall back to
        // the exact comparison, so "PEDIDO_A.AUT" sorts before "Pedido_a.AUT" ('E' is below 'e'),
        // and the order is total and repeatable.
        return c != 0 ? c < 0 : a < b;
    });
}

QString IdentificadorResposta(const QString& lNomeArquivoReq)
{
    // The 19 is the 15 identifier characters plus the 4 of ".AUT". For
    // "...\Pedido_ABCDEFGHIJKLMNO.AUT" the slice is "ABCDEFGHIJKLMNO". A path shorter than 19
    // gives an empty string.
    const qsizetype inicio = lNomeArquivoReq.size() - 19;
    return inicio < 0 ? QString() : lNomeArquivoReq.mid(inicio, 15);
}

bool IdentificadorSeguro(const QString& lNomeArquivoReq)
{
    // This rejects the paths for which IdentificadorResposta would return an empty identifier.
    if (lNomeArquivoReq.size() < 19) return false;
    const QString id = IdentificadorResposta(lNomeArquivoReq);
    return !id.contains(QStringLiteral("..")) && NomeDePedidoSeguro(id);
}

QStringList LinhasResposta(const QString& origem, const QString& comando, const QString& retorno, const QString& parametro)
{
    return {QStringLiteral("[RETORNO AUTOMACAO]"), QStringLiteral("Origem=") + origem, QStringLiteral("Comando=") + comando,
            QStringLiteral("Retorno=") + retorno, QStringLiteral("Parametro=") + parametro};
}

bool PosicaoEncontrada(const QString& resultadoCartao)
{
    // Only the length of field 1 is tested, not whether it holds digits.
    return PegaCampo(resultadoCartao, 1).size() == 6;
}

const QList<ComandoAceito>& ComandosAceitos()
{
    // Built once on first call and never changed afterwards, so the pointers ComandoAceitoPorNome
    // returns stay valid.
    static const QList<ComandoAceito> comandos {
        {QStringLiteral("AUTOMACAO ALTERA PRECO"), Via::Banco, {Campo::Bico, Campo::Preco}},
        {QStringLiteral("AUTOMACAO LEITURA ENCERRANTE"), Via::Banco, {}},
        {QStringLiteral("AUTOMACAO ATIVADA"), Via::Banco, {}},
        {QStringLiteral("INCLUI CARTAO RFID"), Via::Banco, {Campo::Cartao}},
        {QStringLiteral("EXCLUI CARTAO RFID"), Via::Banco, {Campo::Cartao, Campo::Posicao}},
        {QStringLiteral("EXCLUI CARTOES RFID"), Via::Banco, {}},
        {QStringLiteral("RECADASTRA CARTOES"), Via::Banco, {Campo::Cartao}},
        {QStringLiteral("AUTOMACAO PAUSA"), Via::Arquivo, {}, true},
        {QStringLiteral("TIRA PAUSA AUTOMACAO"), Via::Arquivo, {}},
    };
    return comandos;
}

const ComandoAceito* ComandoAceitoPorNome(const QString& comando)
{
    // A linear search with an exact, case-sensitive comparison; the first match is returned.
    for (const ComandoAceito& c : ComandosAceitos())
        if (c.comando == comando) return &c;
    return nullptr;
}

QString NomeCampo(Campo campo)
{
    switch (campo) {
    case Campo::Bico: return QStringLiteral("BICO");
    case Campo::Preco: return QStringLiteral("PRECO");
    case Campo::Cartao: return QStringLiteral("CARTAO");
    case Campo::Posicao: return QStringLiteral("POSICAO");
    }
    // Reached only for a value outside the enum's named cases.
    return {};
}

QString DescricaoCampo(Campo campo)
{
    switch (campo) {
    case Campo::Bico: return QStringLiteral("número do bico no posto (1 a 32767)");
    case Campo::Preco: return QStringLiteral("preço com 4 dígitos (2759 = 2,759)");
    case Campo::Cartao: return QStringLiteral("número do cartão: 16 letras ou dígitos");
    case Campo::Posicao: return QStringLiteral("posição do registro do cartão: 6 dígitos");
    }
    return {};
}

namespace {
bool SoDigitos(const QString& texto)
{
    // The empty check is explicit because all_of is true over no characters.
    return !texto.isEmpty() && std::all_of(texto.cbegin(), texto.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}
}

QString CampoRecusado(Campo campo, const QString& valor)
{
    switch (campo) {
    case Campo::Bico: {
        // Digits only: the bridge would also take blanks and a fraction, which
        // a person typing a nozzle never means.
        if (!SoDigitos(valor)) return QStringLiteral("o bico deve ser um número inteiro positivo");
        try {
            // Any ErroExecucao from BicoDoTexto becomes the range message. Digits such as "0" or
            // "0000" reach the below-one message instead.
            if (EntradaSegura::BicoDoTexto(valor) < 1) return QStringLiteral("o bico deve ser maior que zero");
        } catch (const ErroExecucao&) {
            return QStringLiteral("o bico vai de 1 a 32767");
        }
        return {};
    }
    case Campo::Preco:
        // The concentrator's price field is "00" and four digits: the operator
        // menu asks for exactly four, and so does this.
        if (valor.size() != 4 || !EntradaSegura::PrecoValido(valor)) return QStringLiteral("o preço deve ter 4 dígitos (2759 = 2,759)");
        return {};
    case Campo::Cartao:
        if (!EntradaSegura::NumeroCartaoValido(valor)) return QStringLiteral("o cartão deve ter 16 letras ou dígitos");
        return {};
    case Campo::Posicao:
        if (!EntradaSegura::PosicaoRegistroValida(valor)) return QStringLiteral("a posição do registro deve ter 6 dígitos");
        return {};
    }
    return QStringLiteral("campo desconhecido");
}

QString JuntaCampos(const QStringList& valores)
{
    QString parametro;
    // Every value, the last one included, is followed by the separator: {"3", "2759"} gives "3",
    // separator, "2759", separator. An empty list gives an empty string.
    for (const QString& v : valores) parametro += v + SeparadorCampo;
    return parametro;
}

}
