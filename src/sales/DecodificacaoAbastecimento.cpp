// Sale record decoding: the record's fields, then what the station database
// adds (product, nozzle text, and the registered price for a sale without one).
#include "core/Automacao.h"
#include "common/Erros.h"
#include "core/ObjetosDados.h"

namespace RV = RegrasVenda;

void Automacao::AjustaCasasDecimaisLitragem()
{
    CasasDecimaisLitragem = RV::AjustaCasasDecimaisLitragem(NomeEmpresa, lBico, CasasDecimaisLitragem);
}

bool Automacao::AutoAtualizaAbastecimento(const QString& pAbastecimento)
{
    return AutoAtualizaAbastecimento(pAbastecimento, amb_.relogio.Agora().date());
}

bool Automacao::AutoAtualizaAbastecimento(const QString& pAbastecimento, const QDate& pDataReferencia)
{
    const bool cartao = pAbastecimento.size() == 75;
    falhaDecodificacao_ = {};
    try {
        lPassoDebugarErroAbast = QStringLiteral("1");
        const QString codigo = RV::CodigoBicoRegistro(pAbastecimento);
        if (cartao) {
            GravaArquivoLog(LogEventos::Hora(amb_.relogio.Agora()) + RV::LinhaBicoSemConversao(codigo));
        } else {
            RegistraEvento(RV::LinhaModeloRegistro);
        }
        const int16_t bico = Dados().conversaoBico().ObtemBicoPorCodigo(codigo);
        if (cartao) GravaArquivoLog(LogEventos::Hora(amb_.relogio.Agora()) + RV::LinhaBicoConvertido(bico));

        // The totalizer and card are cut from the answer buffer, which holds
        // the same record.
        const RV::ParametrosDecodificacao parametros {
            NomeEmpresa, {CasasDecimaisLitragem, CasasDecimaisValor, CasasDecimaisValorTotal}, UsarIdentFid,
            pDataReferencia};
        // Only a framed record is decoded: anything else is refused like a
        // record the rules refuse (kept unreleased, read again).
        RV::ResultadoDecodificacao r = RV::DecodificaRegistroLido(lTimerAutoString, bico, parametros);
        CasasDecimaisLitragem = r.CasasDecimaisLitragem;
        if (!r.Ok()) {
            lPassoDebugarErroAbast = r.Falha.lPassoDebugarErroAbast;
            falhaDecodificacao_ = r.Falha;
            RegistraEvento(RV::LinhaErroAutoAtualizaAbastecimento(r.Falha));
            return false;
        }
        RV::AbastecimentoDecodificado a = std::move(*r.Abastecimento);

        lPassoDebugarErroAbast = QStringLiteral("20");
        CadastroBico& cadastroBico = Dados().cadastroBico();
        const bool bicoCadastrado = cadastroBico.Localiza(CodigoEmpresa, a.lBico);
        a.lAutomacaoProduto = bicoCadastrado ? cadastroBico.Produto() : int16_t(0);
        a.lAutomacaoTextoBico = bicoCadastrado ? cadastroBico.Texto() : QString();

        lPassoDebugarErroAbast = QStringLiteral("22");
        if (RV::PrecisaPrecoCadastro(a)) {
            if (Dados().produto().Localiza(a.lAutomacaoProduto)) {
                if (Dados().estoque().Localiza(CodigoEmpresa, a.lAutomacaoProduto)) {
                    a.lAutomacaoValorUnitario = Dados().estoque().PrecoVenda() != Moeda() ? Dados().estoque().PrecoVenda()
                                                                                           : Dados().produto().PrecoVenda();
                } else {
                    RegistraEvento(RV::LinhaEstoqueNaoCadastrado);
                }
            }
            a.lAutomacaoValorTotal = RV::ValorTotalPeloPreco(a.lAutomacaoValorUnitario, a.lAutomacaoLitragem);
        }
        AbastecimentoDecodificado = std::move(a);
        return true;
    } catch (const ErroExecucao& e) {
        // A look-up of the station database: says nothing about the record.
        falhaDecodificacao_ = {lPassoDebugarErroAbast, e.Numero(), e.Descricao()};
        RegistraEvento(RV::LinhaErroAutoAtualizaAbastecimento(falhaDecodificacao_));
        return false;
    }
}
