// Re-registration of every card the concentrator holds, from the operator's
// menu and from the request: one routine for both.
#include "core/Automacao.h"
#include "common/Erros.h"
#include "common/PegaCampo.h"
#include "core/ComandoLongo.h"
#include "core/ObjetosDados.h"

namespace {
constexpr qsizetype TamanhoPosicao = 6;
const QString LinhaErroCadastro = QStringLiteral(" ** Erro ao definir posição do registro do cartao: ");
}

void Automacao::RegravaCartoesLidos(int pTentativas)
{
    // About 2.5 s a card, after a walk of every register: far longer than the
    // service's watchdog with a few dozen cards.
    ComandoLongo comando(*this);
    PesquisaPosicaoCartao(QString(), false, true);
    AutoExcluiTodosCartaoIdentFid();
    // From here on the concentrator holds no card: each one must be written
    // back whatever happens to the registry, or it stops working at the pump.
    const int quantidade = lQuantCartaoLido;
    for (int k = 0; k < quantidade && k < MaximoCartoesLidos; ++k) {
        const QString cartao = lCartaoLido[size_t(k)];
        QString r;
        for (int tentativa = 0; tentativa < pTentativas && r.isEmpty(); ++tentativa) r = AutoIncluiCartaoIdentFid(cartao);
        const QString posicao = PegaCampo(r, 1);
        if (posicao.size() == TamanhoPosicao) lPosicaoCartaoLido[size_t(k)] = posicao;
        // The registry keeps the position in step; a database that refuses it
        // (or is not there at all) costs this card's line, not the next cards.
        try {
            CadastroCartao& cadastro = Dados().cadastroCartao();
            if (cadastro.Localiza(CodigoEmpresa, cartao)) {
                cadastro.setPosicaoRegistro(lPosicaoCartaoLido[size_t(k)]);
                if (!cadastro.Altera(CodigoEmpresa, cartao)) RegistraEvento(LinhaErroCadastro + cartao);
            }
        } catch (const ErroExecucao& e) {
            RegistraEvento(LinhaErroCadastro + cartao + QStringLiteral(" - ") + e.Descricao() + QStringLiteral(" - Err: ")
                           + QString::number(e.Numero()));
        }
    }
}
