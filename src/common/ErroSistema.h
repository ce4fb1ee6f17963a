#pragma once
// Descriptions of the operating system's errors in the station's language.
// The log and the boxes are read by the station's people: the C library's
// English text ("Input/output error") must never reach them.
#include <QFileDevice>
#include <QString>

// The description of an errno value, such as "Permissão negada" for EACCES.
// An unknown value reads "Erro do sistema N".
QString DescricaoErroSistema(int codigo);

// The description of a failed file operation: the system's own error when the
// failing call left one in errno (read it right after the call), otherwise the
// kind of failure the file reports. Never the library's English text.
QString DescricaoErroArquivo(QFileDevice::FileError erro, int codigoSistema);
