// Fuellings in progress and card authorisations, recorded as nozzle states.
#include "core/Automacao.h"
#include "common/Erros.h"
#include "concentrator/Quadro.h"
#include "concentrator/RegrasConcentrador.h"
#include "core/ObjetosDados.h"

namespace RC = RegrasConcentrador;

namespace {
// Stations that stop on a malformed answer: the line goes to the file only and
// the program ends at once, before any nozzle of that answer is recorded.
void TestaMoldura(Automacao& a, const QString& resposta)
{
    // Whether an answer is malformed is decided per company name; for any other answer nothing
    // happens and the caller goes on to record the nozzles.
    if (!RC::RespostaForaDoPadrao(a.NomeEmpresa, resposta)) return;
    a.GravaArquivoLog(RC::MensagemForaDoPadrao);
    a.EncerraJa(CodigoSaida::DadosForaDoPadrao);
}
}

// Returns true when EncerranteAtual accepts the new state for this company and nozzle; otherwise
// the error line is logged and false comes back, which the callers in this file do not look at.
bool Automacao::MudaSituacaoBico(int16_t pBico, const QString& pSituacao, Moeda pLitragem)
{
    if (Dados().encerranteAtual().MudaSituacao(CodigoEmpresa, pBico, pSituacao, pLitragem)) return true;
    RegistraEvento(RC::LinhaErroMudaSituacaoBico(pBico, pSituacao));
    return false;
}

void Automacao::AutoPedeAbastecimentoEmAndamento()
{
    // Any ErroExecucao in the exchange is caught and logged with the step marker and the last text
    // read, so a failed exchange does not leave the polling pass; only the branch without the card
    // system sets the marker.
    try {
        if (!UsarIdentFid) {
            // Without the card system nothing is asked: whatever waits is dropped.
            lPassoDebugarErroAbastAndam = QStringLiteral("1");
            lAutoQuant = 0;
            lTimerAutoString.clear();
            lAutoQuant = int16_t(Porta().InBufferCount());
            lPassoDebugarErroAbastAndam = QStringLiteral("2");
            // Three or more waiting characters are read into lTimerAutoString, and fewer are not
            // read at all; either way the buffer is cleared below and nothing read here is
            // interpreted.
            if (lAutoQuant == 3) {
                lPassoDebugarErroAbastAndam = QStringLiteral("3");
                lTimerAutoString = Porta().Input();
            } else if (lAutoQuant > 3) {
                lPassoDebugarErroAbastAndam = QStringLiteral("4");
                lTimerAutoString = Porta().Input();
            }
            lPassoDebugarErroAbastAndam = QStringLiteral("6");
            Porta().setInBufferCount(0);
        } else if (lBombaAbastecendo) {
            lTimerAutoString = RC::ComandoEmAndamento;
            EnviaComando(lTimerAutoString);
            // A fixed 200 ms wait rather than AguardaResposta, so Leitura Antecipada never
            // shortens this exchange.
            EsperaMilissegundos(amb_.relogio, 200);
            lTimerAutoString = Porta().Input();
            const RC::RespostaEmAndamento leitura = RC::LeRespostaEmAndamento(lTimerAutoString);
            // An answer with more than five nozzles is only logged with its raw text; none of its
            // nozzles is recorded.
            if (leitura.Tipo == RC::TipoRespostaEmAndamento::MaisDeCincoBicos) {
                RegistraEvento(RC::LinhaBicosEmAndamentoDemais(lTimerAutoString));
                return;
            }
            // Any other kind of answer is dropped without a log line.
            if (leitura.Tipo != RC::TipoRespostaEmAndamento::Bicos) return;
            for (size_t k = 0; k < leitura.Bicos.size(); ++k) {
                const RC::BicoEmAndamento& bico = leitura.Bicos[k];
                // The concentrator's nozzle code becomes the station's nozzle number before it is
                // logged or recorded.
                lBico = Dados().conversaoBico().ObtemBicoPorCodigo(bico.CodigoBico);
                if (CriarLogTimer) {
                    if (k == 0) RegistraEvento(RC::LinhaBicosEmAndamento(leitura, lTimerAutoString));
                    RegistraEvento(RC::LinhaBicoEmAndamento(lBico, bico.LitragemRecebida));
                }
                // The frame test runs once, before the first nozzle is recorded, so an answer that
                // ends the program leaves none of its nozzles recorded.
                if (k == 0 && leitura.TestaMoldura) TestaMoldura(*this, lTimerAutoString);
                MudaSituacaoBico(lBico, RC::SituacaoBico::Abastecendo, RC::LitragemEmAndamento(bico.LitragemRecebida));
            }
        } else if (lBombaAguardando) {
            // With no pump fuelling but one waiting, the card authorisation is asked instead, with
            // a 500 ms wait.
            lTimerAutoString = RC::ComandoAutorizacao();
            EnviaComando(lTimerAutoString);
            EsperaMilissegundos(amb_.relogio, 500);
            lTimerAutoString = Porta().Input();
            // When no authorisation can be read from the answer, nothing is recorded, but the
            // input buffer and the count are still cleared.
            if (const auto autorizacao = RC::LeRespostaAutorizacao(lTimerAutoString)) {
                lBico = Dados().conversaoBico().ObtemBicoPorCodigo(autorizacao->CodigoBico);
                if (CriarLogTimer) {
                    RegistraEvento(RC::LinhaAutorizacao(lTimerAutoString));
                    RegistraEvento(RC::LinhaBicoAutorizado(lBico, *autorizacao));
                }
                // Unlike the fuelling answer, an authorisation is always frame-tested.
                TestaMoldura(*this, lTimerAutoString);
                // An authorised nozzle has no litreage yet, so an empty Moeda is passed.
                MudaSituacaoBico(lBico, RC::SituacaoBico::Autorizada, Moeda());
            }
            Porta().setInBufferCount(0);
            lAutoQuant = 0;
        }
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO AutoPedeAbastecimentoEmAndamento: ") + e.Descricao()
                       + QStringLiteral(" - lPassoDebugarErroAbastAndam:") + lPassoDebugarErroAbastAndam
                       + QStringLiteral(" - Err: ") + QString::number(e.Numero()) + QStringLiteral(" lTimerAutoString:")
                       + lTimerAutoString);
    }
}
