// Opening the serial link to the concentrator.
#include "core/Automacao.h"
#include "common/Conversao.h"
#include "common/Erros.h"

namespace {
// Only the fourth character of "COMn" counts, as on the station's PCs: COM10
// opens port 1 and "COM" alone gives 0, which the port refuses.
int NumeroDaPorta(const QString& porta)
{
    return porta.size() >= 4 ? int(Conversao::InteiroInicial(porta.mid(3, 1))) : 0;
}

int16_t CasasOuPadrao(const QString& texto, int16_t padrao)
{
    const int16_t casas = Conversao::Inteiro16Inicial(texto);  // overflow, never a wrapped count
    return casas == 0 ? padrao : casas;
}
}

void Automacao::LeConfiguracaoAutomacao()
{
    const QString secao = QStringLiteral("AUTOMACAO");
    NomeFabricante = LeIniConfiguracao(secao, QStringLiteral("Nome do Fabricante"));
    CasasDecimaisLitragem = CasasOuPadrao(LeIniConfiguracao(secao, QStringLiteral("Casas decimais da litragem")), 3);
    CasasDecimaisValor = CasasOuPadrao(LeIniConfiguracao(secao, QStringLiteral("Casas decimais do valor")), 3);
    CasasDecimaisValorTotal = CasasOuPadrao(LeIniConfiguracao(secao, QStringLiteral("Casas decimais do valor total")), 2);
    PortaComunicacao = LeIniConfiguracao(secao, QStringLiteral("Porta de Comunicacao"));
}

bool Automacao::IniciaAutomacao()
{
    bool resultado = false;
    try {
        LeConfiguracaoAutomacao();
        RegistraEvento(QStringLiteral("Conectando com a Porta: ") + PortaComunicacao);
        if (NomeFabricante != u"DEMONSTRACAO" && !Porta().PortOpen()) {
            // A value that starts with "/" names the device itself (USB adapters,
            // /dev/serial/by-id paths, a pseudo-terminal).
            if (PortaComunicacao.startsWith(u'/')) {
                Porta().setDispositivo(PortaComunicacao);
            } else {
                Porta().setCommPort(NumeroDaPorta(PortaComunicacao));
            }
            Porta().setSettings(QStringLiteral("9600,n,8,1"));
            Porta().setPortOpen(true);
            RegistraEvento(QStringLiteral("Conectado com Sucesso."));
        }
        lAutomacaoFlag = 0;
        resultado = true;
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO ao iniciar comunicação com o equipamento da automação.") + QStringLiteral(" Erro: ")
                       + e.Descricao() + QStringLiteral(" - Rotina: IniciaAutomacao"));
    }
    return resultado;
}
