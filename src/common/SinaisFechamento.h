#pragma once
// SIGTERM and SIGINT are the close button of either shell, windowed or not:
// the handler only raises a flag, which the shell looks at wherever the cycle
// lets events run.
namespace SinaisFechamento {
// Makes SIGTERM and SIGINT raise the flag.
void Instala();
bool Pedido();
// The close button raises the same flag.
void Pede();
}
