// Response files and the control commands of request files.
#include "core/Automacao.h"
#include "common/Caminhos.h"
#include "common/ErroSistema.h"
#include "common/Erros.h"
#include "common/Texto1252.h"
#include "requests/RegrasRequisicao.h"
#include <QFile>
#include <cerrno>

namespace RR = RegrasRequisicao;

bool Automacao::CriaArquivoRespAutomacao(const QString& pRetorno, const QString& pParametro)
{
    // The identifier is cut before any check, so both names exist even for a request that will be
    // refused; they then appear only in the log.
    const QString identificador = RR::IdentificadorResposta(lNomeArquivoReq);
    const QString xArquivoTmp = QStringLiteral("\\\\") + lOrigemReq + u'\\' + PastaAutomacao + QStringLiteral("\\Retorno_")
        + identificador + QStringLiteral(".TMP");
    // Drops "TMP" and appends "AUT", so the final name differs from the temporary one only in its
    // extension.
    const QString xArquivoResp = xArquivoTmp.left(xArquivoTmp.size() - 3) + QStringLiteral("AUT");
    try {
        // Origem and the request's name come from other computers: neither may
        // lead the response anywhere but into the requester's own share.
        if (!NomeComputadorValido(lOrigemReq)) {
            throw ErroExecucao(Erro::CaminhoNaoEncontrado, QStringLiteral("Origem não é um nome de computador válido"));
        }
        if (!RR::IdentificadorSeguro(lNomeArquivoReq)) {
            throw ErroExecucao(Erro::CaminhoNaoEncontrado, QStringLiteral("Nome do arquivo de pedido não serve para a resposta"));
        }
        QFile tmp(Local(xArquivoTmp));
        errno = 0;
        // Truncate lets a temporary file left by an earlier failed attempt be overwritten.
        if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw ErroExecucao(Erro::CaminhoNaoEncontrado, DescricaoErroArquivo(tmp.error(), errno));
        }
        const QByteArray conteudo = Texto1252::LinhasCRLF(RR::LinhasResposta(lOrigemReq, lComandoReq, pRetorno, pParametro));
        errno = 0;
        // The content is written in one call; a short write or a failed flush is an error.
        if (tmp.write(conteudo) != conteudo.size() || !tmp.flush()) {
            throw ErroExecucao(Erro::AcessoArquivo, DescricaoErroArquivo(tmp.error(), errno));
        }
        RegistraEvento(QStringLiteral("CriaArquivoRespAutomacao: Origem=") + lOrigemReq + QStringLiteral(" - Comando=") + lComandoReq
                       + QStringLiteral(" - Retorno=") + pRetorno + QStringLiteral(" - Parametro=") + pParametro
                       + QStringLiteral(" - xArquivoResp=") + xArquivoResp + QStringLiteral(" - xArquivoTmp=") + xArquivoTmp
                       + QStringLiteral(" - lNomeArquivoReq=") + lNomeArquivoReq);
        // Closed before the rename so the content is complete before it appears under the .AUT
        // name the requester looks for.
        tmp.close();
        // The move never replaces a response the requester has not taken yet.
        if (QFile::exists(Local(xArquivoResp))) {
            // The temporary file stays behind here; a later response with the same identifier
            // truncates it.
            throw ErroExecucao(Erro::ArquivoJaExiste, QStringLiteral("Arquivo já existe"));
        }
        if (!QFile::rename(Local(xArquivoTmp), Local(xArquivoResp))) {
            throw ErroExecucao(Erro::AcessoArquivo, QStringLiteral("Erro de acesso ao caminho/arquivo"));
        }
        return true;
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** Erro ao gerar arquivo ") + xArquivoResp + QStringLiteral(" - Origem=") + lOrigemReq
                       + QStringLiteral("! - ") + e.Descricao() + QStringLiteral(" - Rotina: CriaArquivoRespAutomacao"));
        return false;
    }
}

QString Automacao::AutomacaoAtivada()
{
    RegistraEvento(QStringLiteral("AutomacaoAtivada: olá"));
    // Answers OK with no parameter; the log line is the only other effect.
    CriaArquivoRespAutomacao(QStringLiteral("OK"), QString());
    return QString();
}

QString Automacao::AutomacaoPausa()
{
    try {
        // A port already closed by a lost device still pauses: there is
        // nothing waiting to count and nothing to close.
        const bool aberta = Porta().PortOpen();
        RegistraEvento(QStringLiteral("AutomacaoPausa: Status=%1-%2-%3")
                           .arg(aberta ? Porta().InBufferCount() : 0)
                           .arg(Porta().InBufferSize())
                           .arg(Porta().InputLen()));
        if (aberta) Porta().setPortOpen(false);
        RegistraEvento(QStringLiteral("AutomacaoPausa: olá"));
        // Set only if nothing above threw. A failure only logs and leaves the automation running.
        lAutomacaoPausada = true;
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO AutomacaoPausa: ") + e.Descricao() + QStringLiteral(" - Err: ") + QString::number(e.Numero()));
    }
    return QString();
}

QString Automacao::AutomacaoFecha()
{
    RegistraEvento(QStringLiteral("AutomacaoFecha: "));
    // Ends the program with the normal exit code. The request file was removed before dispatch, so
    // it cannot trigger this command again.
    EncerraJa(CodigoSaida::Normal);
}

QString Automacao::AutomacaoComandoNaoReconhecido()
{
    // The empty result matches the other routines that answer for themselves.
    CriaArquivoRespAutomacao(QStringLiteral("COMANDO NAO RECONHECIDO"), QString());
    return QString();
}
