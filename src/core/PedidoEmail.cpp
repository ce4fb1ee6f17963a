// The e-mail notification request: when the station database is down, a
// message to the maintainers is queued as a MensagemEmail record and as the
// request file that the sibling management program picks up and sends.
#include "core/Automacao.h"
#include "common/ErroSistema.h"
#include "common/Erros.h"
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

        const QString pedido = Local(ArquivoPedidoEmail);
        const QString temporario = pedido.left(pedido.size() - 3) + QStringLiteral("tmp");
        RemoveSeExiste(temporario);
        RemoveSeExiste(pedido);
        QFile arquivo(temporario);
        const QByteArray conteudo = Texto1252::LinhasCRLF({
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
        });
        errno = 0;
        if (!arquivo.open(QIODevice::WriteOnly | QIODevice::NewOnly) || arquivo.write(conteudo) != conteudo.size()
            || !arquivo.flush()) {
            const int codigo = errno;
            throw ErroExecucao(QFile::exists(QFileInfo(temporario).path()) ? Erro::AcessoArquivo : Erro::CaminhoNaoEncontrado,
                               DescricaoErroArquivo(arquivo.error(), codigo));
        }
        arquivo.close();
        if (!QFile::rename(temporario, pedido)) {
            throw ErroExecucao(Erro::AcessoArquivo, QStringLiteral("Erro de acesso ao caminho/arquivo: ") + pedido);
        }
        return true;
    } catch (const ErroExecucao& e) {
        amb_.operador.CaixaMensagem(QStringLiteral("Erro ao gravar Vrk_Cadastro.ini!\n") + e.Descricao(),
                                    QStringLiteral("Erro Interno!"), Icone::Informacao);
        return false;
    }
}
