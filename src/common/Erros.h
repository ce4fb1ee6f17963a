#pragma once
// Run-time errors as the routines report them: a description and a number.
// Seams throw ErroExecucao; each routine that talks to the concentrator, the
// database or the file system catches it and writes its one "** ERRO" line.
#include <QString>
#include <exception>

namespace Erro {
// The one table of error numbers. The numbers are those the station's people
// already know from the serial control and the Windows runtime.
enum Numero : int {
    Estouro = 6,
    IndiceForaDoIntervalo = 9,
    TiposIncompativeis = 13,
    ArquivoNaoEncontrado = 53,
    ArquivoJaExiste = 58,
    AcessoArquivo = 75,
    CaminhoNaoEncontrado = 76,
    NumeroPortaInvalido = 8002,
    PortaJaAberta = 8005,
    HardwareIndisponivel = 8010,
    PortaFechada = 8018,
    // The device behind an open port went away (the control's "device not open").
    PortaPerdida = 8012,
    EstadoComunicacao = 8015,
    FalhaLeituraSerial = 8020,
    FalhaEscritaSerial = 8021,
    BancoDados = -2147467259,
    // The database was busy (another writer, a lock held too long): nothing
    // was written, and the same work may simply be tried again. The number
    // the data component gives for its timeout.
    BancoOcupado = -2147217871,
    // The data-access component used with no connection at all: start-up
    // stopped before reaching the database (a configuration error) and the
    // window's commands still run. The data component's "object closed".
    ConexaoFechada = 3704,
    ValorRecusado = 380,
};
}

class ErroExecucao : public std::exception {
public:
    ErroExecucao(int numero, QString descricao)
        : numero_(numero), descricao_(std::move(descricao)), utf8_(descricao_.toUtf8()) {}
    int Numero() const { return numero_; }
    const QString& Descricao() const { return descricao_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    int numero_;
    QString descricao_;
    QByteArray utf8_;
};
