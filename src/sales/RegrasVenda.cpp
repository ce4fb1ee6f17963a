/*
 * Turns the concentrator's answer text into sale data and log lines without I/O. The answer's
 * length alone picks the kind: none, short, standard or card record. DecodificaRegistroLido first
 * checks the parentheses, then DecodificaAbastecimento reads fixed-position digit fields in order
 * and stops at the first bad one. Each failure carries a step marker naming the field. Rules for
 * particular stations are chosen by matching the company name, and each function works only from
 * its arguments. The totalizer functions at the end correct a reading that fell back past a whole
 * million.
 */
#include "sales/RegrasVenda.h"

#include "common/Erros.h"
#include "common/Padrao.h"
#include "concentrator/Quadro.h"

namespace RegrasVenda {

namespace {

// Positions are counted from 1, as in the record layout. A start past the end gives an empty
// string, and mid trims a field the text cuts short, so Trecho("(1234", 2, 6) gives "1234".
QString Trecho(const QString& texto, qsizetype posicao, qsizetype tamanho)
{
    if (posicao - 1 >= texto.size()) return QString();
    return texto.mid(posicao - 1, tamanho);
}

bool SoDigitos(const QString& texto)
{
    // An empty field counts as not numeric, so a missing field is refused instead of being read as
    // zero.
    if (texto.isEmpty()) return false;
    for (const QChar c : texto) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

// Positions of the standard record; the card record has one more character
// after "(" and so every field one place later.
struct Posicoes {
    qsizetype ValorTotal, Litragem, ValorUnitario, TempoAbastecimento, Bico, Dia, Hora, Minuto, Mes,
        Encerrante;
};
// In a standard record the amount takes characters 2 to 7, right after "(". A card record shifts
// every field one place later, so its amount starts at 3.
constexpr Posicoes PosicoesPadrao{2, 8, 14, 20, 24, 26, 28, 30, 32, 38};
constexpr Posicoes PosicoesCartao{3, 9, 15, 21, 25, 27, 29, 31, 33, 39};
constexpr qsizetype PosicaoCartao = 51;
constexpr qsizetype TamanhoCartao = 16;

// Length alone decides the layout, and any other length uses the standard positions.
bool EhCartao(const QString& registro) { return registro.size() == 75; }
const Posicoes& PosicoesDe(const QString& registro)
{
    return EhCartao(registro) ? PosicoesCartao : PosicoesPadrao;
}

FalhaDecodificacao TiposIncompativeis(const QString& passo)
{
    // The fourth member marks the refusal as caused by the record itself, not by a setting.
    return {passo, Erro::TiposIncompativeis, QStringLiteral("Tipos incompatíveis"), true};
}

// A digit field whose last `casas` digits are the decimals.
std::optional<Moeda> LeCampo(const QString& registro, qsizetype posicao, qsizetype tamanho, int casas)
{
    // The field must have its full width and contain only digits. A field cut off by the end of
    // the record, or one containing a blank, gives no value.
    const QString digitos = Trecho(registro, posicao, tamanho);
    if (digitos.size() != tamanho || !SoDigitos(digitos)) return std::nullopt;
    return Moeda::DeDigitos(digitos.toLongLong(), casas);
}

bool CasasTratadas(int casas) { return casas >= 0 && casas <= 8; }

FalhaDecodificacao CasasNaoTratadas(const QString& passo, int casas)
{
    // Unlike TiposIncompativeis, this does not set the flag that blames the record: the decimal
    // setting is at fault, so every sale would fail the same way.
    return {passo, Erro::ValorRecusado, QStringLiteral("Casas decimais não tratadas: %1").arg(casas)};
}

// The day of the record in today's month and year; a day that month does not
// have is taken as the 1st.
QDate DataDoRegistro(const QString& dia, const QDate& hoje)
{
    // With day "31" in a 30-day month, or a day with no digits, the date falls on the 1st of the
    // current month, so this step never fails.
    const QString texto = dia.trimmed();
    if (SoDigitos(texto)) {
        const QDate data(hoje.year(), hoje.month(), texto.toInt());
        if (data.isValid()) return data;
    }
    return QDate(hoje.year(), hoje.month(), 1);
}

std::optional<QTime> HoraDoRegistro(const QString& hora, const QString& minuto)
{
    // Both parts need exactly two digits. "25" with "00" passes the digit test, then QTime rejects
    // it as invalid.
    if (hora.size() != 2 || minuto.size() != 2 || !SoDigitos(hora) || !SoDigitos(minuto)) return std::nullopt;
    const QTime t(hora.toInt(), minuto.toInt(), 0);
    if (!t.isValid()) return std::nullopt;
    return t;
}

// Record digits with a comma after the first `inteiros` of them.
QString ComVirgula(const QString& digitos, qsizetype inteiros)
{
    // For example, ComVirgula("001234", 4) gives "0012,34".
    return digitos.left(inteiros) + u',' + digitos.mid(inteiros);
}

}  // namespace

// ---- Station-name rules ----

bool PostoV8(const QString& nomeEmpresa)
{
    return Padrao::NomeMaiusculoCorresponde(nomeEmpresa, QStringLiteral("*V8*"));
}

bool PostoVuduriv(const QString& nomeEmpresa)
{
    return Padrao::NomeMaiusculoCorresponde(nomeEmpresa, QStringLiteral("*VUDURIV*"));
}

bool PostoDeduziz(const QString& nomeEmpresa)
{
    return Padrao::NomeMaiusculoCorresponde(nomeEmpresa, QStringLiteral("*DEDUZIZ*"));
}

bool PostoCasasDecimaisDiferentes(const QString& nomeEmpresa)
{
    return Padrao::NomeMaiusculoCorresponde(
        nomeEmpresa, QStringLiteral("*NOME DO POSTO COM BOMBAS COM CASAS DECIMAIS DIFERENTES*"));
}

// ---- Sale reading ----

TipoRespostaAbastecimento ClassificaRespostaAbastecimento(const QString& resposta)
{
    // Only the length is checked. A 52-character garble therefore counts as a standard record, and
    // decoding is what refuses it.
    switch (resposta.size()) {
    case 0:
    case 3: return TipoRespostaAbastecimento::SemAbastecimento;
    case 34: return TipoRespostaAbastecimento::RegistroCurto;
    case 52: return TipoRespostaAbastecimento::RegistroPadrao;
    case 75: return TipoRespostaAbastecimento::RegistroCartao;
    default: return TipoRespostaAbastecimento::TamanhoDesconhecido;
    }
}

LeituraAntecipada::Forma RespostaAbastecimentoInteira(const QString& recebido)
{
    namespace LA = LeituraAntecipada;
    // A framed three-character answer is taken as complete at once. Any other answer counts as
    // whole only if its length is one of the record sizes and the framing check from position 2
    // holds.
    if (LA::Emoldurada(recebido, {3})) return LA::Forma::InteiraSemPressa;
    return LA::InteiraSe(EhRegistro(ClassificaRespostaAbastecimento(recebido)) && LA::EmolduradaDesde(recebido, 2));
}

bool EhRegistro(TipoRespostaAbastecimento tipo)
{
    return tipo == TipoRespostaAbastecimento::RegistroCurto || tipo == TipoRespostaAbastecimento::RegistroPadrao
        || tipo == TipoRespostaAbastecimento::RegistroCartao;
}

QString LinhaRespostaAbastecimento(const QString& resposta)
{
    switch (ClassificaRespostaAbastecimento(resposta)) {
    case TipoRespostaAbastecimento::SemAbastecimento: return QString();
    // Because a card record begins with "(", this line carries RegrasConferencia's
    // MarcaVendaCartao, which is what the reconciliation later looks for.
    case TipoRespostaAbastecimento::RegistroCartao:
        return QStringLiteral("Abastecimento com IdentFID: Input=") + resposta;
    case TipoRespostaAbastecimento::RegistroCurto:
    case TipoRespostaAbastecimento::RegistroPadrao:
        return QStringLiteral("AutoPedeAbastecimento: Input=") + resposta;
    case TipoRespostaAbastecimento::TamanhoDesconhecido: break;
    }
    return QStringLiteral("** ERRO Tamanho de retorno do abastecimento desconhecido: Input=") + resposta;
}

QString ComandoLeituraAbastecimento(int16_t lTipoCBC)
{
    // Only controller type 6 gets the command wrapped by MontaQuadro. Every other type gets the
    // bare text.
    if (lTipoCBC == 6) return MontaQuadro(QStringLiteral("(&A"));
    return QStringLiteral("(&A)");
}

EsperasProximoPonteiro EsperasAvancoPonteiro(const QString& nomeEmpresa)
{
    // The first value is the wait before the next-pointer command, the second the wait after it. A
    // zero first wait is skipped by LiberaRegistroEmQuarentena.
    if (PostoV8(nomeEmpresa)) return {1000, 1000};
    return {0, 500};
}

QString LinhaProximoPonteiro()
{
    return QStringLiteral("Passa para o proximo ponteiro: Output=") + ComandoProximoPonteiro;
}

QStringList LinhasDetalhadasAbastecimento(const QString& registro, const QString& nomeEmpresa,
                                          int16_t lBicoConvertido, const CasasDecimais& casas,
                                          const QDate& hoje)
{
    // Builds the display lines straight from the raw digits, so they can be made even for a record
    // that will not decode.
    const Posicoes& p = PosicoesDe(registro);
    const auto tipo = ClassificaRespostaAbastecimento(registro);
    const QString prefixo = QStringLiteral("Abast. Concluído ");
    QStringList linhas;

    linhas << prefixo + QStringLiteral("Bico..: %1").arg(lBicoConvertido);

    // The short record has no month: the line shows the current one.
    const QString mes = tipo == TipoRespostaAbastecimento::RegistroCurto
        ? QStringLiteral("%1").arg(hoje.month(), 2, 10, QLatin1Char('0'))
        : Trecho(registro, p.Mes, 2);
    // The year always comes from today, since no record carries one.
    linhas << prefixo + QStringLiteral("Data..: ") + Trecho(registro, p.Dia, 2) + u'/' + mes + u'/'
            + QStringLiteral("%1").arg(hoje.year(), 4, 10, QLatin1Char('0'));

    linhas << prefixo + QStringLiteral("Hora..: ") + Trecho(registro, p.Hora, 2) + u':'
            + Trecho(registro, p.Minuto, 2);

    const QString preco = Trecho(registro, p.ValorUnitario, 4);
    // A four-digit price "1234" shows as "12,34" at two places and "1,234" at three. Any other
    // setting adds no price line.
    if (casas.Valor == 2) linhas << prefixo + QStringLiteral("V.Unit: ") + ComVirgula(preco, 2);
    else if (casas.Valor == 3) linhas << prefixo + QStringLiteral("V.Unit: ") + ComVirgula(preco, 1);

    const QString litros = Trecho(registro, p.Litragem, 6);
    const QString quant = prefixo + QStringLiteral("Quant.: ");
    // This repeats the decoder's rule that nozzle 9 of these stations sends three places, so the
    // line matches the stored litres.
    if (PostoV8(nomeEmpresa) && lBicoConvertido == 9 && casas.Litragem == 2) {
        linhas << quant + ComVirgula(litros, 3);
    } else {
        const int16_t casasLitragem = AjustaCasasDecimaisLitragem(nomeEmpresa, lBicoConvertido, casas.Litragem);
        if (casasLitragem == 2) linhas << quant + ComVirgula(litros, 4);
        else if (casasLitragem == 3) linhas << quant + ComVirgula(litros, 3);
    }

    // The total is always shown with two decimals, whatever casas.ValorTotal is set to.
    linhas << prefixo + QStringLiteral("Total.: ") + ComVirgula(Trecho(registro, p.ValorTotal, 6), 4);

    if (tipo != TipoRespostaAbastecimento::RegistroCurto) {
        // The ten-digit totalizer gets two decimals, for example "0001234567" shows as
        // "00012345,67".
        linhas << prefixo + QStringLiteral("Encerr: ") + ComVirgula(Trecho(registro, p.Encerrante, 10), 8);
    }
    if (tipo == TipoRespostaAbastecimento::RegistroCartao) {
        linhas << prefixo + QStringLiteral("Cartao: ") + Trecho(registro, PosicaoCartao, TamanhoCartao);
    }
    return linhas;
}

// ---- Sale record decoding ----

QString CodigoBicoRegistro(const QString& registro)
{
    return Trecho(registro, PosicoesDe(registro).Bico, 2);
}

int16_t AjustaCasasDecimaisLitragem(const QString& nomeEmpresa, int16_t lBico, int16_t casasLitragem)
{
    if (!PostoCasasDecimaisDiferentes(nomeEmpresa)) return casasLitragem;
    // Only the station matched here overrides the setting: nozzles 1 to 4 get three places, and
    // nozzle 5 upward gets two.
    return lBico < 5 ? 3 : 2;
}

ResultadoDecodificacao DecodificaAbastecimento(const QString& registro, int16_t lBico,
                                               const ParametrosDecodificacao& parametros)
{
    const bool cartao = EhCartao(registro);
    const Posicoes& p = PosicoesDe(registro);
    const QString& nome = parametros.NomeEmpresa;
    const CasasDecimais& casas = parametros.Casas;

    ResultadoDecodificacao resultado;
    // The failure results copy this value. Before the litres step it is the configured value, and
    // after it the adjusted one.
    resultado.CasasDecimaisLitragem = casas.Litragem;
    auto falha = [&resultado](FalhaDecodificacao f) {
        resultado.Falha = std::move(f);
        return resultado;
    };

    AbastecimentoDecodificado a;
    a.lBico = lBico;

    // Nothing here is checked for failure. Each later step returns at its first problem, tagged
    // "6", "8", "9", "10", "11" or "12" for CampoDoPasso.
    a.lAutomacaoData = DataDoRegistro(Trecho(registro, p.Dia, 2), parametros.Hoje);

    const auto hora = HoraDoRegistro(Trecho(registro, p.Hora, 2), Trecho(registro, p.Minuto, 2));
    if (!hora) return falha(TiposIncompativeis(QStringLiteral("6")));
    a.lAutomacaoHora = *hora;

    a.lAutomacaoTempoAbastecimento = Trecho(registro, p.TempoAbastecimento, 4);

    // Unit price.
    int casasValor = casas.Valor;
    // At two places a leading non-zero digit would mean ten or more a litre:
    // these stations' pumps are then sending three places.
    if (!cartao && casasValor == 2 && PostoVuduriv(nome) && !Trecho(registro, p.ValorUnitario, 1).startsWith(u'0')) {
        // For example, price digits "4599" would read 45.99 at two places. Starting with a
        // non-zero digit, they are read as 4.599 instead.
        casasValor = 3;
    }
    // The place count is checked before the field is read, so a bad setting is reported even when
    // the digits are fine.
    if (!CasasTratadas(casasValor)) return falha(CasasNaoTratadas(QStringLiteral("8"), casasValor));
    const auto preco = LeCampo(registro, p.ValorUnitario, 4, casasValor);
    if (!preco) return falha(TiposIncompativeis(QStringLiteral("8")));
    a.lAutomacaoValorUnitario = *preco;
    // These stations want the registered price on card sales, never the pump's.
    if (cartao && PostoDeduziz(nome)) a.lAutomacaoValorUnitario = Moeda();

    // Litres.
    resultado.CasasDecimaisLitragem = AjustaCasasDecimaisLitragem(nome, lBico, casas.Litragem);
    // The overrides below are applied in order, so the nozzle 5 and 6 rule wins over the
    // adjustment just made.
    int casasLitragem = resultado.CasasDecimaisLitragem;
    // Nozzle 9 of these stations sends three places where the others send two.
    if (casasLitragem == 2 && lBico == 9 && PostoV8(nome)) casasLitragem = 3;
    // Nozzles 5 and 6 of these stations always send two places.
    if (!cartao && (lBico == 5 || lBico == 6) && PostoVuduriv(nome)) casasLitragem = 2;
    if (!CasasTratadas(casasLitragem)) return falha(CasasNaoTratadas(QStringLiteral("9"), casasLitragem));
    const auto litros = LeCampo(registro, p.Litragem, 6, casasLitragem);
    if (!litros) return falha(TiposIncompativeis(QStringLiteral("9")));
    a.lAutomacaoLitragem = *litros;

    // Amount.
    if (!CasasTratadas(casas.ValorTotal)) return falha(CasasNaoTratadas(QStringLiteral("10"), casas.ValorTotal));
    const auto total = LeCampo(registro, p.ValorTotal, 6, casas.ValorTotal);
    if (!total) return falha(TiposIncompativeis(QStringLiteral("10")));
    a.lAutomacaoValorTotal = *total;
    // Card sales may come without their amount: all its digits zero. With
    // more than four places a tiny amount rounds to zero, yet it was sent.
    const bool semValor = Trecho(registro, p.ValorTotal, 6) == QStringLiteral("000000");
    // Both factors must be above zero. A card price zeroed by the previous rule therefore keeps
    // the amount at zero.
    if (cartao && semValor && a.lAutomacaoLitragem > Moeda()
        && a.lAutomacaoValorUnitario > Moeda()) {
        a.lAutomacaoValorTotal = a.lAutomacaoLitragem * a.lAutomacaoValorUnitario;
    }

    // End totalizer: only the standard and card records carry one.
    if (cartao || registro.size() == 52) {
        const QString passo = cartao ? QStringLiteral("12") : QStringLiteral("11");
        const auto encerrante = LeCampo(registro, p.Encerrante, 10, 2);
        if (!encerrante) return falha(TiposIncompativeis(passo));
        a.lAutomacaoEncerrante = *encerrante;
    }

    // Without UsarIdentFid the card number is dropped, even though the record carries it.
    if (cartao && parametros.UsarIdentFid) a.lAutomacaoCartao = Trecho(registro, PosicaoCartao, TamanhoCartao);

    resultado.Abastecimento = std::move(a);
    return resultado;
}

std::optional<FalhaDecodificacao> FalhaMoldura(const QString& registro)
{
    // Only the first and last characters are checked here. The fields between are left to
    // DecodificaAbastecimento.
    if (registro.startsWith(u'(') && registro.endsWith(u')')) return std::nullopt;
    return FalhaDecodificacao {QStringLiteral("1"), Erro::TiposIncompativeis,
                               QStringLiteral("Registro sem \"(\" no início ou sem \")\" no fim"), true};
}

ResultadoDecodificacao DecodificaRegistroLido(const QString& registro, int16_t lBico, const ParametrosDecodificacao& parametros)
{
    std::optional<FalhaDecodificacao> moldura = FalhaMoldura(registro);
    if (!moldura) return DecodificaAbastecimento(registro, lBico, parametros);
    ResultadoDecodificacao r;
    r.Falha = std::move(*moldura);
    // A frame failure never reaches the nozzle adjustment, so the configured litre places are
    // reported unchanged.
    r.CasasDecimaisLitragem = parametros.Casas.Litragem;
    return r;
}

QString LinhaErroAutoAtualizaAbastecimento(const FalhaDecodificacao& falha)
{
    return QStringLiteral("** ERRO AutoAtualizaAbastecimento: - ") + falha.Descricao
        + QStringLiteral(" - lPassoDebugarErroAbast:") + falha.lPassoDebugarErroAbast
        + QStringLiteral(" - Err: %1").arg(falha.Numero);
}

QString LinhaBicoSemConversao(const QString& codigoBico)
{
    return QStringLiteral(" - Len(pAbastecimento) = 75: Bico Sem Conversao=") + codigoBico;
}

QString LinhaBicoConvertido(int16_t lBico)
{
    return QStringLiteral(" - Len(pAbastecimento) = 75: Bico Convertido=%1").arg(lBico);
}

bool PrecisaPrecoCadastro(const AbastecimentoDecodificado& abastecimento)
{
    // A zero price, whether sent by the pump or cleared by the card rule, tells the caller to use
    // the registered price.
    return abastecimento.lAutomacaoValorUnitario == Moeda();
}

Moeda ValorTotalPeloPreco(Moeda valorUnitario, Moeda litragem)
{
    // The product is taken in the unit DezMilesimos returns and cut to hundreds of that unit, with
    // half or more rounded away from zero. For example, 12355 becomes 12400, 12345 becomes 12300,
    // and -12355 becomes -12400.
    const int64_t v = (valorUnitario * litragem).DezMilesimos();
    int64_t centavos = v / 100;
    const int64_t resto = v % 100;
    if (resto >= 50) ++centavos;
    else if (resto <= -50) --centavos;
    return Moeda::DeDezMilesimos(centavos * 100);
}

// ---- Sale row and totalizer ----

QTime HoraDuplicidade(const QTime& hora)
{
    // Seconds are fixed at 10, so 14:07:03 and 14:07:59 both give 14:07:10, and every time within
    // one minute compares equal.
    return QTime(hora.hour(), hora.minute(), 10);
}

bool RegistroIdentificaVenda(const AbastecimentoDecodificado& a)
{
    // A sale counts as identified only when it has a non-zero totalizer and non-zero litres. A
    // short record never qualifies.
    return a.lAutomacaoEncerrante.has_value() && *a.lAutomacaoEncerrante != Moeda() && a.lAutomacaoLitragem != Moeda();
}

PropriedadesAbastecimento MontaPropriedadesAbastecimento(const AbastecimentoDecodificado& a,
                                                         const QString& registro, int16_t codigoEmpresa,
                                                         int16_t valorParametro2)
{
    PropriedadesAbastecimento p;
    p.CodigoEmpresa = codigoEmpresa;
    p.Data = a.lAutomacaoData;
    p.Hora = a.lAutomacaoHora;
    p.TempoAbastecimento = a.lAutomacaoTempoAbastecimento;
    p.Bico = a.lBico;
    p.Produto = a.lAutomacaoProduto;
    p.ValorUnitario = a.lAutomacaoValorUnitario;
    p.Litragem = a.lAutomacaoLitragem;
    p.ValorTotal = a.lAutomacaoValorTotal;
    // The row keeps the totalizer as received, 0 for a record without one,
    // and its start without any roll-over correction.
    const Moeda encerrante = a.lAutomacaoEncerrante.value_or(Moeda());
    p.Encerrante = encerrante;
    // At most 100 characters are stored, which keeps every record size above whole.
    p.RegistroAutomacao = registro.left(100);
    // For example, a totalizer of 1234.56 after 20.00 litres gives 1214.56. A record without a
    // totalizer gets minus its litres.
    p.EncerranteInicial = encerrante - a.lAutomacaoLitragem;
    p.TextoBico = a.lAutomacaoTextoBico;
    p.ValorParametro2 = valorParametro2;
    return p;
}

Moeda CorrecaoMilhao(Moeda diferenca)
{
    // A reading that stayed the same or rose needs no correction.
    if (diferenca >= Moeda()) return Moeda();
    const Moeda queda = -diferenca;
    // The smallest whole million, from 1 to 9, that covers the drop is used. A drop of 999975.00
    // from 999990.00 to 15.00 gives 1000000.
    for (int64_t milhoes = 1; milhoes <= 9; ++milhoes) {
        const Moeda limite = Moeda::DeInteiro(milhoes * 1000000);
        if (queda <= limite) return limite;
    }
    // Beyond nine million the drop itself is returned, so CarregaEncerrante ends back at the
    // stored reading.
    return queda;
}

CarregamentoEncerrante CarregaEncerrante(Moeda encerranteArmazenado, Moeda encerranteAbastecimento)
{
    CarregamentoEncerrante c;
    c.Diferenca = encerranteAbastecimento - encerranteArmazenado;
    c.lDiferencaMilhao = CorrecaoMilhao(c.Diferenca);
    // For example, 15.00 plus 1000000 gives 1000015.00. Any drop, even 0.01, is taken as a
    // roll-over, never as an error.
    c.Encerrante = encerranteAbastecimento + c.lDiferencaMilhao;
    return c;
}

}  // namespace RegrasVenda
