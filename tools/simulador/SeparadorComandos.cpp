/*
 * Splits incoming bytes into commands and garbage. pendente_ carries a started command across
 * calls, while garbage is flushed at each call's end.
 */
#include "SeparadorComandos.h"

QList<Pedaco> SeparadorComandos::Recebe(const QByteArray& bytes) {
    QList<Pedaco> pedacos;
    QByteArray lixo;
    const auto soltaLixo = [&] {
        if (!lixo.isEmpty()) pedacos.append({Pedaco::Tipo::Lixo, lixo});
        lixo.clear();
    };
    for (char c : bytes) {
        // Example: "(&A(&I)" gives garbage "(&A", then command "(&I)".
        if (c == '(') {
            lixo += pendente_;
            soltaLixo();
            pendente_ = "(";
        } else if (pendente_.isEmpty()) {
            lixo += c;
        } else {
            pendente_ += c;
            if (c == ')') {
                pedacos.append({Pedaco::Tipo::Comando, pendente_});
                pendente_.clear();
            } else if (pendente_.size() > kMaximoComando) {
                lixo += pendente_;
                pendente_.clear();
            }
        }
    }
    soltaLixo();
    return pedacos;
}
