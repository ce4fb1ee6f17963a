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

// The local path is one file right in the request folder, named `nome`.
bool NaPastaDePedidos(const QString& local, const QString& nome)
{
    const QFileInfo info(local);
    return QDir::cleanPath(local) == local && info.path() == Raiz + u'/' + PastaAutomacao && info.fileName() == nome;
}

// The local path is a "Retorno_" file right in the Automacao folder of the
// requester's share: <rede>/<origem as one element>/Automacao/Retorno_<15>.TMP.
// The shape is fixed here, not made from the request, so an Origem or a name
// that slips past the checks shows as a path of another shape.
bool NoCompartilhamentoDaOrigem(const QString& local, const QString& origem)
{
    const QString prefixo = Rede + u'/';
    if (!local.startsWith(prefixo) || QDir::cleanPath(local) != local) return false;
    const QStringList partes = local.mid(prefixo.size()).split(u'/');
    return partes.size() == 3 && partes[0] == origem && !partes[0].isEmpty() && partes[0] != QStringLiteral(".")
        && partes[0] != QStringLiteral("..") && partes[1] == PastaAutomacao && partes[2].size() == 8 + 15 + 4
        && partes[2].startsWith(QStringLiteral("Retorno_")) && partes[2].endsWith(QStringLiteral(".TMP"));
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

    // Both paths are made from the name and Origem as they came, before any
    // check: whatever a check lets through must land where it belongs.
    // The request is read from the request folder, nowhere else.
    const QString lNomeArquivoReq = PastaRequisicoes + nome;
    const bool pedidoAceito = RR::NomeDePedido(nome) && RR::NomeDePedidoSeguro(nome);
    if (pedidoAceito) EXIGE(NaPastaDePedidos(mapa.Local(lNomeArquivoReq), nome));

    // The response goes into the requester's own share only. The routine that
    // writes it checks Origem and the identifier itself, whatever the
    // dispatcher let through before.
    const QString identificador = RR::IdentificadorResposta(lNomeArquivoReq);
    const QString xArquivoTmp = QStringLiteral("\\\\") + origem + u'\\' + PastaAutomacao + QStringLiteral("\\Retorno_")
        + identificador + QStringLiteral(".TMP");
    const bool respostaAceita = NomeComputadorValido(origem) && RR::IdentificadorSeguro(lNomeArquivoReq);
    if (!respostaAceita) return 0;
    EXIGE(identificador.size() == 15);
    EXIGE(NoCompartilhamentoDaOrigem(mapa.Local(xArquivoTmp), origem));
    // Its lines stay five lines whatever the request held.
    const QStringList linhas = RR::LinhasResposta(origem, QStringLiteral("AUTOMACAO PESQUISA CARTAO"), QStringLiteral("OK"),
                                                  QStringLiteral("000001|@|0123456789ABCDEF|@|"));
    EXIGE(linhas.size() == 5 && linhas[1] == QStringLiteral("Origem=") + origem);
    for (const QString& l : linhas) EXIGE(!l.contains(u'\n') && !l.contains(u'\r'));
    return 0;
}
