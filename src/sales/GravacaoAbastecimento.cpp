// Sale persistence: the sale row and the nozzle's totalizer carry, together.
#include "core/Automacao.h"
#include "common/Conversao.h"
#include "common/Erros.h"
#include "core/ObjetosDados.h"
#include <optional>

namespace RV = RegrasVenda;

namespace {
void PreencheAbastecimento(Abastecimento& linha, const RV::PropriedadesAbastecimento& p)
{
    linha.setCodigoEmpresa(p.CodigoEmpresa);
    linha.setData(p.Data);
    linha.setHora(p.Hora);
    linha.setTempoAbastecimento(p.TempoAbastecimento);
    linha.setBico(p.Bico);
    linha.setProduto(p.Produto);
    linha.setValorUnitario(p.ValorUnitario);
    linha.setLitragem(p.Litragem);
    linha.setValorTotal(p.ValorTotal);
    linha.setNumeroAuxiliar1(p.NumeroAuxiliar1);
    linha.setNumeroAuxiliar2(p.NumeroAuxiliar2);
    linha.setNumeroAuxiliar3(p.NumeroAuxiliar3);
    linha.setTextoAuxiliar1(p.TextoAuxiliar1);
    linha.setEncerrante(p.Encerrante);
    linha.setRegistroAutomacao(p.RegistroAutomacao);
    linha.setTextoAuxiliar2(p.TextoAuxiliar2);
    linha.setTextoAuxiliar3(p.TextoAuxiliar3);
    linha.setValorAuxiliar(p.ValorAuxiliar);
    linha.setEncerranteInicial(p.EncerranteInicial);
    linha.setTextoBico(p.TextoBico);
    linha.setCodigoVinculado(p.CodigoVinculado);
    linha.setValorParametro2(p.ValorParametro2);
}
}

bool Automacao::IncluiAbastecimento(Abastecimento& linha, bool repassaOcupado)
{
    // The data component raises its refusal; the station's people look for
    // the "Não Foi Incluído" line that follows, so the refusal is a False here
    // after the reason is logged.
    try {
        return linha.Inclui();
    } catch (const ErroExecucao& e) {
        if (repassaOcupado && e.Numero() == Erro::BancoOcupado) throw;
        RegistraEvento(QStringLiteral("** ERRO AutoAtualTabeAbastecimento: ") + e.Descricao() + QStringLiteral(" - Err: ")
                       + QString::number(e.Numero()));
        return false;
    }
}

bool Automacao::AbastecimentoOferecidoDeNovo(const QString& registro)
{
    // The concentrator offers a stored sale again when "(&I)" was lost on the
    // line or the bridge stopped between the commit and "(&I)". A record that
    // identifies its sale settles it by itself; any other record is that sale
    // only when it is the one marked as awaiting release, since a genuine twin
    // (same amount, nozzle and minute) reads exactly the same.
    if (RV::RegistroIdentificaVenda(AbastecimentoDecodificado)) {
        return Dados().abastecimento().LocalizaUltimoRegistro(CodigoEmpresa, registro);
    }
    LiberacaoPendente& pendente = Dados().liberacaoPendente();
    return pendente.Localiza(CodigoEmpresa) && pendente.RegistroAutomacao() == registro
        && pendente.Sequencia() != sequenciaLiberada_;
}

bool Automacao::AutoAtualTabeAbastecimento()
{
    bool resultado = false;
    sequenciaGravada_ = 0;
    metricas_.RevisaoDescartada();
    RV::AbastecimentoDecodificado& a = AbastecimentoDecodificado;
    // Inside the sale reader's transaction a busy database is its to handle:
    // the whole sale is rolled back and read again, nothing of it refused.
    const bool transacaoDoChamador = Banco().EmTransacao();
    try {
        int16_t valorParametro2 = 1;
        if (Dados().parametroEmpresa().Localiza(CodigoEmpresa, 2)) {
            valorParametro2 = Conversao::Inteiro16Estrito(Dados().parametroEmpresa().Valor());
        }
        Abastecimento& linha = Dados().abastecimento();
        const QString registro = lTimerAutoString.left(100);

        if (AbastecimentoOferecidoDeNovo(registro)) {
            RegistraEvento(QStringLiteral("AutoAtualTabeAbastecimento: abastecimento já gravado, oferecido de novo pela automação: ")
                           + registro);
            return true;
        }
        if (linha.Localiza(CodigoEmpresa, a.lAutomacaoData, a.lAutomacaoHora, a.lBico)) {
            if (RV::PostoV8(NomeEmpresa)) {
                RegistraEvento(RV::LinhaDuplicidadeV8);
                return true;
            }
            a.lAutomacaoHora = RV::HoraDuplicidade(a.lAutomacaoHora);
        }

        RV::PropriedadesAbastecimento propriedades = RV::MontaPropriedadesAbastecimento(a, lTimerAutoString, CodigoEmpresa, valorParametro2);
        if (UsarIdentFid && !a.lAutomacaoCartao.isEmpty()
            && Dados().cadastroCartao().Localiza(CodigoEmpresa, a.lAutomacaoCartao)) {
            propriedades.CodigoVinculado = Dados().cadastroCartao().CodigoVinculado();
        }
        PreencheAbastecimento(linha, propriedades);

        // The row and its totalizer carry are committed together, so a crash
        // cannot keep one without the other (inside the caller's transaction
        // when the sale reader holds one).
        std::optional<TransacaoBanco> transacao;
        if (!Banco().EmTransacao()) transacao.emplace(Banco());
        if (!IncluiAbastecimento(linha, transacaoDoChamador)) {
            RegistraEvento(QStringLiteral("Abastecimento Não Foi Incluído: Data=") + a.lAutomacaoData.toString(QStringLiteral("dd/MM/yyyy"))
                           + QStringLiteral(" - Hora=") + a.lAutomacaoHora.toString(QStringLiteral("HH:mm:ss"))
                           + QStringLiteral(" - Bico=") + QString::number(a.lBico) + QStringLiteral(" - Valor Total=")
                           + a.lAutomacaoValorTotal.Texto() + QStringLiteral(" - Tempo de Abastecimento=")
                           + a.lAutomacaoTempoAbastecimento);
            return false;
        }
        const int32_t sequencia = linha.Sequencia();
        // A sale without a totalizer (short record) must not read as a
        // roll-over of the whole stored value.
        if (a.lAutomacaoEncerrante.has_value()) AutoAtualTabeEncerranteAtual();
        // The same raw record stored before, and it cannot identify its sale:
        // a genuine twin or that sale offered again after a lost "(&I)".
        // Nothing tells which; the row is kept and listed for review.
        if (!RV::RegistroIdentificaVenda(a)) ListaGemeaParaRevisao(registro, sequencia);
        if (transacao) {
            transacao->Confirma();
            metricas_.RevisaoConfirmada();
        }
        sequenciaGravada_ = sequencia;
        resultado = true;
    } catch (const ErroExecucao& e) {
        if (transacaoDoChamador && e.Numero() == Erro::BancoOcupado) throw;
        RegistraEvento(QStringLiteral("** ERRO AutoAtualTabeAbastecimento: ") + e.Descricao() + QStringLiteral(" - Err: ")
                       + QString::number(e.Numero()));
        // The sale may be in the caller's transaction; a failure after the
        // insert must not let that transaction commit half of it.
        resultado = false;
    }
    return resultado;
}

void Automacao::AutoAtualTabeEncerranteAtual()
{
    // Under its own savepoint: on PostgreSQL a failed statement would spoil
    // the sale's whole transaction, and a totalizer that cannot be carried
    // must not cost the sale. Only a savepoint that cannot be undone does,
    // and a busy database: the nozzle's row held by another program for a
    // moment is waited out with the whole sale, rather than the sale stored
    // without its carry.
    PontoSalvamento ponto(Banco(), QStringLiteral("EncerranteAtual"));
    try {
        const Moeda encerrante = AbastecimentoDecodificado.lAutomacaoEncerrante.value_or(Moeda());
        EncerranteAtual& atual = Dados().encerranteAtual();
        if (!atual.Localiza(CodigoEmpresa, lBico)) {
            RegistraEvento(QStringLiteral("** ERRO AutoAtualTabeEncerranteAtual: bico não cadastrado=") + QString::number(lBico));
            ponto.Libera();
            return;
        }
        RegistraEvento(QStringLiteral("AutoAtualTabeEncerranteAtual: Teste 1 lAutomacaoEncerrante=") + encerrante.Texto()
                       + QStringLiteral(" EncerranteAtual.Encerrante=EncerranteAtual.Encerrante"));
        const RV::CarregamentoEncerrante carga = RV::CarregaEncerrante(atual.Encerrante(), encerrante);
        lDiferencaMilhao = carga.Diferenca;
        RegistraEvento(QStringLiteral("AutoAtualTabeEncerranteAtual: Teste 2 lDiferencaMilhao=") + lDiferencaMilhao.Texto());
        lDiferencaMilhao = carga.lDiferencaMilhao;
        atual.setEncerrante(carga.Encerrante);
        if (!atual.Altera(CodigoEmpresa, lBico)) {
            RegistraEvento(QStringLiteral("** ERRO AutoAtualTabeEncerranteAtual: Não foi possível alterar Encerrante Atual do bico=")
                           + QString::number(lBico));
        }
    } catch (const ErroExecucao& e) {
        if (e.Numero() == Erro::BancoOcupado) throw;
        RegistraEvento(QStringLiteral("** ERRO AutoAtualTabeEncerranteAtual: ") + e.Descricao() + QStringLiteral(" - Err: ")
                       + QString::number(e.Numero()));
        ponto.Desfaz();
        return;
    }
    ponto.Libera();
}
