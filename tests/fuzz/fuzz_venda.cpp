// A sale record through the decoding rules, under every station-name rule
// and decimal setting. Input: name, three decimal settings, nozzle, IdentFid
// and month (one byte each), then the record as received.
#include "Propriedade.h"
#include "sales/RegrasVenda.h"

#include <array>

namespace RV = RegrasVenda;

namespace {
// The station names the first byte picks, with the sale rules each one
// triggers. The plain names (no sale rule) get the exact checks of the
// decimal settings.
struct Posto {
    QString Nome;
    bool V8 = false, Vuduriv = false, Deduziz = false, CasasDiferentes = false;
    bool Comum() const { return !V8 && !Vuduriv && !Deduziz && !CasasDiferentes; }
};
const std::array<Posto, 9> Postos = {{
    {QStringLiteral("POSTO COMUM")},
    {QStringLiteral("AUTO POSTO V8 LTDA"), true},
    {QStringLiteral("posto vuduriv"), false, true},
    {QStringLiteral("REDE DEDUZIZ"), false, false, true},
    {QStringLiteral("NOME DO POSTO COM BOMBAS COM CASAS DECIMAIS DIFERENTES"), false, false, false, true},
    {QStringLiteral("V8 VUDURIV DEDUZIZ"), true, true, true},
    {QStringLiteral("ZEDOD LTDA")},     // a rule of the status reading only
    {QStringLiteral("DORE RUZEV OD")},  // the frame test only
    {QString()},                        // no name configured
}};
// Months whose length a record day can miss (the 29th to the 31st).
const std::array<QDate, 4> Dias = {QDate(2024, 2, 10), QDate(2023, 2, 28), QDate(2026, 12, 31), QDate(2026, 4, 1)};

bool SoDigitos(const QString& t)
{
    if (t.isEmpty()) return false;
    for (QChar c : t)
        if (c < u'0' || c > u'9') return false;
    return true;
}

int64_t Potencia10(int n)
{
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// `valor` is the digit field read with its last `casas` digits as decimals:
// the value times ten to `casas` is the digits. Beyond the four places an
// amount keeps, what was dropped is less than half a step, or exactly half
// with an even result.
bool ValeOsDigitos(Moeda valor, const QString& campo, int casas)
{
    if (!SoDigitos(campo) || casas < 0 || casas > 8) return false;
    const int64_t digitos = campo.toLongLong();
    const int64_t v = valor.DezMilesimos();  // the value times ten to 4
    if (casas <= 4) return v * Potencia10(casas) == digitos * Potencia10(4);
    const int64_t passo = Potencia10(casas - 4);
    const int64_t sobra = digitos - v * passo;
    if (2 * sobra == passo || 2 * sobra == -passo) return v % 2 == 0;
    return 2 * sobra < passo && 2 * sobra > -passo;
}

// Where a station rule may change the places: the digits at some number of
// places the settings allow, never more than the field can hold.
bool DentroDosDigitos(Moeda valor, const QString& campo)
{
    for (int casas = 0; casas <= 8; ++casas) {
        if (ValeOsDigitos(valor, campo, casas)) return true;
    }
    return false;
}

// `linha` is `rotulo` and the record's `campo` with a comma after its first
// `inteiros` characters.
bool CampoComVirgula(const QString& linha, const QString& rotulo, const QString& campo, qsizetype inteiros)
{
    return linha == QStringLiteral("Abast. Concluído ") + rotulo + campo.left(inteiros) + u',' + campo.mid(inteiros);
}

// The "Abast. Concluído" lines show the record's own characters, not the
// decoded values: each line is its field of the record.
void ConfereLinhasDetalhadas(const QString& registro, const Posto& posto, int16_t lBico, const RV::CasasDecimais& casas,
                             const QDate& hoje)
{
    const QStringList linhas = RV::LinhasDetalhadasAbastecimento(registro, posto.Nome, lBico, casas, hoje);
    const bool cartao = registro.size() == 75;
    const bool curto = registro.size() == 34;
    const int d = cartao ? 1 : 0;
    auto campo = [&](qsizetype posicao, qsizetype largura) { return registro.mid(posicao - 1 + d, largura); };
    auto comRotulo = [&linhas](const QString& rotulo) {
        QStringList achadas;
        for (const QString& l : linhas)
            if (l.startsWith(QStringLiteral("Abast. Concluído ") + rotulo)) achadas << l;
        return achadas;
    };
    for (const QString& l : linhas) EXIGE(l.startsWith(QStringLiteral("Abast. Concluído ")));
    EXIGE(linhas.value(0) == QStringLiteral("Abast. Concluído Bico..: %1").arg(lBico));
    // The short record has no month: the current one is shown.
    const QString mes = curto ? QStringLiteral("%1").arg(hoje.month(), 2, 10, QLatin1Char('0')) : campo(32, 2);
    EXIGE(linhas.value(1) == QStringLiteral("Abast. Concluído Data..: ") + campo(26, 2) + u'/' + mes + u'/'
              + QString::number(hoje.year()));
    EXIGE(linhas.value(2) == QStringLiteral("Abast. Concluído Hora..: ") + campo(28, 2) + u':' + campo(30, 2));

    const QStringList preco = comRotulo(QStringLiteral("V.Unit: "));
    EXIGE(preco.size() == ((casas.Valor == 2 || casas.Valor == 3) ? 1 : 0));
    if (!preco.isEmpty()) EXIGE(CampoComVirgula(preco[0], QStringLiteral("V.Unit: "), campo(14, 4), casas.Valor == 2 ? 2 : 1));

    // Litres with three places: comma after 3 digits; with two: after 4.
    const QStringList litros = comRotulo(QStringLiteral("Quant.: "));
    EXIGE(litros.size() <= 1);
    if (posto.Comum()) EXIGE(litros.size() == ((casas.Litragem == 2 || casas.Litragem == 3) ? 1 : 0));
    if (!litros.isEmpty()) {
        const qsizetype inteiros = posto.Comum() ? (casas.Litragem == 3 ? 3 : 4) : -1;
        const QString c = campo(8, 6);
        EXIGE(inteiros < 0 ? CampoComVirgula(litros[0], QStringLiteral("Quant.: "), c, 3)
                      || CampoComVirgula(litros[0], QStringLiteral("Quant.: "), c, 4)
                           : CampoComVirgula(litros[0], QStringLiteral("Quant.: "), c, inteiros));
    }

    const QStringList total = comRotulo(QStringLiteral("Total.: "));
    EXIGE(total.size() == 1 && CampoComVirgula(total[0], QStringLiteral("Total.: "), campo(2, 6), 4));
    const QStringList encerrante = comRotulo(QStringLiteral("Encerr: "));
    EXIGE(encerrante.size() == (curto ? 0 : 1));
    if (!curto) EXIGE(CampoComVirgula(encerrante[0], QStringLiteral("Encerr: "), campo(38, 10), 8));
    const QStringList cartaoLido = comRotulo(QStringLiteral("Cartao: "));
    EXIGE(cartaoLido.size() == (cartao ? 1 : 0));
    if (cartao) EXIGE(cartaoLido[0] == QStringLiteral("Abast. Concluído Cartao: ") + registro.mid(50, 16));
    EXIGE(linhas.size() == 3 + preco.size() + litros.size() + 1 + encerrante.size() + cartaoLido.size());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho)
{
    Entrada e{dados, tamanho};
    const Posto& posto = Postos[e.Byte() % Postos.size()];
    RV::ParametrosDecodificacao par;
    par.NomeEmpresa = posto.Nome;
    // 0 to 9: the start-up turns 0 into the defaults, anything else is kept.
    par.Casas.Litragem = int16_t(e.Byte() % 10);
    par.Casas.Valor = int16_t(e.Byte() % 10);
    par.Casas.ValorTotal = int16_t(e.Byte() % 10);
    const int16_t lBico = int16_t(e.Byte() % 12);
    par.UsarIdentFid = e.Byte() & 1;
    par.Hoje = Dias[e.Byte() % Dias.size()];
    const QString registro = e.Resto();

    // Each name triggers the rules the table says, and no other.
    EXIGE(RV::PostoV8(posto.Nome) == posto.V8 && RV::PostoVuduriv(posto.Nome) == posto.Vuduriv
          && RV::PostoDeduziz(posto.Nome) == posto.Deduziz
          && RV::PostoCasasDecimaisDiferentes(posto.Nome) == posto.CasasDiferentes);

    const auto tipo = RV::ClassificaRespostaAbastecimento(registro);
    const QString linha = RV::LinhaRespostaAbastecimento(registro);
    EXIGE(linha.isEmpty() == (tipo == RV::TipoRespostaAbastecimento::SemAbastecimento));
    EXIGE(linha.isEmpty() || linha.endsWith(registro));
    const QString codigo = RV::CodigoBicoRegistro(registro);
    EXIGE(codigo.size() <= 2);
    ConfereLinhasDetalhadas(registro, posto, lBico, par.Casas, par.Hoje);

    const auto r = RV::DecodificaAbastecimento(registro, lBico, par);
    const bool cartao = registro.size() == 75;
    const int d = cartao ? 1 : 0;
    EXIGE(r.CasasDecimaisLitragem == par.Casas.Litragem || r.CasasDecimaisLitragem == 2 || r.CasasDecimaisLitragem == 3);
    if (posto.Comum()) EXIGE(r.CasasDecimaisLitragem == par.Casas.Litragem);
    if (!r.Ok()) {
        // Refused: a step marker and an error, nothing decoded.
        EXIGE(!r.Falha.lPassoDebugarErroAbast.isEmpty());
        EXIGE(r.Falha.Numero != 0);
        EXIGE(RV::LinhaErroAutoAtualizaAbastecimento(r.Falha).startsWith(QStringLiteral("** ERRO AutoAtualizaAbastecimento: - ")));
        return 0;
    }
    EXIGE(r.Falha.Numero == 0 && r.Falha.lPassoDebugarErroAbast.isEmpty());
    const auto& a = *r.Abastecimento;
    EXIGE(a.lBico == lBico);
    EXIGE(a.lAutomacaoData.isValid() && a.lAutomacaoData.year() == par.Hoje.year()
          && a.lAutomacaoData.month() == par.Hoje.month());
    EXIGE(a.lAutomacaoHora.isValid() && a.lAutomacaoHora.second() == 0);
    EXIGE(TrechoDe(a.lAutomacaoTempoAbastecimento, registro, 20 + d, 4));

    const QString digitosPreco = registro.mid(13 + d, 4);
    const QString digitosLitros = registro.mid(7 + d, 6);
    const QString digitosTotal = registro.mid(1 + d, 6);
    const Moeda preco = a.lAutomacaoValorUnitario;
    const Moeda litros = a.lAutomacaoLitragem;
    const Moeda total = a.lAutomacaoValorTotal;
    if (posto.Comum()) {
        // No station rule: each value is its digits at its own setting, so
        // one setting used for another's field shows.
        EXIGE(par.Casas.Valor <= 8 && par.Casas.Litragem <= 8);
        EXIGE(ValeOsDigitos(preco, digitosPreco, par.Casas.Valor));
        EXIGE(ValeOsDigitos(litros, digitosLitros, par.Casas.Litragem));
    } else {
        EXIGE(preco == Moeda() || DentroDosDigitos(preco, digitosPreco));
        EXIGE(DentroDosDigitos(litros, digitosLitros));
    }
    // These stations take the registered price on card sales.
    if (cartao && posto.Deduziz) EXIGE(preco == Moeda());
    EXIGE(litros >= Moeda() && preco >= Moeda());
    // No station rule touches the amount's places. A card sale sent without
    // its amount (every digit zero) is litres times price whenever both are
    // there; every other amount is its digits.
    EXIGE(par.Casas.ValorTotal <= 8);
    if (cartao && digitosTotal == QStringLiteral("000000") && litros > Moeda() && preco > Moeda()) {
        EXIGE(total == litros * preco);
    } else {
        EXIGE(ValeOsDigitos(total, digitosTotal, par.Casas.ValorTotal));
    }
    if (cartao || registro.size() == 52) {
        EXIGE(a.lAutomacaoEncerrante.has_value());
        EXIGE(*a.lAutomacaoEncerrante == Moeda::DeDigitos(registro.mid(37 + d, 10).toLongLong(), 2));
    } else {
        EXIGE(!a.lAutomacaoEncerrante.has_value());
    }
    EXIGE(a.lAutomacaoCartao.isEmpty() || (cartao && par.UsarIdentFid && TrechoDe(a.lAutomacaoCartao, registro, 51, 16)));

    // What the routine does next with a decoded sale.
    const auto linhaBanco = RV::MontaPropriedadesAbastecimento(a, registro, 1, 1);
    EXIGE(linhaBanco.RegistroAutomacao == registro.left(100));  // the column holds 100
    if (a.lAutomacaoEncerrante) {
        // The stored totalizer is a record's ten digits too.
        const Moeda armazenado = Moeda::DeDigitos(9999999999LL - registro.mid(37 + d, 10).toLongLong(), 2);
        const auto c = RV::CarregaEncerrante(armazenado, *a.lAutomacaoEncerrante);
        EXIGE(c.lDiferencaMilhao >= Moeda());
    }
    // Without a price the registered one is taken: the amount is then whole
    // cents, within half a cent of litres times that price (a half cent up).
    EXIGE(RV::PrecisaPrecoCadastro(a) == (preco == Moeda()));
    for (const Moeda cadastrado : {Moeda::DeDigitos(9999, 3), Moeda::DeDezMilesimos(digitosPreco.toLongLong())}) {
        const Moeda pelo = RV::ValorTotalPeloPreco(cadastrado, litros);
        const int64_t diferenca = pelo.DezMilesimos() - (cadastrado * litros).DezMilesimos();
        EXIGE(pelo.DezMilesimos() % 100 == 0 && diferenca > -50 && diferenca <= 50);
    }
    return 0;
}
