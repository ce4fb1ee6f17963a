#pragma once
// The operator: message boxes, input boxes, and letting pending window events
// run. The window, the headless shell and the tests each supply their own.
#include <QString>
#include <optional>

enum class Icone { Nenhum, Critico, Informacao, Exclamacao };

// Title of a box that names none: the program's own name.
inline const QString TituloPadrao = QStringLiteral("AutoTarveloCompany");

class Operador {
public:
    virtual ~Operador() = default;
    // Modal box with an OK button; returns when it was closed.
    virtual void CaixaMensagem(const QString& texto, const QString& titulo = TituloPadrao,
                               Icone icone = Icone::Nenhum) = 0;
    // Modal input box; nothing when the operator cancelled.
    virtual std::optional<QString> CaixaEntrada(const QString& pergunta, const QString& titulo,
                                                const QString& padrao = {}) = 0;
    // Lets pending window events (menus, tray, close button, signals) run.
    virtual void ProcessaEventos() = 0;
};

// Without a window a box goes to standard error as its title, ": " and its
// text, and counts as answered with OK; an input box answers Cancel.
class OperadorSemJanela : public Operador {
public:
    void CaixaMensagem(const QString& texto, const QString& titulo, Icone icone) override;
    std::optional<QString> CaixaEntrada(const QString& pergunta, const QString& titulo,
                                        const QString& padrao) override;
    void ProcessaEventos() override;
};
