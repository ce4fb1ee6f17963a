#pragma once
// One line per event, written with a single write() so that a test reading
// the file while the simulator runs never sees half a line:
//   <ms since 1970> <TIPO> <text with non-printables as \xNN>
#include <QByteArray>
#include <QString>

class Transcricao {
public:
    ~Transcricao();
    bool Abre(const QString& caminho);
    void Registra(const char* tipo, const QByteArray& texto);

private:
    int fd_ = -1;
};
