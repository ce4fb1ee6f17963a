#include "sales/RegrasConferencia.h"

#include <QRegularExpression>
#include <QTime>

namespace RegrasConferencia {

std::optional<QString> RegistroDaLinha(const QString& linha)
{
    if (linha.size() <= 40) return std::nullopt;
    if (linha.mid(InicioMarca, MarcaVendaCartao.size()) != MarcaVendaCartao) return std::nullopt;
    // A line cut short (a crash while it was written) holds no whole record;
    // decoding what is there with the standard layout would store nonsense.
    if (linha.size() < InicioRegistro + TamanhoRegistro) return std::nullopt;
    return linha.mid(InicioRegistro, TamanhoRegistro);
}

std::optional<QDate> DataInformada(const QString& resposta)
{
    static const QRegularExpression formato(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    const QRegularExpressionMatch m = formato.match(resposta.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QDate data(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!data.isValid()) return std::nullopt;
    return data;
}

std::optional<int> HoraInformada(const QString& resposta)
{
    static const QRegularExpression formato(QStringLiteral("^\\d{1,2}$"));
    const QString texto = resposta.trimmed();
    if (!formato.match(texto).hasMatch()) return std::nullopt;
    const QTime hora = QTime::fromString(texto + QStringLiteral(":00:00"), QStringLiteral("H:mm:ss"));
    if (!hora.isValid()) return std::nullopt;
    return hora.hour();
}

}  // namespace RegrasConferencia
