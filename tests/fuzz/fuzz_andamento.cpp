// The in-progress answer to "(&V)" and the authorisation answer to "(?V",
// as received, at a station that tests the frame and at one that does not.
#include "Propriedade.h"
#include "common/Erros.h"
#include "concentrator/RegrasConcentrador.h"

namespace RC = RegrasConcentrador;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho)
{
    Entrada e{dados, tamanho};
    const QString nome = (e.Byte() & 1) ? QStringLiteral("posto dore ruzev od") : QStringLiteral("POSTO");
    const QString resposta = e.Resto();

    // In progress: 1 + 8n + 1 characters for n of 1 to 5 nozzles.
    const auto leitura = RC::LeRespostaEmAndamento(resposta);
    const qsizetype n = (resposta.size() - 2) / 8;
    const bool formaBicos = resposta.size() >= 10 && (resposta.size() - 2) % 8 == 0 && n <= 5;
    switch (leitura.Tipo) {
    case RC::TipoRespostaEmAndamento::Bicos:
        EXIGE(formaBicos);
        EXIGE(qsizetype(leitura.Bicos.size()) == n);
        EXIGE(leitura.TestaMoldura == (n <= 2));
        for (qsizetype k = 0; k < n; ++k) {
            const auto& b = leitura.Bicos[size_t(k)];
            EXIGE(TrechoDe(b.CodigoBico, resposta, 2 + 8 * k, 2));
            EXIGE(TrechoDe(b.LitragemRecebida, resposta, 4 + 8 * k, 6));
            EXIGE(b.CodigoBico.size() == 2 && b.LitragemRecebida.size() == 6);
            try {
                const Moeda litros = RC::LitragemEmAndamento(b.LitragemRecebida);
                bool digitos = true;
                for (QChar c : b.LitragemRecebida) digitos = digitos && c >= u'0' && c <= u'9';
                if (digitos) EXIGE(litros == Moeda::DeDigitos(b.LitragemRecebida.toLongLong(), 2));
            } catch (const ErroExecucao& erro) {
                // Not a number: the routine stops at this nozzle with its error line.
                EXIGE(erro.Numero() != 0);
            }
            RC::LinhaBicoEmAndamento(k, b.LitragemRecebida);
        }
        EXIGE(RC::LinhaBicosEmAndamento(leitura, resposta).endsWith(resposta));
        break;
    case RC::TipoRespostaEmAndamento::MaisDeCincoBicos:
        // Logged, nothing recorded: no half-filled list.
        EXIGE(leitura.Bicos.empty() && !leitura.TestaMoldura);
        EXIGE(resposta.size() > 42);
        RC::LinhaBicosEmAndamentoDemais(resposta);
        break;
    case RC::TipoRespostaEmAndamento::Ignorada:
        EXIGE(leitura.Bicos.empty() && !leitura.TestaMoldura);
        EXIGE(!formaBicos);
        break;
    }

    // Authorisation: exactly 20 characters.
    const auto autorizacao = RC::LeRespostaAutorizacao(resposta);
    EXIGE(autorizacao.has_value() == (resposta.size() == 20));
    if (autorizacao) {
        EXIGE(TrechoDe(autorizacao->CodigoBico, resposta, 2, 2));
        EXIGE(TrechoDe(autorizacao->NumeroCartao, resposta, 4, 16));
        EXIGE(RC::LinhaBicoAutorizado(3, *autorizacao).contains(autorizacao->NumeroCartao));
    }
    RC::LinhaAutorizacao(resposta);

    // The frame test ends the program only at those stations, and only on a
    // bad first or last character.
    const bool moldura = resposta.startsWith(u'(') && resposta.endsWith(u')');
    EXIGE(RC::MolduraValida(resposta) == moldura);
    EXIGE(RC::RespostaForaDoPadrao(nome, resposta) == (RC::PostoTestaMoldura(nome) && !moldura));
    EXIGE(RC::PostoTestaMoldura(nome) == nome.startsWith(u'p'));
    return 0;
}
