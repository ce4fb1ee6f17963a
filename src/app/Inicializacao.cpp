// Start-up and shutdown of the bridge.
#include "core/Automacao.h"
#include "common/Conversao.h"
#include "common/ErroSistema.h"
#include "common/Erros.h"
#include "common/Ini.h"
#include "core/ObjetosDados.h"
#include "data/ConexaoBanco.h"
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {
const QString LF = QStringLiteral("\n");
const QString CRLF = QStringLiteral("\r\n");
const QString Suporte = QStringLiteral("Entre em contato com o suporte técnico.");
const QString FechadoAutomaticamente = QStringLiteral("Este programa será fechado automaticamente.");
}

Automacao::Automacao(Ambiente ambiente)
    : amb_(std::move(ambiente)),
      log_(amb_.caminhos.Local(PastaLogs), amb_.relogio, amb_.operador)
{
    metricas_.Inicia(amb_.relogio.Agora(), Versao);
    // Error lines are counted by kind as the log file gets them; the journal
    // mirror, when there is one, goes after this (Servico::Preparo).
    log_.AoGravarLinha = [this](const QString& linha) { metricas_.LinhaDoLog(linha); };
}

Automacao::~Automacao() = default;

QString Automacao::LeIniConfiguracao(const QString& secao, const QString& chave) const
{
    return LeIni(secao, chave, Local(ArquivoIni));
}

namespace {
const QString ArquivoTrava = Automacao::PastaSistema + QStringLiteral("AutoTarveloCompany.lck");

// Whether the process that wrote a lock still runs this program. A process of
// another user whose program cannot be read counts as running: a second
// bridge on the same folders costs more than a refused start.
bool TravaDeProcessoVivo(qint64 pid, const QString& computador, const QString& programa)
{
    if (!computador.isEmpty() && computador != QSysInfo::machineHostName()) return true;  // cannot be checked from here
    if (pid <= 0) return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return false;
    QString executavel = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (executavel.isEmpty()) return true;
    executavel = QFileInfo(executavel.remove(QStringLiteral(" (deleted)"))).fileName();
    return programa.isEmpty() || executavel == programa;  // a reused number is someone else
}

// Why the lock file could not be made or taken over, in the station's words.
QString MotivoPastaDaTrava(const QString& pasta, int codigoPadrao)
{
    if (!QFileInfo(pasta).isDir()) return DescricaoErroSistema(ENOENT);
    if (::access(QFile::encodeName(pasta).constData(), W_OK) != 0) return DescricaoErroSistema(errno);
    return DescricaoErroSistema(codigoPadrao);
}
}

bool Automacao::OutraInstanciaAberta()
{
    // One bridge per set of folders: the lock lives in the system folder, which
    // every bridge for the same drive sees (a temporary folder may be private
    // to each process under a service manager). A killed bridge leaves a lock
    // that the next one takes over. Only a lock held by a running bridge means
    // "another is open"; a lock that cannot be taken for another reason is said
    // with its reason and ends the program with a status of its own.
    const QString local = Local(ArquivoTrava);
    trava_ = std::make_unique<QLockFile>(local);
    trava_->setStaleLockTime(0);

    if (trava_->tryLock(0)) return false;

    qint64 pid = 0;
    QString computador;
    QString programa;
    QString motivo;
    switch (trava_->error()) {
    case QLockFile::LockFailedError:
        if (!trava_->getLockInfo(&pid, &computador, &programa)) {
            // Just being written by another bridge, or left unreadable.
            if (trava_->tryLock(300)) return false;
            if (trava_->error() == QLockFile::LockFailedError && trava_->getLockInfo(&pid, &computador, &programa)
                && TravaDeProcessoVivo(pid, computador, programa)) {
                return true;
            }
            motivo = QStringLiteral("AutoTarvelo será fechado, pois a trava ") + ArquivoTrava
                + QStringLiteral(" não pode ser lida nem removida");
            break;
        }
        if (TravaDeProcessoVivo(pid, computador, programa)) return true;
        motivo = QStringLiteral("AutoTarvelo será fechado, pois a trava ") + ArquivoTrava
            + QStringLiteral(" deixada pelo processo %1, que não está mais aberto, não pode ser removida: ").arg(pid)
            + MotivoPastaDaTrava(QFileInfo(local).path(), EPERM);
        break;
    case QLockFile::PermissionError:
        motivo = QStringLiteral("AutoTarvelo será fechado, pois não foi possível criar a trava ") + ArquivoTrava
            + QStringLiteral(": ") + MotivoPastaDaTrava(QFileInfo(local).path(), EACCES);
        break;
    default:
        motivo = QStringLiteral("AutoTarvelo será fechado, pois não foi possível criar a trava ") + ArquivoTrava
            + QStringLiteral(": ") + MotivoPastaDaTrava(QFileInfo(local).path(), EIO);
        break;
    }
    GravaArquivoLog(motivo);
    EncerraJa(CodigoSaida::TravaIndisponivel);
}

void Automacao::LeConfiguracaoPosto()
{
    // 16-bit fields: a value that does not fit stops start-up with its overflow
    // instead of storing every sale under another company.
    QuantidadeBicos = Conversao::Inteiro16Inicial(LeIniConfiguracao(QStringLiteral("OUTRAS"), QStringLiteral("Quantidade de Bicos")));
    CodigoEmpresa = Conversao::Inteiro16Inicial(LeIniConfiguracao(QStringLiteral("OUTRAS"), QStringLiteral("Codigo da Empresa")));
    NomeEmpresa = LeIniConfiguracao(QStringLiteral("OUTRAS"), QStringLiteral("Nome da Empresa"));
    CriarLogTimer = LeIniConfiguracao(QStringLiteral("OUTRAS"), QStringLiteral("Criar Log Timer")) == u"SIM";
    UsarIdentFid = LeIniConfiguracao(QStringLiteral("AUTOMACAO"), QStringLiteral("Usar IdentFID")) == u"SIM";
}

void Automacao::LeConfiguracao()
{
    LeConfiguracaoPosto();
    NumeroEmail = Conversao::InteiroEstrito(LeIniConfiguracao(QStringLiteral("EMAIL"), QStringLiteral("Numero do Email")));
    EmailConcluido = LeIniConfiguracao(QStringLiteral("EMAIL"), QStringLiteral("Concluido")) == u"SIM";
    RegistraEvento(QStringLiteral("Usando DLL da Tarvelo"));
    RegistraEvento(UsarIdentFid ? QStringLiteral("Usando IdentFID") : QStringLiteral("Não Usando IdentFID"));
}

QString Automacao::TipoBancoDesconhecido(const QString& tipo)
{
    // A misspelt engine must not send the sales to a local file nobody reads.
    if (tipo.isEmpty() || tipo == u"SQLITE" || tipo == u"POSTGRESQL") return {};
    return QStringLiteral("[BANCO] Tipo desconhecido: ") + tipo + QStringLiteral(" (SQLITE ou POSTGRESQL)");
}

void Automacao::ConectaBanco()
{
    QString aviso = CabecalhoAvisoEmail(amb_.relogio.Agora());

    const QString tipo = LeIniConfiguracao(QStringLiteral("BANCO"), QStringLiteral("Tipo")).toUpper();
    const QString tipoRecusado = TipoBancoDesconhecido(tipo);
    conexao_ = std::make_unique<ConexaoBanco>(ConfiguracaoDoBanco(tipo));
    if (tipoRecusado.isEmpty() && conexao_->Conectar()) {
        RegistraEvento(QStringLiteral("Conectado ao Banco"));
        EncerraQuedaDoBanco();
        return;
    }
    RegistraEvento(QStringLiteral("AutoTarvelo Nao Conectado com o BD"));
    RegistraEvento(tipoRecusado.isEmpty() ? conexao_->UltimoErro() : tipoRecusado);
    aviso += QStringLiteral("Conexao com banco de dados não ativa ao iniciar o AutoTarvelo.") + CRLF;
    AvisaBancoForaDoAr(aviso);
    amb_.operador.CaixaMensagem(QStringLiteral("A automação não irá funcionar por falta de comunicação com o banco de dados!")
                                    + LF + Suporte,
                                QStringLiteral("Erro de Comunicação!"), Icone::Critico);
    EncerraJa(CodigoSaida::SemBanco);
}

void Automacao::VerificaComputador()
{
    const QString configurado = LeIniConfiguracao(QStringLiteral("LOCALIZACAO"), QStringLiteral("Computador com automacao"));
    if (configurado.toUpper() == NomeComputador(amb_.host, amb_.operador).toUpper()) return;
    amb_.operador.CaixaMensagem(QStringLiteral("O computador configurado para rodar este programa deve ser o: ") + configurado
                                    + LF + Suporte + LF + FechadoAutomaticamente,
                                QStringLiteral("Computador Não Autorizado a Executar Este Programa!"), Icone::Critico);
    Descarrega(CodigoSaida::ComputadorNaoAutorizado);
}

void Automacao::AbreLigacao()
{
    if (IniciaAutomacao()) return;
    amb_.operador.CaixaMensagem(QStringLiteral("Erro ao Iniciar comunicação com o equipamento de Automação!") + LF + Suporte
                                    + LF + FechadoAutomaticamente,
                                QStringLiteral("Erro Grave de Comunicação!"), Icone::Critico);
    Descarrega(CodigoSaida::FalhaComunicacao);
}

void Automacao::FormLoad()
{
    try {
        Caption += QStringLiteral(" V-") + Versao;
        GravaArquivoLog(QString());
        RegistraEvento(Caption + QStringLiteral(" Iniciado."));
        if (OutraInstanciaAberta()) {
            GravaArquivoLog(QStringLiteral("AutoTarvelo será fechado, pois existe outro aberto"));
            EncerraJa(CodigoSaida::OutraInstancia);
        }
        if (IconeBandeja) IconeBandeja(true, Caption);
        LeConfiguracao();
        ConectaBanco();
        PastaAutomacao = LeIniConfiguracao(QStringLiteral("LOCALIZACAO"), QStringLiteral("Pasta da automacao"));
        if (PastaAutomacao.isEmpty()) PastaAutomacao = QStringLiteral("Automacao");
        lAutomacaoPausada = false;
        VerificaComputador();
        AbreLigacao();
        RegistraEvento(QString());
        PastaRequisicoes = QStringLiteral("C:\\") + PastaAutomacao + QStringLiteral("\\");
        PadraoRequisicoes = QStringLiteral("Pedido_*.AUT");
        if (NomeFabricante == u"DEMONSTRACAO") {
            RegistraEvento(QStringLiteral("EM DEMONSTRACAO - DESCONECTADO COM O CONCENTRADOR"));
            InformaRepouso(EstadoServico::Demonstracao);
            return;
        }
        AguardaBloqueioEmpresa();
        ExecutaCicloAutomacao();
    } catch (const ErroExecucao& e) {
        // Start-up stops where it was; the program stays idle until closed.
        RegistraEvento(QStringLiteral("** ERRO Form Load: ") + e.Descricao() + QStringLiteral(" - Err: ")
                       + QString::number(e.Numero()));
        InformaRepouso(QStringLiteral("** ERRO Form Load: ") + e.Descricao());
    }
}

namespace {
// How often the lock of another bridge of the company is tried again, and the
// step of the wait in between (the window and a close request stay answered).
constexpr int IntervaloBloqueioEmpresaMs = 5000;
constexpr int PassoEsperaBloqueioMs = 500;
}

void Automacao::AguardaBloqueioEmpresa()
{
    // Never an exit for it: after a power cut the old bridge's session holds
    // the lock until the server's keepalive drops it, and a status the service
    // does not restart would leave the station stopped for good.
    bool aguardando = false;
    for (;;) {
        try {
            if (Banco().TomaBloqueioEmpresa(CodigoEmpresa)) break;
        } catch (const ErroExecucao& e) {
            RegistraEvento(QStringLiteral("** ERRO AguardaBloqueioEmpresa: ") + e.Descricao() + QStringLiteral(" - Err: ")
                           + QString::number(e.Numero()));
            Descarrega(CodigoSaida::SemBanco);
        }
        if (!aguardando) {
            aguardando = true;
            RegistraEvento(QStringLiteral("Outra automação da empresa %1 está conectada ao banco de dados; aguardando que ela "
                                          "feche, sem consultar o concentrador.")
                               .arg(CodigoEmpresa));
            // Started as far as the service manager goes: the wait may last.
            NotificadorServico().Pronto();
            InformaEstado(EstadoServico::OutraAutomacao);
        }
        for (int esperado = 0; esperado < IntervaloBloqueioEmpresaMs; esperado += PassoEsperaBloqueioMs) {
            NotificadorServico().Vivo();
            InformaEstado(EstadoServico::OutraAutomacao);  // the metrics file stays fresh while it waits
            amb_.operador.ProcessaEventos();
            EsperaMilissegundos(amb_.relogio, PassoEsperaBloqueioMs);
        }
    }
    if (aguardando) {
        RegistraEvento(QStringLiteral("A outra automação da empresa %1 deixou o banco de dados; automação iniciada.").arg(CodigoEmpresa));
    }
}

void Automacao::LiberaObjetosDados()
{
    dados_.reset();
    conexao_.reset();
}

void Automacao::Descarrega(CodigoSaida codigo)
{
    if (IconeBandeja) IconeBandeja(false, Caption);
    // The released sale's mark, if its clear is still owed, once more: left
    // standing, the next run would take a genuine twin for that sale.
    if (limpezaPendente_ && conexao_ && !conexao_->EmTransacao()) TentaLimparLiberacao();
    if (codigo == CodigoSaida::VendaNaoGravada || codigo == CodigoSaida::RelogioNaoAtualizado) {
        RegistraFechamentoRepetido(codigo);
    }
    RegistraEvento(Caption + QStringLiteral(" Finalizando."));
    if (amb_.porta.PortOpen()) {
        try {
            amb_.porta.setPortOpen(false);
        } catch (const ErroExecucao&) {
            // Closing a line that is already gone changes nothing for the shutdown.
        }
    }
    LiberaObjetosDados();
    throw ProgramaEncerrado {codigo};
}

void Automacao::EncerraJa(CodigoSaida codigo)
{
    throw ProgramaEncerrado {codigo};
}

ConexaoBanco& Automacao::Banco()
{
    // Start-up stopped before the database (a configuration error) leaves the
    // window's commands running: they meet a run-time error, not a null.
    if (!conexao_) throw ConexaoBanco::SemConexao();
    return *conexao_;
}

void Automacao::DefineConexao(std::unique_ptr<ConexaoBanco> conexao)
{
    dados_.reset();
    conexao_ = std::move(conexao);
}

ObjetosDados& Automacao::Dados()
{
    if (!dados_) dados_ = std::make_unique<ObjetosDados>(Banco());
    return *dados_;
}

ConfiguracaoBanco Automacao::ConfiguracaoDoBanco(const QString& tipo) const
{
    const QString secao = QStringLiteral("BANCO");
    ConfiguracaoBanco c;
    c.tipo = tipo == u"POSTGRESQL" ? ConfiguracaoBanco::PostgreSQL : ConfiguracaoBanco::SQLite;
    const QString arquivo = LeIniConfiguracao(secao, QStringLiteral("Arquivo"));
    c.arquivo = Local(arquivo.isEmpty() ? ArquivoBancoPadrao : arquivo);
    c.conexao = LeIniConfiguracao(secao, QStringLiteral("Conexao"));
    return c;
}
