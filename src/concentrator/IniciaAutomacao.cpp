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
    lLeituraAntecipada = LeituraAntecipada::LigadaPelaChave(LeIniConfiguracao(secao, QStringLiteral("Leitura Antecipada")));
    lGuardaLeituraAntecipadaMs =
        LeituraAntecipada::GuardaPelaChave(LeIniConfiguracao(secao, QStringLiteral("Guarda Leitura Antecipada"))).Ms;
}

void Automacao::RegistraLeituraAntecipada()
{
    // Said only when it matters: with the key off (the default) the log is
    // what it always was.
    const QString secao = QStringLiteral("AUTOMACAO");
    const QString chave = LeIniConfiguracao(secao, QStringLiteral("Leitura Antecipada"));
    if (!lLeituraAntecipada) {
        if (!chave.isEmpty() && chave != u"NAO") {
            RegistraEvento(QStringLiteral("Leitura Antecipada: valor \"") + chave
                           + QStringLiteral("\" não reconhecido (SIM ou NAO); desligada."));
        }
        return;
    }
    const QString guarda = LeIniConfiguracao(secao, QStringLiteral("Guarda Leitura Antecipada"));
    if (LeituraAntecipada::GuardaPelaChave(guarda).Recusada) {
        RegistraEvento(QStringLiteral("Guarda Leitura Antecipada: valor \"") + guarda
                       + QStringLiteral("\" recusado (milissegundos, %1 ou mais); usando %1 ms.").arg(LeituraAntecipada::GuardaMinimaMs));
    }
    RegistraEvento(QStringLiteral("Leitura Antecipada: SIM (guarda de %1 ms).").arg(lGuardaLeituraAntecipadaMs));
}

bool Automacao::IniciaAutomacao()
{
    bool resultado = false;
    try {
        LeConfiguracaoAutomacao();
        RegistraEvento(QStringLiteral("Conectando com a Porta: ") + PortaComunicacao);
        RegistraLeituraAntecipada();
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
