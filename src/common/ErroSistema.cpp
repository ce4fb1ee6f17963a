/*
 * Translates errno values and QFileDevice failure kinds into the station's language for log lines
 * and message boxes. DescricaoErroArquivo prefers the errno code the caller captured and falls
 * back to the file's own error kind only when that code is zero, so the more specific system
 * reason wins whenever one exists.
 */
#include "common/ErroSistema.h"
#include <cerrno>

QString DescricaoErroSistema(int codigo)
{
    // The cases use the <cerrno> macros, so the numbers are those of the platform being built for.
    // Any value without a case, including a negative one, reads as, for example, "Erro do sistema
    // 999".
    switch (codigo) {
    case EPERM: return QStringLiteral("Operação não permitida");
    case ENOENT: return QStringLiteral("Caminho não encontrado");
    case EINTR: return QStringLiteral("Chamada interrompida");
    case EIO: return QStringLiteral("Erro de entrada/saída");
    case ENXIO: return QStringLiteral("Dispositivo ou endereço inexistente");
    case EBADF: return QStringLiteral("Descritor de arquivo inválido");
    case EAGAIN: return QStringLiteral("Recurso temporariamente indisponível");
    case ENOMEM: return QStringLiteral("Memória insuficiente");
    case EACCES: return QStringLiteral("Permissão negada");
    case EBUSY: return QStringLiteral("Dispositivo ou recurso ocupado");
    case EEXIST: return QStringLiteral("Arquivo já existe");
    case ENODEV: return QStringLiteral("Dispositivo inexistente");
    case ENOTDIR: return QStringLiteral("Não é uma pasta");
    case EISDIR: return QStringLiteral("É uma pasta");
    case EINVAL: return QStringLiteral("Argumento inválido");
    // The per-process and system-wide open-file limits fall through to the same text.
    case ENFILE:
    case EMFILE: return QStringLiteral("Arquivos abertos demais");
    case ENOTTY: return QStringLiteral("Não é um terminal");
    case ETXTBSY: return QStringLiteral("Arquivo em uso");
    case EFBIG: return QStringLiteral("Arquivo grande demais");
    case ENOSPC: return QStringLiteral("Não há espaço no disco");
    case EROFS: return QStringLiteral("Sistema de arquivos somente leitura");
    case EPIPE: return QStringLiteral("Comunicação interrompida");
    case ENAMETOOLONG: return QStringLiteral("Nome de arquivo longo demais");
    case ENOTEMPTY: return QStringLiteral("Pasta não vazia");
    case ELOOP: return QStringLiteral("Links simbólicos demais");
    case EDQUOT: return QStringLiteral("Cota de disco excedida");
    case ETIMEDOUT: return QStringLiteral("Tempo esgotado");
    case EHOSTUNREACH: return QStringLiteral("Computador inalcançável");
    case ECONNREFUSED: return QStringLiteral("Conexão recusada");
    default: return QStringLiteral("Erro do sistema %1").arg(codigo);
    }
}

QString DescricaoErroArquivo(QFileDevice::FileError erro, int codigoSistema)
{
    // A nonzero code means the failing call set errno. The caller must clear errno before that
    // call, as LogEventos does, or a stale value from an earlier call would be described instead.
    if (codigoSistema != 0) return DescricaoErroSistema(codigoSistema);
    switch (erro) {
    // This case is reached only if a caller passes NoError with a zero code, and it reads as no
    // error rather than as a failure.
    case QFileDevice::NoError: return QStringLiteral("Nenhum erro");
    case QFileDevice::ReadError: return QStringLiteral("Erro ao ler o arquivo");
    case QFileDevice::WriteError: return QStringLiteral("Erro ao gravar o arquivo");
    case QFileDevice::FatalError: return QStringLiteral("Erro grave no arquivo");
    case QFileDevice::ResourceError: return QStringLiteral("Recursos insuficientes");
    case QFileDevice::OpenError: return QStringLiteral("Não foi possível abrir o arquivo");
    case QFileDevice::AbortError: return QStringLiteral("Operação cancelada");
    case QFileDevice::TimeOutError: return QStringLiteral("Tempo esgotado");
    case QFileDevice::RemoveError: return QStringLiteral("Não foi possível remover o arquivo");
    case QFileDevice::RenameError: return QStringLiteral("Não foi possível renomear o arquivo");
    case QFileDevice::PositionError: return QStringLiteral("Erro de posição no arquivo");
    case QFileDevice::ResizeError: return QStringLiteral("Não foi possível mudar o tamanho do arquivo");
    case QFileDevice::PermissionsError: return QStringLiteral("Permissão negada");
    case QFileDevice::CopyError: return QStringLiteral("Não foi possível copiar o arquivo");
    // UnspecifiedError leaves the switch and gets the generic text below. A value outside the enum
    // also reaches that text.
    case QFileDevice::UnspecifiedError: break;
    }
    return QStringLiteral("Erro de acesso ao arquivo");
}
