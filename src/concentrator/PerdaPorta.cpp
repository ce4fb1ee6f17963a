/*
 * Runs the timers of an outage of the serial device. Inicia starts every mark at the moment of the
 * outage. Each check compares its own mark with the caller's time and moves the mark to that time
 * when it fires; the e-mail check instead fires once and keeps avisada_ set until Termina.
 */
#include "concentrator/PerdaPorta.h"

void PerdaPorta::Inicia(const QDateTime& agora, const QString& motivo)
{
    perdida_ = true;
    avisada_ = false;
    motivo_ = motivo;
    desde_ = agora;
    ultimoRegistro_ = agora;
    ultimaTentativa_ = agora;
    inicioAviso_ = agora;
}

void PerdaPorta::Termina()
{
    *this = PerdaPorta();
}

bool PerdaPorta::Passou(QDateTime& marca, const QDateTime& agora, int64_t intervalo)
{
    const int64_t decorrido = marca.msecsTo(agora);
    if (decorrido < 0) {
        marca = agora;
        return false;
    }
    return decorrido >= intervalo;
}

bool PerdaPorta::RegistroDevido(const QDateTime& agora)
{
    // The interval counts from the last log line, so the first repeat comes ten minutes after
    // Inicia, and every repeat after that follows ten minutes later.
    if (!perdida_ || !Passou(ultimoRegistro_, agora, IntervaloRegistroMs)) return false;
    ultimoRegistro_ = agora;
    return true;
}

bool PerdaPorta::ReaberturaDevida(const QDateTime& agora)
{
    if (!perdida_ || !Passou(ultimaTentativa_, agora, IntervaloReaberturaMs)) return false;
    ultimaTentativa_ = agora;
    return true;
}

bool PerdaPorta::AvisoDevido(const QDateTime& agora)
{
    if (!perdida_ || avisada_ || !Passou(inicioAviso_, agora, PrazoAvisoMs)) return false;
    avisada_ = true;
    return true;
}

QString NomeDaPorta(const QString& configurada, const QString& dispositivo)
{
    // "COM1" on "/dev/ttyS0" gives "COM1 (/dev/ttyS0)". An empty setting, or one equal to the
    // path, gives the path alone.
    if (configurada.isEmpty() || configurada == dispositivo) return dispositivo;
    return configurada + QStringLiteral(" (") + dispositivo + u')';
}
