#pragma once
// The timing of an outage of the serial device: when to say so in the log,
// when to try the device again and when to tell the maintainers. Pure rules
// over the times the caller reads from its clock; no I/O here.
#include <QDateTime>
#include <QString>
#include <cstdint>

class PerdaPorta {
public:
    // A device that stays away is named again in the log this often.
    static constexpr int64_t IntervaloRegistroMs = 10 * 60 * 1000;
    // How often the configured device is tried again.
    static constexpr int64_t IntervaloReaberturaMs = 3 * 1000;
    // Away this long, the maintainers get one e-mail notice.
    static constexpr int64_t PrazoAvisoMs = 10 * 60 * 1000;

    bool Perdida() const { return perdida_; }
    const QDateTime& Desde() const { return desde_; }
    const QString& Motivo() const { return motivo_; }
    bool Avisada() const { return avisada_; }

    // The device went away at `agora`; the caller logs it this once.
    void Inicia(const QDateTime& agora, const QString& motivo);
    // The device is back.
    void Termina();

    // Each answers true when its moment has come and takes the moment, so
    // the same question at the same time answers false.
    bool RegistroDevido(const QDateTime& agora);
    bool ReaberturaDevida(const QDateTime& agora);
    // True once per outage.
    bool AvisoDevido(const QDateTime& agora);

private:
    // True when `intervalo` has passed since `marca`. A clock set back
    // restarts the count from now instead of waiting for the old time again.
    static bool Passou(QDateTime& marca, const QDateTime& agora, int64_t intervalo);

    bool perdida_ = false;
    bool avisada_ = false;
    QString motivo_;
    QDateTime desde_;
    QDateTime ultimoRegistro_;
    QDateTime ultimaTentativa_;
    QDateTime inicioAviso_;
};

// The port as the log and the notices name it: the station knows it as
// configured ("COM1"); the device path says which file that is on this machine.
QString NomeDaPorta(const QString& configurada, const QString& dispositivo);
