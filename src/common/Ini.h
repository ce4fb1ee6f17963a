#pragma once
// The station's INI files were written for the Windows private-profile reader,
// so section and key look-ups follow its rules, not those of QSettings.
#include <QString>

// Value of key `chave` in section `secao` of an INI text: names compared without
// regard to letter case, blanks around names and values dropped, a value in
// matching quotes loses them, the first of two equal keys wins, no inline
// comments, values cut to 254 characters; missing section or key gives "".
QString LeIniTexto(const QString& conteudo, const QString& secao, const QString& chave);

// The same over a file read as code page 1252; a missing file gives "".
// `arquivo` is a local path (already mapped).
QString LeIni(const QString& secao, const QString& chave, const QString& arquivo);
