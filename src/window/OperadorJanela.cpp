#include "window/OperadorJanela.h"
#include "common/SinaisFechamento.h"
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {
QMessageBox::Icon IconeQt(Icone icone)
{
    switch (icone) {
    case Icone::Critico: return QMessageBox::Critical;
    case Icone::Informacao: return QMessageBox::Information;
    case Icone::Exclamacao: return QMessageBox::Warning;
    case Icone::Nenhum: break;
    }
    return QMessageBox::NoIcon;
}
}

OperadorJanela::OperadorJanela()
{
    // A service manager stops a windowed bridge the same way as a headless one.
    SinaisFechamento::Instala();
}

QWidget* OperadorJanela::PaiDasCaixas() const
{
    return janela && janela->isVisible() && !janela->isMinimized() ? janela : nullptr;
}

void OperadorJanela::FechaAoPedirFechamento(QDialog& caixa)
{
    // The close button cannot reach a window under a modal box, but SIGTERM
    // can arrive: the box then goes as if cancelled, and the command ends
    // before the program does, instead of waiting for an operator who may
    // not be there.
    auto* vigia = new QTimer(&caixa);
    QObject::connect(vigia, &QTimer::timeout, &caixa, [&caixa] {
        if (SinaisFechamento::Pedido()) caixa.reject();
    });
    vigia->start(100);
}

void OperadorJanela::CaixaMensagem(const QString& texto, const QString& titulo, Icone icone)
{
    // What the operator was shown also stands on standard error, as in the
    // headless shell, so a journal keeps it.
    const QByteArray linha = (titulo + QStringLiteral(": ") + texto + u'\n').toUtf8();
    std::fwrite(linha.constData(), 1, linha.size(), stderr);
    std::fflush(stderr);

    QMessageBox caixa(IconeQt(icone), titulo, texto, QMessageBox::Ok, PaiDasCaixas());
    FechaAoPedirFechamento(caixa);
    caixa.exec();
}

std::optional<QString> OperadorJanela::CaixaEntrada(const QString& pergunta, const QString& titulo,
                                                    const QString& padrao)
{
    QInputDialog caixa(PaiDasCaixas());
    caixa.setInputMode(QInputDialog::TextInput);
    caixa.setWindowTitle(titulo);
    caixa.setLabelText(pergunta);
    caixa.setTextValue(padrao);
    FechaAoPedirFechamento(caixa);
    if (caixa.exec() != QDialog::Accepted) return std::nullopt;
    return caixa.textValue();
}

void OperadorJanela::Enfileira(std::function<void()> acao)
{
    fila_.push_back(std::move(acao));
}

void OperadorJanela::PedeFechamento()
{
    SinaisFechamento::Pede();
}

bool OperadorJanela::FechamentoPedido() const
{
    return SinaisFechamento::Pedido();
}

void OperadorJanela::ProcessaEventos()
{
    QCoreApplication::processEvents();
    ExecutaPendentes();
}

void OperadorJanela::ExecutaPendentes()
{
    if (FechamentoPedido() && AoFechar) AoFechar();
    // A command that lets events run does not start another inside itself.
    if (executando_) return;
    executando_ = true;
    struct Fim {
        bool& executando;
        ~Fim() { executando = false; }
    } fim {executando_};
    while (!fila_.empty()) {
        std::function<void()> acao = std::move(fila_.front());
        fila_.pop_front();
        acao();
        if (FechamentoPedido() && AoFechar) AoFechar();
    }
}

void OperadorJanela::AguardaFechamento()
{
    // The timer wakes the loop now and then, so a signal is seen without input.
    QTimer despertador;
    despertador.start(100);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ExecutaPendentes();
        if (FechamentoPedido()) return;  // nobody to close: the caller ends
    }
}

void OperadorJanela::ProcessaEventosNaEspera()
{
    // Input is delivered too: held back while paint and focus events went
    // ahead of it, it reached Qt out of order and a menu never opened. Every
    // handler of the window only queues its work, so nothing runs here.
    QCoreApplication::processEvents();
}
