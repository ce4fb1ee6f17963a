/*
 * These are the system clock and the program's waits: RelogioSistema sleeps, in slices when a
 * window hook is set, and the two free waits call the long-command hook around each wait.
 */
#include "common/Relogio.h"
#include "common/Erros.h"
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdint>
#include <limits>

QDateTime RelogioSistema::Agora()
{
    return QDateTime::currentDateTime();
}

void RelogioSistema::Espera(int ms)
{
    // A zero or negative wait returns at once, without calling AoEsperar.
    if (ms <= 0) return;
    if (AoEsperar) {
        // Short slices keep the window painted without making the wait longer.
        const qint64 totalUs = static_cast<qint64>(ms * 1000.0 * escala_);
        QElapsedTimer decorrido;
        decorrido.start();
        for (;;) {
            AoEsperar();
            const qint64 restaUs = totalUs - decorrido.nsecsElapsed() / 1000;
            if (restaUs <= 0) return;
            QThread::usleep(static_cast<unsigned long>(std::min<qint64>(restaUs, 20000)));
        }
    }
    QThread::usleep(static_cast<unsigned long>(ms * 1000.0 * escala_));
}

namespace {
void Aguarda(Relogio& relogio, int ms)
{
    if (relogio.AoEsperarComandoLongo) relogio.AoEsperarComandoLongo();
    relogio.Espera(ms);
    if (relogio.AoEsperarComandoLongo) relogio.AoEsperarComandoLongo();
}
}

void EsperaSegundos(Relogio& relogio, int n)
{
    const int32_t produto = n * 1000;
    // This is a 16-bit range: 32 s gives 32000 and waits, while 33 s gives 33000 and throws.
    if (produto > std::numeric_limits<int16_t>::max() || produto < std::numeric_limits<int16_t>::min()) {
        throw ErroExecucao(Erro::Estouro, QStringLiteral("Estouro"));
    }
    Aguarda(relogio, produto);
}

void EsperaMilissegundos(Relogio& relogio, int ms)
{
    Aguarda(relogio, ms);
}
