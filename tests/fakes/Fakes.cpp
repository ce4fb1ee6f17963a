/*
 * A scripted serial port that refuses misuse with the same ErroExecucao errors as the real one.
 * Every read, write and buffer query goes through Usa, which first moves the parts of delayed
 * answers that are now due into aguardando and then plays any pending hang-up. Output records the
 * command and hands its answer to Entrega, which either puts it in the buffer at once or schedules
 * it in timed parts on the fake clock.
 */
#include "Fakes.h"
#include "common/Erros.h"
#include <algorithm>

namespace {
[[noreturn]] void PortaFechada()
{
    throw ErroExecucao(Erro::PortaFechada, QStringLiteral("Operação válida somente com a porta aberta"));
}
[[noreturn]] void PortaJaAberta()
{
    throw ErroExecucao(Erro::PortaJaAberta, QStringLiteral("A porta já está aberta"));
}
}

void PortaSerialRoteirizada::setCommPort(int n)
{
    if (aberta) PortaJaAberta();
    // Only 1 to 255 are accepted; clearing dispositivo makes CaminhoDispositivo name the port as
    // COMn again.
    if (n < 1 || n > 255) throw ErroExecucao(Erro::NumeroPortaInvalido, QStringLiteral("Número de porta inválido"));
    commPort = n;
    dispositivo.clear();
}

void PortaSerialRoteirizada::setDispositivo(const QString& c)
{
    if (aberta) PortaJaAberta();
    dispositivo = c;
}

void PortaSerialRoteirizada::setSettings(const QString& s)
{
    if (!SettingsValidos(s)) throw ErroExecucao(Erro::ValorRecusado, QStringLiteral("Valor de propriedade inválido"));
    settings = s;
}

void PortaSerialRoteirizada::setPortOpen(bool a)
{
    if (a) ++tentativasAbertura;
    if (a && aberta) PortaJaAberta();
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
    Chega();
    // A hang-up drops both the buffer and every part still in flight, closes the port and throws,
    // after due parts have arrived.
    if (desligamento.isEmpty()) return;
    aberta = false;
    motivoPerda = desligamento;
    desligamento.clear();
    aguardando.clear();
    emCaminho_.clear();
    throw ErroExecucao(Erro::PortaPerdida, CaminhoDispositivo() + QStringLiteral(": ") + motivoPerda);
}

void PortaSerialRoteirizada::Entrega(const QString& comando, const QString& resposta)
{
    const int atraso = Atraso ? Atraso(comando) : 0;
    const QString cauda = Cauda ? Cauda(comando) : QString();
    // The answer and its tail join the buffer at once when there is no clock, when nothing is
    // slow, chopped, queued or trailing, or when the answer is empty.
    if (!relogio || (atraso <= 0 && pedacos <= 1 && emCaminho_.empty() && cauda.isEmpty()) || resposta.isEmpty()) {
        aguardando += resposta + cauda;
        return;
    }
    // For example, a 10-character answer with pedacos 3 ends its parts at 3, 6 and 10: parts of 3,
    // 3 and 4 characters. A pedacos above the length gives one character per part.
    const qsizetype n = std::clamp<qsizetype>(pedacos, 1, resposta.size());
    QDateTime chegada = relogio->Agora().addMSecs(atraso);
    // The line keeps the order of its bytes: no answer overtakes a late one.
    if (!emCaminho_.empty() && chegada < emCaminho_.back().chegada) chegada = emCaminho_.back().chegada;
    for (qsizetype k = 0, inicio = 0; k < n; ++k) {
        const qsizetype fim = resposta.size() * (k + 1) / n;
        emCaminho_.push_back({chegada, resposta.mid(inicio, fim - inicio)});
        inicio = fim;
        chegada = chegada.addMSecs(intervaloPedacosMs);
    }
    if (!cauda.isEmpty()) emCaminho_.push_back({emCaminho_.back().chegada.addMSecs(atrasoCaudaMs), cauda});
}

void PortaSerialRoteirizada::Chega()
{
    // Parts arrive front first; the loop stops at the first part not yet due, so later parts wait
    // behind it.
    while (!emCaminho_.empty() && relogio && emCaminho_.front().chegada <= relogio->Agora()) {
        aguardando += emCaminho_.front().texto;
        emCaminho_.pop_front();
    }
}

void PortaSerialRoteirizada::Output(const QString& texto)
{
    // The hang-up is set before Usa, so that command is never recorded in enviados and gets no
    // answer.
    if (aberta && !desligaNoComando.isEmpty() && texto == desligaNoComando) {
        desligaNoComando.clear();
        desligamento = QStringLiteral("Erro de entrada/saída");
    }
    Usa();
    enviados << texto;
    // A queued answer is used before Responde; with neither, the command gets no answer at all.
    if (!respostas.empty()) {
        Entrega(texto, respostas.front());
        respostas.pop_front();
    } else if (Responde) {
        Entrega(texto, Responde(texto));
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
    // Only zero discards; it empties what has arrived but not the parts still in flight.
    if (n == 0) { aguardando.clear(); ++descartes; }
}

long long RelogioFalso::TotalEsperado() const
{
    long long t = 0;
    for (int e : esperas) t += e;
    return t;
}

std::optional<QString> OperadorRoteirizado::CaixaEntrada(const QString& pergunta, const QString& titulo, const QString& padrao)
{
    // Every question is recorded even without a scripted answer; an empty queue, or a queued
    // nullopt, acts as a cancelled box.
    perguntas.push_back({pergunta, titulo, padrao});
    if (entradas.empty()) return std::nullopt;
    auto e = entradas.front();
    entradas.pop_front();
    return e;
}

int NumeroDoErro(const std::function<void()>& acao)
{
    // Only ErroExecucao is caught; any other exception leaves this function.
    try {
        acao();
    } catch (const ErroExecucao& e) {
        return e.Numero();
    }
    return 0;
}
