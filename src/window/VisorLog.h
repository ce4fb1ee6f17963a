#pragma once
// The "Bloco de Notas" of this program: a read-only view of one hourly log
// file, decoded from code page 1252 so its accents read right, that follows
// the file as the bridge appends to it (and waits for a file not there yet).
#include <QWidget>

class QPlainTextEdit;
class QTimer;

class VisorLog : public QWidget {
    Q_OBJECT
public:
    explicit VisorLog(QString caminho, QWidget* pai = nullptr);
    // Reads what was added since the last time; false when the file is there
    // but cannot be read.
    bool Atualiza();
    QString Texto() const;

private:
    QString caminho_;
    QPlainTextEdit* texto_;
    QTimer* relogio_;
    qint64 lidos_ = 0;
};
