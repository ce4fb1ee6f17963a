#pragma once
// The headless shell (--sem-janela): boxes go to standard error, SIGTERM and
// SIGINT are the close button, handled wherever the cycle lets events run.
#include "common/Operador.h"
#include <functional>

class ShellSemJanela : public OperadorSemJanela {
public:
    ShellSemJanela();
    void ProcessaEventos() override;
    // What the close button does; set once the core exists.
    std::function<void()> AoFechar;
    static bool FechamentoPedido();
    // Idle (demonstration mode, a start-up error): waits for the close.
    void AguardaFechamento();
};
