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
}

bool Automacao::AutoPedeAbastecimento()
{
    bool resultado = false;
    try {
        lTimerAutoString = RV::ComandoLeituraAbastecimento(lTipoCBC);
        Porta().Output(lTimerAutoString);
        EsperaMilissegundos(amb_.relogio, 500);
        lTimerAutoString = Porta().Input();
        const QString lidaAntes = std::exchange(leituraAnterior_, lTimerAutoString);

        const RV::TipoRespostaAbastecimento tipo = RV::ClassificaRespostaAbastecimento(lTimerAutoString);
        const QString linha = RV::LinhaRespostaAbastecimento(lTimerAutoString);
        if (!linha.isEmpty()) RegistraEvento(linha);
        if (!RV::EhRegistro(tipo)) return false;

        resultado = true;
        // A sale this run has just released, read once more, may be no offer
        // at all: the late answer to a read sent before its "(&I)", landing
        // in this read's wait while the concentrator already points at the
        // next sale. Releasing it would move the pointer past a sale nobody
        // read. A concentrator that really offers it again (its "(&I)" lost
        // on the line, or a genuine twin) brings it on the next read as well,
        // and only then is it taken.
        if (liberadasRecentes_.contains(lTimerAutoString) && lidaAntes != lTimerAutoString) {
            RegistraEvento(QStringLiteral("AutoPedeAbastecimento: venda recém-liberada lida de novo, confirmada na próxima leitura: ")
                           + lTimerAutoString);
            return true;
        }
        // A record that does not decode is neither stored nor released: the
        // concentrator keeps it and the next pass reads it again, while the
        // cycle goes on with its quiet work in between.
        if (!AutoAtualizaAbastecimento(lTimerAutoString)) return false;

        if (CriarLogTimer) {
            const int16_t bicoConvertido = Dados().conversaoBico().ObtemBicoPorCodigo(RV::CodigoBicoRegistro(lTimerAutoString));
            const RV::CasasDecimais casas {CasasDecimaisLitragem, CasasDecimaisValor, CasasDecimaisValorTotal};
            for (const QString& l : RV::LinhasDetalhadasAbastecimento(lTimerAutoString, NomeEmpresa, bicoConvertido, casas,
                                                                      amb_.relogio.Agora().date())) {
                RegistraEvento(l);
            }
        }

        if (!GravaAbastecimentoFinalizado()) {
            RegistraEvento(RV::LinhaAbastecimentoNaoGravado);
            Descarrega(CodigoSaida::VendaNaoGravada);
        }
        const RV::EsperasProximoPonteiro esperas = RV::EsperasAvancoPonteiro(NomeEmpresa);
        if (esperas.AntesMs > 0) EsperaMilissegundos(amb_.relogio, esperas.AntesMs);
        Porta().Output(RV::ComandoProximoPonteiro);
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
    try {
        TransacaoBanco transacao(Banco());
        if (!AutoAtualTabeAbastecimento()) return false;
        MudaSituacaoBico(lBico, RegrasConcentrador::SituacaoBico::Finalizado, AbastecimentoDecodificado.lAutomacaoLitragem);
        // Only a record that could be repeated by a genuine twin needs the
        // mark; any other is told apart by its stored row alone.
        const bool marca = sequenciaGravada_ > 0 && !RegrasVenda::RegistroIdentificaVenda(AbastecimentoDecodificado);
        if (marca) Dados().liberacaoPendente().Marca(CodigoEmpresa, sequenciaGravada_, lTimerAutoString.left(100));
        transacao.Confirma();
        if (marca) liberacaoPodeEstarMarcada_ = true;
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO AutoPedeAbastecimento: ") + e.Descricao() + QStringLiteral(" - Err: ")
                       + QString::number(e.Numero()) + QStringLiteral(" lTimerAutoString:") + lTimerAutoString);
        return false;
    }
    return true;
}

void Automacao::LimpaLiberacaoPendente()
{
    // "(&I)" is on the line: the mark has done its job. A second durable write,
    // well under the wait that follows. Should it fail, this run still knows
    // the sale was released; only a restart before the next sale would take
    // the stale mark for a sale offered again.
    if (!liberacaoPodeEstarMarcada_) return;
    LiberacaoPendente& pendente = Dados().liberacaoPendente();
    try {
        // Whatever mark stands now has been released: this sale's own, or one
        // left by an earlier run, whose sale the concentrator has moved past
        // to offer this one.
        if (pendente.Localiza(CodigoEmpresa)) sequenciaLiberada_ = pendente.Sequencia();
        pendente.Limpa(CodigoEmpresa);
        liberacaoPodeEstarMarcada_ = false;
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO AutoPedeAbastecimento: ") + e.Descricao() + QStringLiteral(" - Err: ")
                       + QString::number(e.Numero()) + QStringLiteral(" lTimerAutoString:") + lTimerAutoString);
    }
}
