#pragma once
// The one owner of all automation state: configuration, link, cycle flags,
// decoded sale, card lists and request state, with the routines that act on
// them. The routines of each subsystem are defined in that subsystem's folder;
// the window and the headless shell only drive this object. No widgets here.
#include "common/Caminhos.h"
#include "common/Host.h"
#include "common/LogEventos.h"
#include "common/Metricas.h"
#include "common/Moeda.h"
#include "common/Operador.h"
#include "common/Relogio.h"
#include "common/NotificaSistema.h"
#include "concentrator/LeituraAntecipada.h"
#include "concentrator/PortaSerial.h"
#include "concentrator/PerdaPorta.h"
#include "concentrator/SilencioConcentrador.h"
#include "sales/DrenagemLinha.h"
#include "sales/OcupacaoBanco.h"
#include "sales/QuarentenaRegistro.h"
#include "sales/RegrasVenda.h"
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>

class Abastecimento;
class ConexaoBanco;
class ErroExecucao;
struct ObjetosDados;
struct ConfiguracaoBanco;
class QLockFile;

// Why the process ended; the exit status tells a supervisor.
enum class CodigoSaida : int {
    Normal = 0,             // asked to close (close button, SIGTERM, a close request)
    OutraInstancia = 1,     // another bridge runs on the same folders
    SemBanco = 2,           // the station database could not be reached
    ComputadorNaoAutorizado = 3,
    FalhaComunicacao = 4,   // the serial link could not be opened
    RelogioNaoAtualizado = 5,
    VendaNaoGravada = 6,    // a sale that could not be stored
    DadosForaDoPadrao = 7,  // a malformed concentrator answer at a station that ends on it
    TravaIndisponivel = 8,  // the single-instance lock could not be made or taken over (folder, permission)
};

// Thrown to end the program: the polling cycle and whatever routine was running
// are abandoned. `comDescarga` tells whether the shutdown steps already ran.
struct ProgramaEncerrado {
    CodigoSaida codigo;
};

struct Ambiente {
    PortaSerial& porta;
    Relogio& relogio;
    Operador& operador;
    Host& host;
    MapaCaminhos caminhos;
};

class Automacao {
public:
    explicit Automacao(Ambiente ambiente);
    ~Automacao();
    Automacao(const Automacao&) = delete;
    Automacao& operator=(const Automacao&) = delete;

    // ---- Fixed values
    static inline const QString Versao = QStringLiteral("4.06.23-a");
    static inline const QString PastaSistema = QStringLiteral("C:\\Tarvelo\\AutoTarveloCompany\\");
    static inline const QString PastaLogs = QStringLiteral("C:\\Tarvelo\\AutoTarveloCompany\\Logs\\");
    static inline const QString ArquivoIni = QStringLiteral("C:\\Tarvelo\\AutoTarveloCompany\\AutoTarveloCompany.INI");
    static inline const QString ArquivoBancoPadrao = QStringLiteral("C:\\Tarvelo\\AutoTarveloCompany\\AutoTarvelo.db");
    static inline const QString ArquivoCaixaSaidaEmail = QStringLiteral("C:\\Tarvelo\\AutoTarveloCompany\\CaixaSaidaEmail.db");
    static inline const QString ArquivoPedidoEmail = QStringLiteral("C:\\vb5\\vrk\\vrk_cadastro.ini");
    // The message that carries the notice of a database outage still going on,
    // so that starts repeated by a service manager append to it.
    static inline const QString ArquivoQuedaBanco = QStringLiteral("C:\\Tarvelo\\AutoTarveloCompany\\QuedaBanco.ini");
    // The last closes for a sale not stored (status 6) and for a clock never
    // taken (status 5), so that a service manager's restarts that repeat get
    // one e-mail notice across runs.
    static inline const QString ArquivoFechamentos = QStringLiteral("C:\\Tarvelo\\AutoTarveloCompany\\FechamentosRepetidos.ini");

    // ---- Start-up and shutdown
    // The whole start-up. Returns when the program is to stay idle (demonstration
    // mode, a start-up error); throws ProgramaEncerrado when it ends.
    void FormLoad();
    // Closing through the window's unload: the shutdown steps, then the end.
    [[noreturn]] void Descarrega(CodigoSaida codigo);
    // Ending at once, without the shutdown steps.
    [[noreturn]] void EncerraJa(CodigoSaida codigo);
    // Tray icon hook (the window puts it up and removes it).
    std::function<void(bool adicionar, const QString& dica)> IconeBandeja;

    // ---- Event log
    void RegistraEvento(const QString& texto) { log_.RegistraEvento(texto); }
    void GravaArquivoLog(const QString& texto) { log_.GravaArquivoLog(texto); }
    LogEventos& Log() { return log_; }
    QString Local(const QString& caminhoWindows) const { return amb_.caminhos.Local(caminhoWindows); }
    QString LeIniConfiguracao(const QString& secao, const QString& chave) const;

    // ---- Serial link
    bool IniciaAutomacao();
    // A serial device that went away: logged once (again every ten minutes),
    // tried again every few seconds, and after ten minutes one e-mail notice.
    void RegistraPortaPerdida(const QString& motivo);
    void AcompanhaPortaPerdida();
    // Opens the port again and resumes as after a pause: discards what waits,
    // counter 1, and after a lost device the concentrator's identity logged
    // from its first complete status line. A device that does not open starts
    // (or goes on with) the outage; false then.
    bool ReabrePortaComunicacao();
    // A concentrator that answers nothing behind a device that is there
    // (ConcentradorSemResposta.cpp): the end of each pass that talked to it,
    // with whether any valid answer came; the state said once, begun and
    // ended, and its e-mail notice. While in it, each pass is this one.
    void AcompanhaSilencio(bool respondeu);
    void PassoSemResposta();
    // The verbose status lines, once asked for, from the status answer in hand.
    void RegistraStatusDetalhadoPendente();

    // ---- Polling cycle, status, clock, in progress
    bool LoopAutomacao();
    // One pass with the port in hand (or closed by a pause): clock, status, sale, quiet pass.
    void PassoAutomacao();
    void AutoVerificaStatusBombas(bool pGeraLogTudo);
    void AutoAtualizaRelogioEquip();
    void AutoPedeAbastecimentoEmAndamento();
    bool MudaSituacaoBico(int16_t pBico, const QString& pSituacao, Moeda pLitragem);

    // ---- Sale capture
    bool AutoPedeAbastecimento();
    // False when the record could not be decoded: the sale is then neither
    // stored nor released, and is read again.
    bool AutoAtualizaAbastecimento(const QString& pAbastecimento);
    // The same with the month and year a record's day belongs to given: the
    // reconciliation dates a sale by its log file, not by today.
    bool AutoAtualizaAbastecimento(const QString& pAbastecimento, const QDate& pDataReferencia);
    void AjustaCasasDecimaisLitragem();
    bool AutoAtualTabeAbastecimento();
    // Stores the sale, marks its nozzle finished and marks it as awaiting
    // release, in one commit. False when nothing was stored; GravacaoOcupada
    // then tells a database that was only busy (the sale is tried again) from
    // any other failure.
    bool GravaAbastecimentoFinalizado();
    bool GravacaoOcupada() const { return gravacaoOcupada_; }
    // Once "(&I)" is on the line: the second durable write, clearing the mark.
    void LimpaLiberacaoPendente();
    // A released sale whose mark could not be cleared yet: until it is, no
    // sale is read, since a genuine twin would be taken for that sale offered
    // again. Each pass tries the clear first; refused for about two minutes
    // in a row, the program closes with status 6.
    bool LimpezaLiberacaoPendente() const { return limpezaPendente_; }
    void RetomaLimpezaLiberacao();
    void AutoAtualTabeEncerranteAtual();
    // ---- Records the decoding rules refuse, and twins listed for review
    // (QuarentenaAbastecimento.cpp). Test runs only: the span a refused record
    // must be read over before it is set aside (a minute in service).
    void DefineIntervaloQuarentena(int64_t ms) { quarentena_.DefineIntervaloMinimo(ms); }
    // The row just stored twins an earlier one of the same raw record that
    // cannot identify its sale: listed in RevisaoAbastecimento, in the sale's
    // own transaction.
    void ListaGemeaParaRevisao(const QString& registro, int32_t sequencia);
    // Re-imports from one hour's log the card sales the sale table lacks; the
    // whole dialogue goes through the operator seam.
    void ConferenciaAbastecimento();
    // Part of the reconciliation (ConferenciaQuarentena.cpp): every record set
    // aside whose corrected text the back office filled in is stored as a
    // sale, dated in the month it was read, and linked back to its row.
    void IncluiRegistrosCorrigidos();

    // ---- Price change and totalizer reading
    bool AutoAlteraPrecoBombas(int16_t pBico, const QString& pPreco, bool pGeraLogTudo);
    QString AutomacaoLeituraEncerrante();

    // ---- Card registers
    QString AutoIncluiCartaoIdentFid(const QString& pNumeroCartao);
    QString AutoExcluiCartaoIdentFid(const QString& pNumeroCartao, const QString& pPosicaoRegistro);
    QString AutoExcluiTodosCartaoIdentFid();
    QString AutoLerCartaoIdentFid(const QString& pNumeroCartao, const QString& pPosicaoRegistro,
                                  bool pSomenteMostraCartoesLidos);
    QString PesquisaPosicaoCartao(const QString& pNumeroCartao, bool pMostraMensagem, bool pSomenteMostraCartoesLidos);
    QString AutoLeCartaoInexistente();

    // ---- Requests
    bool VerificaSeExisteRequisicao();
    QString LeRequisicaoAutomacao();
    bool CriaArquivoRespAutomacao(const QString& pRetorno, const QString& pParametro);
    QString AutomacaoAtivada();
    QString AutomacaoPausa();
    QString AutomacaoFecha();
    QString AutomacaoComandoNaoReconhecido();
    // Re-registration of every card the concentrator holds, then the new one.
    QString RecadastraCartoes(const QString& pNumeroCartao);
    // Collects every card, deletes them all and writes each back, trying a
    // card that gets no answer up to pTentativas times in all, and keeps the
    // card registry's positions in step.
    void RegravaCartoesLidos(int pTentativas);

    // ---- E-mail notification request
    bool GeraPedidoEmail(const QString& empresa, const QString& nomeEmpresa, const QString& assunto,
                         const QString& mensagem, bool concluido, int32_t numeroEmail);
    // The head of every notice: the station and the date and time it is told.
    QString CabecalhoAvisoEmail(const QDateTime& agora) const;
    // The message the last request went to (0: none was stored).
    int32_t lNumeroMensagemEmail = 0;
    // Start-up without the database: the first start of an outage files the
    // notice; every later start until the database is reached again appends to
    // that message (and its copy) and files no request of its own.
    void AvisaBancoForaDoAr(const QString& aviso);
    // The database was reached: the next outage gets a notice of its own.
    void EncerraQuedaDoBanco();
    // A close for a sale not stored or a clock never taken, as the service
    // manager restarts after it: the third within an hour files one e-mail
    // notice, and the closes that follow it within the hour file none.
    void RegistraFechamentoRepetido(CodigoSaida codigo);

    // ---- Configuration
    QString Caption = QStringLiteral("Tarvelo Automação Company");
    int16_t QuantidadeBicos = 0;
    int16_t CodigoEmpresa = 0;
    QString NomeEmpresa;
    int32_t NumeroEmail = 0;
    bool EmailConcluido = false;
    bool CriarLogTimer = false;
    bool UsarIdentFid = false;
    QString PastaAutomacao;
    QString NomeFabricante;
    int16_t CasasDecimaisLitragem = 0;
    int16_t CasasDecimaisValor = 0;
    int16_t CasasDecimaisValorTotal = 0;
    QString PortaComunicacao;

    // ---- Link and cycle
    QString lTimerAutoString;
    int16_t lAutoQuant = 0;
    int16_t lAutomacaoFlag = 0;
    bool lRelogioAtualizado = false;
    bool lVerificarStatusCompleto = true;
    bool lBombaAbastecendo = false;
    bool lBombaAguardando = true;
    int16_t lTipoCBC = 0;
    bool lAutomacaoPausada = false;
    PerdaPorta lPortaPerdida;
    SilencioConcentrador lSilencio;
    QString lTimerAutoPassoDebugarErro;
    QString lPassoDebugarErroAbastAndam;
    // [AUTOMACAO] "Leitura Antecipada" and "Guarda Leitura Antecipada" (ms).
    bool lLeituraAntecipada = false;
    int lGuardaLeituraAntecipadaMs = LeituraAntecipada::GuardaMinimaMs;

    // Every command to the concentrator goes out here: after an exchange whose
    // wait ended early, what arrived since is discarded first.
    void EnviaComando(const QString& comando);
    // The wait after a command, then all that arrived: the fixed waits one
    // after another or, with "Leitura Antecipada" on, until `forma` finds the
    // answer whole and the line quiet for the guard, never longer. An empty
    // `forma`: the fixed waits whatever the key says.
    using FormaResposta = std::function<LeituraAntecipada::Forma(const QString&)>;
    QString AguardaResposta(std::initializer_list<int> esperasMs, const FormaResposta& forma);

    // ---- Sale: the decoded sale and the totalizer carry
    RegrasVenda::AbastecimentoDecodificado AbastecimentoDecodificado;
    int16_t& lBico = AbastecimentoDecodificado.lBico;
    QString lPassoDebugarErroAbast;
    Moeda lDiferencaMilhao;

    // ---- Cards collected from the concentrator's registers
    static constexpr int MaximoCartoesLidos = 100;
    std::array<QString, MaximoCartoesLidos> lCartaoLido;
    std::array<QString, MaximoCartoesLidos> lPosicaoCartaoLido;
    int16_t lQuantCartaoLido = 0;

    // ---- Requests: scanner folder (Windows form) and pattern, request in hand
    QString PastaRequisicoes;
    QString PadraoRequisicoes;
    QString lComandoReq;
    QString lOrigemReq;
    QString lParametroReq;
    QString lNomeArquivoReq;
    int32_t lNSUSolicitacao = 0;

    // ---- Data access
    ConexaoBanco& Banco();
    // A connection made elsewhere (tests drive the routines without start-up).
    void DefineConexao(std::unique_ptr<ConexaoBanco> conexao);
    // The record objects, each created on first use and kept until unload.
    ObjetosDados& Dados();

    PortaSerial& Porta() { return amb_.porta; }
    Relogio& RelogioSistema() { return amb_.relogio; }
    Operador& OperadorSistema() { return amb_.operador; }

    // [BANCO] of the INI for the engine `tipo` ([BANCO] Tipo, upper-cased):
    // SQLite file by default, PostgreSQL when named.
    struct ConfiguracaoBanco ConfiguracaoDoBanco(const QString& tipo) const;
    // Step 15 of start-up: the polling cycle, for the rest of the program's life.
    void ExecutaCicloAutomacao();
    // Before the cycle, on PostgreSQL: waits, polling nothing, while another
    // bridge of the same company holds the database (said once), trying
    // again every few seconds for as long as it takes.
    void AguardaBloqueioEmpresa();

    // ---- Service manager: readiness, watchdog and a one-line state. Does
    // nothing unless a notifier was given (the service's own, at start).
    void DefineNotificador(Notificador& n) { notificador_ = &n; }
    Notificador& NotificadorServico() { return *notificador_; }
    // From the cycle's event points: alive, and the state of the moment.
    void InformaServico();
    // The idle state (demonstration mode, a start-up error) with its line.
    void InformaRepouso(const QString& estado);
    // The reconciliation without a window: the configuration the sale
    // decoding and storing need, and the database, without the single-instance
    // lock, the serial port or the e-mail notice. False, with the reason, when
    // the database cannot be reached.
    bool PreparaConferencia(QString& motivo);
    // The [AUTOMACAO] keys the serial link and the sale decoding need.
    void LeConfiguracaoAutomacao();
    // At the link's opening: the early end of the waits, when it is on (or
    // its keys were refused).
    void RegistraLeituraAntecipada();
    // The station's keys every sale needs: nozzles, company, IdentFid use.
    void LeConfiguracaoPosto();
    // [BANCO] Tipo (upper-cased): empty when it names an engine this program
    // speaks, else the reason it is refused.
    static QString TipoBancoDesconhecido(const QString& tipo);

private:
    // `repassaOcupado`: a busy database is the caller's to handle (the sale
    // reader tries the whole sale again), not a sale refused.
    bool IncluiAbastecimento(Abastecimento& linha, bool repassaOcupado);
    // Deletes the mark of the released sale; false, said once per run of
    // refusals, when the database refuses it.
    bool TentaLimparLiberacao();
    bool AbastecimentoOferecidoDeNovo(const QString& registro);
    // The record in lTimerAutoString did not decode: the rules refused it
    // (watched, and set aside in time), or a database look-up failed (kept
    // unreleased, as a busy database keeps a sale). The sale reader's result.
    bool DecodificacaoRecusada();
    // A record the rules refused before, read again: counted without a line.
    bool RegistroRecusadoRelido();
    bool PoeEmQuarentena(const QuarentenaRegistro::Recusado& recusado);
    // The record in lTimerAutoString set aside and not released yet: released
    // now (1); none (0); the database did not answer, said (-1).
    int LiberaQuarentenaPendente();
    void LiberaRegistroEmQuarentena(int32_t numero);
    void AvisaQuarentena(int32_t numero, const QString& registro, const QString& motivo, const QDateTime& primeira,
                         const QDateTime& ultima, int leituras);
    // A database refusal met while a record is in hand: said once, the record
    // kept unreleased; after about two minutes, or for anything but a busy
    // database when `soOcupado`, the program closes with status 6.
    void RecusaDoBancoNaLeitura(const ErroExecucao& e, const QString& oQue, bool soOcupado);
    QString AtendeArquivoRequisicao();
    QString AtendeSolicitacaoBanco();
    void AprovaSolicitacao(const QString& retorno, const QString& linhaSucesso, const QString& linhaFalha);
    void CancelaSolicitacao(const QString& retorno, bool registraNaoExecutado, const QString& linhaFalha);
    bool OutraInstanciaAberta();
    void LeConfiguracao();
    void ConectaBanco();
    void VerificaComputador();
    void AbreLigacao();
    void LiberaObjetosDados();

    Ambiente amb_;
    LogEventos log_;
    std::unique_ptr<QLockFile> trava_;
    std::unique_ptr<ConexaoBanco> conexao_;
    std::unique_ptr<ObjetosDados> dados_;
    QSet<QString> pedidosRecusados_;
    // Request names that are not UTF-8 (a share with a Latin-1 character set),
    // kept as their bytes: each is said once and then left alone.
    QSet<QByteArray> pedidosIlegiveis_;
    // The request folder was missing or unreadable at the last scan (said once).
    bool pastaRequisicoesIndisponivel_ = false;
    // The row the last store inserted (0: nothing inserted, a sale offered
    // again or a duplicate), and the row whose "(&I)" went out in this run:
    // its mark no longer counts even if clearing it failed.
    int32_t sequenciaGravada_ = 0;
    int32_t sequenciaLiberada_ = 0;
    // Whether a mark may stand in the table: after a start nobody knows, so
    // the first release clears whatever an earlier run left.
    bool liberacaoPodeEstarMarcada_ = true;
    // The mark that stands once the sale in hand is committed (0: none), as
    // that commit left it; its "(&I)" releases it.
    int32_t sequenciaMarcada_ = 0;
    // The released sale's mark is still to be cleared.
    bool limpezaPendente_ = false;
    // The last store failed only because the database was busy, and why.
    bool gravacaoOcupada_ = false;
    QString motivoOcupado_;
    // Runs of refusals: of the sale in hand, and of the clear of its mark.
    OcupacaoBanco ocupacaoVenda_;
    OcupacaoBanco ocupacaoLimpeza_;
    // The records this run released last (a few), and the answer of the
    // previous sale read since the last release: a just-released sale read
    // again is taken only when two reads in a row bring it.
    QStringList liberadasRecentes_;
    QString leituraAnterior_;
    // Such a read drains the line first (DrenagemLeitura.cpp): true when the
    // reader is to go no further with the record in lTimerAutoString.
    bool VendaRecemLiberadaEmEspera(const QString& lidaAntes);
    LeituraAposDrenagem aposDrenagem_;
    // The last exchange's wait ended early: discard before the next command.
    bool respostaAntecipada_ = false;
    // The last sale read brought a record: a backlog may be draining.
    bool ultimaLeituraTrouxeRegistro_ = false;
    // Refused records read at the pointer, and how the last decode failed.
    QuarentenaRegistro quarentena_;
    RegrasVenda::FalhaDecodificacao falhaDecodificacao_;
    Notificador* notificador_ = &Notificador::Nulo();

    // ---- Station monitoring (core/NotificacaoServico.cpp): what a chain's
    // monitoring reads, counted where each event happens; the service
    // manager's status line reads the sales from it, and with a file named
    // (--metricas) it is written for node-exporter every 15 s and at each
    // change of state, never waiting for the disk.
public:
    MetricasPonte& MetricasServico() { return metricas_; }
    void DefineDestinoMetricas(DestinoMetricas& d) { destinoMetricas_ = &d; }
    // The state of the moment (an EstadoServico text, or a start-up error's)
    // to the service manager and to the metrics file when it is due.
    void InformaEstado(const QString& estado);
    // The sale reader's commit stored a sale (counted with its time).
    void ContaVendaGravada();
    // The pumps fuelling in the status answer in lTimerAutoString.
    void ContaBombasAbastecendo();

private:
    MetricasPonte metricas_;
    DestinoMetricas* destinoMetricas_ = nullptr;
};
