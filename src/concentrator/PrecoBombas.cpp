// Price change of one nozzle: "(&U", acknowledged by exactly "(U" + code + ")".
#include "core/Automacao.h"
#include "common/EntradaSegura.h"
#include "common/Erros.h"
#include "concentrator/Quadro.h"
#include "core/ObjetosDados.h"

namespace ES = EntradaSegura;

namespace {
// The nozzle as the log lines show it: two digits with a leading zero.
QString DoisDigitos(int n)
{
    const QString digitos = QStringLiteral("%1").arg(n < 0 ? -n : n, 2, 10, QLatin1Char('0'));
    return n < 0 ? u'-' + digitos : digitos;
}

QString ComandoPreco(const QString& codigoBico, const QString& preco)
{
    return MontaQuadro(QStringLiteral("(&U") + codigoBico + QStringLiteral("00") + preco);
}

QString RetornoPreco(const QString& codigoBico)
{
    return QStringLiteral("(U") + codigoBico + u')';
}
}

bool Automacao::AutoAlteraPrecoBombas(int16_t pBico, const QString& pPreco, bool pGeraLogTudo)
{
    const QString rotina = QStringLiteral("AutoAlteraPrecoBombas");
    bool resultado = false;
    try {
        // Both go into the frame as they are: a price or a code holding
        // anything but its characters never reaches the line.
        if (!ES::PrecoValido(pPreco)) {
            RegistraEvento(ES::LinhaRecusa(rotina, ES::Recusa::Preco, pPreco));
            return false;
        }
        const QString codigo = Dados().conversaoBico().ObtemCodigoPorBico(pBico);
        if (!ES::CodigoBicoValido(codigo)) {
            RegistraEvento(ES::LinhaRecusaBico(rotina, pBico, codigo));
            return false;
        }

        if (pGeraLogTudo) RegistraEvento(QString());
        lTimerAutoString = ComandoPreco(codigo, pPreco);
        RegistraEvento(QStringLiteral("AutoAlteraPrecoBombas Bico: ") + DoisDigitos(pBico) + QStringLiteral(" Output=")
                       + lTimerAutoString);
        // Whatever already waits is not discarded: it spoils the exact
        // comparison below and the change is reported as failed.
        EnviaComando(lTimerAutoString);
        const QString esperado = RetornoPreco(Dados().conversaoBico().ObtemCodigoPorBico(pBico));
        lTimerAutoString = AguardaResposta({1000}, [&esperado](const QString& recebido) {
            return LeituraAntecipada::InteiraSe(recebido == esperado);
        });
        if (pGeraLogTudo) RegistraEvento(QStringLiteral("AutoAlteraPrecoBombas: Input=") + lTimerAutoString);

        RegistraEvento(QStringLiteral("provavel retorno ->") + esperado + QStringLiteral("<-"));
        RegistraEvento(QStringLiteral("retorno          ->") + lTimerAutoString + QStringLiteral("<-"));
        resultado = lTimerAutoString == esperado;
        if (pGeraLogTudo) RegistraEvento(QString());
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO AutoAlteraPrecoBombas: ") + e.Descricao() + QStringLiteral(" - Err: ")
                       + QString::number(e.Numero()));
        resultado = false;
    }
    return resultado;
}
