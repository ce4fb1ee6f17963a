#pragma once
// Rules of sale capture that need no port and no database: what the "(&A)"
// answer is, how each sale record layout decodes, the station-name rules,
// the sale row's values and the totalizer roll-over. The routines do the
// exchanges, the look-ups and the logging around them.
#include "common/Moeda.h"
#include "concentrator/LeituraAntecipada.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <cstdint>
#include <optional>

namespace RegrasVenda {

// ---- Station-name rules (always on the upper-cased name) ----

bool PostoV8(const QString& nomeEmpresa);
bool PostoVuduriv(const QString& nomeEmpresa);
bool PostoDeduziz(const QString& nomeEmpresa);
bool PostoCasasDecimaisDiferentes(const QString& nomeEmpresa);

// ---- Sale reading ----

enum class TipoRespostaAbastecimento {
    SemAbastecimento,     // 0 or 3 characters
    RegistroCurto,        // 34
    RegistroPadrao,       // 52
    RegistroCartao,       // 75, IdentFid sale
    TamanhoDesconhecido,  // anything else: logged, nothing decoded or sent
};
TipoRespostaAbastecimento ClassificaRespostaAbastecimento(const QString& resposta);
// For an early end of the read's wait: a whole record ends it; "no sale"
// ends nothing early (a quiet pass keeps the fixed wait's length).
LeituraAntecipada::Forma RespostaAbastecimentoInteira(const QString& recebido);
bool EhRegistro(TipoRespostaAbastecimento tipo);

// The line logged for the answer: the "Input=" line of a record, the error
// line of an unknown length, nothing when no sale was waiting.
QString LinhaRespostaAbastecimento(const QString& resposta);

// A CBC06 wants the read command framed; every other model, also one not yet
// known, gets the plain "(&A)".
QString ComandoLeituraAbastecimento(int16_t lTipoCBC);

inline const QString ComandoProximoPonteiro = QStringLiteral("(&I)");
struct EsperasProximoPonteiro {
    int AntesMs = 0;
    int DepoisMs = 0;
};
// "*V8*" stations need a second on each side of "(&I)"; the others half a
// second after it.
EsperasProximoPonteiro EsperasAvancoPonteiro(const QString& nomeEmpresa);
QString LinhaProximoPonteiro();
inline const QString LinhaAbastecimentoNaoGravado =
    QStringLiteral("** ERRO GRAVE: O abastecimento acima não foi gravado no banco de dados.");

struct CasasDecimais {
    int16_t Litragem = 3;    // CasasDecimaisLitragem
    int16_t Valor = 3;       // CasasDecimaisValor
    int16_t ValorTotal = 2;  // CasasDecimaisValorTotal
};

// The "Abast. Concluído ..." lines written with CriarLogTimer: the record's
// digits with a comma put in, not the decoded values. `lBicoConvertido` is the
// station nozzle of the record's code; `casas` the settings in force after the
// decode (the litres setting is adjusted here again as the decoder does).
QStringList LinhasDetalhadasAbastecimento(const QString& registro, const QString& nomeEmpresa,
                                          int16_t lBicoConvertido, const CasasDecimais& casas,
                                          const QDate& hoje);

// ---- Sale record decoding ----

// The concentrator's nozzle code of a record (24-25, or 25-26 in a card record).
QString CodigoBicoRegistro(const QString& registro);

// The stations whose pumps differ read litres with 3 places on nozzles 1-4
// and 2 on the others; the new setting stays for the next sales.
int16_t AjustaCasasDecimaisLitragem(const QString& nomeEmpresa, int16_t lBico, int16_t casasLitragem);

struct AbastecimentoDecodificado {
    int16_t lBico = 0;
    QDate lAutomacaoData;
    QTime lAutomacaoHora;                  // seconds 00
    QString lAutomacaoTempoAbastecimento;  // four characters as received
    Moeda lAutomacaoValorUnitario;         // 0: the routine takes the registered price
    Moeda lAutomacaoLitragem;
    Moeda lAutomacaoValorTotal;
    // Short records carry no totalizer; such a sale must not move the
    // nozzle's stored totalizer.
    std::optional<Moeda> lAutomacaoEncerrante;
    QString lAutomacaoCartao;              // empty unless a card record with IdentFid on
    // Filled by the routine from the nozzle registry, not by the decoder.
    int16_t lAutomacaoProduto = 0;
    QString lAutomacaoTextoBico;
};

struct FalhaDecodificacao {
    QString lPassoDebugarErroAbast;  // step marker reached
    int Numero = 0;
    QString Descricao;
    // The record itself is at fault (a field that is not digits, a time that
    // does not exist): the same text will never decode. False for a setting
    // the decoder does not handle and for the routine's own failures (a
    // database look-up), which say nothing about the record.
    bool DoRegistro = false;
};

struct ResultadoDecodificacao {
    // Empty when the record could not be decoded: such a sale is neither
    // stored nor released.
    std::optional<AbastecimentoDecodificado> Abastecimento;
    FalhaDecodificacao Falha;
    // CasasDecimaisLitragem as it stands after the decode (the adjustment for
    // stations with different pumps is kept for later sales).
    int16_t CasasDecimaisLitragem = 3;
    bool Ok() const { return Abastecimento.has_value(); }
};

struct ParametrosDecodificacao {
    QString NomeEmpresa;
    CasasDecimais Casas;
    bool UsarIdentFid = false;
    QDate Hoje;  // the record has only the day: month and year come from here
};

// Decodes a 75-character card record, or any other length with the standard
// layout (a totalizer only at exactly 52). `lBico` is the station nozzle of
// CodigoBicoRegistro(registro).
ResultadoDecodificacao DecodificaAbastecimento(const QString& registro, int16_t lBico,
                                               const ParametrosDecodificacao& parametros);

// "** ERRO AutoAtualizaAbastecimento: - " + description + " - lPassoDebugarErroAbast:"
// + marker + " - Err: " + number, for decode failures and the routine's own.
QString LinhaErroAutoAtualizaAbastecimento(const FalhaDecodificacao& falha);
// A record read from the line is framed: "(" first, ")" last. A text of a
// record's length that is not is pieces of two answers (a late one cut by a
// discard, and the start of the next); its digits would be stored as a wrong
// sale. The refusal, or nothing when it is framed.
std::optional<FalhaDecodificacao> FalhaMoldura(const QString& registro);
// A record as read from the line: refused unframed like a record the rules
// refuse, else decoded. Every decode of a text the line brought goes through here.
ResultadoDecodificacao DecodificaRegistroLido(const QString& registro, int16_t lBico, const ParametrosDecodificacao& parametros);

inline const QString LinhaModeloRegistro =
    QStringLiteral("AutoPedeAbastecimento: (TTTTTTLLLLLLPPPPVVCCCCBBDDHHMMNNRRRREEEEEEEEEESSKK)");
// File-only lines of a card record, without the time in front.
QString LinhaBicoSemConversao(const QString& codigoBico);
QString LinhaBicoConvertido(int16_t lBico);
inline const QString LinhaEstoqueNaoCadastrado =
    QStringLiteral("AutoAtualizaAbastecimento: - Estoque não cadastrado.");

// A sale with price 0 takes the registered price; its amount is then price
// times litres in whole cents (half a cent away from zero, as the station's
// two-decimal format rounds).
bool PrecisaPrecoCadastro(const AbastecimentoDecodificado& abastecimento);
Moeda ValorTotalPeloPreco(Moeda valorUnitario, Moeda litragem);

// ---- Sale row and totalizer ----

inline const QString LinhaDuplicidadeV8 =
    QStringLiteral("*** ERRO *** ABASTECIMENTO VINDO EM DUPLICIDADE DA AUTOMAÇÃO.");
// A second sale on the same nozzle in the same minute is stored at second 10.
QTime HoraDuplicidade(const QTime& hora);

// Whether the raw record alone tells this sale from every other sale of the
// station: it carries a totalizer that the sale moved. The totalizer only
// grows, so the same text stored before can only be this very sale offered
// again. A short record (no totalizer), a zero totalizer, or a sale of no
// volume (the totalizer stayed put) can be repeated by a genuine twin.
bool RegistroIdentificaVenda(const AbastecimentoDecodificado& abastecimento);

// The 22 values of an `Abastecimento` row, in the order they are set.
struct PropriedadesAbastecimento {
    int16_t CodigoEmpresa = 0;
    QDate Data;
    QTime Hora;
    QString TempoAbastecimento;
    int16_t Bico = 0;
    int16_t Produto = 0;
    Moeda ValorUnitario;
    Moeda Litragem;
    Moeda ValorTotal;
    int32_t NumeroAuxiliar1 = 0;
    int32_t NumeroAuxiliar2 = 0;
    int32_t NumeroAuxiliar3 = 0;
    QString TextoAuxiliar1;
    Moeda Encerrante;
    QString RegistroAutomacao;
    QString TextoAuxiliar2;
    QString TextoAuxiliar3;
    Moeda ValorAuxiliar;
    Moeda EncerranteInicial;
    QString TextoBico;
    int32_t CodigoVinculado = 0;  // the routine sets the card's code when registered
    int16_t ValorParametro2 = 1;
};
// `abastecimento.lAutomacaoHora` already carries second 10 after a duplicate.
PropriedadesAbastecimento MontaPropriedadesAbastecimento(const AbastecimentoDecodificado& abastecimento,
                                                         const QString& registro, int16_t codigoEmpresa,
                                                         int16_t valorParametro2);

struct CarregamentoEncerrante {
    Moeda Diferenca;         // sale totalizer minus the stored one (logged as "Teste 2")
    Moeda lDiferencaMilhao;  // the roll-over correction
    Moeda Encerrante;        // the nozzle's new stored totalizer
};
// Correction for a drop of the concentrator's totalizer (it rolls over at a
// million): the first whole million, from 1,000,000 to 9,000,000, not below
// the drop. A drop beyond 9,000,000 is corrected by itself, which leaves the
// stored totalizer as it was.
Moeda CorrecaoMilhao(Moeda diferenca);
CarregamentoEncerrante CarregaEncerrante(Moeda encerranteArmazenado, Moeda encerranteAbastecimento);

}  // namespace RegrasVenda
