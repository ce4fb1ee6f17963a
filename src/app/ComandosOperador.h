#pragma once
// The operator's menu commands, one per menu item of the window. Each runs to
// its end, talking to the operator only through the operator seam (input
// boxes, message boxes) and to the concentrator through the core's routines,
// so the window only calls them and the tests drive them with a scripted
// operator.
class Automacao;

namespace ComandosOperador {
void mnuAlteraPreco(Automacao& a);
void mnuConferenciaAbastecimento(Automacao& a);
void mnuExcluiCartao(Automacao& a);
void mnuIncluiCartao(Automacao& a);
void mnuLerCartao(Automacao& a);
void mnuLerTodosCartao(Automacao& a);
void mnuPesquisaPosicaoCartao(Automacao& a);
void mnuRecadastrarCartoes(Automacao& a);
void mnuVersaoEquipamento(Automacao& a);
}
