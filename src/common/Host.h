#pragma once
// This computer's identity: its host name, compared with the configured
// automation computer, and its address for other computers, which goes into
// the e-mail request. Failures are told to the operator and give "".
#include "common/Operador.h"
#include <QString>
#include <optional>

class Host {
public:
    virtual ~Host() = default;
    // The host name, or the system's error number.
    struct Nome { QString nome; int erro = 0; };
    virtual Nome NomeHost() = 0;
    // Addresses of this computer as dotted IPv4 texts, the first one for other
    // computers (not loopback) first; empty when there is none.
    virtual QStringList EnderecosIPv4() = 0;
};

class HostSistema : public Host {
public:
    Nome NomeHost() override;
    QStringList EnderecosIPv4() override;
};

QString NomeComputador(Host& host, Operador& operador);
QString EnderecoIP(Host& host, Operador& operador);
