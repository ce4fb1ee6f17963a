/*
 * Builds the harness around the real program: a temporary tree standing in for drive C: and the
 * network shares, the INI file, a raw pseudo-terminal used as the serial port, the started
 * process, and readers for its log files. The constructor makes the folders and default INI keys.
 * A test then edits `ini` and `ambiente` before Inicia, because the INI is only written there and
 * the environment is copied into each new QProcess. The log helpers re-read the files on every
 * call, so the Aguarda loops always see what the program has written so far.
 */
#include "PonteTeste.h"
#include "common/Texto1252.h"
#include <QDeadlineTimer>
#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>
#include <QThread>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <csignal>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    // The master is non-blocking, so LeTudo stops with read returning -1 once nothing is buffered
    // instead of waiting for more bytes.
    mestre_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    grantpt(mestre_);
    unlockpt(mestre_);
    caminho_ = QString::fromLocal8Bit(ptsname(mestre_));
    escravo_ = ::open(ptsname(mestre_), O_RDWR | O_NOCTTY);
    termios t {};
    tcgetattr(escravo_, &t);
    // Raw mode means no echo, no line editing and no CR/LF translation, so bytes pass unchanged
    // between the bridge and the test.
    cfmakeraw(&t);
    tcsetattr(escravo_, TCSANOW, &t);
}

PseudoTerminal::~PseudoTerminal()
{
    if (escravo_ >= 0) ::close(escravo_);
    if (mestre_ >= 0) ::close(mestre_);
}

QByteArray PseudoTerminal::LeTudo()
{
    QByteArray b;
    char buf[256];
    ssize_t n;
    while ((n = ::read(mestre_, buf, sizeof buf)) > 0) b.append(buf, n);
    return b;
}

void PseudoTerminal::Escreve(const QByteArray& bytes)
{
    (void)!::write(mestre_, bytes.constData(), size_t(bytes.size()));
}

PonteTeste::PonteTeste()
{
    // mkpath also creates the missing parents, so this one call makes
    // Raiz/Tarvelo/AutoTarveloCompany/Logs and with it the folder EscreveIni writes into.
    QDir().mkpath(PastaLogs());
    QDir().mkpath(Raiz() + QStringLiteral("/Automacao"));
    QDir().mkpath(Raiz() + QStringLiteral("/vb5/vrk"));
    QDir().mkpath(Rede());
    ini[QStringLiteral("OUTRAS/Quantidade de Bicos")] = QStringLiteral("4");
    ini[QStringLiteral("OUTRAS/Codigo da Empresa")] = QStringLiteral("1");
    ini[QStringLiteral("OUTRAS/Nome da Empresa")] = QStringLiteral("AUTO POSTO TESTE");
    ini[QStringLiteral("EMAIL/Numero do Email")] = QStringLiteral("0");
    ini[QStringLiteral("AUTOMACAO/Usar IdentFID")] = QStringLiteral("SIM");
    ini[QStringLiteral("LOCALIZACAO/Computador com automacao")] = NomeDestaMaquina();
    // A scale of 1 is the default; other harnesses replace it before Inicia.
    ambiente.insert(QStringLiteral("AUTOTARVELO_ESCALA_ESPERAS"), QStringLiteral("1"));
}

PonteTeste::~PonteTeste()
{
    // Only the process from Inicia is killed here; processes from IniciaOutro belong to their
    // caller.
    if (processo_ && processo_->state() != QProcess::NotRunning) {
        processo_->kill();
        processo_->waitForFinished(5000);
    }
}

QString PonteTeste::NomeDestaMaquina()
{
    return QHostInfo::localHostName();
}

void PonteTeste::EscreveIni() const
{
    QMap<QString, QStringList> secoes;
    for (auto it = ini.begin(); it != ini.end(); ++it) {
        // Everything after the first slash is the key, so "OUTRAS/Nome da Empresa" becomes the
        // line "Nome da Empresa=AUTO POSTO TESTE" under [OUTRAS]; QMap's order puts sections, and
        // the keys within each, in alphabetical order.
        const QString secao = it.key().section(u'/', 0, 0);
        secoes[secao] << it.key().section(u'/', 1) + u'=' + it.value();
    }
    QStringList linhas;
    for (auto it = secoes.begin(); it != secoes.end(); ++it) linhas << u'[' + it.key() + u']' << it.value();
    QFile f(PastaSistema() + QStringLiteral("/AutoTarveloCompany.INI"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(Texto1252::LinhasCRLF(linhas));
}

QProcess& PonteTeste::Inicia()
{
    // The INI is rewritten on every start, and assigning processo_ destroys any QProcess left from
    // an earlier Inicia.
    EscreveIni();
    processo_ = IniciaOutro();
    return *processo_;
}

std::unique_ptr<QProcess> PonteTeste::IniciaOutro()
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(ambiente);
    MorreComOTeste(*p);
    p->start(QStringLiteral(AUTOTARVELO_BIN),
             {QStringLiteral("--sem-janela"), QStringLiteral("--raiz"), Raiz(), QStringLiteral("--rede"), Rede()});
    p->waitForStarted(5000);
    return p;
}

QByteArray PonteTeste::BytesLog() const
{
    QByteArray tudo;
    // With name order the files are concatenated in the order of their names, so the lines come
    // out in that order too.
    const QStringList nomes = QDir(PastaLogs()).entryList({QStringLiteral("AUTOMACAO_*.LOG")}, QDir::Files, QDir::Name);
    for (const QString& n : nomes) {
        QFile f(PastaLogs() + u'/' + n);
        if (f.open(QIODevice::ReadOnly)) tudo += f.readAll();
    }
    return tudo;
}

QStringList PonteTeste::LinhasLog() const
{
    QStringList linhas = Texto1252::Decodifica(BytesLog()).split(QStringLiteral("\r\n"));
    // The final CR LF leaves one empty element, which is dropped: "a\r\nb\r\n" gives "a" and "b".
    if (!linhas.isEmpty() && linhas.last().isEmpty()) linhas.removeLast();
    return linhas;
}

bool PonteTeste::Aguarda(const std::function<bool()>& condicao, std::chrono::milliseconds prazo)
{
    QDeadlineTimer limite(prazo);
    // The condition is checked before the deadline, so a condition that already holds succeeds
    // even with a zero deadline; false means it still failed after the deadline passed.
    while (!condicao()) {
        if (limite.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

bool PonteTeste::AguardaLinha(const QString& texto, std::chrono::milliseconds prazo) const
{
    return Aguarda([&] { return Texto1252::Decodifica(BytesLog()).contains(texto); }, prazo);
}

bool PonteTeste::AguardaFim(QProcess& p, std::chrono::milliseconds prazo)
{
    return p.waitForFinished(int(prazo.count()));
}

QString SemHora(const QString& linha)
{
    // Only a leading "HH:MM:SS - " is removed: "08:15:00 - Finalizando." becomes "Finalizando.",
    // and a line without that prefix is returned unchanged.
    static const QRegularExpression hora(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d - "));
    QString t = linha;
    return t.remove(hora);
}

bool ProcessoVivo(const QProcess& p)
{
    if (p.state() == QProcess::NotRunning) return false;
    const pid_t pid = pid_t(p.processId());
    if (pid <= 0) return false;
    siginfo_t info {};
    // ECHILD: already reaped (by QProcess's own child handling), so not running.
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    // With WNOHANG, a zero si_pid means the child has not exited yet; WNOWAIT leaves an exited
    // child waitable for QProcess.
    return info.si_pid == 0;
}

void MorreComOTeste(QProcess& p)
{
    // The modifier runs in the child after fork and before exec, so the death signal is set on the
    // bridge process itself.
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

bool EmCI()
{
    // "true" is matched in any case ("TRUE" counts); "1" or an unset variable does not.
    return qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QStringList Textos(const PonteTeste& t)
{
    QStringList l;
    for (const QString& linha : t.LinhasLog()) l << SemHora(linha);
    return l;
}

int Contam(const QStringList& linhas, const QString& inicio)
{
    int n = 0;
    for (const QString& l : linhas) n += l.startsWith(inicio);
    return n;
}

bool Aponta(const QString& link, const QString& alvo)
{
    // QFile::link does not overwrite an existing entry, so the old link is removed first.
    QFile::remove(link);
    return QFile::link(alvo, link);
}
