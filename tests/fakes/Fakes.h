#pragma once
// Fakes for the unit tests: a scripted serial port, a clock whose waits are
// instant, a scripted operator and a host with a chosen name and addresses.
#include "common/Host.h"
#include "common/Operador.h"
#include "common/Relogio.h"
#include "concentrator/PortaSerial.h"
#include <QDateTime>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class RelogioFalso;

// Records every command written; after each one, the answer prepared for it
// (a queue, or a function of the command) is what waits in the receive buffer.
// It refuses what the termios port refuses, with the same errors: a second
// open, a port number or device changed while open, a settings text the line
// does not know.
class PortaSerialRoteirizada : public PortaSerial {
public:
    std::function<QString(const QString&)> Responde;  // used when the queue is empty
    std::deque<QString> respostas;
    QStringList enviados;
    QString aguardando;  // what waits in the receive buffer now
    bool aberta = false;
    bool falhaAoAbrir = false;
    int commPort = 0;
    QString dispositivo;
    QString settings;
    int descartes = 0;
    int tentativasAbertura = 0;  // every setPortOpen(true), refused or not
    // Set to a reason (e.g. "Erro de entrada/saída"): the next use of the open
    // port meets a hang-up as the real port does: the port closes itself,
    // keeps the reason in MotivoPerda() and throws Erro::PortaPerdida.
    QString desligamento;
    QString motivoPerda;
    // The line hangs up just as this command is written (it never leaves).
    QString desligaNoComando;
    // A slow or chopped line, on the fake clock `relogio`: the answer to a
    // command arrives `Atraso(command)` ms after it, cut into `pedacos` parts
    // of nearly equal length, each `intervaloPedacosMs` after the one before.
    // Until it arrives a part is neither counted, read nor discarded, as on
    // the real line. Without `relogio` every answer waits at once, whole.
    RelogioFalso* relogio = nullptr;
    std::function<int(const QString&)> Atraso;
    int pedacos = 1;
    int intervaloPedacosMs = 0;
    // Something more on the line after an answer (a stray character, an
    // echo): `Cauda(command)` arrives `atrasoCaudaMs` after the answer's last part.
    std::function<QString(const QString&)> Cauda;
    int atrasoCaudaMs = 0;

    void setCommPort(int n) override;
    int CommPort() const override { return commPort; }
    void setDispositivo(const QString& c) override;
    void setSettings(const QString& s) override;
    QString Settings() const override { return settings; }
    bool PortOpen() const override { return aberta; }
    void setPortOpen(bool a) override;
    void Output(const QString& texto) override;
    QString Input() override;
    int InBufferCount() override;
    void setInBufferCount(int n) override;
    int InBufferSize() const override { return 1024; }
    int InputLen() const override { return 0; }
    QString CaminhoDispositivo() const override;
    QString MotivoPerda() const override { return motivoPerda; }

    // Parts of answers still on their way.
    bool EmCaminho() const { return !emCaminho_.empty(); }

private:
    struct Pedaco {
        QDateTime chegada;
        QString texto;
    };
    void Usa();
    void Entrega(const QString& comando, const QString& resposta);
    void Chega();
    std::deque<Pedaco> emCaminho_;
};

class RelogioFalso : public Relogio {
public:
    QDateTime agora = QDateTime(QDate(2026, 12, 5), QTime(14, 10, 0));
    std::vector<int> esperas;
    QDateTime Agora() override { return agora; }
    void Espera(int ms) override { esperas.push_back(ms); agora = agora.addMSecs(ms); }
    long long TotalEsperado() const;
};

class OperadorRoteirizado : public Operador {
public:
    struct Caixa { QString texto; QString titulo; Icone icone; };
    std::vector<Caixa> caixas;
    // Every input box asked, so prompts, titles and defaults can be checked.
    struct Pergunta { QString pergunta; QString titulo; QString padrao; };
    std::vector<Pergunta> perguntas;
    std::deque<std::optional<QString>> entradas;
    int eventosProcessados = 0;
    std::function<void()> AoProcessarEventos;
    void CaixaMensagem(const QString& t, const QString& ti, Icone i) override { caixas.push_back({t, ti, i}); }
    std::optional<QString> CaixaEntrada(const QString&, const QString&, const QString&) override;
    void ProcessaEventos() override { ++eventosProcessados; if (AoProcessarEventos) AoProcessarEventos(); }
};

class HostFalso : public Host {
public:
    Nome nome {QStringLiteral("PDV-01"), 0};
    QStringList enderecos {QStringLiteral("192.168.0.10")};
    Nome NomeHost() override { return nome; }
    QStringList EnderecosIPv4() override { return enderecos; }
};

// The error number the action raises, 0 when it raises none.
int NumeroDoErro(const std::function<void()>& acao);
