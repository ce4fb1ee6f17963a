// The operator's menu commands: short dialogues of input and message boxes
// around the concentrator routines. A wrong entry is answered before anything
// reaches the line.
#include "app/ComandosOperador.h"
#include "cards/RegrasCartao.h"
#include "common/Conversao.h"
#include "common/Erros.h"
#include "common/PegaCampo.h"
#include "core/Automacao.h"
#include "core/ObjetosDados.h"

#include <functional>
#include <optional>

namespace RCt = RegrasCartao;

namespace {

// The fixed card that the register check looks for.
const QString CartaoTeste = QStringLiteral("1234567890123456");
constexpr qsizetype TamanhoCartao = 16;
constexpr qsizetype TamanhoPosicao = 6;
constexpr int TentativasPorCartao = 3;

const QString TituloOperacaoCancelada = QStringLiteral("Operação Cancelada!");

// Cancel gives empty text, which each command treats as any other wrong entry.
QString Entrada(Automacao& a, const QString& pergunta, const QString& titulo, const QString& padrao = {})
{
    return a.OperadorSistema().CaixaEntrada(pergunta, titulo, padrao).value_or(QString());
}

// A card number typed by the operator; the "Operação Cancelada!" box when it
// does not have its 16 characters.
std::optional<QString> CartaoInformado(Automacao& a, const QString& pergunta)
{
    const QString cartao = Entrada(a, pergunta, QStringLiteral("Número do Cartão!"));
    if (cartao.size() == TamanhoCartao) return cartao;
    a.OperadorSistema().CaixaMensagem(QStringLiteral("O cartão deve ter 16 caracteres."), TituloOperacaoCancelada,
                                      Icone::Critico);
    return std::nullopt;
}

// The routines a command calls catch their own failures; one that escapes
// them (the card registry's database, say) ends the command with its line,
// never the polling cycle the command is nested in.
void Executa(Automacao& a, const char* comando, const std::function<void()>& corpo)
{
    try {
        corpo();
    } catch (const ErroExecucao& e) {
        a.RegistraEvento(QStringLiteral("** ERRO ") + QLatin1String(comando) + QStringLiteral(": ") + e.Descricao()
                         + QStringLiteral(" - Err: ") + QString::number(e.Numero()));
    }
}

// The nozzle typed for a price change: its leading number, rounded; nothing
// for a number that is not a nozzle (0, negative, beyond 16 bits).
std::optional<int16_t> BicoInformado(const QString& resposta)
{
    const double valor = Conversao::ValorInicial(resposta);
    if (!(valor > 0) || valor > 32767.0) return std::nullopt;
    const int64_t bico = Conversao::ArredondaPar(valor);
    if (bico < 1 || bico > 32767) return std::nullopt;
    return int16_t(bico);
}

}  // namespace

namespace ComandosOperador {

void mnuAlteraPreco(Automacao& a)
{
    Executa(a, "mnuAlteraPreco", [&a] {
        const std::optional<int16_t> bico = BicoInformado(
            Entrada(a, QStringLiteral("Informe o código do bico para alterar o preço de venda (contendo no máximo 2 caracteres)."),
                    QStringLiteral("Código do Bico!")));
        if (!bico) return;
        const QString preco = Entrada(a, QStringLiteral("Informe o preço de venda (contendo 4 caracteres. EX: 2759 = 2,759)."),
                                      QStringLiteral("Preço de Venda!"));
        if (preco.size() != 4) return;
        if (a.AutoAlteraPrecoBombas(*bico, preco, true)) {
            a.OperadorSistema().CaixaMensagem(QStringLiteral("ALTERADO"));
        } else {
            a.OperadorSistema().CaixaMensagem(QStringLiteral("ERRO NA ALTERACAO DE PRECO"));
        }
    });
}

void mnuConferenciaAbastecimento(Automacao& a)
{
    a.ConferenciaAbastecimento();
}

void mnuExcluiCartao(Automacao& a)
{
    Executa(a, "mnuExcluiCartao", [&a] {
        const std::optional<QString> cartao = CartaoInformado(
            a, QStringLiteral("Informe o número do cartão a ser excluído no IdentFid (contendo 16 caracteres)."));
        if (!cartao) return;
        const QString posicao = PegaCampo(a.PesquisaPosicaoCartao(*cartao, false, false), 1);
        if (posicao.size() != TamanhoPosicao) {
            a.OperadorSistema().CaixaMensagem(QStringLiteral("O cartão não existe no IdentFid.\r\nPor este motivo não poderá ser excluído."),
                                              TituloOperacaoCancelada, Icone::Critico);
            return;
        }
        // Only an answer that names the card's own register is a delete: one
        // naming another register ("0") deleted nothing the operator asked for.
        if (PegaCampo(a.AutoExcluiCartaoIdentFid(*cartao, posicao), 1) != posicao) {
            a.OperadorSistema().CaixaMensagem(QStringLiteral("Não foi possível excluir o cartão: ") + *cartao
                                                  + QStringLiteral(" no IdentFid."),
                                              QStringLiteral("Erro Exclusão IdentFid!"), Icone::Critico);
            return;
        }
        a.OperadorSistema().CaixaMensagem(QStringLiteral("O cartão: ") + *cartao + QStringLiteral("\r\nEstava registrado na posição:")
                                              + posicao + QStringLiteral("\r\n foi excluído no IdentFid."),
                                          QStringLiteral("Exclusão OK no IdentFid!"), Icone::Informacao);
    });
}

void mnuIncluiCartao(Automacao& a)
{
    Executa(a, "mnuIncluiCartao", [&a] {
        const std::optional<QString> cartao = CartaoInformado(
            a, QStringLiteral("Informe o número do cartão a ser incluído no IdentFid (contendo 16 caracteres)."));
        if (!cartao) return;
        const QString posicao = PegaCampo(a.AutoIncluiCartaoIdentFid(*cartao), 1);
        if (posicao.size() == TamanhoPosicao) {
            a.OperadorSistema().CaixaMensagem(QStringLiteral("O cartão: ") + *cartao + QStringLiteral("\r\n foi incluído na posição:")
                                                  + posicao + QStringLiteral(" do IdentFid."),
                                              QStringLiteral("Inclusão OK no IdentFid!"), Icone::Informacao);
        } else {
            a.OperadorSistema().CaixaMensagem(QStringLiteral("Não foi possível incluir o cartão: ") + *cartao
                                                  + QStringLiteral(" no IdentFid."),
                                              QStringLiteral("Erro Inclusão IdentFid!"), Icone::Critico);
        }
    });
}

void mnuLerCartao(Automacao& a)
{
    Executa(a, "mnuLerCartao", [&a] {
        const QString posicao = Entrada(a, QStringLiteral("Informe a posicao do registro do cartao no IdentFid no formato 000000."),
                                        QStringLiteral("Posição do Registro!"), QStringLiteral("000000"));
        if (posicao.size() != TamanhoPosicao) return;
        // Read only when the register holds the test card: another card, an
        // empty register, the end of the list and a silent concentrator all
        // say it was not read.
        const QString leitura = a.AutoLerCartaoIdentFid(CartaoTeste, posicao, false);
        if (PegaCampo(leitura, 1).size() == TamanhoPosicao && PegaCampo(leitura, 2) == CartaoTeste) {
            a.OperadorSistema().CaixaMensagem(QStringLiteral("O cartão: ") + CartaoTeste + QStringLiteral(" foi lido no IdentFid."),
                                              QStringLiteral("Leitura OK no IdentFid!"), Icone::Informacao);
        } else {
            a.OperadorSistema().CaixaMensagem(QStringLiteral("Não foi possível Ler o cartão: ") + CartaoTeste
                                                  + QStringLiteral(" no IdentFid."),
                                              QStringLiteral("Erro Leitura IdentFid!"), Icone::Critico);
        }
    });
}

void mnuLerTodosCartao(Automacao& a)
{
    Executa(a, "mnuLerTodosCartao", [&a] { a.PesquisaPosicaoCartao(QString(), false, true); });
}

void mnuPesquisaPosicaoCartao(Automacao& a)
{
    Executa(a, "mnuPesquisaPosicaoCartao", [&a] {
        const std::optional<QString> cartao = CartaoInformado(
            a, QStringLiteral("Informe o número do cartão para saber a posição no IdentFid contendo 16 caracteres."));
        if (!cartao) return;
        a.PesquisaPosicaoCartao(*cartao, true, false);
    });
}

void mnuRecadastrarCartoes(Automacao& a)
{
    Executa(a, "mnuRecadastrarCartoes", [&a] { a.RegravaCartoesLidos(TentativasPorCartao); });
}

void mnuVersaoEquipamento(Automacao& a)
{
    Executa(a, "mnuVersaoEquipamento", [&a] { a.AutoVerificaStatusBombas(true); });
}

}  // namespace ComandosOperador
