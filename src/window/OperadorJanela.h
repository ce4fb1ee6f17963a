#pragma once
// The operator at the window: Qt message and input boxes, and the window's own
// events let run only at the cycle's event points. What a window handler asks
// for (a menu command, a tray click, a button, the close) is queued and carried
// out here, after Qt has delivered its events and outside any Qt handler: a
// command's serial exchange never overlaps the cycle's, and the end of the
// program unwinds through the cycle like any other end.
#include "common/Operador.h"
#include <deque>
#include <functional>

class QDialog;
class QWidget;

class OperadorJanela : public Operador {
public:
    OperadorJanela();

    void CaixaMensagem(const QString& texto, const QString& titulo, Icone icone) override;
    std::optional<QString> CaixaEntrada(const QString& pergunta, const QString& titulo,
                                        const QString& padrao) override;
    // Delivers the window's pending events, then runs what they queued.
    void ProcessaEventos() override;

    // Queued for the next event point; run one at a time, never nested.
    void Enfileira(std::function<void()> acao);
    // The close button (or SIGTERM, SIGINT): honoured at the next event point,
    // even one inside a command.
    void PedeFechamento();
    bool FechamentoPedido() const;
    // What closing does; set once the core exists.
    std::function<void()> AoFechar;

    // Idle (demonstration mode, a start-up error): events until the close.
    void AguardaFechamento();

    // The boxes stand over this window while it is shown.
    QWidget* janela = nullptr;

    // While a wait of the cycle lasts: the window paints and its menus open,
    // but what the operator asks for only joins the queue.
    static void ProcessaEventosNaEspera();

private:
    static void FechaAoPedirFechamento(QDialog& caixa);
    void ExecutaPendentes();
    QWidget* PaiDasCaixas() const;

    std::deque<std::function<void()>> fila_;
    bool executando_ = false;
};
