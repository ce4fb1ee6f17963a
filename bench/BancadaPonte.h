#pragma once
// What the benchmarks of the real bridge with request files share: the
// concentrator simulator as a child process with its transcript, the bridge
// headless on a temporary drive (PonteTeste) with the real waits, and a
// requester that drops "Pedido_" files and waits for the "Retorno_" answer in
// its own share. Nothing here asserts a time; the benchmarks print figures.
#include "Comparacao.h"
#include "PonteTeste.h"
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace BancadaPonte {

// Computer name the requests come from; its share "\\CAIXA01\Automacao\"
// receives the answers.
inline const QString Origem = QStringLiteral("CAIXA01");

// Milliseconds since 1970: the same clock as the transcript's timestamps.
long long AgoraMs();

using Comparacao::Chaves;
using Comparacao::Meta;
using Comparacao::NomeChave;
using Comparacao::RitmoLinha;
using Comparacao::TempoLinhaMs;

// The bridge's guard with the key on and no guard key: the line must stay
// quiet this long after a whole answer.
int GuardaMs();

// One transcript line: "<ms> <TIPO> <texto>".
struct Evento {
    long long ms = 0;
    QByteArray tipo;
    QByteArray texto;
};
std::vector<Evento> LeTranscricao(const QString& arquivo);

// The answer the simulator sent to the RX event at `i` (the TX before the next
// RX), if any.
std::optional<size_t> RespostaDe(const std::vector<Evento>& ev, size_t i);

// A quiet pass of the cycle in the transcript: "(&A)" answered "(0)" (no sale)
// followed by "(&S)". Counts them.
int PassesQuietos(const std::vector<Evento>& ev);

// The concentrator simulator started on `cenario`, writing its transcript;
// with `ritmo` (baud) its answers go out at that line speed.
class Simulador {
public:
    explicit Simulador(const QByteArray& cenario, int ritmo = 0);
    ~Simulador();
    bool Iniciado() const { return !porta_.isEmpty(); }
    QString Falha() const { return falha_; }
    QString Porta() const { return porta_; }
    QString Transcricao() const { return dir_.filePath(QStringLiteral("transcricao.txt")); }
    std::vector<Evento> Eventos() const { return LeTranscricao(Transcricao()); }

private:
    QTemporaryDir dir_;
    QProcess processo_;
    QString porta_;
    QString falha_;
};

// The real bridge on the simulator's port, waits not scaled, with the
// requester's share in place (the program never creates folders), and
// "Leitura Antecipada" set as asked. `ajusta` may change the INI (the
// station's name) before the bridge starts.
class Ponte {
public:
    explicit Ponte(const QString& porta, bool leituraAntecipada = false,
                   const std::function<void(PonteTeste&)>& ajusta = {});
    ~Ponte();
    PonteTeste& Teste() { return teste_; }
    // Asked of the kernel: QProcess's own state lags without an event loop.
    bool Rodando() const { return processo_ && ProcessoVivo(*processo_); }
    // SIGTERM and wait: the bridge closes as from its close button.
    void Encerra();

    QString PastaPedidos() const { return teste_.Raiz() + QStringLiteral("/Automacao"); }
    QString PastaRespostas() const { return teste_.Rede() + u'/' + Origem + QStringLiteral("/Automacao"); }
    QString CaminhoResposta(const QString& identificador) const
    {
        return PastaRespostas() + QStringLiteral("/Retorno_") + identificador + QStringLiteral(".AUT");
    }
    // Writes "Pedido_<identificador>.AUT" as a requester does: under another
    // name first, then renamed, so the scan never reads half a file. Returns
    // the moment of the rename (AgoraMs), or nothing on failure.
    std::optional<long long> Pedido(const QString& identificador, const QString& comando, const QString& parametro) const;
    // Waits for the answer file, looking every 2 ms; the moment it was seen.
    std::optional<long long> AguardaResposta(const QString& identificador, std::chrono::milliseconds prazo) const;
    // The answer's lines (code page 1252, CR LF).
    QStringList LeResposta(const QString& identificador) const;

    // The last lines of the bridge's log on standard error, after `motivo`.
    int Falha(const char* bancada, const QString& motivo) const;
    // Log lines holding `texto` ("Tamanho desconhecido", "** ERRO").
    int ContaLinhasLog(const QString& texto) const;

private:
    PonteTeste teste_;
    QProcess* processo_ = nullptr;
};

// Waits until the transcript shows `n` quiet passes (false: the bridge ended or
// the deadline passed).
bool AguardaPassesQuietos(const Simulador& sim, Ponte& ponte, int n, std::chrono::milliseconds prazo);

double Mediana(std::vector<double> v);
double Media(const std::vector<double>& v);

}  // namespace BancadaPonte
