// The e-mail notification request: when the station database is down, a
// message to the maintainers is queued as a MensagemEmail record and as the
// request file that the sibling management program picks up and sends.
#include "core/Automacao.h"
#include "common/ErroSistema.h"
#include "common/Erros.h"
#include "common/Ini.h"
#include "common/Relogio.h"
#include "common/Texto1252.h"
#include "data/ConexaoBanco.h"
#include "data/MensagemEmail.h"
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace {
const QString CRLF = QStringLiteral("\r\n");

// The outbox lives beside the program in its own SQLite file, so the records
// can be written exactly when the station database cannot.
std::unique_ptr<ConexaoBanco> AbreCaixaSaida(const QString& arquivoLocal)
{
    ConfiguracaoBanco c;
    c.tipo = ConfiguracaoBanco::SQLite;
    c.arquivo = arquivoLocal;
    auto conexao = std::make_unique<ConexaoBanco>(c);
    if (!conexao->Conectar()) throw ErroExecucao(Erro::BancoDados, conexao->UltimoErro());
    return conexao;
}

void RemoveSeExiste(const QString& caminho)
{
    if (QFile::exists(caminho) && !QFile::remove(caminho)) {
        throw ErroExecucao(Erro::AcessoArquivo, QStringLiteral("Erro de acesso ao caminho/arquivo: ") + caminho);
    }
}

// Writes the file under a ".tmp" name beside it and then moves it into place,
// so that the program that reads it never finds half of it.
void GravaPorTroca(const QString& arquivo, const QByteArray& conteudo)
{
    const QString temporario = arquivo.left(arquivo.size() - 3) + QStringLiteral("tmp");
    RemoveSeExiste(temporario);
    RemoveSeExiste(arquivo);
    QFile f(temporario);
    errno = 0;
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(conteudo) != conteudo.size() || !f.flush()) {
        const int codigo = errno;
        throw ErroExecucao(QFile::exists(QFileInfo(temporario).path()) ? Erro::AcessoArquivo : Erro::CaminhoNaoEncontrado,
                           DescricaoErroArquivo(f.error(), codigo));
    }
    f.close();
    if (!QFile::rename(temporario, arquivo)) {
        throw ErroExecucao(Erro::AcessoArquivo, QStringLiteral("Erro de acesso ao caminho/arquivo: ") + arquivo);
    }
}
}

QString Automacao::CabecalhoAvisoEmail(const QDateTime& agora) const
{
    return QStringLiteral("Empresa: ") + NomeEmpresa + CRLF + QStringLiteral("Data: ") + agora.toString(QStringLiteral("dd/MM/yyyy"))
        + QStringLiteral(" as ") + agora.toString(QStringLiteral("HH:mm:ss")) + CRLF + CRLF;
}

bool Automacao::GeraPedidoEmail(const QString& empresa, const QString& nomeEmpresa, const QString& assunto,
                                const QString& mensagem, bool concluido, int32_t)
{
    const QString secao = QStringLiteral("EMAIL");
    const QString nomeDestinatario = LeIniConfiguracao(secao, QStringLiteral("Nome Destinatario"));
    const QString emailRemetente = LeIniConfiguracao(secao, QStringLiteral("Email Remetente"));
    const QString emailDestinatario = LeIniConfiguracao(secao, QStringLiteral("Email Destinatario"));
    const QString emailCopia = LeIniConfiguracao(secao, QStringLiteral("Email Destinatario Copia"));
    const QString assuntoCompleto = nomeEmpresa.left(15) + u':' + assunto;
    auto dataHora = [this] { return amb_.relogio.Agora().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")); };

    lNumeroMensagemEmail = 0;
    try {
        auto caixa = AbreCaixaSaida(Local(ArquivoCaixaSaidaEmail));
        {
            MensagemEmail email(*caixa);
            auto preencheNova = [&] {
                email.setEmpresa(int16_t(empresa.toInt()));
                email.setSituacao(1);
                email.setNomeRemetente(nomeEmpresa);
                email.setNomeDestinatario(nomeDestinatario);
                email.setEmailRemetente(emailRemetente);
                email.setEmailDestinatario(emailDestinatario);
                email.setAssunto(assuntoCompleto);
                email.setMensagem(mensagem);
                email.setDataHora(dataHora());
                email.setDataHoraCadastro(email.DataHora());
                email.setIP(EnderecoIP(amb_.host, amb_.operador));
                email.setEnviado(0);
                email.setConcluido(concluido);
                email.Inclui();
            };
            bool b = concluido;
            if (NumeroEmail == 0) {
                preencheNova();
            } else if (email.Localiza(CodigoEmpresa, NumeroEmail)) {
                email.setMensagem(email.Mensagem() + CRLF + mensagem);
                email.setConcluido(concluido);
                b = email.Altera(CodigoEmpresa, NumeroEmail);
            } else {
                // The open message is gone: a new one carries the notice, rather
                // than a copy record with nothing in it.
                NumeroEmail = 0;
                preencheNova();
            }
            lNumeroMensagemEmail = email.Numero();
            NumeroEmail = b ? 0 : email.Numero();

            if (NumeroEmail == 0) {
                email.setEmailDestinatario(emailCopia);
                email.setDataHora(dataHora());
                email.setDataHoraCadastro(email.DataHora());
                email.Inclui();
            } else if (email.Localiza(CodigoEmpresa, NumeroEmail + 1)) {
                email.setMensagem(email.Mensagem() + CRLF + mensagem);
                email.setConcluido(concluido);
                email.Altera(CodigoEmpresa, NumeroEmail + 1);
            }
        }

        GravaPorTroca(Local(ArquivoPedidoEmail), Texto1252::LinhasCRLF({
            QStringLiteral("[Empresa]"),
            QStringLiteral("Empresa=") + QStringLiteral("%1").arg(empresa.toInt(), 3, 10, QLatin1Char('0')),
            QStringLiteral("NomeEmpresa=") + nomeEmpresa,
            QStringLiteral(" "),
            QStringLiteral("[Programa]"),
            QStringLiteral("Programa=MovimentoEnviaMensagemEmailRotina"),
            QStringLiteral(" "),
            QStringLiteral("[Email]"),
            QStringLiteral("Assunto=") + assuntoCompleto,
            QStringLiteral("Mensagem=") + mensagem,
        }));
        return true;
    } catch (const ErroExecucao& e) {
        amb_.operador.CaixaMensagem(QStringLiteral("Erro ao gravar Vrk_Cadastro.ini!\n") + e.Descricao(),
                                    QStringLiteral("Erro Interno!"), Icone::Informacao);
        return false;
    }
}

// ---------------------------------------------------------------------------
// One notice per database outage. A service manager restarts the bridge every
// half minute while the database is down; without this every start would queue
// a message of its own (the INI's "Numero do Email" is never written back).
// The outage is remembered in a small file beside the outbox: the number of
// the message its first start filed. Later starts append their notice to that
// message and to its copy (the next number, as the copy record is numbered),
// and leave the request file alone, so the management program sends one mail.

namespace {
const QString SecaoQueda = QStringLiteral("QUEDA DO BANCO");
const QString ChaveMensagem = QStringLiteral("Numero do Email");

// Appends to message `numero` if the outbox still holds it; false when it is
// gone (sent and cleared by the management program, or the outbox replaced).
bool AcrescentaNaMensagem(MensagemEmail& email, int16_t empresa, int32_t numero, const QString& aviso)
{
    if (!email.Localiza(empresa, numero)) return false;
    email.setMensagem(email.Mensagem() + CRLF + aviso);
    return email.Altera(empresa, numero);
}
}

void Automacao::AvisaBancoForaDoAr(const QString& aviso)
{
    bool valido = false;
    const int32_t aberta = LeIni(SecaoQueda, ChaveMensagem, Local(ArquivoQuedaBanco)).toInt(&valido);
    if (!valido || aberta <= 0) {
        if (!GeraPedidoEmail(QString::number(CodigoEmpresa), NomeEmpresa, QStringLiteral("AutoTarvelo!"), aviso,
                             EmailConcluido, NumeroEmail)
            || lNumeroMensagemEmail <= 0) {
            return;  // nothing queued: the next start tries again
        }
        try {
            GravaPorTroca(Local(ArquivoQuedaBanco),
                          Texto1252::LinhasCRLF({u'[' + SecaoQueda + u']', ChaveMensagem + u'=' + QString::number(lNumeroMensagemEmail),
                                                 QStringLiteral("Desde=") + amb_.relogio.Agora().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))}));
        } catch (const ErroExecucao& e) {
            RegistraEvento(QStringLiteral("** ERRO AvisaBancoForaDoAr: ") + e.Descricao() + QStringLiteral(" - Err: %1").arg(e.Numero()));
        }
        return;
    }

    try {
        auto caixa = AbreCaixaSaida(Local(ArquivoCaixaSaidaEmail));
        MensagemEmail email(*caixa);
        if (AcrescentaNaMensagem(email, CodigoEmpresa, aberta, aviso)) {
            AcrescentaNaMensagem(email, CodigoEmpresa, aberta + 1, aviso);
            RegistraEvento(QStringLiteral("Queda do banco já avisada por e-mail: aviso acrescentado à mensagem %1").arg(aberta));
        } else {
            RegistraEvento(QStringLiteral("Queda do banco já avisada por e-mail (mensagem %1, não está mais na caixa de saída)").arg(aberta));
        }
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO AvisaBancoForaDoAr: ") + e.Descricao() + QStringLiteral(" - Err: %1").arg(e.Numero()));
    }
}

void Automacao::EncerraQuedaDoBanco()
{
    const QString arquivo = Local(ArquivoQuedaBanco);
    if (QFile::exists(arquivo) && !QFile::remove(arquivo)) {
        RegistraEvento(QStringLiteral("** ERRO EncerraQuedaDoBanco: Erro de acesso ao caminho/arquivo: ") + ArquivoQuedaBanco
                       + QStringLiteral(" - Err: %1").arg(int(Erro::AcessoArquivo)));
    }
}

// ---------------------------------------------------------------------------
// Closes that a service manager turns into restarts: a sale the database will
// not take (status 6) or a concentrator that never takes the clock (status 5,
// for instance one switched off at boot). One such close is nothing to tell;
// three within an hour are a station that no longer records its sales. The
// last two closes of each kind are kept in a small file beside the outbox,
// with the message of the notice already filed for the series, so that the
// closes that follow within the hour file nothing more. A series ends when an
// hour passes without such a close.

namespace {
const QString ChaveUltimo = QStringLiteral("Ultimo");
const QString ChavePenultimo = QStringLiteral("Penultimo");
const QString FormatoHorario = QStringLiteral("dd/MM/yyyy HH:mm:ss");
constexpr qint64 JanelaFechamentosMs = 60 * 60 * 1000;
constexpr int FechamentosParaAviso = 3;

struct SerieFechamentos {
    QDateTime ultimo;
    QDateTime penultimo;
    int32_t mensagem = 0;  // the notice filed for this series (0: none yet)
};

QString SecaoFechamento(CodigoSaida codigo)
{
    return QStringLiteral("FECHAMENTO %1").arg(int(codigo));
}

SerieFechamentos LeSerie(const QString& arquivo, CodigoSaida codigo)
{
    const QString secao = SecaoFechamento(codigo);
    SerieFechamentos s;
    s.ultimo = QDateTime::fromString(LeIni(secao, ChaveUltimo, arquivo), FormatoHorario);
    s.penultimo = QDateTime::fromString(LeIni(secao, ChavePenultimo, arquivo), FormatoHorario);
    s.mensagem = LeIni(secao, ChaveMensagem, arquivo).toInt();
    return s;
}

QStringList LinhasSerie(CodigoSaida codigo, const SerieFechamentos& s)
{
    QStringList linhas {u'[' + SecaoFechamento(codigo) + u']'};
    if (s.ultimo.isValid()) linhas << ChaveUltimo + u'=' + s.ultimo.toString(FormatoHorario);
    if (s.penultimo.isValid()) linhas << ChavePenultimo + u'=' + s.penultimo.toString(FormatoHorario);
    if (s.mensagem > 0) linhas << ChaveMensagem + u'=' + QString::number(s.mensagem);
    return linhas;
}

// Whether `antes` lies within the hour before `agora` (a time ahead of the
// clock, set back since, counts as outside).
bool NaJanela(const QDateTime& antes, const QDateTime& agora)
{
    if (!antes.isValid()) return false;
    const qint64 decorrido = antes.msecsTo(agora);
    return decorrido >= 0 && decorrido < JanelaFechamentosMs;
}

QString TextoFechamentos(CodigoSaida codigo)
{
    if (codigo == CodigoSaida::RelogioNaoAtualizado) {
        return QStringLiteral("O AutoTarvelo foi fechado %1 vezes em menos de uma hora porque o concentrador não aceitou o "
                              "acerto do relógio (código de saída 5). Verifique se o concentrador está ligado e se o cabo "
                              "da porta serial está conectado.")
            .arg(FechamentosParaAviso);
    }
    return QStringLiteral("O AutoTarvelo foi fechado %1 vezes em menos de uma hora porque um abastecimento não pôde ser "
                          "gravado no banco de dados (código de saída 6). O abastecimento continua no concentrador, sem "
                          "ser liberado, até ser gravado.")
        .arg(FechamentosParaAviso);
}
}

void Automacao::RegistraFechamentoRepetido(CodigoSaida codigo)
{
    const QString arquivo = Local(ArquivoFechamentos);
    const QDateTime agora = amb_.relogio.Agora();
    const CodigoSaida outro = codigo == CodigoSaida::VendaNaoGravada ? CodigoSaida::RelogioNaoAtualizado
                                                                     : CodigoSaida::VendaNaoGravada;
    SerieFechamentos serie = LeSerie(arquivo, codigo);
    // The last close more than an hour ago: this one starts a new series.
    if (!NaJanela(serie.ultimo, agora)) serie = SerieFechamentos();
    const int naHora = 1 + (NaJanela(serie.ultimo, agora) ? 1 : 0) + (NaJanela(serie.penultimo, agora) ? 1 : 0);
    if (naHora >= FechamentosParaAviso && serie.mensagem <= 0) {
        QString aviso = CabecalhoAvisoEmail(agora) + TextoFechamentos(codigo) + CRLF + QStringLiteral("Fechamentos: ")
            + serie.penultimo.toString(FormatoHorario) + QStringLiteral(", ") + serie.ultimo.toString(FormatoHorario)
            + QStringLiteral(" e ") + agora.toString(FormatoHorario) + u'.' + CRLF;
        if (GeraPedidoEmail(QString::number(CodigoEmpresa), NomeEmpresa, QStringLiteral("AutoTarvelo!"), aviso, EmailConcluido,
                            NumeroEmail)
            && lNumeroMensagemEmail > 0) {
            serie.mensagem = lNumeroMensagemEmail;
            RegistraEvento(QStringLiteral("Fechamento repetido (código %1): aviso por e-mail na mensagem %2.")
                               .arg(int(codigo))
                               .arg(serie.mensagem));
        }
    } else if (serie.mensagem > 0) {
        RegistraEvento(QStringLiteral("Fechamento repetido (código %1) já avisado por e-mail (mensagem %2).")
                           .arg(int(codigo))
                           .arg(serie.mensagem));
    }
    serie.penultimo = serie.ultimo;
    serie.ultimo = agora;
    try {
        GravaPorTroca(arquivo, Texto1252::LinhasCRLF(LinhasSerie(codigo, serie) + LinhasSerie(outro, LeSerie(arquivo, outro))));
    } catch (const ErroExecucao& e) {
        RegistraEvento(QStringLiteral("** ERRO RegistraFechamentoRepetido: ") + e.Descricao()
                       + QStringLiteral(" - Err: %1").arg(e.Numero()));
    }
}
