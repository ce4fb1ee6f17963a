#include "Fakes.h"
#include "common/Erros.h"

namespace {
[[noreturn]] void PortaFechada()
{
    throw ErroExecucao(Erro::PortaFechada, QStringLiteral("Operação válida somente com a porta aberta"));
}
}

void PortaSerialRoteirizada::setCommPort(int n)
{
    if (n < 1) throw ErroExecucao(Erro::NumeroPortaInvalido, QStringLiteral("Número de porta inválido"));
    commPort = n;
}

void PortaSerialRoteirizada::setPortOpen(bool a)
{
    if (a) ++tentativasAbertura;
    if (a && falhaAoAbrir) throw ErroExecucao(Erro::HardwareIndisponivel, QStringLiteral("O hardware não está disponível"));
    aberta = a;
    motivoPerda.clear();
}

QString PortaSerialRoteirizada::CaminhoDispositivo() const
{
    return dispositivo.isEmpty() ? QStringLiteral("COM%1").arg(commPort) : dispositivo;
}

void PortaSerialRoteirizada::Usa()
{
    if (!aberta) PortaFechada();
    if (desligamento.isEmpty()) return;
    aberta = false;
    motivoPerda = desligamento;
    desligamento.clear();
    aguardando.clear();
    throw ErroExecucao(Erro::PortaPerdida, CaminhoDispositivo() + QStringLiteral(": ") + motivoPerda);
}

void PortaSerialRoteirizada::Output(const QString& texto)
{
    if (aberta && !desligaNoComando.isEmpty() && texto == desligaNoComando) {
        desligaNoComando.clear();
        desligamento = QStringLiteral("Erro de entrada/saída");
    }
    Usa();
    enviados << texto;
    if (!respostas.empty()) {
        aguardando += respostas.front();
        respostas.pop_front();
    } else if (Responde) {
        aguardando += Responde(texto);
    }
}

QString PortaSerialRoteirizada::Input()
{
    Usa();
    QString t = aguardando;
    aguardando.clear();
    return t;
}

int PortaSerialRoteirizada::InBufferCount()
{
    Usa();
    return int(aguardando.size());
}

void PortaSerialRoteirizada::setInBufferCount(int n)
{
    Usa();
    if (n == 0) { aguardando.clear(); ++descartes; }
}

long long RelogioFalso::TotalEsperado() const
{
    long long t = 0;
    for (int e : esperas) t += e;
    return t;
}

std::optional<QString> OperadorRoteirizado::CaixaEntrada(const QString&, const QString&, const QString&)
{
    if (entradas.empty()) return std::nullopt;
    auto e = entradas.front();
    entradas.pop_front();
    return e;
}
