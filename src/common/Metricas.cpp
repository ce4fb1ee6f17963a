/*
 * Turns the bridge's running counts into a Prometheus text exposition and sorts log lines into
 * kinds of error. MetricasPonte accumulates values as sales, log lines and state changes arrive.
 * Exposicao writes each metric as HELP and TYPE lines followed by its series. EscritaDevida
 * decides when a new file is due. ResultadoEscrita turns the writer's completion count and failure
 * text into one warning when writing fails and one when it recovers.
 */
#include "common/Metricas.h"
#include "common/Erros.h"
#include "common/NotificaSistema.h"
#include <charconv>

namespace Metricas {

namespace {

// Both arrays are indexed by enum value, so their order must match TipoErro and OrigemRequisicao
// exactly.
constexpr std::array<const char*, QuantidadeTiposErro> RotulosErro = {"banco", "porta", "tamanho", "decodificacao",
                                                                      "requisicao", "outro"};
constexpr std::array<const char*, QuantidadeOrigens> RotulosOrigem = {"arquivo", "banco"};

// The serial control's error numbers and the data component's: the number
// alone tells which seam failed, whatever routine wrote the line.
bool NumeroDaPorta(int n)
{
    // TipoDaLinha tests these port numbers before the database numbers.
    switch (n) {
    case Erro::NumeroPortaInvalido:
    case Erro::PortaJaAberta:
    case Erro::HardwareIndisponivel:
    case Erro::PortaPerdida:
    case Erro::EstadoComunicacao:
    case Erro::PortaFechada:
    case Erro::FalhaLeituraSerial:
    case Erro::FalhaEscritaSerial: return true;
    default: return false;
    }
}

bool NumeroDoBanco(int n)
{
    return n == Erro::BancoDados || n == Erro::BancoOcupado || n == Erro::ConexaoFechada;
}

// Lines without such a number, by the routine they name. Only lines whose
// routine leaves no doubt are here; any other goes to "outro".
struct LinhaConhecida {
    // A prefix compared against the start of the line after the time stamp and leading blanks are
    // removed.
    const char16_t* inicio;
    TipoErro tipo;
};
// The table is searched in order and the first prefix that matches wins. It is consulted only when
// the line's number, if it has one, is neither a port number nor a database number.
constexpr LinhaConhecida LinhasConhecidas[] = {
    {u"** ERRO Tamanho de retorno", TipoErro::Tamanho},
    {u"** ERRO AutoAtualizaAbastecimento", TipoErro::Decodificacao},
    {u"** ERRO ao iniciar comunicação", TipoErro::Porta},
    // The sale row, the totalizer table, the nozzle states, the mark of the
    // released sale, the company's lock, the card registry's positions.
    {u"** ERRO AutoAtualTabeAbastecimento", TipoErro::Banco},
    {u"** ERRO AutoAtualTabeEncerranteAtual", TipoErro::Banco},
    {u"** ERRO na rotin MudaSituacaoBico", TipoErro::Banco},
    {u"** ERRO - AutomacaoLeituraEncerrante", TipoErro::Banco},
    {u"** ERRO GRAVE: A marca", TipoErro::Banco},
    {u"** ERRO AguardaBloqueioEmpresa", TipoErro::Banco},
    {u"** Erro ao definir posição do registro", TipoErro::Banco},
    // The request scan, the pause, the request file, the stamps of a row and
    // the response file.
    {u"** ERRO VerificaSeExisteRequisicao", TipoErro::Requisicao},
    {u"** ERRO AutomacaoPausa", TipoErro::Requisicao},
    {u"Erro LeRequisicaoAutomacao", TipoErro::Requisicao},
    {u"** Erro: Não foi possível definir", TipoErro::Requisicao},
    {u"** Erro AUTOMACAO ATIVA", TipoErro::Requisicao},
    {u"** Erro ao gerar arquivo", TipoErro::Requisicao},
};

bool Digito(QChar c) { return c >= u'0' && c <= u'9'; }

// The text of a log file line without its "HH:MM:SS - ".
QStringView SemHora(QStringView linha)
{
    // Needs digits in "HH:MM:SS - " exactly. "10:02:33 - ** ERRO x" yields "** ERRO x", and any
    // other line is returned whole.
    if (linha.size() >= 11 && Digito(linha[0]) && Digito(linha[1]) && linha[2] == u':' && Digito(linha[3])
        && Digito(linha[4]) && linha[5] == u':' && Digito(linha[6]) && Digito(linha[7]) && linha.mid(8, 3) == u" - ") {
        return linha.mid(11);
    }
    return linha;
}

std::optional<int> NumeroDoErro(QStringView texto)
{
    // lastIndexOf means that, when the marker appears more than once, the last one gives the
    // number.
    const QStringView marca = u" - Err: ";
    const qsizetype i = texto.lastIndexOf(marca);
    if (i < 0) return std::nullopt;
    qsizetype fim = i + marca.size();
    // One leading minus is accepted so that database numbers such as -2147467259 parse. In "... -
    // Err: 8012 porta", parsing stops at the blank and gives 8012; if there are no digits, toInt
    // fails and there is no number.
    if (fim < texto.size() && texto[fim] == u'-') ++fim;
    while (fim < texto.size() && Digito(texto[fim])) ++fim;
    bool ok = false;
    const int n = texto.mid(i + marca.size(), fim - i - marca.size()).toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Label values may carry only escaped backslashes, quotes and line ends.
QByteArray ValorDeRotulo(const QString& valor)
{
    QByteArray b;
    // Works on UTF-8 bytes; multibyte sequences pass unchanged because only the ASCII bytes for
    // backslash, quote and line feed are matched.
    for (const char c : valor.toUtf8()) {
        if (c == '\\') b += "\\\\";
        else if (c == '"') b += "\\\"";
        else if (c == '\n') b += "\\n";
        else b += c;
    }
    return b;
}

// The file is made every 15 s on the polling thread: appended in place,
// without temporaries.
void Numero(QByteArray& saida, qint64 valor)
{
    // 24 bytes exceed the 20 characters that the longest qint64 needs with its sign, so to_chars
    // always has room.
    char buf[24];
    const auto [fim, erro] = std::to_chars(buf, buf + sizeof buf, valor);
    (void)erro;
    saida.append(buf, fim - buf);
}

void Familia(QByteArray& saida, const char* nome, const char* tipo, const char* ajuda)
{
    // Every metric name is Prefixo followed by the name given, on both the HELP line and the TYPE
    // line.
    saida.append("# HELP ").append(Prefixo).append(nome).append(' ').append(ajuda).append('\n');
    saida.append("# TYPE ").append(Prefixo).append(nome).append(' ').append(tipo).append('\n');
}

void Serie(QByteArray& saida, const char* nome, qint64 valor)
{
    saida.append(Prefixo).append(nome).append(' ');
    Numero(saida, valor);
    saida.append('\n');
}

void Serie(QByteArray& saida, const char* nome, const char* rotulo, const QByteArray& valorRotulo, qint64 valor)
{
    saida.append(Prefixo).append(nome).append('{').append(rotulo).append("=\"").append(valorRotulo).append("\"} ");
    Numero(saida, valor);
    saida.append('\n');
}

void Serie(QByteArray& saida, const char* nome, const char* rotulo, const char* valorRotulo, qint64 valor)
{
    saida.append(Prefixo).append(nome).append('{').append(rotulo).append("=\"").append(valorRotulo).append("\"} ");
    Numero(saida, valor);
    saida.append('\n');
}

}  // namespace

// Indexes without a range check, so the argument must be a valid enumerator.
const char* Rotulo(TipoErro tipo) { return RotulosErro[size_t(tipo)]; }
const char* Rotulo(OrigemRequisicao origem) { return RotulosOrigem[size_t(origem)]; }

// Any text that matches none of the known states, including an empty one, is labelled
// "erro_na_partida".
QString RotuloDoEstado(const QString& e)
{
    if (e == EstadoServico::EmOperacao) return QStringLiteral("em_operacao");
    if (e == EstadoServico::EmPausa) return QStringLiteral("em_pausa");
    if (e == EstadoServico::PortaPerdida) return QStringLiteral("porta_perdida");
    if (e == EstadoServico::ConcentradorSemResposta) return QStringLiteral("concentrador_sem_resposta");
    if (e == EstadoServico::AguardandoRelogio) return QStringLiteral("aguardando_relogio");
    if (e == EstadoServico::BancoOcupado) return QStringLiteral("banco_ocupado");
    if (e == EstadoServico::MarcaNaoApagada) return QStringLiteral("marca_nao_apagada");
    if (e == EstadoServico::OutraAutomacao) return QStringLiteral("aguardando_outra_automacao");
    if (e == EstadoServico::Demonstracao) return QStringLiteral("demonstracao");
    return QStringLiteral("erro_na_partida");
}

// For example, "10:02:33 - ** ERRO ao iniciar comunicação - Err: 8002" loses its time stamp, and
// 8002 is a port number, so the line is Porta. The same line without a number matches its prefix
// in the table and is also Porta.
std::optional<TipoErro> TipoDaLinha(const QString& linha)
{
    QStringView texto = SemHora(linha);
    while (!texto.isEmpty() && texto.front() == u' ') texto = texto.mid(1);
    // Only these openings mark an error line; any other line gives no kind and is not counted.
    if (!texto.startsWith(u"** ERRO") && !texto.startsWith(u"** Erro") && !texto.startsWith(u"Erro LeRequisicaoAutomacao")) {
        return std::nullopt;
    }
    if (const std::optional<int> numero = NumeroDoErro(texto)) {
        if (NumeroDaPorta(*numero)) return TipoErro::Porta;
        if (NumeroDoBanco(*numero)) return TipoErro::Banco;
    }
    for (const LinhaConhecida& l : LinhasConhecidas) {
        if (texto.startsWith(QStringView(l.inicio))) return l.tipo;
    }
    return TipoErro::Outro;
}

QByteArray Exposicao(const Valores& v)
{
    QByteArray s;
    s.reserve(4096);
    Familia(s, "info", "gauge", "Versão do AutoTarvelo que escreve este arquivo (sempre 1).");
    Serie(s, "info", "versao", ValorDeRotulo(v.versao), 1);
    Familia(s, "inicio_timestamp_seconds", "gauge", "Início desta execução da ponte, em segundos desde 1970 (UTC).");
    Serie(s, "inicio_timestamp_seconds", v.inicio);
    Familia(s, "estado", "gauge", "Estado da ponte: 1 no estado atual, 0 nos outros.");
    // Compares each name in Estados with v.estado, so the matching series is 1; a state missing
    // from Estados leaves every series at 0.
    for (const char* e : Estados) Serie(s, "estado", "estado", e, v.estado == QLatin1String(e) ? 1 : 0);
    Familia(s, "vendas_gravadas_total", "counter", "Vendas lidas do concentrador e gravadas no banco desde o início.");
    Serie(s, "vendas_gravadas_total", v.vendas);
    Familia(s, "ultima_venda_timestamp_seconds", "gauge",
            "Quando a última venda foi gravada, em segundos desde 1970 (UTC); 0: nenhuma desde o início.");
    Serie(s, "ultima_venda_timestamp_seconds", v.ultimaVenda);
    Familia(s, "ultima_resposta_valida_timestamp_seconds", "gauge",
            "Última resposta válida do concentrador (venda ou status), em segundos desde 1970 (UTC); 0: nenhuma desde o início.");
    Serie(s, "ultima_resposta_valida_timestamp_seconds", v.ultimaResposta);
    Familia(s, "bombas_abastecendo", "gauge", "Bombas abastecendo (letra A) na última leitura de status do ciclo.");
    Serie(s, "bombas_abastecendo", v.bombasAbastecendo);
    Familia(s, "registros_quarentena_total", "counter",
            "Registros de venda recusados pela decodificação e postos em quarentena (RegistroQuarentena) desde o início.");
    Serie(s, "registros_quarentena_total", v.quarentena);
    Familia(s, "vendas_revisao_total", "counter",
            "Vendas gravadas como possível duplicidade e listadas para revisão (RevisaoAbastecimento) desde o início.");
    Serie(s, "vendas_revisao_total", v.revisoes);
    Familia(s, "requisicoes_total", "counter", "Pedidos atendidos desde o início, por origem: arquivo de pedido ou registro do banco.");
    // One series is written per origin, in the order of RotulosOrigem.
    for (int i = 0; i < QuantidadeOrigens; ++i) {
        Serie(s, "requisicoes_total", "origem", RotulosOrigem[size_t(i)], v.requisicoes[size_t(i)]);
    }
    Familia(s, "porta_reaberturas_total", "counter", "Reaberturas da porta serial depois de perder o dispositivo, desde o início.");
    Serie(s, "porta_reaberturas_total", v.reaberturas);
    Familia(s, "erros_total", "counter", "Linhas de erro do log desde o início, por tipo.");
    for (int i = 0; i < QuantidadeTiposErro; ++i) {
        Serie(s, "erros_total", "tipo", RotulosErro[size_t(i)], v.erros[size_t(i)]);
    }
    return s;
}

}  // namespace Metricas

void MetricasPonte::Inicia(const QDateTime& agora, const QString& versao)
{
    v_.inicio = agora.toSecsSinceEpoch();
    v_.versao = versao;
}

void MetricasPonte::VendaGravada(const QDateTime& agora)
{
    ++v_.vendas;
    v_.ultimaVenda = agora.toSecsSinceEpoch();
    detalhe_ = QStringLiteral("%1 %2, última %3")
                   .arg(v_.vendas)
                   .arg(v_.vendas == 1 ? QStringLiteral("venda") : QStringLiteral("vendas"), agora.toString(QStringLiteral("HH:mm")));
    // If a review was pending, this sale confirms it and counts it.
    RevisaoConfirmada();
}

void MetricasPonte::RevisaoConfirmada()
{
    // The flag is cleared before counting, so repeated calls count a pending review once.
    if (!revisaoPendente_) return;
    revisaoPendente_ = false;
    ++v_.revisoes;
}

void MetricasPonte::LinhaDoLog(const QString& linha)
{
    // Lines that are not error lines are ignored; each error line adds one to its kind.
    if (const std::optional<Metricas::TipoErro> tipo = Metricas::TipoDaLinha(linha)) ++v_.erros[size_t(*tipo)];
}

bool MetricasPonte::DefineEstado(const QString& rotulo)
{
    // Returns whether the state changed, so the caller can pass that to EscritaDevida and force an
    // immediate write.
    if (rotulo == v_.estado) return false;
    v_.estado = rotulo;
    return true;
}

bool MetricasPonte::EscritaDevida(const QDateTime& agora, bool estadoMudou) const
{
    // min() marks that nothing has been written yet, so the first call is always due. A negative
    // gap means the clock moved back, and writing then beats waiting. With an interval of 15000
    // ms, a gap of 14999 ms gives false and 15000 ms gives true.
    if (estadoMudou || ultimaEscritaMs_ == std::numeric_limits<qint64>::min()) return true;
    const qint64 passou = agora.toMSecsSinceEpoch() - ultimaEscritaMs_;
    return passou < 0 || passou >= IntervaloEscritaMs;
}

Metricas::Valores MetricasPonte::Valores() const
{
    Metricas::Valores v = v_;
    // An invalid time means no valid reply since start, which the exposition reports as 0, as its
    // HELP text says.
    v.ultimaResposta = ultimaRespostaEm_.isValid() ? ultimaRespostaEm_.toSecsSinceEpoch() : 0;
    return v;
}

MetricasPonte::AvisoEscrita MetricasPonte::ResultadoEscrita(const DestinoMetricas::Resultado& r)
{
    // An unchanged completion count means no write has finished since the last check, so there is
    // nothing to report.
    if (r.concluidas == escritasVistas_) return AvisoEscrita::Nenhum;
    escritasVistas_ = r.concluidas;
    // A failure is reported once. Later failures stay silent until a write succeeds with empty
    // falha, which clears the flag and reports Voltou.
    if (!r.falha.isEmpty() && !falhaDita_) {
        falhaDita_ = true;
        return AvisoEscrita::Falhou;
    }
    if (r.falha.isEmpty() && falhaDita_) {
        falhaDita_ = false;
        return AvisoEscrita::Voltou;
    }
    return AvisoEscrita::Nenhum;
}
