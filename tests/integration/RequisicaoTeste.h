#pragma once
// Harness for the tests of requests and cards on the real program: the bridge
// headless on a temporary drive, the concentrator simulator on its port, and
// the bridge's database (SQLite file or a database of its own on the
// PostgreSQL test server). The test hands the bridge request files and
// SolicitacaoFuncao rows exactly as the station's other programs do, and reads
// back response files, stamps, the log and the simulator's transcript.
#include "PonteTeste.h"
#include "SimuladorTeste.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <memory>

namespace Requisicao {

using namespace std::chrono_literals;

// Waits of the program scaled down for test runs. The shortest wait, 200 ms
// for a card register, becomes 20 ms: still room for the simulator to answer
// on a busy machine.
inline const QString EscalaEsperas = QStringLiteral("0.1");
// A walk over all 101 registers gives a late answer 101 chances to end it
// early, so those tests leave more room.
inline const QString EscalaPercursoLongo = QStringLiteral("0.25");
inline constexpr auto PrazoResposta = 20s;

// "(" + body + checksum + ")", the checksum worked out here on its own (sum of
// the character codes after "(" modulo 256, two upper-case hex digits).
QByteArray Quadro(const QByteArray& corpo);
// A command as the bridge may put it on the line: one of the fixed short
// commands, the fixed delete-all text, the clock command, or "(" + body +
// correct checksum + ")" with no parenthesis inside the body.
bool ComandoBemFormado(const QByteArray& rx);
// The commands that the polling cycle sends on its own on every pass.
bool ComandoDoCiclo(const QByteArray& rx);

// The five lines of a response, as the requester reads them.
QStringList RespostaEsperada(const QString& origem, const QString& comando, const QString& retorno,
                             const QString& parametro);

// Stamps of one SolicitacaoFuncao row; a NULL time reads as an empty text.
struct Carimbos {
    bool achado = false;
    QString analise;
    QString aprovado;
    QString cancelamento;
    QString versao;
    QString retorno;
};

class PonteComSimulador {
public:
    enum class Preparo { Pronto, SemServidor, Falhou };

    explicit PonteComSimulador(BancoPonte::Motor motor);
    ~PonteComSimulador();

    // Before Prepara: the scale of the program's waits.
    void DefineEscala(const QString& escala);
    // INI keys may be changed before Prepara: "SECAO/Chave" -> value.
    PonteTeste& Ponte() { return *ponte_; }
    SimuladorTeste& Simulador() { return *sim_; }
    BancoPonte& Banco() { return *banco_; }
    BancoPonte::Motor Motor() const { return motor_; }

    // Database, simulator with `cenario`, INI, the program started and connected
    // to its database and its port. On failure `motivo` says why.
    Preparo Prepara(const QByteArray& cenario, QString& motivo);

    QString PastaPedidos() const;
    // The mapped share "\\<origem>\Automacao\" (created by CriaCompartilhamento:
    // the program never creates folders).
    QString PastaDe(const QString& origem) const;
    void CriaCompartilhamento(const QString& origem) const;
    // The temporary folder that holds the drive, the shares and everything else.
    QString PastaTemporaria() const;

    // Writes a request file under `nome` (complete file name) in code page 1252
    // with CR LF, under another name first and then renamed, as a requester
    // that does not want a half-written request read would.
    bool Pedido(const QString& nome, const QString& comando, const QString& origem, const QString& parametro) const;
    static QString NomePedido(const QString& identificador) { return QStringLiteral("Pedido_") + identificador + QStringLiteral(".AUT"); }
    QString CaminhoResposta(const QString& origem, const QString& identificador) const;
    // The response's lines once "Retorno_<id>.AUT" is there; empty after the deadline.
    QStringList AguardaResposta(const QString& origem, const QString& identificador,
                                std::chrono::milliseconds prazo = PrazoResposta) const;
    // The response's raw bytes (empty when there is none).
    QByteArray BytesResposta(const QString& origem, const QString& identificador) const;

    // Inserts a waiting request row; returns its NSU (0 on failure, reason in Banco().Erro()).
    qint64 Solicitacao(const QString& comando, const QString& parametro);
    Carimbos LeCarimbos(qint64 nsu);
    // Waits until the row is approved or cancelled.
    bool AguardaConclusao(qint64 nsu, std::chrono::milliseconds prazo = PrazoResposta);
    bool AguardaAnalise(qint64 nsu, std::chrono::milliseconds prazo = PrazoResposta);

    // Log lines without the time of day.
    QStringList Log() const;
    int ContaLinhas(const QString& texto) const;
    bool AguardaLinha(const QString& texto, std::chrono::milliseconds prazo = PrazoResposta) const;
    bool AguardaContagem(const QString& texto, int minimo, std::chrono::milliseconds prazo = PrazoResposta) const;

    // Number of transcript events so far, to take the commands after it.
    int MarcaTranscricao() const;
    // RX texts after the mark, without the cycle's own polls.
    QList<QByteArray> ComandosDesde(int marca) const;
    QList<QByteArray> TodosRecebidos() const;

    // Every file and folder below the temporary folder, relative to it.
    QSet<QString> Arvore() const;

    // Sales stored so far.
    int VendasGravadas();

    // For failure messages: the log and the transcript's RX/TX lines.
    std::string Diagnostico() const;

private:
    BancoPonte::Motor motor_;
    std::unique_ptr<BancoPonte> banco_;     // released last: the program is gone by then
    std::unique_ptr<SimuladorTeste> sim_;
    std::unique_ptr<PonteTeste> ponte_;     // killed first
};

// PostgreSQL not configured: a failure in CI, otherwise the test is skipped.
#define REQUISICAO_PREPARA(fixture, cenario)                                                                  \
    do {                                                                                                      \
        QString motivo_;                                                                                      \
        const auto preparo_ = (fixture).Prepara((cenario), motivo_);                                          \
        if (preparo_ == ::Requisicao::PonteComSimulador::Preparo::SemServidor) {                              \
            if (EmCI()) FAIL() << qPrintable(motivo_);           \
            GTEST_SKIP() << qPrintable(motivo_);                                                              \
        }                                                                                                     \
        ASSERT_EQ(preparo_, ::Requisicao::PonteComSimulador::Preparo::Pronto) << qPrintable(motivo_);         \
    } while (0)

}  // namespace Requisicao
