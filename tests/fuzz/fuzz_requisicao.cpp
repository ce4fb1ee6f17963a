// A request file's name and content through the dispatcher's checks, up to
// the paths and concentrator commands they become. Input: the file name
// (UTF-8, as the folder lists it), NUL, the file's bytes (code page 1252).
#include "Propriedade.h"
#include "cards/RegrasCartao.h"
#include "common/Caminhos.h"
#include "common/EntradaSegura.h"
#include "common/Erros.h"
#include "common/Ini.h"
#include "common/PegaCampo.h"
#include "requests/RegrasRequisicao.h"

#include <QDir>
#include <QFileInfo>

namespace RR = RegrasRequisicao;
namespace ES = EntradaSegura;

namespace {
const QString Raiz = QStringLiteral("/raiz");
const QString Rede = QStringLiteral("/rede");
const QString PastaAutomacao = QStringLiteral("Automacao");
const QString PastaRequisicoes = QStringLiteral("C:\\Automacao\\");

// A command built from a checked value is one frame: "(" only at the start,
// ")" only at the end, so nothing can ride along behind it on the line.
bool UmQuadro(const QString& comando)
{
    return comando.startsWith(u'(') && comando.endsWith(u')') && comando.count(u'(') == 1 && comando.count(u')') == 1;
}

void ConfereParametros(const QString& parametro)
{
    const QString f1 = PegaCampo(parametro, 1);
    const QString f2 = PegaCampo(parametro, 2);
    if (ES::NumeroCartaoValido(f1)) {
        EXIGE(f1.size() == 16);
        EXIGE(UmQuadro(RegrasCartao::ComandoIncluiCartao(f1)));
        if (ES::PosicaoRegistroValida(f2)) EXIGE(UmQuadro(RegrasCartao::ComandoExcluiCartao(f1, f2)));
    }
    if (ES::PosicaoRegistroValida(f1)) EXIGE(UmQuadro(RegrasCartao::ComandoLeRegistro(f1)) && f1.size() == 6);
    if (ES::PrecoValido(f2)) {
        for (QChar c : f2) EXIGE(c >= u'0' && c <= u'9');
    }
    try {
        ES::BicoDoTexto(f1);
    } catch (const ErroExecucao& e) {
        EXIGE(e.Numero() == Erro::TiposIncompativeis || e.Numero() == Erro::Estouro);
    }
    // A refused value goes into one log line.
    const QString linha = ES::LinhaRecusa(QStringLiteral("AutoIncluiCartaoIdentFid"), ES::Recusa::NumeroCartao, f1);
    EXIGE(!linha.contains(u'\n') && !linha.contains(u'\r'));
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho)
{
    const QByteArray tudo(reinterpret_cast<const char*>(dados), qsizetype(tamanho));
    const qsizetype zero = tudo.indexOf('\0');
    const QString nome = QString::fromUtf8(zero < 0 ? tudo : tudo.left(zero));
    const QString conteudo = Texto1252::Decodifica(zero < 0 ? QByteArray() : tudo.mid(zero + 1));
    const MapaCaminhos mapa(Raiz, Rede);

    const QString origem = LeIniTexto(conteudo, RR::SecaoPedido, QStringLiteral("Origem"));
    ConfereParametros(LeIniTexto(conteudo, RR::SecaoPedido, QStringLiteral("Parametro")));
    LeIniTexto(conteudo, RR::SecaoPedido, QStringLiteral("Comando"));

    if (!RR::NomeDePedido(nome) || !RR::NomeDePedidoSeguro(nome)) return 0;
    // The request read from the request folder, nowhere else.
    const QString lNomeArquivoReq = PastaRequisicoes + nome;
    const QString local = mapa.Local(lNomeArquivoReq);
    EXIGE(local == Raiz + u'/' + PastaAutomacao + u'/' + nome);

    // The response goes into the requester's own share only.
    if (!NomeComputadorValido(origem) || !RR::IdentificadorSeguro(lNomeArquivoReq)) return 0;
    const QString identificador = RR::IdentificadorResposta(lNomeArquivoReq);
    EXIGE(identificador.size() == 15);
    const QString xArquivoTmp = QStringLiteral("\\\\") + origem + u'\\' + PastaAutomacao + QStringLiteral("\\Retorno_")
        + identificador + QStringLiteral(".TMP");
    const QString resposta = mapa.Local(xArquivoTmp);
    const QString pastaResposta = Rede + u'/' + origem + u'/' + PastaAutomacao;
    EXIGE(resposta == pastaResposta + QStringLiteral("/Retorno_") + identificador + QStringLiteral(".TMP"));
    EXIGE(QDir::cleanPath(resposta) == resposta);
    EXIGE(QFileInfo(resposta).path() == pastaResposta);
    // Its lines stay five lines whatever the request held.
    const QStringList linhas = RR::LinhasResposta(origem, QStringLiteral("AUTOMACAO PESQUISA CARTAO"), QStringLiteral("OK"),
                                                  QStringLiteral("000001|@|0123456789ABCDEF|@|"));
    EXIGE(linhas.size() == 5 && !linhas[1].contains(u'\n'));
    return 0;
}
