// A sale record through the decoding rules, under every station-name rule
// and decimal setting. Input: name, three decimal settings, nozzle, IdentFid
// and month (one byte each), then the record as received.
#include "Propriedade.h"
#include "sales/RegrasVenda.h"

#include <array>

namespace RV = RegrasVenda;

namespace {
const std::array<QString, 9> Nomes = {
    QStringLiteral("POSTO COMUM"),
    QStringLiteral("AUTO POSTO V8 LTDA"),
    QStringLiteral("posto vuduriv"),
    QStringLiteral("REDE DEDUZIZ"),
    QStringLiteral("NOME DO POSTO COM BOMBAS COM CASAS DECIMAIS DIFERENTES"),
    QStringLiteral("V8 VUDURIV DEDUZIZ"),
    QStringLiteral("ZEDOD LTDA"),
    QStringLiteral("DORE RUZEV OD"),
    QString(),
};
// Months whose length a record day can miss (the 29th to the 31st).
const std::array<QDate, 4> Dias = {QDate(2024, 2, 10), QDate(2023, 2, 28), QDate(2026, 12, 31), QDate(2026, 4, 1)};

bool SoDigitos(const QString& t)
{
    if (t.isEmpty()) return false;
    for (QChar c : t)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// The amount read from a digit field is those digits with some number of
// decimal places the settings allow: never more than the field can hold.
bool DentroDosDigitos(Moeda valor, const QString& digitos)
{
    if (!SoDigitos(digitos)) return false;
    for (int casas = 0; casas <= 8; ++casas) {
        if (Moeda::DeDigitos(digitos.toLongLong(), casas) == valor) return true;
    }
    return false;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho)
{
    Entrada e{dados, tamanho};
    RV::ParametrosDecodificacao par;
    par.NomeEmpresa = Nomes[e.Byte() % Nomes.size()];
    // 0 to 9: the start-up turns 0 into the defaults, anything else is kept.
    par.Casas.Litragem = int16_t(e.Byte() % 10);
    par.Casas.Valor = int16_t(e.Byte() % 10);
    par.Casas.ValorTotal = int16_t(e.Byte() % 10);
    const int16_t lBico = int16_t(e.Byte() % 12);
    par.UsarIdentFid = e.Byte() & 1;
    par.Hoje = Dias[e.Byte() % Dias.size()];
    const QString registro = e.Resto();

    const auto tipo = RV::ClassificaRespostaAbastecimento(registro);
    const QString linha = RV::LinhaRespostaAbastecimento(registro);
    EXIGE(linha.isEmpty() == (tipo == RV::TipoRespostaAbastecimento::SemAbastecimento));
    EXIGE(linha.isEmpty() || linha.endsWith(registro));
    const QString codigo = RV::CodigoBicoRegistro(registro);
    EXIGE(codigo.size() <= 2);
    RV::LinhasDetalhadasAbastecimento(registro, par.NomeEmpresa, lBico, par.Casas, par.Hoje);

    const auto r = RV::DecodificaAbastecimento(registro, lBico, par);
    const bool cartao = registro.size() == 75;
    const int d = cartao ? 1 : 0;
    EXIGE(r.CasasDecimaisLitragem == par.Casas.Litragem || r.CasasDecimaisLitragem == 2 || r.CasasDecimaisLitragem == 3);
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
    EXIGE(a.lAutomacaoValorUnitario == Moeda() || DentroDosDigitos(a.lAutomacaoValorUnitario, digitosPreco));
    EXIGE(DentroDosDigitos(a.lAutomacaoLitragem, digitosLitros));
    EXIGE(a.lAutomacaoLitragem >= Moeda() && a.lAutomacaoValorUnitario >= Moeda());
    if (cartao && Moeda::DeDigitos(digitosTotal.toLongLong(), 0) == Moeda() && a.lAutomacaoValorTotal != Moeda()) {
        // A card sale without its amount: litres times price.
        EXIGE(a.lAutomacaoValorTotal == a.lAutomacaoLitragem * a.lAutomacaoValorUnitario);
    } else {
        EXIGE(DentroDosDigitos(a.lAutomacaoValorTotal, digitosTotal));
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
    if (RV::PrecisaPrecoCadastro(a)) RV::ValorTotalPeloPreco(Moeda::DeDigitos(9999, 3), a.lAutomacaoLitragem);
    return 0;
}
