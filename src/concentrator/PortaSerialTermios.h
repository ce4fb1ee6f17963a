#pragma once
// The real serial line over termios: FIONREAD counts what waits, TCIFLUSH
// discards it, and a non-blocking read takes all of it, which is exactly the
// exchange pattern of the concentrator routines.
#include "concentrator/PortaSerial.h"

class PortaSerialTermios : public PortaSerial {
public:
    ~PortaSerialTermios() override;
    void setCommPort(int numero) override;
    int CommPort() const override { return commPort_; }
    void setDispositivo(const QString& caminho) override;
    void setSettings(const QString& settings) override;
    QString Settings() const override { return settings_; }
    bool PortOpen() const override { return fd_ >= 0; }
    void setPortOpen(bool aberta) override;
    void Output(const QString& texto) override;
    QString Input() override;
    int InBufferCount() override;
    void setInBufferCount(int quantidade) override;
    int InBufferSize() const override { return 1024; }
    int InputLen() const override { return 0; }
    QString CaminhoDispositivo() const override { return Caminho(); }
    QString MotivoPerda() const override { return motivoPerda_; }

private:
    void Abre();
    void Fecha();
    void ExigeAberta() const;
    QString Caminho() const;
    // EIO, ENXIO, ENODEV: the device itself is gone, not merely quiet.
    static bool Desligamento(int codigo);
    // Releases the dead descriptor at once and reports the hang-up.
    [[noreturn]] void Perde(int codigo);
    // A hang-up that shows only in poll() or in a device node that is gone.
    void VerificaDesligamento();

    int commPort_ = 1;
    QString dispositivo_;
    QString settings_ = QStringLiteral("9600,n,8,1");
    int fd_ = -1;
    QString motivoPerda_;
};
