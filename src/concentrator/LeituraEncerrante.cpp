// Totalizer reading: every nozzle's counter from the concentrator, stored as
// it is in EncerranteAtual (no roll-over correction: this is the reading).
#include "core/Automacao.h"
#include "common/Erros.h"
#include "common/PegaCampo.h"
#include "concentrator/Quadro.h"
#include "core/ComandoLongo.h"
#include "core/ObjetosDados.h"

namespace {
// The only answer length accepted; any other answer is logged as Input and its nozzle is skipped.
constexpr qsizetype TamanhoRespostaEncerrante = 18;

QString DoisDigitos(int n)
{
    // The absolute value is zero-padded to two digits and any sign goes in front: 5 gives "05", -3
    // gives "-03", 123 gives "123".
    const QString digitos = QStringLiteral("%1").arg(n < 0 ? -n : n, 2, 10, QLatin1Char('0'));
    return n < 0 ? u'-' + digitos : digitos;
}

QString ComandoEncerrante(const QString& codigoBico)
{
    return MontaQuadro(QStringLiteral("(&T") + codigoBico + u'l');
}

// Positions 6-13, ".", 14-15: the reading as the log shows it.
QString EncerranteMostrado(const QString& resposta)
{
    // QString offsets are zero-based: mid(5, 8) takes characters 6 to 13 and mid(13, 2) takes 14
    // and 15.
    return resposta.mid(5, 8) + u'.' + resposta.mid(13, 2);
}

// Positions 6-15 are a whole number of hundredths, whatever the decimal-place
// settings say. Anything but ten digits stops the reading with its error line.
Moeda ValorEncerrante(const QString& resposta)
{
    // For example, "0001234567" becomes 1234567 hundredths, that is 12345.67.
    const QString digitos = resposta.mid(5, 10);
    bool soDigitos = digitos.size() == 10;
    for (const QChar c : digitos) soDigitos = soDigitos && c >= u'0' && c <= u'9';
    // The throw reaches the catch in AutomacaoLeituraEncerrante, which ends the whole reading: the
    // nozzles after this one are not asked.
    if (!soDigitos) throw ErroExecucao(Erro::TiposIncompativeis, QStringLiteral("Tipos incompatíveis"));
    return Moeda::DeDigitos(digitos.toLongLong(), 2);
}
}

QString Automacao::AutomacaoLeituraEncerrante()
{
    // Stays empty unless some nozzle gave an answer of the right length; once set to "OK" it keeps
    // that value, even if storing fails or a later nozzle throws.
    QString resultado;
    // Half a second a nozzle, for as many nozzles as the station has.
    ComandoLongo comando(*this);
    try {
        // Leftover input is cleared once, before the first command, so it cannot be taken as
        // nozzle 1's answer.
        Porta().setInBufferCount(0);
        for (int b = 1; b <= QuantidadeBicos; ++b) {
            const int16_t bico = int16_t(b);
            // Nozzles are asked from 1 to QuantidadeBicos, each by the code the concentrator knows
            // it by.
            lTimerAutoString = ComandoEncerrante(Dados().conversaoBico().ObtemCodigoPorBico(bico));
            if (CriarLogTimer) {
                RegistraEvento(QStringLiteral("AutomacaoLeituraEncerrante Bico: ") + DoisDigitos(b) + QStringLiteral(" Output=")
                               + lTimerAutoString);
            }
            EnviaComando(lTimerAutoString);
            // The wait is 500 ms, or with Leitura Antecipada on it ends once an 18-character
            // framed answer has stayed quiet for the guard.
            lTimerAutoString = AguardaResposta({500}, [](const QString& recebido) {
                return LeituraAntecipada::InteiraSe(LeituraAntecipada::Emoldurada(recebido, {TamanhoRespostaEncerrante}));
            });
            RegistraEvento(QStringLiteral("AutomacaoLeituraEncerrante Bico: ") + DoisDigitos(b) + QStringLiteral(" Input=")
                           + lTimerAutoString);
            if (lTimerAutoString.size() != TamanhoRespostaEncerrante) continue;

            // lBico is set only for nozzles whose answer has the right length.
            lBico = bico;
            const QString mostrado = EncerranteMostrado(lTimerAutoString);
            if (CriarLogTimer) {
                RegistraEvento(QStringLiteral("Bico=") + QString::number(b));
                RegistraEvento(QStringLiteral("Encerrante=") + mostrado);
            }
            EncerranteAtual& encerrante = Dados().encerranteAtual();
            // Localiza selects this company's nozzle record; only then is the new value set and
            // written by Altera.
            if (encerrante.Localiza(CodigoEmpresa, bico)) {
                encerrante.setEncerrante(ValorEncerrante(lTimerAutoString));
                if (encerrante.Altera(CodigoEmpresa, bico)) {
                    if (CriarLogTimer) {
                        RegistraEvento(QStringLiteral("Atualizado EncerranteAtual Bico=") + DoisDigitos(b)
                                       + QStringLiteral(" - Encerrante=") + mostrado);
                    }
                } else {
                    RegistraEvento(QStringLiteral("** ERRO - AutomacaoLeituraEncerrante Bico: ") + DoisDigitos(b)
                                   + QStringLiteral(" não foi possível alterar o EncerranteAtual. - Encerrante=") + mostrado);
                }
            } else {
                RegistraEvento(QStringLiteral("** ERRO - AutomacaoLeituraEncerrante Bico: ") + DoisDigitos(b)
                               + QStringLiteral(" não cadastrado em EncerranteAtual. - Encerrante=") + mostrado);
            }
            resultado = QStringLiteral("OK") + SeparadorCampo;
        }
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO AutomacaoLeituraEncerrante: ") + e.Descricao() + QStringLiteral(" - Err: ")
                       + QString::number(e.Numero()) + QStringLiteral(" lTimerAutoString:") + lTimerAutoString);
    }
    return resultado;
}
