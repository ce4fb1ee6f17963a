// Writing a command and waiting for its answer: the fixed waits, or, with
// "Leitura Antecipada" on, until the answer is whole (LeituraAntecipada.h).
#include "core/Automacao.h"

namespace LA = LeituraAntecipada;

void Automacao::EnviaComando(const QString& comando)
{
    // An exchange that ended early may still have something on its way (an
    // answer longer than it looked, a late echo): it is that exchange's, and
    // must not be read as the answer to this one.
    if (respostaAntecipada_) {
        Porta().setInBufferCount(0);
        respostaAntecipada_ = false;
    }
    Porta().Output(comando);
}

QString Automacao::AguardaResposta(std::initializer_list<int> esperasMs, const FormaResposta& forma)
{
    if (!lLeituraAntecipada || !forma) {
        for (const int ms : esperasMs) EsperaMilissegundos(amb_.relogio, ms);
        return Porta().Input();
    }
    int limiteMs = 0;
    for (const int ms : esperasMs) limiteMs += ms;
    LA::Espera espera(limiteMs, lGuardaLeituraAntecipadaMs);
    QString recebido;
    for (;;) {
        const int passo = espera.ProximoPassoMs();
        EsperaMilissegundos(amb_.relogio, passo);
        const QString chegou = Porta().Input();
        recebido += chegou;
        switch (espera.Passo(passo, !chegou.isEmpty(), forma(recebido))) {
        case LA::Espera::Estado::Aguardando: break;
        case LA::Espera::Estado::Antecipada: respostaAntecipada_ = true; return recebido;
        case LA::Espera::Estado::Restante:
            EsperaMilissegundos(amb_.relogio, espera.RestanteMs());
            return recebido + Porta().Input();
        case LA::Espera::Estado::Esgotada: return recebido;
        }
    }
}
