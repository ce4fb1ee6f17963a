#pragma once
// Descriptions of the operating system's errors in the station's language.
// The log and the boxes are read by the station's people: the C library's
// English text ("Input/output error") must never reach them.
#include <QString>

// The description of an errno value, such as "Permissão negada" for EACCES.
// An unknown value reads "Erro do sistema N".
QString DescricaoErroSistema(int codigo);
