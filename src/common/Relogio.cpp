#include "common/Relogio.h"
#include "common/Erros.h"
#include <QThread>
#include <cstdint>
#include <limits>

QDateTime RelogioSistema::Agora()
{
    return QDateTime::currentDateTime();
}

void RelogioSistema::Espera(int ms)
{
    if (ms <= 0) return;
    QThread::usleep(static_cast<unsigned long>(ms * 1000.0 * escala_));
}

void EsperaSegundos(Relogio& relogio, int n)
{
    const int32_t produto = n * 1000;
    if (produto > std::numeric_limits<int16_t>::max() || produto < std::numeric_limits<int16_t>::min()) {
        throw ErroExecucao(Erro::Estouro, QStringLiteral("Estouro"));
    }
    relogio.Espera(produto);
}

void EsperaMilissegundos(Relogio& relogio, int ms)
{
    relogio.Espera(ms);
}
