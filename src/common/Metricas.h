#pragma once
// What a chain's monitoring reads about the bridge: counters and gauges the
// core keeps where each event happens, and the Prometheus text exposition
// that node-exporter's textfile collector reads. Pure: no I/O and no clock of
// its own; the times come from the caller (the core's clock seam). The writer
// of the file is behind DestinoMetricas (ArquivoMetricas.h).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace Metricas {

// Every metric name begins with it.
inline constexpr char Prefixo[] = "autotarvelo_";

// The kinds of error lines: a fixed, short list. The label values are those
// of the `tipo` label (docs/INSTALACAO.md lists them).
enum class TipoErro : int {
    Banco = 0,      // the station database refused or failed
    Porta,          // the serial control failed (the device, a read or write)
    Tamanho,        // a sale answer of a length no layout has
    Decodificacao,  // a sale record the decoding rules refused
    Requisicao,     // a request file or row that could not be taken or answered
    Outro,          // anything else: e-mail notices, files of notices, ...
};
inline constexpr int QuantidadeTiposErro = 6;
const char* Rotulo(TipoErro tipo);

// Where a request came from.
enum class OrigemRequisicao : int { Arquivo = 0, Banco };
inline constexpr int QuantidadeOrigens = 2;
const char* Rotulo(OrigemRequisicao origem);

// The label values of the state gauge, one series each, in the order the file
// lists them. The first five are the states a station watches; the others
// are the rarer ones the service manager also reports.
inline constexpr std::array<const char*, 10> Estados = {
    "em_operacao",     "em_pausa",       "porta_perdida",     "concentrador_sem_resposta", "aguardando_relogio",
    "banco_ocupado",   "marca_nao_apagada", "aguardando_outra_automacao", "demonstracao", "erro_na_partida",
};
// The label of a state text the bridge reports to the service manager
// (EstadoServico); any other text is a start-up error the program idles on.
QString RotuloDoEstado(const QString& estadoServico);

// The kind of an error line of the log, as the file carries it (with or
// without its "HH:MM:SS - "); nothing when the line is no error line. An
// error line begins with "** ERRO" (or the request routines' "** Erro" and
// "Erro LeRequisicaoAutomacao"). The error number after " - Err: " names the
// seam that failed (the serial control's numbers, the data component's);
// without one of those, the routine the line names tells.
std::optional<TipoErro> TipoDaLinha(const QString& linha);

// The values the file shows. Times are seconds since 1970 (UTC); 0: never.
struct Valores {
    QString versao;
    qint64 inicio = 0;
    qint64 vendas = 0;
    qint64 ultimaVenda = 0;
    qint64 ultimaResposta = 0;
    QString estado;  // one of Estados, or empty before the first state
    int bombasAbastecendo = 0;
    qint64 quarentena = 0;
    qint64 revisoes = 0;
    qint64 reaberturas = 0;
    std::array<qint64, QuantidadeOrigens> requisicoes {};
    std::array<qint64, QuantidadeTiposErro> erros {};
};

// The whole file: HELP and TYPE for each metric, then its series; UTF-8, LF
// line ends, no sample timestamps (the textfile collector refuses them).
QByteArray Exposicao(const Valores& v);

}  // namespace Metricas

// Where the text goes. The real one writes a file off the polling thread
// (ArquivoMetricas); tests keep what they are given.
class DestinoMetricas {
public:
    virtual ~DestinoMetricas() = default;
    // Hands over the whole text; returns at once, whatever the disk does.
    virtual void Grava(const QByteArray& texto) = 0;
    // How many writes have finished, and why the last one failed (empty: it
    // was written).
    struct Resultado {
        quint64 concluidas = 0;
        QString falha;
    };
    virtual Resultado UltimoResultado() const = 0;
    // The file, as the log names it.
    virtual QString Caminho() const = 0;
};

// The bridge's counters and gauges since the start, the state of the moment,
// when the file is due, and what the log says of its writes.
class MetricasPonte {
public:
    // The file is written this often, and at each change of state.
    static constexpr qint64 IntervaloEscritaMs = 15000;

    void Inicia(const QDateTime& agora, const QString& versao);

    // A sale the sale reader stored, at its commit. A twin listed for review
    // in that same transaction counts with it; one listed in a transaction
    // that never committed is dropped when the next store begins.
    void VendaGravada(const QDateTime& agora);
    void RevisaoListada() { revisaoPendente_ = true; }
    void RevisaoConfirmada();
    void RevisaoDescartada() { revisaoPendente_ = false; }
    // Every pass: kept as it comes, turned into seconds only when the file
    // is written (a local time's conversion is most of a quiet pass's cost).
    void RespostaValida(const QDateTime& agora) { ultimaRespostaEm_ = agora; }
    void RegistroEmQuarentena() { ++v_.quarentena; }
    void RequisicaoAtendida(Metricas::OrigemRequisicao origem) { ++v_.requisicoes[size_t(origem)]; }
    void PortaReaberta() { ++v_.reaberturas; }
    void BombasAbastecendo(int n) { v_.bombasAbastecendo = n; }
    // Every line the log file gets: error lines are counted by kind.
    void LinhaDoLog(const QString& linha);

    // The state of the moment (a label of Metricas::Estados); true when it changed.
    bool DefineEstado(const QString& rotulo);
    // What the service manager's status line says after "em operação":
    // "0 vendas" before the first sale, then "37 vendas, última 14:02" (the
    // bridge's clock when the last one was stored).
    const QString& DetalheEmOperacao() const { return detalhe_; }

    // Whether the file is due: the first time, at a change of state, every
    // IntervaloEscritaMs, and at once after the clock was set back.
    bool EscritaDevida(const QDateTime& agora, bool estadoMudou) const;
    void MarcaEscrita(const QDateTime& agora) { ultimaEscritaMs_ = agora.toMSecsSinceEpoch(); }
    QByteArray Texto() const { return Metricas::Exposicao(Valores()); }
    Metricas::Valores Valores() const;

    // What the log is to say about the writes finished since the last call:
    // the first failure of a run of them, and the first write that worked
    // after it; nothing otherwise.
    enum class AvisoEscrita { Nenhum, Falhou, Voltou };
    AvisoEscrita ResultadoEscrita(const DestinoMetricas::Resultado& r);

private:
    Metricas::Valores v_;
    // Made once per sale: the status line is asked for twice a pass.
    QString detalhe_ = QStringLiteral("0 vendas");
    // Since 1970 in ms; none yet: the lowest value.
    qint64 ultimaEscritaMs_ = std::numeric_limits<qint64>::min();
    QDateTime ultimaRespostaEm_;
    bool revisaoPendente_ = false;
    quint64 escritasVistas_ = 0;
    bool falhaDita_ = false;
};
