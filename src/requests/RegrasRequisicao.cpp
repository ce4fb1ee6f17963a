#include "requests/RegrasRequisicao.h"
#include "common/PegaCampo.h"
#include <algorithm>

namespace RegrasRequisicao {

bool NomeDePedido(const QString& nome)
{
    return nome.size() >= 11 && nome.startsWith(QStringLiteral("Pedido_"), Qt::CaseInsensitive)
        && nome.endsWith(QStringLiteral(".AUT"), Qt::CaseInsensitive);
}

bool NomeDePedidoSeguro(const QString& nome)
{
    for (QChar c : nome) {
        if (c == u'\\' || c == u'/' || c == u':' || c.unicode() < 32) return false;
    }
    return true;
}

void OrdenaPedidos(QStringList& nomes)
{
    std::sort(nomes.begin(), nomes.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
}

QString IdentificadorResposta(const QString& lNomeArquivoReq)
{
    const qsizetype inicio = lNomeArquivoReq.size() - 19;
    return inicio < 0 ? QString() : lNomeArquivoReq.mid(inicio, 15);
}

bool IdentificadorSeguro(const QString& lNomeArquivoReq)
{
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
    return PegaCampo(resultadoCartao, 1).size() == 6;
}

}
