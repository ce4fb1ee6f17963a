#pragma once
// The metrics file node-exporter's textfile collector reads. Written off the
// polling thread: a disk that stalls, or a folder on a share that hangs, must
// never hold up the pumps. Each text goes to a temporary file in the same
// folder and is renamed over the file, so the collector never reads half of
// one. A text handed over while another is
// still being written replaces any that waits: only the newest matters.
#include "common/Metricas.h"
#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class ArquivoMetricas : public DestinoMetricas {
public:
    // `caminho`: the local file (its folder must exist and be writable).
    explicit ArquivoMetricas(QString caminho);
    // The text that waits, if any, is still written before it returns.
    ~ArquivoMetricas() override;
    ArquivoMetricas(const ArquivoMetricas&) = delete;
    ArquivoMetricas& operator=(const ArquivoMetricas&) = delete;

    void Grava(const QByteArray& texto) override;
    Resultado UltimoResultado() const override;
    QString Caminho() const override { return caminho_; }

    // Returns once every text handed over so far has been written or has
    // failed (tests; nothing in the cycle waits for it).
    void AguardaGravacoes();

    // One write, on the caller's thread: empty when it worked, else why not,
    // in the station's words.
    static QString GravaAgora(const QString& caminho, const QByteArray& texto);

private:
    void Trabalha();

    QString caminho_;
    mutable std::mutex mutex_;
    std::condition_variable mudou_;
    std::optional<QByteArray> pendente_;
    bool gravando_ = false;
    bool encerrando_ = false;
    Resultado resultado_;
    std::thread trabalho_;
};
