// The in-progress answer to "(&V)" and the authorisation answer to "(?V",
// as received, at a station that tests the frame and at one that does not.
#include "Propriedade.h"
#include "common/Erros.h"
#include "concentrator/RegrasConcentrador.h"

#include <optional>

namespace RC = RegrasConcentrador;

namespace {
// What six volume characters stand for, decided apart from the rule: a plain
// number (blanks around it allowed, a sign, ASCII digits with at most one
// decimal point, at least one digit) rounded half to even to a whole number of
// hundredths; nothing for any other text. Six characters never overflow.
std::optional<int64_t> Centesimos(const QString& recebido)
{
    const QString t = recebido.trimmed();
    qsizetype i = 0;
    bool negativo = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negativo = t[i++] == u'-';
    auto digito = [&t](qsizetype k) { return k < t.size() && t[k] >= u'0' && t[k] <= u'9'; };
    int64_t inteiro = 0;
    int digitos = 0;
    for (; digito(i); ++i, ++digitos) inteiro = inteiro * 10 + (t[i].unicode() - u'0');
    QString fracao;
    if (i < t.size() && t[i] == u'.') {
        for (++i; digito(i); ++i, ++digitos) fracao += t[i];
    }
    if (digitos == 0 || i != t.size()) return std::nullopt;
    // Half to even: the fraction against one half of as many digits (same
    // length, so the text order is the numbers' order).
    const int contraMetade = fracao.isEmpty() ? -1 : fracao.compare(QStringLiteral("5").leftJustified(fracao.size(), u'0'));
    if (contraMetade > 0 || (contraMetade == 0 && inteiro % 2 == 1)) ++inteiro;
    return negativo ? -inteiro : inteiro;
}
}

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
            // Decided before the call: a number is read as hundredths, and only
            // a text that is not one stops the routine at this nozzle with its
            // error line.
            const std::optional<int64_t> esperado = Centesimos(b.LitragemRecebida);
            std::optional<Moeda> litros;
            try {
                litros = RC::LitragemEmAndamento(b.LitragemRecebida);
            } catch (const ErroExecucao& erro) {
                EXIGE(erro.Numero() == Erro::TiposIncompativeis);
            }
            EXIGE(litros.has_value() == esperado.has_value());
            if (esperado) EXIGE(*litros == Moeda::DeDezMilesimos(*esperado * 100));
            // The volume is logged as received, whatever it reads as.
            EXIGE(RC::LinhaBicoEmAndamento(int(k) + 1, b.LitragemRecebida)
                  == QStringLiteral("Bico: %1 litragem: ").arg(k + 1) + b.LitragemRecebida);
        }
        EXIGE(RC::LinhaBicosEmAndamento(leitura, resposta).endsWith(resposta));
        break;
    case RC::TipoRespostaEmAndamento::MaisDeCincoBicos:
        // Logged, nothing recorded: no half-filled list.
        EXIGE(leitura.Bicos.empty() && !leitura.TestaMoldura);
        EXIGE(resposta.size() > 42);
        EXIGE(RC::LinhaBicosEmAndamentoDemais(resposta)
              == QStringLiteral("Em processo mais de 5 bicos abastecendo: lTimerAutoString=") + resposta);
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
    // Every answer to "(?V" is logged whole, an authorising one or not.
    EXIGE(RC::LinhaAutorizacao(resposta) == QStringLiteral("Autorizacao de Abastecimento: lTimerAutoString=") + resposta);

    // The frame test ends the program only at those stations, and only on a
    // bad first or last character.
    const bool moldura = resposta.startsWith(u'(') && resposta.endsWith(u')');
    EXIGE(RC::MolduraValida(resposta) == moldura);
    EXIGE(RC::RespostaForaDoPadrao(nome, resposta) == (RC::PostoTestaMoldura(nome) && !moldura));
    EXIGE(RC::PostoTestaMoldura(nome) == nome.startsWith(u'p'));
    return 0;
}
