#include "app/ShellSemJanela.h"
#include <QThread>
#include <atomic>
#include <csignal>

namespace {
std::atomic<bool> fechamentoPedido {false};

extern "C" void AoSinal(int)
{
    fechamentoPedido.store(true);
}
}

ShellSemJanela::ShellSemJanela()
{
    struct sigaction acao {};
    acao.sa_handler = AoSinal;
    sigemptyset(&acao.sa_mask);
    sigaction(SIGTERM, &acao, nullptr);
    sigaction(SIGINT, &acao, nullptr);
}

bool ShellSemJanela::FechamentoPedido()
{
    return fechamentoPedido.load();
}

void ShellSemJanela::ProcessaEventos()
{
    OperadorSemJanela::ProcessaEventos();
    if (FechamentoPedido() && AoFechar) AoFechar();
}

void ShellSemJanela::AguardaFechamento()
{
    while (!FechamentoPedido()) QThread::msleep(50);
    if (AoFechar) AoFechar();
}
