#pragma once
// `autotarvelo pedido COMANDO [CAMPO...]`: a client of the bridge's own request
// interface, for a station whose bridge runs as a service without a window. It
// files the command the way the station's other programs do (a
// SolicitacaoFuncao row; a request file for the pause and its lifting, which
// exist only as files), waits for the answer and tells the outcome by its exit
// status. It takes no single-instance lock and never opens the serial port, so
// it runs beside the service.
#include <QByteArray>
#include <QMap>
#include <QString>

namespace Pedido {

// Exit statuses, apart from the bridge's own (0 to 10) so that a script can
// tell them from a bridge that closed.
enum class Saida : int {
    Aprovado = 0,            // approved; for the pause, taken (it has no answer)
    Cancelado = 20,          // the bridge answered with a cancellation or an error text
    NaoTomado = 21,          // not taken within the wait: withdrawn
    SemResposta = 22,        // taken, but not answered within the wait
    SemBanco = 23,           // the station database could not be reached
    ArgumentoRecusado = 24,  // unknown command, a field the bridge would refuse, a bad option
    NaoRegistrado = 26,      // could not be filed: the request folder, this computer's name, the station's owner
    Interrompido = 130,      // SIGINT or SIGTERM: withdrawn unless already taken
};

// Any word on the bridge's own command line that it does not know: the usage
// on standard error and this status, before anything starts.
inline constexpr int SaidaPalavraDesconhecida = 25;

// The usage lines of the whole program, for standard error.
QString UsoDoPrograma();

// The first word of the command line is "pedido".
bool EhPedido(int argc, char** argv);
// The whole client; returns the exit status.
int Executa(int argc, char** argv);

// The KEY=VALUE lines of a shell environment file such as
// /etc/default/autotarvelo: blank lines and "#" comments skipped, an
// "export " before the name allowed, one pair of matching quotes removed.
QMap<QString, QString> LeArquivoAmbiente(const QByteArray& conteudo);

}
