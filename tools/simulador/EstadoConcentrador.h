#pragma once
// Everything the simulated concentrator knows: what the scenario file sets up
// and what the control commands change while it runs.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <optional>

// How the clock command is acknowledged.
enum class ModoRelogio {
    Simples,  // "(&H)"
    Zero,     // "(0)(&H)"
    Nul,      // NUL + "(&H)"
    Nunca,    // no answer at all
    Lixo,     // "(1)(&H)": looks close, but the bridge must refuse it
};

// Faults put on the answers for a while, to see how the bridge copes.
enum class Defeito {
    Nenhum,
    Silencio,     // the answer is not sent
    Curta,        // last character dropped
    Longa,        // one "0" appended
    Embaralhada,  // every digit becomes "X" (or the second character "?" when there is none)
};

struct BicoAbastecendo {
    QByteArray codigo;      // the concentrator's two-character nozzle code
    qint64 volumeInicial;   // hundredths of a litre when it was set
    qint64 vazao;           // hundredths of a litre per second
    qint64 inicioMs;        // when it was set
};

struct Autorizacao {
    QByteArray codigo;  // nozzle code
    QByteArray cartao;  // 16 characters
};

struct LeituraCartaoInexistente {
    QByteArray cartao;     // 16
    QByteArray codigo;     // 2
    QByteArray dia, hora, minuto, mes;  // 2 each
    QByteArray numero;     // 4
    QByteArray integridade = "00";
};

inline const QByteArray kFimDaLista = "FFFFFFFFFFFFFFFF";
inline const QByteArray kRegistroVazio = "0000000000000000";

struct EstadoConcentrador {
    // Status line
    QByteArray modelo = "4";                 // position 39; "6" makes "(&A" framed
    QByteArray bombas = QByteArray(32, 'L');  // positions 3-34 as configured
    QMap<QByteArray, int> bombaDoBico;       // nozzle code -> pump 1..32
    QByteArray dip = "00";
    QByteArray firmware = "0100";
    QByteArray redeAc = "0000";
    QByteArray outras = "0000000000";
    int comprimentoStatus = 0;  // 0: the natural 58 characters

    // Clock
    ModoRelogio relogio = ModoRelogio::Simples;
    int relogioFalhas = 0;       // clock commands still to be left unanswered
    QByteArray relogioRecebido;  // ddHHmm of the last clock command

    // Sales
    QList<QByteArray> vendas;
    int ponteiro = 0;  // index of the sale "(&A)" reads; only "(&I)" moves it
    int avancosPerdidos = 0;  // "(&I)" commands still to be lost on the line
    QByteArray respostaSemVenda = "(0)";

    // Fuelling and authorisation
    QList<BicoAbastecendo> abastecendo;
    std::optional<Autorizacao> autorizacao;

    // Prices and totalizers
    QMap<QByteArray, QByteArray> precos;     // code -> text after the code ("00" + price)
    QMap<QByteArray, qint64> encerrantes;    // code -> hundredths of a litre

    // Card registers
    QList<QByteArray> registros = QList<QByteArray>(101, kFimDaLista);
    bool exclusaoEm50 = false;  // answer card deletes in the 50-character form
    std::optional<LeituraCartaoInexistente> cartaoInexistente;

    // Answer faults
    Defeito defeito = Defeito::Nenhum;
    int defeitoRestante = -1;  // answers still to be spoilt; -1 until "normal"
    int atrasoMs = 0;
    // "partida": the answer goes out in two pieces with this pause inside
    // the frame (0 = whole), for the next partidaRestante answers (-1 until
    // "normal").
    int partidaMs = 0;
    int partidaRestante = -1;

    // The line's speed: answers leave one character every 10 bits at this
    // baud rate (8N1), as a real line carries them; 0 = all at once. A
    // property of the line, not a fault: "normal" leaves it alone.
    int ritmoBaud = 0;

    // Line faults that the main loop carries out (they touch processes and
    // the pseudo-terminal, not the concentrator's state).
    int portaAusenteMs = 0;        // "porta_some": the pty goes away for this long
    long long matarNoAvancoPid = 0;   // "mata_no_avanco": process killed when "(&I)" arrives
    int matarNoAvancoRestantes = 0;   // "(&I)" commands still to do it
};
