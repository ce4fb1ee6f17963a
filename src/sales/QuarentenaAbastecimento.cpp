// A sale record that never decodes, and a sale stored as a twin that nothing
// can tell from a sale offered again.
//
// A record the decoding rules refuse (an hour "25", a field of letters) is
// neither stored half-decoded nor released: the concentrator keeps offering
// it, and every sale behind it waits. Once the same text has come back long
// enough to be the record at the pointer and not a line's garbling
// (QuarentenaRegistro), it is stored raw in RegistroQuarentena, committed,
// released with "(&I)" and told by e-mail; the back office corrects it there.
// Until then it is read again at a quiet pass's pace, without a line.
//
// A decode that failed on a database look-up says nothing about the record:
// the sale stays unreleased and is tried on the next passes, as a busy
// database keeps a sale.
#include "core/Automacao.h"
#include "common/Erros.h"
#include "core/ObjetosDados.h"
#include "data/ConexaoBanco.h"

namespace RV = RegrasVenda;

namespace {
const QString CRLF = QStringLiteral("\r\n");
const QString FormatoDataHora = QStringLiteral("dd/MM/yyyy HH:mm:ss");

QString TextoErro(const ErroExecucao& e)
{
    return e.Descricao() + QStringLiteral(" - Err: ") + QString::number(e.Numero());
}

bool FalhaDoBanco(const RV::FalhaDecodificacao& f)
{
    return f.Numero == Erro::BancoDados || f.Numero == Erro::BancoOcupado;
}

// The field behind a step marker of the decoder, for people reading the
// reason in the table or the notice.
QString CampoDoPasso(const QString& passo)
{
    if (passo == u"6") return QStringLiteral("hora e minuto");
    if (passo == u"8") return QStringLiteral("preço unitário");
    if (passo == u"9") return QStringLiteral("litragem");
    if (passo == u"10") return QStringLiteral("valor total");
    if (passo == u"11" || passo == u"12") return QStringLiteral("encerrante");
    return QStringLiteral("passo ") + passo;
}

QString MotivoRecusa(const RV::FalhaDecodificacao& f)
{
    return f.Descricao + QStringLiteral(" no campo ") + CampoDoPasso(f.lPassoDebugarErroAbast)
        + QStringLiteral(" (lPassoDebugarErroAbast:") + f.lPassoDebugarErroAbast + QStringLiteral(" - Err: ")
        + QString::number(f.Numero) + u')';
}
}

bool Automacao::DecodificacaoRecusada()
{
    const RV::FalhaDecodificacao falha = falhaDecodificacao_;
    const QDateTime agora = amb_.relogio.Agora();
    if (FalhaDoBanco(falha)) {
        RecusaDoBancoNaLeitura(ErroExecucao(falha.Numero, falha.Descricao), QStringLiteral("abastecimento não decodificado"),
                               false);
        return false;
    }
    // A setting the decoder does not handle refuses every sale alike: the
    // record is not at fault, and each pass says so again.
    if (!falha.DoRegistro) return false;

    const int anterior = LiberaQuarentenaPendente();
    if (anterior != 0) return anterior > 0;

    const QString motivo = MotivoRecusa(falha);
    quarentena_.Recusa(lTimerAutoString, motivo, agora);
    RegistraEvento(QStringLiteral("AutoPedeAbastecimento: registro recusado pela decodificação, não gravado nem liberado (")
                   + motivo
                   + QStringLiteral("); lido de novo a cada passe, sem novas linhas, e posto em quarentena se continuar o mesmo: ")
                   + lTimerAutoString);
    return false;
}

bool Automacao::RegistroRecusadoRelido()
{
    // The rules alone, without the look-ups: the same text refused again.
    // The nozzle only chooses decimal places, never whether a field is refused.
    const RV::ParametrosDecodificacao parametros {
        NomeEmpresa, {CasasDecimaisLitragem, CasasDecimaisValor, CasasDecimaisValorTotal}, UsarIdentFid,
        amb_.relogio.Agora().date()};
    const RV::ResultadoDecodificacao r = RV::DecodificaRegistroLido(lTimerAutoString, 0, parametros);
    if (r.Ok() || !r.Falha.DoRegistro) {
        // Not refused any more (a setting moved): the next read takes the
        // usual road.
        quarentena_.Esquece(lTimerAutoString);
        return false;
    }
    if (quarentena_.Recusa(lTimerAutoString, QString(), amb_.relogio.Agora()) != QuarentenaRegistro::Leitura::Vencida) {
        return false;
    }
    return PoeEmQuarentena(*quarentena_.Busca(lTimerAutoString));
}

int Automacao::LiberaQuarentenaPendente()
{
    // Set aside before and never released: the bridge stopped, or the line
    // failed, between the commit and "(&I)". Released now, with no second row.
    std::optional<RegistroQuarentena::Linha> anterior;
    int32_t marcada = 0;
    try {
        anterior = Dados().registroQuarentena().LocalizaNaoLiberado(CodigoEmpresa, lTimerAutoString);
        if (!anterior) return 0;
        if (liberacaoPodeEstarMarcada_ && Dados().liberacaoPendente().Localiza(CodigoEmpresa)) {
            marcada = Dados().liberacaoPendente().Sequencia();
        }
    } catch (const ErroExecucao& e) {
        RecusaDoBancoNaLeitura(e, QStringLiteral("registro recusado não conferido na quarentena"), false);
        return -1;
    }
    sequenciaMarcada_ = marcada;
    liberacaoPodeEstarMarcada_ = marcada != 0;
    ocupacaoVenda_.Termina();
    RegistraEvento(QStringLiteral("AutoPedeAbastecimento: registro já posto em quarentena (RegistroQuarentena.Numero=%1) e "
                                  "oferecido de novo pela automação; liberado: ")
                       .arg(anterior->Numero)
                   + lTimerAutoString);
    quarentena_.Esquece();
    LiberaRegistroEmQuarentena(anterior->Numero);
    AvisaQuarentena(anterior->Numero, lTimerAutoString, anterior->Motivo, anterior->PrimeiraLeitura, anterior->UltimaLeitura,
                    anterior->Leituras);
    return 1;
}

bool Automacao::PoeEmQuarentena(const QuarentenaRegistro::Recusado& recusado)
{
    const QuarentenaRegistro::Recusado r = recusado;
    const int anterior = LiberaQuarentenaPendente();
    if (anterior != 0) return anterior > 0;
    // The raw record in its own commit before "(&I)", as a sale: after that
    // it is the back office's to correct. The commit also reads whatever
    // sale mark stands, which this "(&I)" releases as a sale's would.
    int32_t numero = 0;
    int32_t marcada = 0;
    try {
        TransacaoBanco transacao(Banco());
        numero = Dados().registroQuarentena().Inclui(CodigoEmpresa, r.registro, r.motivo, r.primeira, r.ultima, r.leituras);
        if (liberacaoPodeEstarMarcada_ && Dados().liberacaoPendente().Localiza(CodigoEmpresa)) {
            marcada = Dados().liberacaoPendente().Sequencia();
        }
        transacao.Confirma();
    } catch (const ErroExecucao& e) {
        RecusaDoBancoNaLeitura(e, QStringLiteral("registro recusado não posto em quarentena nem liberado"), true);
        return false;
    }
    metricas_.RegistroEmQuarentena();
    sequenciaMarcada_ = marcada;
    liberacaoPodeEstarMarcada_ = marcada != 0;
    if (ocupacaoVenda_.Ativa()) {
        RegistraEvento(QStringLiteral("AutoPedeAbastecimento: banco de dados liberado, registro posto em quarentena (ocupado desde ")
                       + ocupacaoVenda_.Desde().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(")."));
        ocupacaoVenda_.Termina();
    }
    RegistraEvento(QStringLiteral("AutoPedeAbastecimento: registro posto em quarentena (RegistroQuarentena.Numero=%1) depois de %2 "
                                  "leituras recusadas desde %3 (%4); liberado no concentrador: ")
                       .arg(numero)
                       .arg(r.leituras)
                       .arg(r.primeira.toString(FormatoDataHora), r.motivo)
                   + r.registro);
    LiberaRegistroEmQuarentena(numero);
    AvisaQuarentena(numero, r.registro, r.motivo, r.primeira, r.ultima, r.leituras);
    quarentena_.Esquece();
    return true;
}

void Automacao::LiberaRegistroEmQuarentena(int32_t numero)
{
    const RV::EsperasProximoPonteiro esperas = RV::EsperasAvancoPonteiro(NomeEmpresa);
    if (esperas.AntesMs > 0) EsperaMilissegundos(amb_.relogio, esperas.AntesMs);
    EnviaComando(RV::ComandoProximoPonteiro);
    LimpaLiberacaoPendente();
    // Only an earlier run's row that was never released is taken for this
    // record offered again; a row left unmarked here would make a later
    // record of the very same text be released without a row of its own.
    try {
        Dados().registroQuarentena().MarcaLiberado(numero);
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO AutoPedeAbastecimento: ") + TextoErro(e) + QStringLiteral(" lTimerAutoString:")
                       + lTimerAutoString);
    }
    EsperaMilissegundos(amb_.relogio, esperas.DepoisMs);
    RegistraEvento(RV::LinhaProximoPonteiro());
}

void Automacao::AvisaQuarentena(int32_t numero, const QString& registro, const QString& motivo, const QDateTime& primeira,
                                const QDateTime& ultima, int leituras)
{
    const QDateTime agora = amb_.relogio.Agora();
    const QString aviso = CabecalhoAvisoEmail(agora)
        + QStringLiteral("Um registro de abastecimento que o AutoTarvelo não consegue decodificar foi posto em quarentena e "
                         "liberado no concentrador, para que os abastecimentos seguintes sejam gravados.")
        + CRLF + QStringLiteral("Registro: ") + registro + CRLF + QStringLiteral("Motivo: ") + motivo + CRLF
        + QStringLiteral("Lido %1 vezes, de %2 a %3.").arg(leituras).arg(primeira.toString(FormatoDataHora), ultima.toString(FormatoDataHora))
        + CRLF
        + QStringLiteral("Ele está guardado na tabela RegistroQuarentena do banco de dados (Numero %1). Esse abastecimento não "
                         "foi gravado: confira-o na bomba, corrija o registro em RegistroCorrigido e grave-o pela conferência de "
                         "abastecimentos.")
              .arg(numero)
        + CRLF;
    const bool pedido = GeraPedidoEmail(QString::number(CodigoEmpresa), NomeEmpresa, QStringLiteral("AutoTarvelo!"), aviso,
                                        EmailConcluido, NumeroEmail);
    RegistraEvento(pedido ? QStringLiteral("Aviso por e-mail do registro em quarentena: RegistroQuarentena.Numero=%1").arg(numero)
                          : QStringLiteral("** ERRO AutoPedeAbastecimento: aviso por e-mail do registro em quarentena não gravado: "
                                           "RegistroQuarentena.Numero=%1")
                                .arg(numero));
}

void Automacao::RecusaDoBancoNaLeitura(const ErroExecucao& e, const QString& oQue, bool soOcupado)
{
    const QDateTime agora = amb_.relogio.Agora();
    if (!soOcupado || e.Numero() == Erro::BancoOcupado) {
        if (ocupacaoVenda_.Falha(agora)) {
            RegistraEvento(QStringLiteral("AutoPedeAbastecimento: banco de dados sem resposta, ") + oQue
                           + QStringLiteral("; nova tentativa a cada passe: ") + TextoErro(e));
        }
        if (!ocupacaoVenda_.Esgotada(agora)) return;
        RegistraEvento(QStringLiteral("AutoPedeAbastecimento: banco de dados sem resposta desde ")
                       + ocupacaoVenda_.Desde().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(": ") + TextoErro(e));
    } else {
        RegistraEvento(QStringLiteral("** ERRO AutoPedeAbastecimento: ") + TextoErro(e) + QStringLiteral(" lTimerAutoString:")
                       + lTimerAutoString);
    }
    RegistraEvento(RV::LinhaAbastecimentoNaoGravado);
    Descarrega(CodigoSaida::VendaNaoGravada);
}

void Automacao::ListaGemeaParaRevisao(const QString& registro, int32_t sequencia)
{
    RevisaoAbastecimento& revisao = Dados().revisaoAbastecimento();
    const int32_t irma = revisao.LocalizaIrma(CodigoEmpresa, registro, AbastecimentoDecodificado.lAutomacaoData, sequencia);
    if (irma == 0) return;
    revisao.Inclui(CodigoEmpresa, sequencia, irma, amb_.relogio.Agora());
    metricas_.RevisaoListada();
    RegistraEvento(QStringLiteral("AutoAtualTabeAbastecimento: abastecimento gravado com o mesmo registro da Sequencia=%1; "
                                  "gêmeo ou o mesmo abastecimento oferecido de novo, listado em RevisaoAbastecimento: Sequencia=%2")
                       .arg(irma)
                       .arg(sequencia));
}
