/*
 * Runs the pedido subcommand: it hands one command to the running bridge and waits for the answer.
 * It checks the command and its fields against RegrasRequisicao, resolves the station's folders
 * and INI as the service does, and when run as root it becomes the owner of the station's files.
 * It then files the request either as a SolicitacaoFuncao row (CanalBanco) or as a request file
 * (CanalArquivo), and Aguarda polls either one through Canal until an answer, the deadline or
 * Ctrl+C. Failures of either way are thrown as FalhaCanal and become the exit status in Executa;
 * answer text goes to stdout and messages go to stderr.
 */
#include "app/Pedido.h"
#include "common/Caminhos.h"
#include "common/Erros.h"
#include "common/Host.h"
#include "common/Ini.h"
#include "common/Operador.h"
#include "common/Relogio.h"
#include "common/SinaisFechamento.h"
#include "common/Texto1252.h"
#include "concentrator/PortaSerialTermios.h"
#include "core/Automacao.h"
#include "data/ConexaoBanco.h"
#include "data/SolicitacaoFuncao.h"
#include "requests/RegrasRequisicao.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTime>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RR = RegrasRequisicao;

namespace Pedido {

namespace {

// The service's environment file, read only by LeAmbienteDoServico as the weakest source of the
// folders and of PGPASSFILE.
const QString ArquivoAmbiente = QStringLiteral("/etc/default/autotarvelo");
// Section of the response file from which Retorno and Parametro are read.
const QString SecaoResposta = QStringLiteral("RETORNO AUTOMACAO");
constexpr int EsperaPadraoSegundos = 30;
// One day: Executa keeps --espera within 1 to 86400 seconds.
constexpr int EsperaMaximaSegundos = 24 * 3600;
// How often the answer is looked for: a person waits at the terminal, and one
// look is one indexed read or one file test.
constexpr int IntervaloConsultaMs = 200;
// After a pause was lifted, how long a second answer to the same request may
// take to come (see CanalArquivo::Consulta).
constexpr int PrazoSegundaRespostaMs = 5000;

// UTF-8 plus a newline, flushed at once so that stdout and stderr lines keep their order even when
// both are piped.
void Escreve(std::FILE* saida, const QString& texto)
{
    const QByteArray bytes = (texto + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), saida);
    std::fflush(saida);
}

// One line on standard error, named after the command.
void Diz(const QString& texto)
{
    Escreve(stderr, QStringLiteral("autotarvelo pedido: ") + texto);
}

QString Entre(const QString& texto)
{
    return u'"' + texto + u'"';
}

QString UsoPedido()
{
    return QStringLiteral("uso: autotarvelo pedido [--espera SEGUNDOS] [--raiz PASTA] [--rede PASTA] COMANDO [CAMPO...]\n"
                          "     (autotarvelo pedido --help lista os comandos e os seus campos)");
}

// One help line: the quoted command, then its field names in the order they must be given.
QString LinhaComando(const RR::ComandoAceito& c)
{
    QString linha = QStringLiteral("  ") + Entre(c.comando);
    for (RR::Campo campo : c.campos) linha += u' ' + RR::NomeCampo(campo);
    if (c.semResposta) linha += QStringLiteral("   (a ponte não responde a este pedido: basta ela tomá-lo)");
    return linha;
}

// Built from RR::ComandosAceitos, the same table Executa checks arguments against, so the help
// cannot list a command or field the check would refuse; commands are grouped by their Via.
QString Ajuda()
{
    QStringList t;
    t << QStringLiteral("uso: autotarvelo pedido [--espera SEGUNDOS] [--raiz PASTA] [--rede PASTA] COMANDO [CAMPO...]") << QString()
      << QStringLiteral("Entrega um comando à ponte que está rodando (o serviço), do mesmo jeito que os outros")
      << QStringLiteral("programas do posto, espera a resposta e mostra o texto de retorno. Cada campo vai como")
      << QStringLiteral("um argumento separado; o separador |@| é posto aqui. Um campo que a ponte recusaria")
      << QStringLiteral("é recusado antes de qualquer pedido ser feito.") << QString()
      << QStringLiteral("Comandos pelo banco de dados (uma linha em SolicitacaoFuncao):");
    for (const RR::ComandoAceito& c : RR::ComandosAceitos())
        if (c.via == RR::Via::Banco) t << LinhaComando(c);
    t << QStringLiteral("Comandos por arquivo de pedido (na pasta da automação; a resposta vem na pasta")
      << QStringLiteral("compartilhada deste computador, <rede>/<este computador>/<pasta da automação>):");
    for (const RR::ComandoAceito& c : RR::ComandosAceitos())
        if (c.via == RR::Via::Arquivo) t << LinhaComando(c);
    t << QString() << QStringLiteral("Campos:");
    // The -8 width left-aligns each field name in an 8-character column.
    for (RR::Campo campo : {RR::Campo::Bico, RR::Campo::Preco, RR::Campo::Cartao, RR::Campo::Posicao})
        t << QStringLiteral("  %1 %2").arg(RR::NomeCampo(campo), -8).arg(RR::DescricaoCampo(campo));
    t << QString() << QStringLiteral("Opções:")
      << QStringLiteral("  --espera SEGUNDOS  quanto esperar pela resposta (padrão %1)").arg(EsperaPadraoSegundos)
      << QStringLiteral("  --raiz PASTA       a pasta que faz as vezes do drive C:")
      << QStringLiteral("  --rede PASTA       a pasta das pastas compartilhadas de outros computadores")
      << QStringLiteral("As pastas vêm de %1, depois do ambiente (AUTOTARVELO_RAIZ, AUTOTARVELO_REDE),").arg(ArquivoAmbiente)
      << QStringLiteral("depois de --raiz e --rede. Rodado como root, trabalha como o dono do banco da estação.")
      << QString() << QStringLiteral("Status de saída:")
      << QStringLiteral("  %1 aprovado (a pausa: tomada pela ponte)").arg(int(Saida::Aprovado))
      << QStringLiteral("  %1 cancelado pela ponte (o texto de retorno diz por quê)").arg(int(Saida::Cancelado))
      << QStringLiteral("  %1 a ponte não tomou o pedido no prazo: ele foi retirado").arg(int(Saida::NaoTomado))
      << QStringLiteral("  %1 a ponte tomou o pedido, mas não respondeu no prazo").arg(int(Saida::SemResposta))
      << QStringLiteral("  %1 o banco de dados da estação não responde").arg(int(Saida::SemBanco))
      << QStringLiteral("  %1 comando, campo ou opção recusado: nada foi pedido").arg(int(Saida::ArgumentoRecusado))
      << QStringLiteral("  %1 o pedido não pôde ser feito (pasta de pedidos, nome deste computador, dono da estação)")
             .arg(int(Saida::NaoRegistrado))
      << QStringLiteral("  %1 interrompido (Ctrl+C): o pedido ainda não tomado é retirado").arg(int(Saida::Interrompido));
    return t.join(u'\n');
}

// A folder of the station: /etc/default/autotarvelo, then the environment,
// then the option, each one over the one before.
QString Pasta(const QMap<QString, QString>& doArquivo, const QCommandLineParser& p, const QString& opcao, const char* variavel,
              const QString& padrao)
{
    // The option wins, then a non-empty environment variable, then the file, then padrao; relative
    // paths are made absolute against the current folder.
    if (p.isSet(opcao)) return QDir(p.value(opcao)).absolutePath();
    const QByteArray v = qgetenv(variavel);
    if (!v.isEmpty()) return QDir(QString::fromLocal8Bit(v)).absolutePath();
    // The file uses the environment variable's own name as key, e.g. AUTOTARVELO_RAIZ=/srv/C.
    const QString f = doArquivo.value(QString::fromLatin1(variavel));
    return f.isEmpty() ? padrao : QDir(f).absolutePath();
}

// A missing or unreadable file gives an empty map, so only the environment, the options and the
// defaults count.
QMap<QString, QString> LeAmbienteDoServico()
{
    QFile f(ArquivoAmbiente);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return LeArquivoAmbiente(f.readAll());
}

// Run as root, the work is done as the owner of `arquivo` (the station's
// database file, or its system folder): files this command creates (a
// request file, the response folder, SQLite's -wal and -shm) stay the
// service's, and a root-owned one would stop the service.
bool AssumeDono(const QString& arquivo, QString& motivo)
{
    // Not root: nothing changes and the work is done as the caller.
    if (::geteuid() != 0) return true;
    struct stat st {};
    if (::stat(QFile::encodeName(arquivo).constData(), &st) != 0) {
        motivo = QStringLiteral("não foi possível ver o dono de %1: %2").arg(arquivo, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (st.st_uid == 0) return true;  // a station kept by root stays root's
    // With no passwd entry for the uid, the group comes from the file itself, supplementary groups
    // are cleared and HOME is left as it is.
    const passwd* usuario = ::getpwuid(st.st_uid);
    const gid_t grupo = usuario ? usuario->pw_gid : st.st_gid;
    const QByteArray nome = usuario ? QByteArray(usuario->pw_name) : QByteArray();
    const QByteArray casa = usuario ? QByteArray(usuario->pw_dir) : QByteArray();
    // Groups, then gid, then uid: once the uid is no longer root, initgroups and setgid would be
    // refused. The getuid check confirms the real uid changed too.
    const bool grupos = usuario ? ::initgroups(nome.constData(), grupo) == 0 : ::setgroups(0, nullptr) == 0;
    if (!grupos || ::setgid(grupo) != 0 || ::setuid(st.st_uid) != 0 || ::getuid() != st.st_uid) {
        motivo = QStringLiteral("não foi possível trabalhar como o dono de %1 (uid %2): %3")
                     .arg(arquivo)
                     .arg(st.st_uid)
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // As the service runs it: its files readable by its group, and libpq's
    // password file looked for in its home.
    ::umask(0007);
    if (!casa.isEmpty()) qputenv("HOME", casa);
    return true;
}

// ---- The two ways a request goes, behind one face for the wait

enum class Estado { Pendente, Tomado, Aprovado, Cancelado, Sumiu };

// Retorno and parametro are filled only for an answer; Pendente is not yet taken, Tomado is taken
// but unanswered, and Sumiu (database only) means the row is gone.
struct Situacao {
    Estado estado = Estado::Pendente;
    QString retorno;
    QString parametro;
};

// A failure of the way itself (the database gone, a file that cannot be
// handled): the status it ends with and why.
struct FalhaCanal {
    // Becomes the process exit status in Executa.
    Saida saida;
    QString motivo;
};

class Canal {
public:
    virtual ~Canal() = default;
    // Polled by Aguarda every IntervaloConsultaMs; it may throw FalhaCanal.
    virtual Situacao Consulta() = 0;
    // True when the request was withdrawn before the bridge took it.
    virtual bool Retira() = 0;
};

class CanalBanco : public Canal {
public:
    explicit CanalBanco(ConexaoBanco& conexao) : solicitacao_(conexao) {}

    // Must come before Consulta and Retira, which both work on nsu_. A database error and an NSU
    // of zero or less both end as SemBanco.
    int32_t Registra(const QString& comando, const QString& parametro)
    {
        try {
            nsu_ = solicitacao_.Inclui(comando, parametro);
        } catch (const ErroExecucao& e) {
            throw FalhaCanal {Saida::SemBanco, QStringLiteral("banco de dados inacessível: ") + e.Descricao()};
        }
        if (nsu_ <= 0) throw FalhaCanal {Saida::SemBanco, QStringLiteral("o banco não deu o NSU do pedido")};
        return nsu_;
    }

    // Approval is checked before cancellation, so a row with both times set counts as approved;
    // HoraAnalise alone marks the request as taken.
    Situacao Consulta() override
    {
        try {
            if (!solicitacao_.Localiza(nsu_)) return {Estado::Sumiu};
            if (solicitacao_.HoraAprovado()) return {Estado::Aprovado, solicitacao_.Retorno()};
            if (solicitacao_.HoraCancelamento()) return {Estado::Cancelado, solicitacao_.Retorno()};
            return {solicitacao_.HoraAnalise() ? Estado::Tomado : Estado::Pendente};
        } catch (const ErroExecucao& e) {
            throw FalhaCanal {Saida::SemBanco, QStringLiteral("banco de dados inacessível (NSU %1): ").arg(nsu_) + e.Descricao()};
        }
    }

    // Which rows SolicitacaoFuncao::Retira removes is decided there; its result is passed on as
    // Canal's "withdrawn before taken".
    bool Retira() override
    {
        try {
            return solicitacao_.Retira(nsu_);
        } catch (const ErroExecucao& e) {
            throw FalhaCanal {Saida::SemBanco,
                              QStringLiteral("banco de dados inacessível: o pedido NSU %1 não pôde ser retirado: ").arg(nsu_)
                                  + e.Descricao()};
        }
    }

private:
    SolicitacaoFuncao solicitacao_;
    int32_t nsu_ = 0;
};

// A request file "Pedido_<id>.AUT" in the bridge's automation folder, answered
// by "Retorno_<id>.AUT" in this computer's share.
class CanalArquivo : public Canal {
public:
    // comando_ is kept by reference: the ComandoAceito must outlive the channel, as the entry from
    // the RR table does in Executa.
    CanalArquivo(const QString& pastaPedidos, const QString& pastaRespostas, const RR::ComandoAceito& comando)
        : pastaPedidos_(pastaPedidos), pastaRespostas_(pastaRespostas), comando_(comando)
    {
    }

    // Picks a free id, then writes a CRLF INI in code page 1252 with the SecaoPedido section and
    // its Comando, Origem and Parametro keys.
    void Registra(const QString& origem, const QString& parametro)
    {
        EscolheIdentificador();
        // Written under a name the bridge does not look at, then moved: it never
        // reads half a request.
        const QString provisorio = pastaPedidos_ + QStringLiteral("/Pedido_") + id_ + QStringLiteral(".TMP");
        QFile f(provisorio);
        // NewOnly makes a .TMP already on disk an error instead of overwriting it.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            throw FalhaCanal {Saida::NaoRegistrado, QStringLiteral("não foi possível criar ") + provisorio + QStringLiteral(": ") + f.errorString()};
        }
        const QByteArray conteudo = Texto1252::LinhasCRLF({QStringLiteral("[") + RR::SecaoPedido + QStringLiteral("]"),
                                                           QStringLiteral("Comando=") + comando_.comando,
                                                           QStringLiteral("Origem=") + origem,
                                                           QStringLiteral("Parametro=") + parametro});
        const bool escrito = f.write(conteudo) == conteudo.size() && f.flush();
        // Captured before close, which may reset it.
        const QString erro = f.errorString();
        f.close();
        // QFile::rename never replaces an existing file.
        if (!escrito || !QFile::rename(provisorio, pedido_)) {
            QFile::remove(provisorio);
            throw FalhaCanal {Saida::NaoRegistrado, QStringLiteral("não foi possível gravar ") + pedido_
                                                        + (escrito ? QString() : QStringLiteral(": ") + erro)};
        }
    }

    // The final request path, shown in the "gravado" message.
    QString Pedido() const { return pedido_; }

    // The response is looked for first because a pause is answered with the request still in
    // place. A missing request with no response means taken. This way never reports Sumiu.
    Situacao Consulta() override
    {
        if (QFile::exists(resposta_)) return LeResposta();
        if (!QFile::exists(pedido_)) {
            // Taken. A pause gets no answer: being taken is all there is.
            return {comando_.semResposta ? Estado::Aprovado : Estado::Tomado};
        }
        return {Estado::Pendente};
    }

    // Removed means withdrawn before the bridge took it. Already gone means taken. Still there and
    // not removable is a failure of the way.
    bool Retira() override
    {
        if (QFile::remove(pedido_)) return true;
        if (!QFile::exists(pedido_)) return false;
        throw FalhaCanal {Saida::NaoRegistrado, QStringLiteral("não foi possível retirar o pedido ") + pedido_};
    }

private:
    // Sets id_, pedido_ and resposta_ together; it retries until none of the request, the response
    // or the response's .TMP exists.
    void EscolheIdentificador()
    {
        // 15 characters, as the station's programs name their requests: the
        // time, this process and a random part, none of them ever in use here.
        static const char digitos[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        // Left-padded with '0' and keeping only the last n digits: pid 1234 gives 34 rem 10, so
        // "000YA". The 32-bit random value keeps only its low 4 digits, so 6 + 5 + 4 = 15
        // characters.
        const auto base36 = [](quint64 v, int n) {
            QString s(n, u'0');
            for (int i = n - 1; i >= 0; --i, v /= 36) s[i] = QLatin1Char(digitos[v % 36]);
            return s;
        };
        for (;;) {
            id_ = QTime::currentTime().toString(QStringLiteral("HHmmss")) + base36(quint64(::getpid()), 5)
                + base36(QRandomGenerator::global()->generate(), 4);
            pedido_ = pastaPedidos_ + QStringLiteral("/Pedido_") + id_ + QStringLiteral(".AUT");
            resposta_ = pastaRespostas_ + QStringLiteral("/Retorno_") + id_ + QStringLiteral(".AUT");
            // The same name with AUT replaced by TMP.
            const QString respostaTmp = resposta_.left(resposta_.size() - 3) + QStringLiteral("TMP");
            if (!QFile::exists(pedido_) && !QFile::exists(resposta_) && !QFile::exists(respostaTmp)) return;
        }
    }

    Situacao LeResposta()
    {
        // While paused the bridge leaves the request in its folder and would
        // read it again: taken back before anything else.
        const bool pedidoEstavaLa = QFile::remove(pedido_);
        Situacao s;
        s.retorno = LeIni(SecaoResposta, QStringLiteral("Retorno"), resposta_);
        s.parametro = LeIni(SecaoResposta, QStringLiteral("Parametro"), resposta_);
        // Anything but exactly "OK", an empty or missing Retorno included, counts as a
        // cancellation.
        s.estado = s.retorno == u"OK" ? Estado::Aprovado : Estado::Cancelado;
        // The response is the requester's to consume.
        QFile::remove(resposta_);
        // A lifted pause is answered while paused, with the request left in
        // place; if the bridge, running again, read it before it was taken
        // back, a second answer ("COMANDO NAO RECONHECIDO") follows under the
        // same name. It is cleared too, or it would wait in this share for good.
        if (s.estado == Estado::Aprovado && !pedidoEstavaLa && comando_.comando == u"TIRA PAUSA AUTOMACAO") {
            LimpaSegundaResposta();
        }
        return s;
    }

    // Watches for up to 5 s, polling every 200 ms. After the first removal of either name it waits
    // one more interval, removes both again and stops. If nothing comes, it returns at the
    // deadline, so a lifted pause can delay the exit by up to 5 s.
    void LimpaSegundaResposta()
    {
        const QString tmp = resposta_.left(resposta_.size() - 3) + QStringLiteral("TMP");
        QDeadlineTimer prazo(PrazoSegundaRespostaMs);
        RelogioSistema relogio;
        while (!prazo.hasExpired()) {
            if (QFile::remove(resposta_) || QFile::remove(tmp)) {
                // A .TMP may still be moved to its final name a moment later.
                relogio.Espera(IntervaloConsultaMs);
                QFile::remove(resposta_);
                QFile::remove(tmp);
                return;
            }
            relogio.Espera(IntervaloConsultaMs);
        }
    }

    QString pastaPedidos_;
    QString pastaRespostas_;
    const RR::ComandoAceito& comando_;
    QString id_;
    QString pedido_;
    QString resposta_;
};

// ---- Waiting for the answer

Saida Conclui(const Situacao& s)
{
    // Prints Retorno, then Parametro, each on its own stdout line and skipped when empty; the
    // state alone chooses the exit status.
    if (!s.retorno.isEmpty()) Escreve(stdout, s.retorno);
    if (!s.parametro.isEmpty()) Escreve(stdout, s.parametro);
    if (s.estado == Estado::Aprovado) {
        // Happens for a pause filed as a file: being taken is its approval.
        if (s.retorno.isEmpty() && s.parametro.isEmpty()) Diz(QStringLiteral("a ponte tomou o pedido (este pedido não tem resposta)"));
        return Saida::Aprovado;
    }
    Diz(QStringLiteral("cancelado pela ponte"));
    return Saida::Cancelado;
}

bool Respondido(const Situacao& s)
{
    return s.estado == Estado::Aprovado || s.estado == Estado::Cancelado;
}

// Each pass consults first, so an answer already there wins over the deadline or a Ctrl+C seen in
// the same pass. When neither ends the wait, a vanished row ends it, and otherwise the pass sleeps
// 200 ms.
Saida Aguarda(Canal& canal, int esperaSegundos)
{
    RelogioSistema relogio;
    // Cast to qint64 before multiplying to milliseconds; at most 86400000.
    QDeadlineTimer prazo(qint64(esperaSegundos) * 1000);
    for (;;) {
        Situacao s = canal.Consulta();
        if (Respondido(s)) return Conclui(s);
        const bool interrompido = SinaisFechamento::Pedido();
        if (interrompido || prazo.hasExpired()) {
            // Withdrawn in time, so the bridge will never act on it.
            if (canal.Retira()) {
                Diz(interrompido ? QStringLiteral("interrompido: o pedido foi retirado antes de a ponte o tomar")
                                 : QStringLiteral("a ponte não tomou o pedido em %1 s: ele foi retirado").arg(esperaSegundos));
                return interrompido ? Saida::Interrompido : Saida::NaoTomado;
            }
            // Taken meanwhile: it may even have been answered.
            s = canal.Consulta();
            if (Respondido(s)) return Conclui(s);
            // A Ctrl+C after the bridge took the request still ends at once, without waiting for
            // its answer.
            if (interrompido) {
                Diz(QStringLiteral("interrompido: a ponte já tinha tomado o pedido, que não pôde mais ser retirado"));
                return Saida::Interrompido;
            }
            // The deadline passed with the request taken: no longer withdrawable, but also
            // unanswered.
            Diz(s.estado == Estado::Sumiu
                    ? QStringLiteral("o pedido não está mais no banco de dados, e não foi respondido")
                    : QStringLiteral("a ponte tomou o pedido, mas não respondeu em %1 s").arg(esperaSegundos));
            return Saida::SemResposta;
        }
        // Only CanalBanco reports Sumiu; outside the deadline the row vanished while still being
        // waited on.
        if (s.estado == Estado::Sumiu) {
            Diz(QStringLiteral("o pedido foi apagado do banco de dados por outro programa antes de ser respondido"));
            return Saida::SemResposta;
        }
        relogio.Espera(IntervaloConsultaMs);
    }
}

// Every refusal of the arguments happens before anything is filed, and all end with
// ArgumentoRecusado.
int Recusa(const QString& motivo, bool comUso = false)
{
    Diz(motivo);
    if (comUso) Escreve(stderr, UsoPedido());
    return int(Saida::ArgumentoRecusado);
}

}  // namespace

// Reads shell-style NAME=value lines: blank and # lines are skipped, an "export " prefix is
// dropped, and lines with no name before '=' are ignored. One pair of matching quotes is stripped,
// with no escapes or expansion, and a later duplicate replaces an earlier one. E.g. export
// AUTOTARVELO_REDE="/srv/rede" gives AUTOTARVELO_REDE = /srv/rede.
QMap<QString, QString> LeArquivoAmbiente(const QByteArray& conteudo)
{
    QMap<QString, QString> valores;
    for (const QByteArray& bruta : conteudo.split('\n')) {
        QString linha = QString::fromUtf8(bruta).trimmed();
        if (linha.isEmpty() || linha.startsWith(u'#')) continue;
        if (linha.startsWith(QStringLiteral("export "))) linha = linha.mid(7).trimmed();
        const qsizetype igual = linha.indexOf(u'=');
        if (igual <= 0) continue;
        const QString nome = linha.left(igual).trimmed();
        QString valor = linha.mid(igual + 1).trimmed();
        if (valor.size() >= 2 && (valor.front() == u'"' || valor.front() == u'\'') && valor.back() == valor.front()) {
            valor = valor.mid(1, valor.size() - 2);
        }
        valores.insert(nome, valor);
    }
    return valores;
}

QString UsoDoPrograma()
{
    return QStringLiteral("uso: autotarvelo [--sem-janela] [--espelhar-log] [--raiz PASTA] [--rede PASTA] [--help] [--version]\n"
                          "     autotarvelo --conferencia DD/MM/AAAA HH [--raiz PASTA] [--rede PASTA]\n"
                          "     autotarvelo pedido [--espera SEGUNDOS] [--raiz PASTA] [--rede PASTA] COMANDO [CAMPO...]\n"
                          "(autotarvelo --help e autotarvelo pedido --help explicam cada um)");
}

// True only when the first argument is exactly "pedido".
bool EhPedido(int argc, char** argv)
{
    return argc > 1 && std::strcmp(argv[1], "pedido") == 0;
}

int Executa(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("autotarvelo"));
    // Ctrl+C (and SIGTERM) only raise a flag: the wait withdraws the request
    // and ends.
    SinaisFechamento::Instala();

    QCommandLineParser p;
    p.addOption({QStringLiteral("raiz"), QString(), QStringLiteral("pasta")});
    p.addOption({QStringLiteral("rede"), QString(), QStringLiteral("pasta")});
    p.addOption({QStringLiteral("espera"), QString(), QStringLiteral("segundos")});
    // Help is its own option rather than addHelpOption, so Ajuda's text is the one shown.
    p.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QString()});
    // Unknown options and missing option values are refused with the usage line.
    if (!p.parse(QCoreApplication::arguments())) return Recusa(p.errorText(), true);
    if (p.isSet(QStringLiteral("help"))) {
        Escreve(stdout, Ajuda());
        return int(Saida::Aprovado);
    }

    // ---- The command and its fields, checked before anything is filed
    QStringList palavras = p.positionalArguments();
    // The subcommand word itself, which the parser counts as a positional argument.
    palavras.removeFirst();  // "pedido"
    if (palavras.isEmpty()) return Recusa(QStringLiteral("falta o COMANDO"), true);
    // Looked up by its full text, which may contain spaces, so the command must be one quoted
    // argument.
    const RR::ComandoAceito* comando = RR::ComandoAceitoPorNome(palavras.first());
    if (!comando) {
        return Recusa(QStringLiteral("comando desconhecido: ") + Entre(palavras.first())
                      + QStringLiteral(" (autotarvelo pedido --help lista os comandos; escreva o comando entre aspas)"));
    }
    const QStringList campos = palavras.mid(1);
    // The count must match exactly; the message names the expected fields, if any.
    if (campos.size() != comando->campos.size()) {
        QStringList nomes;
        for (RR::Campo c : comando->campos) nomes << RR::NomeCampo(c);
        return Recusa(QStringLiteral("%1 pede %2 campo(s)%3; foram dados %4")
                          .arg(Entre(comando->comando))
                          .arg(comando->campos.size())
                          .arg(nomes.isEmpty() ? QString() : QStringLiteral(" (") + nomes.join(u' ') + u')')
                          .arg(campos.size()));
    }
    // Each field is checked by its own rule, in order; the first refusal ends it.
    for (qsizetype i = 0; i < campos.size(); ++i) {
        const QString motivo = RR::CampoRecusado(comando->campos[i], campos[i]);
        if (!motivo.isEmpty()) {
            return Recusa(RR::NomeCampo(comando->campos[i]) + QStringLiteral(" recusado: ") + Entre(campos[i])
                          + QStringLiteral(": ") + motivo + QStringLiteral("; nada foi pedido à ponte"));
        }
    }
    int espera = EsperaPadraoSegundos;
    if (p.isSet(QStringLiteral("espera"))) {
        bool ok = false;
        const QString texto = p.value(QStringLiteral("espera"));
        espera = texto.toInt(&ok);
        // toInt also takes forms such as "+5", so only plain digits are accepted; an empty text
        // fails toInt.
        const bool soDigitos = std::all_of(texto.cbegin(), texto.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!ok || !soDigitos || espera < 1 || espera > EsperaMaximaSegundos) {
            return Recusa(QStringLiteral("--espera pede um número de segundos de 1 a %1 (recebido: %2)")
                              .arg(EsperaMaximaSegundos)
                              .arg(Entre(texto)));
        }
    }
    // The fields joined into the single Parametro, with the |@| separator between them.
    const QString parametro = RR::JuntaCampos(campos);

    // ---- The station: its folders, then its INI as the bridge reads it
    const QMap<QString, QString> doServico = LeAmbienteDoServico();
    // Taken before AssumeDono changes HOME, so run as root the defaults sit under root's home.
    const QString casa = QDir::homePath() + QStringLiteral("/AutoTarvelo");
    const MapaCaminhos caminhos(Pasta(doServico, p, QStringLiteral("raiz"), "AUTOTARVELO_RAIZ", casa + QStringLiteral("/C")),
                                Pasta(doServico, p, QStringLiteral("rede"), "AUTOTARVELO_REDE", casa + QStringLiteral("/rede")));
    // The service's password file for libpq, unless one is already given.
    if (qEnvironmentVariableIsEmpty("PGPASSFILE") && !doServico.value(QStringLiteral("PGPASSFILE")).isEmpty()) {
        qputenv("PGPASSFILE", QFile::encodeName(doServico.value(QStringLiteral("PGPASSFILE"))));
    }
    RelogioSistema relogio;
    // Automacao is built only to read the INI and the database settings the way the bridge does.
    PortaSerialTermios porta;  // never opened: this command does not talk to the concentrator
    HostSistema host;
    OperadorSemJanela operador;
    Automacao estacao({porta, relogio, operador, host, caminhos});
    const QString tipo = estacao.LeIniConfiguracao(QStringLiteral("BANCO"), QStringLiteral("Tipo")).toUpper();
    const ConfiguracaoBanco banco = estacao.ConfiguracaoDoBanco(tipo);
    QString pastaAutomacao = estacao.LeIniConfiguracao(QStringLiteral("LOCALIZACAO"), QStringLiteral("Pasta da automacao"));
    // An empty INI value falls back to the folder name Automacao.
    if (pastaAutomacao.isEmpty()) pastaAutomacao = QStringLiteral("Automacao");
    const bool pelobanco = comando->via == RR::Via::Banco;
    const bool sqlite = banco.tipo == ConfiguracaoBanco::SQLite;
    // The database type and the SQLite file are checked only for commands that go through the
    // database.
    if (pelobanco) {
        const QString tipoRecusado = Automacao::TipoBancoDesconhecido(tipo);
        if (!tipoRecusado.isEmpty()) {
            Diz(QStringLiteral("banco de dados inacessível: ") + tipoRecusado);
            return int(Saida::SemBanco);
        }
        // Never a new, empty database in a folder the bridge does not use.
        if (sqlite && !QFileInfo(banco.arquivo).isFile()) {
            Diz(QStringLiteral("banco de dados inacessível: não há banco da estação em ") + banco.arquivo
                + QStringLiteral(" (a ponte já rodou com estas pastas?)"));
            return int(Saida::SemBanco);
        }
    }
    // The owner comes from the existing SQLite file, or else from the system folder (another
    // database type, or a file command).
    const QString arquivoDono = sqlite && QFileInfo(banco.arquivo).isFile() ? banco.arquivo : caminhos.Local(Automacao::PastaSistema);
    QString motivo;
    if (!AssumeDono(arquivoDono, motivo)) {
        Diz(motivo);
        return int(Saida::NaoRegistrado);
    }
    // A Ctrl+C during setup ends here, before anything is filed.
    if (SinaisFechamento::Pedido()) {
        Diz(QStringLiteral("interrompido: nada foi pedido"));
        return int(Saida::Interrompido);
    }

    try {
        if (pelobanco) {
            // Declared before the channel in this scope, so it outlives it.
            ConexaoBanco conexao(banco);
            if (!conexao.Conectar()) {
                Diz(QStringLiteral("banco de dados inacessível: ") + conexao.UltimoErro());
                return int(Saida::SemBanco);
            }
            CanalBanco canal(conexao);
            // Throws FalhaCanal on failure, which the catch below turns into the exit status.
            const int32_t nsu = canal.Registra(comando->comando, parametro);
            Diz(QStringLiteral("pedido NSU %1 registrado; aguardando a ponte até %2 s").arg(nsu).arg(espera));
            return int(Aguarda(canal, espera));
        }

        // Origem: this computer, whose share under <rede> gets the answer.
        const Host::Nome nome = host.NomeHost();
        // A lookup error or a name that NomeComputadorValido refuses cannot name the share the
        // answer goes to.
        if (nome.erro != 0 || !NomeComputadorValido(nome.nome)) {
            Diz(QStringLiteral("o nome deste computador não serve como Origem do pedido: ") + Entre(nome.nome));
            return int(Saida::NaoRegistrado);
        }
        // C:\<pasta da automação>, mapped under the station's root.
        const QString pastaPedidos = caminhos.Local(QStringLiteral("C:\\") + pastaAutomacao);
        if (!QFileInfo(pastaPedidos).isDir()) {
            Diz(QStringLiteral("a pasta de pedidos da ponte não existe: ") + pastaPedidos);
            return int(Saida::NaoRegistrado);
        }
        // \\<this computer>\<pasta da automação>, mapped under the network folder and created if
        // missing.
        const QString pastaRespostas = caminhos.Local(QStringLiteral("\\\\") + nome.nome + u'\\' + pastaAutomacao);
        if (!QDir().mkpath(pastaRespostas)) {
            Diz(QStringLiteral("não foi possível criar a pasta das respostas: ") + pastaRespostas);
            return int(Saida::NaoRegistrado);
        }
        CanalArquivo canal(pastaPedidos, pastaRespostas, *comando);
        canal.Registra(nome.nome, parametro);
        Diz(QStringLiteral("pedido %1 gravado; aguardando a ponte até %2 s").arg(canal.Pedido()).arg(espera));
        return int(Aguarda(canal, espera));
    } catch (const FalhaCanal& f) {
        Diz(f.motivo);
        return int(f.saida);
    }
}

}  // namespace Pedido
