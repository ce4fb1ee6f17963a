// The one place where the window's menu items meet the operator's commands.
#include "app/ComandosOperador.h"
#include "window/MenuAutomacao.h"

// Builds the window's command table by copying each operator command into the menu slot of the
// same name. MenuAutomacao takes this table in its constructor and runs a slot only when its item
// is triggered; an empty slot does nothing.
ComandosMenu ComandosDoOperador()
{
    ComandosMenu c;
    c.mnuAlteraPreco = ComandosOperador::mnuAlteraPreco;
    c.mnuConferenciaAbastecimento = ComandosOperador::mnuConferenciaAbastecimento;
    c.mnuExcluiCartao = ComandosOperador::mnuExcluiCartao;
    c.mnuIncluiCartao = ComandosOperador::mnuIncluiCartao;
    c.mnuLerCartao = ComandosOperador::mnuLerCartao;
    c.mnuLerTodosCartao = ComandosOperador::mnuLerTodosCartao;
    c.mnuPesquisaPosicaoCartao = ComandosOperador::mnuPesquisaPosicaoCartao;
    c.mnuRecadastrarCartoes = ComandosOperador::mnuRecadastrarCartoes;
    c.mnuVersaoEquipamento = ComandosOperador::mnuVersaoEquipamento;
    return c;
}
