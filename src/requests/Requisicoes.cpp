// Request scan and dispatch: request files from other computers, then request
// records of the station database.
#include "core/Automacao.h"
#include "common/EntradaSegura.h"
#include "common/ErroSistema.h"
#include "common/Erros.h"
#include "common/Ini.h"
#include "common/PegaCampo.h"
#include "common/Texto1252.h"
#include "core/ComandoLongo.h"
#include "core/ObjetosDados.h"
#include "requests/RegrasRequisicao.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <dirent.h>

namespace RR = RegrasRequisicao;

namespace {
// Both dispatchers use this, so file and database requests log an unknown command with the same
// text.
QString LinhaNaoReconhecido(const QString& comando)
{
    return QStringLiteral("LeRequisicaoAutomacao: Comando:") + comando + QStringLiteral(", não reconhecido pela versão atual.");
}

// Request names whose bytes are not UTF-8, as a share with a Latin-1
// character set writes them. Qt's listing leaves such names out (they have no
// text that maps back to the file), so they are read from the folder itself.
QList<QByteArray> PedidosComNomeIlegivel(const QString& pasta)
{
    QList<QByteArray> nomes;
    // The folder name is encoded to bytes for opendir, and entries are kept as raw bytes, so a
    // name Qt cannot represent is still listed. A folder that cannot be opened yields an empty
    // list.
    DIR* d = ::opendir(QFile::encodeName(pasta).constData());
    if (!d) return nomes;
    while (const dirent* e = ::readdir(d)) {
        // Only entries typed as directories are skipped. An entry whose type reports as unknown
        // goes on to the name test.
        if (e->d_type == DT_DIR) continue;
        const QByteArray nome(e->d_name);
        // A new stateless decoder for each entry keeps one name's decoding error from carrying
        // into the next.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString texto = utf8.decode(nome);
        // The entry is kept only when it fails UTF-8 yet still looks like a request after lossy
        // decoding. Valid names are already in Qt's listing.
        if (utf8.hasError() && RR::NomeDePedido(texto)) nomes << nome;
    }
    ::closedir(d);
    return nomes;
}
}

bool Automacao::VerificaSeExisteRequisicao()
{
    bool resultado = false;
    try {
        // Cleared first, so a scan that throws or finds a file leaves LeRequisicaoAutomacao on the
        // file path rather than a stale NSU.
        lNSUSolicitacao = 0;
        amb_.operador.ProcessaEventos();
        const QString pastaLocal = Local(PastaRequisicoes);
        const QFileInfo infoPasta(pastaLocal);
        const bool disponivel = infoPasta.isDir() && infoPasta.isReadable();
        // The flag holds "unavailable", so equality with "available" means the state just changed.
        // For example, flag false and folder now missing gives false == false: the change is
        // logged once and the flag becomes true.
        if (disponivel == pastaRequisicoesIndisponivel_) {
            // Said when it goes away and when it is back, not at every scan.
            pastaRequisicoesIndisponivel_ = !disponivel;
            RegistraEvento(disponivel ? QStringLiteral("VerificaSeExisteRequisicao: pasta de pedidos disponível: ") + PastaRequisicoes
                                      : QStringLiteral("VerificaSeExisteRequisicao: pasta de pedidos inacessível: ") + PastaRequisicoes
                                          + QStringLiteral(" - ")
                                          + DescricaoErroSistema(infoPasta.exists() ? EACCES : ENOENT));
        }
        QStringList pedidos;
        QSet<QString> recusadosPresentes;
        // QDir lists only the names it can decode; the undecodable ones are gathered in the next
        // loop.
        for (const QString& nome : QDir(pastaLocal).entryList(QDir::Files)) {
            if (!RR::NomeDePedido(nome)) continue;
            if (RR::NomeDePedidoSeguro(nome)) {
                pedidos << nome;
                continue;
            }
            // Left where it is, said once, and never in the way of the others.
            recusadosPresentes.insert(nome);
            if (!pedidosRecusados_.contains(nome)) {
                RegistraEvento(QStringLiteral("VerificaSeExisteRequisicao: arquivo de pedido com nome inválido ignorado: ") + nome);
            }
        }
        // The set is rebuilt each scan from the names present, so an ignored name is logged the
        // first time it is seen and then only after it disappears and comes back.
        pedidosRecusados_ = recusadosPresentes;  // a name that comes back later is said again
        QSet<QByteArray> ilegiveisPresentes;
        for (const QByteArray& nome : PedidosComNomeIlegivel(pastaLocal)) {
            // Shown as the station's Windows programs wrote it.
            ilegiveisPresentes.insert(nome);
            if (!pedidosIlegiveis_.contains(nome)) {
                RegistraEvento(QStringLiteral("VerificaSeExisteRequisicao: arquivo de pedido com nome inválido ignorado: ")
                               + Texto1252::Decodifica(nome) + QStringLiteral(" - nome com caracteres fora do UTF-8"));
            }
        }
        pedidosIlegiveis_ = ilegiveisPresentes;
        if (!pedidos.isEmpty()) {
            // Only the first name after sorting is served on this pass; the rest wait for later
            // scans.
            RR::OrdenaPedidos(pedidos);
            resultado = true;
            if (CriarLogTimer) RegistraEvento(QStringLiteral("VerificaSeExisteRequisicao - Arquivo de Solicitação Existente"));
            QString pasta = PastaRequisicoes;
            // The path is kept in Windows form and mapped through Local only when used.
            // IdentificadorResposta later cuts the response identifier from its end.
            if (!pasta.endsWith(u'\\')) pasta += u'\\';
            lNomeArquivoReq = pasta + pedidos.first();
        } else {
            // Files come before database records: the database is asked only when no usable
            // request file is present.
            lNSUSolicitacao = Dados().solicitacaoFuncao().ProximaPendente();
            resultado = lNSUSolicitacao > 0;
        }
        amb_.operador.ProcessaEventos();
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO VerificaSeExisteRequisicao: ") + e.Descricao() + QStringLiteral(" - Err: ")
                       + QString::number(e.Numero()));
    }
    return resultado;
}

QString Automacao::LeRequisicaoAutomacao()
{
    try {
        // lNSUSolicitacao, set by the last scan, picks the source: above 0 means a database
        // record, otherwise the file named in lNomeArquivoReq.
        metricas_.RequisicaoAtendida(lNSUSolicitacao < 1 ? Metricas::OrigemRequisicao::Arquivo : Metricas::OrigemRequisicao::Banco);
        return lNSUSolicitacao < 1 ? AtendeArquivoRequisicao() : AtendeSolicitacaoBanco();
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("Erro LeRequisicaoAutomacao: Erro ao acessar o arquivo ") + lNomeArquivoReq
                       + QStringLiteral(". - ") + e.Descricao());
        // An empty string is also what a command with nothing to report returns.
        return QString();
    }
}

QString Automacao::AtendeArquivoRequisicao()
{
    const QString arquivo = Local(lNomeArquivoReq);
    lComandoReq = LeIni(RR::SecaoPedido, QStringLiteral("Comando"), arquivo);
    if (lAutomacaoPausada) {
        // Paused: the file stays and Origem is not read again; the answer goes
        // to the last requester read while running.
        if (lComandoReq == u"TIRA PAUSA AUTOMACAO") {
            // Reopened as after a lost device: a device that is not there
            // now starts an outage that retries by itself, instead of keeping
            // the pause and failing at every scan.
            lAutomacaoPausada = false;
            ReabrePortaComunicacao();
            // The reply is OK whatever the reopen found, so the requester gets OK even when the
            // device is absent.
            CriaArquivoRespAutomacao(QStringLiteral("OK"), QString());
        } else {
            CriaArquivoRespAutomacao(QStringLiteral("AUTOMACAO EM PAUSA"), QString());
        }
        return QString();
    }

    lOrigemReq = LeIni(RR::SecaoPedido, QStringLiteral("Origem"), arquivo);
    lParametroReq = LeIni(RR::SecaoPedido, QStringLiteral("Parametro"), arquivo);
    // Consumed before the command runs, so a failing command is not repeated.
    errno = 0;
    // A file that is already gone counts as consumed. Only a failed removal of an existing file
    // throws, and the throw reaches LeRequisicaoAutomacao before any command runs.
    if (QFile::exists(arquivo) && !QFile::remove(arquivo)) {
        throw ErroExecucao(Erro::AcessoArquivo, DescricaoErroArquivo(QFileDevice::RemoveError, errno));
    }
    // Fields 1 and 2 are split for every command, though only the card commands use them.
    const QString f1 = PegaCampo(lParametroReq, 1);
    const QString f2 = PegaCampo(lParametroReq, 2);
    const QString& c = lComandoReq;
    QString r;
    // Ativada and the unknown case answer inside their routines, pausa writes no answer, and fecha
    // ends the program. Every other command is answered OK here with the routine's result, even
    // when that result is empty.
    if (c == u"AUTOMACAO ATIVADA") {
        r = AutomacaoAtivada();
    } else if (c == u"AUTOMACAO LEITURA ENCERRANTE") {
        r = AutomacaoLeituraEncerrante();
        CriaArquivoRespAutomacao(QStringLiteral("OK"), r);
    } else if (c == u"AUTOMACAO PAUSA") {
        r = AutomacaoPausa();
    } else if (c == u"AUTOMACAO FECHA") {
        r = AutomacaoFecha();
    } else if (c == u"AUTOMACAO NUMERO CARTAO") {
        r = AutoLeCartaoInexistente();
        CriaArquivoRespAutomacao(QStringLiteral("OK"), r);
    } else if (c == u"AUTOMACAO INCLUI CARTAO") {
        // The inclusion is tried whatever f1 holds. Success is judged only by whether the later
        // search returns a six-character position.
        AutoIncluiCartaoIdentFid(f1);
        // A card the write refused is not searched: an empty number would walk
        // every register and could match a short answer.
        if (EntradaSegura::NumeroCartaoValido(f1)) r = PesquisaPosicaoCartao(f1, false, false);
        if (RR::PosicaoEncontrada(r)) {
            CriaArquivoRespAutomacao(QStringLiteral("OK"), r);
        } else {
            CriaArquivoRespAutomacao(QStringLiteral("ERRO - CARTAO NAO INCLUIDO"), QString());
        }
    } else if (c == u"AUTOMACAO EXCLUI CARTAO") {
        r = AutoExcluiCartaoIdentFid(f1, f2);
        CriaArquivoRespAutomacao(QStringLiteral("OK"), r);
    } else if (c == u"AUTOMACAO EXCLUI TODOS CARTAO") {
        r = AutoExcluiTodosCartaoIdentFid();
        CriaArquivoRespAutomacao(QStringLiteral("OK"), r);
    } else if (c == u"AUTOMACAO PESQUISA CARTAO") {
        // The answer is OK whether or not a position was found; the requester reads the result to
        // tell.
        r = PesquisaPosicaoCartao(f1, false, false);
        CriaArquivoRespAutomacao(QStringLiteral("OK"), r);
    } else {
        RegistraEvento(LinhaNaoReconhecido(c));
        r = AutomacaoComandoNaoReconhecido();
    }
    return r;
}

void Automacao::AprovaSolicitacao(const QString& retorno, const QString& linhaSucesso, const QString& linhaFalha)
{
    // Only the time of day is stamped. The log line depends on whether a row was updated.
    const bool ok = Dados().solicitacaoFuncao().DefineHoraAprovado(lNSUSolicitacao, amb_.relogio.Agora().time(), Versao, retorno);
    RegistraEvento(ok ? linhaSucesso : linhaFalha);
}

void Automacao::CancelaSolicitacao(const QString& retorno, bool registraNaoExecutado, const QString& linhaFalha)
{
    // Callers pass false when they log their own reason, as the unknown-command and price branches
    // do.
    if (registraNaoExecutado) {
        RegistraEvento(QStringLiteral("LeRequisicaoAutomacao: Comando:") + lComandoReq + QStringLiteral(", não foi executado com sucesso."));
    }
    const bool ok = Dados().solicitacaoFuncao().DefineHoraCancelamento(lNSUSolicitacao, amb_.relogio.Agora().time(), Versao, retorno);
    RegistraEvento(ok ? QStringLiteral("      Registro definido como cancelado.") : linhaFalha);
}

QString Automacao::AtendeSolicitacaoBanco()
{
    const QString aprovado = QStringLiteral("      Registro definido como aprovado.");
    const QString falhaAprovado = QStringLiteral(" ** Erro: Não foi possível definir Hora Aprovado!");
    const QString falhaCancelado = QStringLiteral(" ** Erro: Não foi possível definir a Hora Cancelamento!");
    SolicitacaoFuncao& s = Dados().solicitacaoFuncao();

    RegistraEvento(QStringLiteral("***** Início de Solicitação ***** - ") + QString::number(lNSUSolicitacao));
    // Analysis is stamped before the record is read, so the request leaves the pending list at
    // once. If the update matches no row, nothing else happens and a later scan may offer the same
    // NSU again.
    if (!s.DefineHoraAnalise(lNSUSolicitacao, amb_.relogio.Agora().time(), Versao)) {
        RegistraEvento(QStringLiteral(" ** Erro: Não foi possível definir Hora de Análise!"));
        return QString();
    }
    RegistraEvento(QStringLiteral("      Registro defido para análise."));
    // After a successful stamp this fails only if the row vanished meanwhile. The request is then
    // left as it stands.
    if (!s.Localiza(lNSUSolicitacao)) {
        RegistraEvento(QStringLiteral("  ** Solicitacao de Função NFe inexistente!") + QStringLiteral(" - NSU=") + QString::number(lNSUSolicitacao));
        return QString();
    }
    lComandoReq = s.Comando();
    RegistraEvento(QStringLiteral("      Comando a ser executado: ") + lComandoReq);
    lParametroReq = s.Parametro();
    const QString f1 = PegaCampo(lParametroReq, 1);
    const QString f2 = PegaCampo(lParametroReq, 2);
    const QString& c = lComandoReq;

    // Approves with "OK|@|" + r, or cancels when the routine reported failure
    // with an empty result.
    auto aprovaOuCancela = [&](const QString& r) {
        if (r.isEmpty()) CancelaSolicitacao(RR::RetornoErro, true, falhaCancelado);
        else AprovaSolicitacao(RR::RetornoOk + r, aprovado, falhaAprovado);
        return r;
    };

    // The card is looked up first, so a card already registered is approved with its position
    // without being written again.
    if (c == u"INCLUI CARTAO RFID") {
        if (!EntradaSegura::NumeroCartaoValido(f1)) {
            // Called only for its refusal and log line; its result is discarded and the request is
            // cancelled.
            AutoIncluiCartaoIdentFid(f1);  // refuses it and says so in the log
            CancelaSolicitacao(RR::RetornoErro, true, falhaCancelado);
            return QString();
        }
        QString r = PesquisaPosicaoCartao(f1, false, false);
        if (RR::PosicaoEncontrada(r)) {
            AprovaSolicitacao(RR::RetornoOk + r, QStringLiteral("      Registro definido como aprovado. Cartão já estava cadastrado."),
                              falhaAprovado);
            return r;
        }
        r = AutoIncluiCartaoIdentFid(f1);
        if (r.isEmpty()) {
            CancelaSolicitacao(RR::RetornoErro, true, falhaCancelado);
            return r;
        }
        // A second search confirms the write. A non-empty inclusion result with no position found
        // still cancels.
        r = PesquisaPosicaoCartao(f1, false, false);
        if (!RR::PosicaoEncontrada(r)) {
            CancelaSolicitacao(RR::RetornoErro, true, falhaCancelado);
            return r;
        }
        AprovaSolicitacao(RR::RetornoOk + r, aprovado, falhaAprovado);
        return r;
    }
    if (c == u"EXCLUI CARTAO RFID") return aprovaOuCancela(AutoExcluiCartaoIdentFid(f1, f2));
    if (c == u"EXCLUI CARTOES RFID") return aprovaOuCancela(AutoExcluiTodosCartaoIdentFid());
    if (c == u"AUTOMACAO ALTERA PRECO") {
        // If BicoDoTexto throws on a bad nozzle, the error reaches LeRequisicaoAutomacao and is
        // logged there. The request then stays stamped for analysis, neither approved nor
        // cancelled, and is not offered again.
        const bool alterado = AutoAlteraPrecoBombas(EntradaSegura::BicoDoTexto(f1), f2, true);
        // Both outcomes echo the original parameter text after the fixed prefix.
        if (alterado) AprovaSolicitacao(RR::RetornoOk + lParametroReq, aprovado, falhaAprovado);
        else CancelaSolicitacao(RR::RetornoErro + lParametroReq, false, falhaCancelado);
        return alterado ? QStringLiteral("OK") : QStringLiteral("ERRO");
    }
    if (c == u"AUTOMACAO LEITURA ENCERRANTE") return aprovaOuCancela(AutomacaoLeituraEncerrante());
    if (c == u"AUTOMACAO ATIVADA") {
        // Approved with the bare OK text; no routine runs for this command.
        AprovaSolicitacao(RR::RetornoOk, aprovado, QStringLiteral(" ** Erro AUTOMACAO ATIVA: Não foi possível definir Hora Aprovado!"));
        return QString();
    }
    if (c == u"RECADASTRA CARTOES") return aprovaOuCancela(RecadastraCartoes(f1));

    // Unknown commands are cancelled with their own return text. The not-executed line is skipped
    // because the unknown-command line was just logged.
    RegistraEvento(LinhaNaoReconhecido(c));
    CancelaSolicitacao(RR::RetornoNaoReconhecido, false, QStringLiteral(" ** Erro: Não foi possível definir Hora Cancelamento!"));
    return QString();
}

QString Automacao::RecadastraCartoes(const QString& pNumeroCartao)
{
    // The menu's re-registration, each card written once, then the new card.
    ComandoLongo comando(*this);
    RegravaCartoesLidos(1);
    // Only the inclusion's result decides approval or cancellation; the rewrite's outcome is not
    // checked here.
    return AutoIncluiCartaoIdentFid(pNumeroCartao);
}
