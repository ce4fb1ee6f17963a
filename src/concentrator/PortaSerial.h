#pragma once
// The serial line to the concentrator, shaped like the serial control the
// routines were written against: write a text, wait, take all that arrived.
// Every failure is an ErroExecucao with the control's own error numbers; a
// device that vanished is Erro::PortaPerdida, distinct from a port the program
// closed (Erro::PortaFechada) and from a line that stays silent (no error).
#include <QString>

class PortaSerial {
public:
    virtual ~PortaSerial() = default;

    virtual void setCommPort(int numero) = 0;
    virtual int CommPort() const = 0;
    // A device named by path ("/dev/ttyUSB0", a pseudo-terminal); overrides CommPort.
    virtual void setDispositivo(const QString& caminho) = 0;
    virtual void setSettings(const QString& settings) = 0;
    virtual QString Settings() const = 0;
    virtual bool PortOpen() const = 0;
    virtual void setPortOpen(bool aberta) = 0;

    virtual void Output(const QString& texto) = 0;
    // Everything waiting; the receive buffer is emptied.
    virtual QString Input() = 0;
    virtual int InBufferCount() = 0;
    // Only 0 is meaningful: it discards what waits.
    virtual void setInBufferCount(int quantidade) = 0;
    virtual int InBufferSize() const = 0;
    virtual int InputLen() const = 0;

    // The device the port opens, as the log names it.
    virtual QString CaminhoDispositivo() const = 0;
    // Why the device went away, when the port closed itself on a hang-up (a
    // pulled adapter, the far side of a pseudo-terminal closed): the operation
    // that met it threw Erro::PortaPerdida and the descriptor is already
    // released. Empty otherwise; opening or closing the port clears it.
    virtual QString MotivoPerda() const = 0;
};

// A settings text the port takes, such as "9600,n,8,1": a speed the line
// knows, parity n, e or o, 5 to 8 data bits, 1 or 2 stop bits. Any other text
// is refused with Erro::ValorRecusado, as the serial control refuses it.
bool SettingsValidos(const QString& settings);

// The device that port number n stands for on this system: COM1 is /dev/ttyS0.
QString DispositivoDaPorta(int numero);
