/*
 * Gets this computer's host name and its IPv4 addresses behind the Host interface, so the two free
 * functions can run against a substitute. Each free function tells the operator about a failure in
 * a box and returns an empty string.
 */
#include "common/Host.h"
#include <QHostAddress>
#include <QNetworkInterface>
#include <cerrno>
#include <unistd.h>

Host::Nome HostSistema::NomeHost()
{
    char buffer[256] = {};
    // The last byte of the zeroed buffer is never passed to gethostname, so a truncated name stays
    // terminated. On failure, errno is returned as the error number.
    if (gethostname(buffer, sizeof buffer - 1) != 0) return {QString(), errno};
    return {QString::fromLocal8Bit(buffer), 0};
}

QStringList HostSistema::EnderecosIPv4()
{
    // On Linux the host name often resolves to a loopback address, which would
    // tell the maintainers nothing: the interfaces' own addresses are asked.
    QStringList lista;
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) lista << a.toString();
    }
    return lista;
}

QString NomeComputador(Host& host, Operador& operador)
{
    const Host::Nome n = host.NomeHost();
    if (n.erro != 0) {
        operador.CaixaMensagem(QStringLiteral("Windows Sockets error %1 não é possivel obter nome do Host.").arg(n.erro));
        return {};
    }
    return n.nome;
}

QString EnderecoIP(Host& host, Operador& operador)
{
    const Host::Nome n = host.NomeHost();
    if (n.erro != 0) {
        operador.CaixaMensagem(
            QStringLiteral("Ocorre um erro de Socket : %1 , não é possivel obter nome do Host.").arg(n.erro));
        return {};
    }
    // The address is looked up only after the host name succeeded, and the first address in the
    // order allAddresses gives is the one returned.
    const QStringList enderecos = host.EnderecosIPv4();
    if (enderecos.isEmpty()) {
        operador.CaixaMensagem(QStringLiteral("Windows Sockets não esta respondendo. não é possivel obter nome do Host"));
        return {};
    }
    return enderecos.first();
}
