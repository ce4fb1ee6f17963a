// A status answer to "(&S)", as received.
#include "Propriedade.h"
#include "concentrator/RegrasConcentrador.h"

namespace RC = RegrasConcentrador;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho)
{
    Entrada e{dados, tamanho};
    // Both names spell the same station, but only the upper-case one matches the name rule checked
    // below.
    const QString nome = (e.Byte() & 1) ? QStringLiteral("Posto Zedod Ltda") : QStringLiteral("ZEDOD LTDA");
    const QString resposta = e.Resto();

    // Each status field is a fixed stretch of the answer; a short answer leaves the later fields
    // short or empty.
    const auto s = RC::ExtraiStatus(resposta);
    EXIGE(TrechoDe(s.SituacaoBombas, resposta, 3, 32));
    EXIGE(TrechoDe(s.DipSwitch, resposta, 37, 2));
    EXIGE(TrechoDe(s.TipoCBC, resposta, 39, 1));
    EXIGE(TrechoDe(s.VersaoFirmware, resposta, 40, 4));
    EXIGE(TrechoDe(s.StatusRedeAC, resposta, 44, 4));
    EXIGE(TrechoDe(s.Outras, resposta, 48, 10));

    const auto sinais = RC::SinaisDasBombas(s.SituacaoBombas);
    // A pump fuelling ('A') outranks one waiting ('P'): waiting is signalled only when no pump is
    // fuelling.
    EXIGE(!(sinais.lBombaAbastecendo && sinais.lBombaAguardando));
    EXIGE(sinais.lBombaAbastecendo == s.SituacaoBombas.contains(u'A'));
    EXIGE(sinais.lBombaAguardando == (!s.SituacaoBombas.contains(u'A') && s.SituacaoBombas.contains(u'P')));

    // The model is one character: a digit or nothing.
    const int16_t tipo = RC::TipoCBC(resposta, QStringLiteral("POSTO"));
    // With a name no rule matches, the model comes from the answer alone, and 0 stands for no
    // digit there.
    EXIGE(tipo >= 0 && tipo <= 9);
    EXIGE(tipo == 0 || s.TipoCBC == QString::number(tipo));
    // Only the name as typed forces the framed sale command.
    EXIGE((RC::TipoCBC(resposta, nome) == 6) == (nome == QStringLiteral("ZEDOD LTDA") || tipo == 6));

    // The status counts as complete at 48 characters or more, whatever they hold.
    EXIGE(RC::StatusCompleto(resposta) == (resposta.size() >= 48));
    EXIGE(RC::LinhasIdentidadeStatus(s).size() == 5);
    EXIGE(RC::LinhaSituacaoBombas(s).endsWith(s.SituacaoBombas));
    return 0;
}
