/*
 * The headless operator turns each box into one UTF-8 line on standard error, flushed at once, and
 * runs window events only when a Qt application exists.
 */
#include "common/Operador.h"
#include <QCoreApplication>
#include <cstdio>

void OperadorSemJanela::CaixaMensagem(const QString& texto, const QString& titulo, Icone)
{
    const QByteArray linha = (titulo + QStringLiteral(": ") + texto + u'\n').toUtf8();
    std::fwrite(linha.constData(), 1, linha.size(), stderr);
    std::fflush(stderr);
}

std::optional<QString> OperadorSemJanela::CaixaEntrada(const QString& pergunta, const QString& titulo, const QString&)
{
    // The question is shown, then answered as Cancel.
    CaixaMensagem(pergunta, titulo, Icone::Nenhum);
    return std::nullopt;
}

void OperadorSemJanela::ProcessaEventos()
{
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}
