/*
 * A read-only window over one file, polled every 500 ms through Atualiza. lidos_ counts the bytes
 * of the file already shown, so each pass reads only from that offset on and appends at the end of
 * the text; a missing file or one that shrank clears the view and starts over from byte zero.
 */
#include "window/VisorLog.h"
#include "common/Texto1252.h"
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

VisorLog::VisorLog(QString caminho, QWidget* pai)
    : QWidget(pai), caminho_(std::move(caminho)), texto_(new QPlainTextEdit(this)), relogio_(new QTimer(this))
{
    setObjectName(QStringLiteral("VisorLog"));
    setWindowTitle(QFileInfo(caminho_).fileName() + QStringLiteral(" - Bloco de Notas"));
    texto_->setReadOnly(true);
    texto_->setLineWrapMode(QPlainTextEdit::NoWrap);
    texto_->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->addWidget(texto_);
    resize(720, 480);
    connect(relogio_, &QTimer::timeout, this, [this] { Atualiza(); });
    relogio_->start(500);
}

bool VisorLog::Atualiza()
{
    QFile arquivo(caminho_);
    if (!arquivo.exists()) {
        // A missing file is not a failure: the view empties only if something had been shown, and
        // the next pass waits for the file.
        if (lidos_ > 0) {
            texto_->clear();
            lidos_ = 0;
        }
        return true;
    }
    if (!arquivo.open(QIODevice::ReadOnly)) return false;
    if (arquivo.size() < lidos_) {
        // Replaced by a shorter file: read it again from its start.
        texto_->clear();
        lidos_ = 0;
    }
    if (arquivo.size() == lidos_) return true;
    arquivo.seek(lidos_);
    const QByteArray bytes = arquivo.readAll();
    // Only whole lines: the bridge may be halfway through one.
    const qsizetype fimLinha = bytes.lastIndexOf('\n');
    if (fimLinha < 0) return true;
    // For example, with lidos_ at 100 and 30 new bytes whose last newline is at index 19, lidos_
    // becomes 120 and the trailing 10 bytes are read again on the next pass.
    lidos_ += fimLinha + 1;
    QString novo = Texto1252::Decodifica(bytes.left(fimLinha + 1));
    novo.remove(u'\r');

    QScrollBar* barra = texto_->verticalScrollBar();
    // The view keeps following the end only if it was already at the bottom before the insert;
    // otherwise the operator's scroll position is left alone.
    const bool noFim = barra->value() == barra->maximum();
    QTextCursor cursor(texto_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(novo);
    if (noFim) barra->setValue(barra->maximum());
    return true;
}

QString VisorLog::Texto() const
{
    return texto_->toPlainText();
}
