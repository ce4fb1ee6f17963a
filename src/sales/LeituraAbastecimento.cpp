// Sale reading: one completed sale per call, stored before it is released.
#include "core/Automacao.h"
#include "common/Erros.h"
#include "concentrator/RegrasConcentrador.h"
#include "core/ObjetosDados.h"
#include "data/ConexaoBanco.h"
#include <utility>

namespace RV = RegrasVenda;

namespace {
// How many released records a read is compared with: a late answer older than
// a few sale passes is not expected from a line that works at all.
constexpr qsizetype LiberadasLembradas = 4;

QString TextoErro(const ErroExecucao& e)
{
    return e.Descricao() + QStringLiteral(" - Err: ") + QString::number(e.Numero());
}
}

bool Automacao::AutoPedeAbastecimento()
{
    bool resultado = false;
    // The last released sale's mark still stands: a genuine twin read now
    // would match it and be released as that sale offered again, with no row.
    if (limpezaPendente_) return false;
    try {
        lTimerAutoString = RV::ComandoLeituraAbastecimento(lTipoCBC);
        EnviaComando(lTimerAutoString);
        // Only while a backlog drains (the last read brought a record) does a
        // whole record end the wait. A quiet pass's read keeps the fixed wait
        // and looks at the line once, as with the key off: its length and its
        // cost stay as they were; the first sale of a backlog pays one wait.
        lTimerAutoString = AguardaResposta({500}, ultimaLeituraTrouxeRegistro_ ? FormaResposta(RV::RespostaAbastecimentoInteira)
                                                                                : FormaResposta());
        const QString lidaAntes = std::exchange(leituraAnterior_, lTimerAutoString);

        const RV::TipoRespostaAbastecimento tipo = RV::ClassificaRespostaAbastecimento(lTimerAutoString);
        ultimaLeituraTrouxeRegistro_ = RV::EhRegistro(tipo);
        // A record the rules refused before, read again: counted without a
        // line, and set aside once it has come back long enough.
        if (RV::EhRegistro(tipo) && quarentena_.Conhece(lTimerAutoString)) return RegistroRecusadoRelido();
        // "No sale waiting" (not mere silence): no refused record stands at the pointer.
        if (tipo == RV::TipoRespostaAbastecimento::SemAbastecimento && !lTimerAutoString.isEmpty()) quarentena_.Esquece();
        const QString linha = RV::LinhaRespostaAbastecimento(lTimerAutoString);
        if (!linha.isEmpty()) RegistraEvento(linha);
        if (!RV::EhRegistro(tipo)) return false;

        resultado = true;
        // A sale this run has just released, read once more, may be no offer
        // at all: the late answer to a read sent before its "(&I)", landing
        // in this read's wait while the concentrator already points at the
        // next sale. Releasing it would move the pointer past a sale nobody
        // read. The line is drained first; a concentrator that really offers
        // it again (its "(&I)" lost on the line, or a genuine twin) brings it
        // on the read after that (DrenagemLeitura.cpp).
        if (VendaRecemLiberadaEmEspera(lidaAntes)) return true;
        // A record that does not decode is neither stored nor released: the
        // concentrator keeps it and the next pass reads it again, while the
        // cycle goes on with its quiet work in between (QuarentenaAbastecimento.cpp).
        if (!AutoAtualizaAbastecimento(lTimerAutoString)) return DecodificacaoRecusada();
        quarentena_.Esquece();

        if (CriarLogTimer) {
            const int16_t bicoConvertido = Dados().conversaoBico().ObtemBicoPorCodigo(RV::CodigoBicoRegistro(lTimerAutoString));
            const RV::CasasDecimais casas {CasasDecimaisLitragem, CasasDecimaisValor, CasasDecimaisValorTotal};
            for (const QString& l : RV::LinhasDetalhadasAbastecimento(lTimerAutoString, NomeEmpresa, bicoConvertido, casas,
                                                                      amb_.relogio.Agora().date())) {
                RegistraEvento(l);
            }
        }

        if (!GravaAbastecimentoFinalizado()) {
            if (gravacaoOcupada_) {
                // Nothing of the sale was written, so nothing is lost by
                // waiting: it stays in the concentrator, unreleased, and the
                // next pass reads it again after this one's quiet work.
                const QDateTime agora = amb_.relogio.Agora();
                if (ocupacaoVenda_.Falha(agora)) {
                    RegistraEvento(QStringLiteral("AutoPedeAbastecimento: banco de dados ocupado, abastecimento não gravado nem "
                                                  "liberado; nova tentativa a cada passe: ")
                                   + motivoOcupado_);
                }
                if (!ocupacaoVenda_.Esgotada(agora)) return false;
                RegistraEvento(QStringLiteral("AutoPedeAbastecimento: banco de dados ocupado desde ")
                               + ocupacaoVenda_.Desde().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(": ")
                               + motivoOcupado_);
            }
            RegistraEvento(RV::LinhaAbastecimentoNaoGravado);
            Descarrega(CodigoSaida::VendaNaoGravada);
        }
        if (ocupacaoVenda_.Ativa()) {
            RegistraEvento(QStringLiteral("AutoPedeAbastecimento: banco de dados liberado, abastecimento gravado (ocupado desde ")
                           + ocupacaoVenda_.Desde().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(")."));
            ocupacaoVenda_.Termina();
        }
        const RV::EsperasProximoPonteiro esperas = RV::EsperasAvancoPonteiro(NomeEmpresa);
        if (esperas.AntesMs > 0) EsperaMilissegundos(amb_.relogio, esperas.AntesMs);
        EnviaComando(RV::ComandoProximoPonteiro);
        LimpaLiberacaoPendente();
        liberadasRecentes_.append(lTimerAutoString);
        if (liberadasRecentes_.size() > LiberadasLembradas) liberadasRecentes_.removeFirst();
        leituraAnterior_.clear();
        EsperaMilissegundos(amb_.relogio, esperas.DepoisMs);
        RegistraEvento(RV::LinhaProximoPonteiro());
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO AutoPedeAbastecimento: ") + e.Descricao() + QStringLiteral(" - Err: ")
                       + QString::number(e.Numero()) + QStringLiteral(" lTimerAutoString:") + lTimerAutoString);
    }
    return resultado;
}

bool Automacao::GravaAbastecimentoFinalizado()
{
    // The sale row, its totalizer carry, the nozzle's "FINALIZADO" and, where
    // needed, the mark of the sale awaiting release go in one commit: a crash
    // keeps all or none. Any failure on the way (the begin,
    // the insert, the nozzle state, the commit, a lost connection) is a sale
    // not stored: it is rolled back and never released.
    gravacaoOcupada_ = false;
    try {
        TransacaoBanco transacao(Banco());
        if (!AutoAtualTabeAbastecimento()) return false;
        MudaSituacaoBico(lBico, RegrasConcentrador::SituacaoBico::Finalizado, AbastecimentoDecodificado.lAutomacaoLitragem);
        // Only a record that could be repeated by a genuine twin needs the
        // mark; any other is told apart by its stored row alone.
        const bool marca = sequenciaGravada_ > 0 && !RegrasVenda::RegistroIdentificaVenda(AbastecimentoDecodificado);
        // The mark this commit leaves standing, which the "(&I)" to come
        // releases: this sale's own, or one an earlier run left, read here
        // inside the same transaction rather than after the release, when
        // the read could fail or find something else.
        int32_t marcada = 0;
        if (marca) {
            Dados().liberacaoPendente().Marca(CodigoEmpresa, sequenciaGravada_, lTimerAutoString.left(100));
            marcada = sequenciaGravada_;
        } else if (liberacaoPodeEstarMarcada_ && Dados().liberacaoPendente().Localiza(CodigoEmpresa)) {
            marcada = Dados().liberacaoPendente().Sequencia();
        }
        transacao.Confirma();
        ContaVendaGravada();
        sequenciaMarcada_ = marcada;
        liberacaoPodeEstarMarcada_ = marcada != 0;
    } catch (const ErroExecucao& e) {
        if (e.Numero() == Erro::BancoOcupado) {
            // Rolled back whole: the caller says it once and tries again.
            gravacaoOcupada_ = true;
            motivoOcupado_ = TextoErro(e);
            return false;
        }
        RegistraEvento(QStringLiteral("** ERRO AutoPedeAbastecimento: ") + TextoErro(e) + QStringLiteral(" lTimerAutoString:")
                       + lTimerAutoString);
        return false;
    }
    return true;
}

void Automacao::LimpaLiberacaoPendente()
{
    // "(&I)" is on the line: the mark has done its job. A second durable write,
    // well under the wait that follows. Whatever mark the sale's commit left
    // has been released now: this sale's own, or one an earlier run left,
    // whose sale the concentrator has moved past to offer this one.
    if (sequenciaMarcada_ == 0) return;
    sequenciaLiberada_ = std::exchange(sequenciaMarcada_, 0);
    limpezaPendente_ = true;
    TentaLimparLiberacao();
}

bool Automacao::TentaLimparLiberacao()
{
    try {
        Dados().liberacaoPendente().Limpa(CodigoEmpresa);
    } catch (const ErroExecucao& e) {
        if (ocupacaoLimpeza_.Falha(amb_.relogio.Agora())) {
            RegistraEvento(QStringLiteral("** ERRO AutoPedeAbastecimento: ") + TextoErro(e) + QStringLiteral(" lTimerAutoString:")
                           + lTimerAutoString);
            RegistraEvento(QStringLiteral("AutoPedeAbastecimento: marca do abastecimento liberado não apagada; nenhum "
                                          "abastecimento será lido até apagá-la (nova tentativa a cada passe)."));
        }
        return false;
    }
    limpezaPendente_ = false;
    liberacaoPodeEstarMarcada_ = false;
    if (ocupacaoLimpeza_.Ativa()) {
        RegistraEvento(QStringLiteral("AutoPedeAbastecimento: marca do abastecimento liberado apagada; leitura de abastecimentos retomada."));
        ocupacaoLimpeza_.Termina();
    }
    return true;
}

void Automacao::RetomaLimpezaLiberacao()
{
    if (!limpezaPendente_ || TentaLimparLiberacao()) return;
    if (!ocupacaoLimpeza_.Esgotada(amb_.relogio.Agora())) return;
    // A database that refuses a one-row delete this long will not take a sale
    // either (a connection that no longer works is never reopened in this
    // run): a restart is the way back. The mark stays for the next run.
    RegistraEvento(QStringLiteral("** ERRO GRAVE: A marca do abastecimento liberado não foi apagada do banco de dados desde ")
                   + ocupacaoLimpeza_.Desde().toString(QStringLiteral("HH:mm:ss")) + u'.');
    Descarrega(CodigoSaida::VendaNaoGravada);
}
