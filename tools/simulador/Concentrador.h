#pragma once
// The concentrator's side of each exchange, without any I/O: one complete
// "(...)" command in, the answer (or none) out, with the state changes the
// command makes. The I/O loop only moves bytes and writes the transcript.
#include "EstadoConcentrador.h"

#include <QByteArray>
#include <QList>
#include <optional>

struct Tratamento {
    std::optional<QByteArray> resposta;  // what goes on the line, faults applied
    QList<QByteArray> notas;             // remarks for the transcript
    std::optional<int> ponteiro;         // the sale pointer after a "(&I)"
    // "partida": the first `corte` characters go out, then a pause of
    // `pausaMs`, then the rest. 0: the answer goes whole.
    qsizetype corte = 0;
    int pausaMs = 0;
};

class Concentrador {
public:
    explicit Concentrador(EstadoConcentrador& estado) : e_(estado) {}

    Tratamento Trata(const QByteArray& comando, qint64 agoraMs);

    // Where "partida" cuts an answer of `tamanho` characters: after the first
    // half, rounded down, so the first piece has at least one character and
    // never the whole answer. 0 when it cannot be cut (a single character).
    static qsizetype PontoDeCorte(qsizetype tamanho);

    // The 32 pump letters as the status line shows them: the configured
    // letters, with "A" on the pump of every nozzle fuelling and "P" on the
    // pump of a pending card authorisation.
    QByteArray EstadosDasBombas() const;
    QByteArray RespostaStatus() const;
    QByteArray RespostaEmAndamento(qint64 agoraMs) const;
    int CartoesArmazenados() const;

private:
    std::optional<QByteArray> Responde(const QByteArray& comando, qint64 agoraMs, Tratamento& t);
    std::optional<QByteArray> RespondeEmoldurado(const QByteArray& corpo, Tratamento& t);
    std::optional<QByteArray> Relogio(const QByteArray& comando, Tratamento& t);
    QByteArray LeVenda() const;
    QByteArray AvancaPonteiro(Tratamento& t);
    QByteArray Totalizador(const QByteArray& codigo) const;
    QByteArray GravaCartao(const QByteArray& cartao);
    QByteArray ExcluiCartao(const QByteArray& posicao);
    QByteArray ExcluiTodos();
    QByteArray LeRegistro(const QByteArray& posicao) const;
    QByteArray RespostaCartao(const QByteArray& letras, int posicao, const QByteArray& cartao) const;
    QByteArray LeCartaoInexistente() const;
    std::optional<QByteArray> AplicaDefeito(QByteArray resposta, Tratamento& t);
    void AplicaPartida(const QByteArray& resposta, Tratamento& t);
    int BombaDoBico(const QByteArray& codigo) const;

    EstadoConcentrador& e_;
};
