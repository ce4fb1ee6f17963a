/*
 * A process-wide flag is raised by SIGTERM, SIGINT or Pede and read with Pedido; nothing here ever
 * lowers it.
 */
#include "common/SinaisFechamento.h"
#include <atomic>
#include <csignal>

namespace {
std::atomic<bool> pedido {false};

extern "C" void AoSinal(int)
{
    pedido.store(true);
}
}

namespace SinaisFechamento {

void Instala()
{
    // sa_flags stays zero, so both signals are installed without SA_RESTART.
    struct sigaction acao {};
    acao.sa_handler = AoSinal;
    sigemptyset(&acao.sa_mask);
    sigaction(SIGTERM, &acao, nullptr);
    sigaction(SIGINT, &acao, nullptr);
}

bool Pedido()
{
    return pedido.load();
}

void Pede()
{
    pedido.store(true);
}

}
