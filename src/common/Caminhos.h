#pragma once
// The program thinks in the Windows paths its files and peers use. This one
// mapping turns them into local paths at the boundary:
//   "C:\A\B"              -> <raiz>/A/B
//   "\\HOST\SHARE\rest"   -> <rede>/HOST/SHARE/rest
#include <QString>

class MapaCaminhos {
public:
    MapaCaminhos(QString raiz, QString rede) : raiz_(std::move(raiz)), rede_(std::move(rede)) {}
    // Local path for a Windows path; a path that is neither a drive path nor a
    // network path is taken as a local path already.
    QString Local(const QString& caminhoWindows) const;
    const QString& Raiz() const { return raiz_; }
    const QString& Rede() const { return rede_; }

private:
    QString raiz_;
    QString rede_;
};

// A part that comes from outside (a computer name, a file name) and is about to
// become one element of a path: not empty, no separators, no "..", no drive.
bool ParteSeguraDeCaminho(const QString& parte);
// A plain computer name: letters, digits, "-", "_" and ".", not "." or "..".
bool NomeComputadorValido(const QString& nome);
