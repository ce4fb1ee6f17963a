// A just-released sale read again: the line is drained before the reader
// believes it (see DrenagemLinha).
#include "core/Automacao.h"
#include "sales/DrenagemLinha.h"
#include <utility>

namespace {
// Sends nothing; throws away whatever arrives until the line has been quiet
// for a second. True when it went quiet, false when it never did in time.
bool DrenaLinha(PortaSerial& porta, Relogio& relogio)
{
    DrenagemLinha drenagem;
    for (;;) {
        EsperaMilissegundos(relogio, DrenagemLinha::PassoMs);
        const bool chegou = porta.InBufferCount() > 0;
        if (chegou) porta.setInBufferCount(0);
        switch (drenagem.Passo(DrenagemLinha::PassoMs, chegou)) {
        case DrenagemLinha::Estado::Quieta: return true;
        case DrenagemLinha::Estado::Esgotada: return false;
        case DrenagemLinha::Estado::Drenando: break;
        }
    }
}
}

bool Automacao::VendaRecemLiberadaEmEspera(const QString& lidaAntes)
{
    const QString& registro = lTimerAutoString;
    if (std::exchange(aposDrenagem_.RegistroSozinho, false)) {
        aposDrenagem_.DrenagemEsgotada.clear();
        return false;
    }
    if (!liberadasRecentes_.contains(registro)) return false;
    if (registro != aposDrenagem_.DrenagemEsgotada) {
        if (DrenaLinha(Porta(), amb_.relogio)) {
            aposDrenagem_.RegistroSozinho = true;
            RegistraEvento(QStringLiteral("AutoPedeAbastecimento: venda recém-liberada lida de novo; linha quieta, a próxima venda lida vale por si: ")
                           + registro);
            return true;
        }
        aposDrenagem_.DrenagemEsgotada = registro;
        RegistraEvento(QStringLiteral("AutoPedeAbastecimento: venda recém-liberada lida de novo; a linha não ficou quieta em %1 s, "
                                      "vale a regra de duas leituras seguidas: ")
                           .arg(DrenagemLinha::PrazoMs / 1000)
                       + registro);
    }
    // On a line that never goes quiet: taken when two reads in a row bring it.
    if (lidaAntes == registro) {
        aposDrenagem_.DrenagemEsgotada.clear();
        return false;
    }
    RegistraEvento(QStringLiteral("AutoPedeAbastecimento: venda recém-liberada lida de novo, confirmada na próxima leitura: ") + registro);
    return true;
}
