/*
 * Turns one typed or scripted line into a change to the shared EstadoConcentrador, which the
 * concentrator reads when it builds its next answers. AplicaLinha trims the line, skips blanks and
 * "#" lines, and answers "sair" and "estado" itself. Every other name is looked up in a static
 * table of handlers. Each handler gets a Contexto with the line both split into words and kept as
 * typed, checks its arguments, and returns an empty string when it took the line or a usage
 * message when it did not. Resumo prints the same state back as one line.
 */
#include "Cenario.h"

#include "Moldura.h"
#include "RegistroVenda.h"

#include <QList>
#include <functional>

namespace Cenario {
namespace {

using Palavras = QList<QByteArray>;

// Holds references to AplicaLinha's locals, so a Contexto must not outlive the call that built it.
struct Contexto {
    EstadoConcentrador& e;
    const Palavras& p;      // words after the command name
    const QByteArray& resto;  // the line after the command name, as typed
    // Becomes the start time of a nozzle set fuelling by "abastecer". RespostaEmAndamento later
    // measures the time fuelled from it.
    qint64 agoraMs;
    const QDateTime& agora;
};

// A non-empty return from any handler means the line was rejected. AplicaLinha passes it back as
// the error.
QString Falta(const char* uso) { return QStringLiteral("uso: %1").arg(QLatin1String(uso)); }

// toInt fails on non-digits and on values beyond int, and the bounds are inclusive. "33" against
// 1..32 gives false. valor is written even when the check fails.
bool Inteiro(const QByteArray& texto, int minimo, int maximo, int& valor) {
    bool ok = false;
    valor = texto.toInt(&ok);
    return ok && valor >= minimo && valor <= maximo;
}

// An empty word counts as not digits. Length limits are checked by the caller.
bool SoDigitos(const QByteArray& v) {
    for (char c : v)
        if (c < '0' || c > '9') return false;
    return !v.isEmpty();
}

// A field of fixed width in the status line.
QString CampoFixo(Contexto& c, QByteArray EstadoConcentrador::*campo, int largura, const char* uso) {
    // A pointer to member lets this one function set dip, firmware, rede_ac and outras. The value
    // must be a single word of exactly the given width.
    if (c.p.size() != 1 || c.p.at(0).size() != largura) return Falta(uso);
    c.e.*campo = c.p.at(0);
    return {};
}

// "vazio" stands for the empty text; otherwise the rest of the line with \xNN escapes.
std::optional<QByteArray> TextoLivre(const QByteArray& resto) {
    // Compared against the whole trimmed rest, so "vazio" followed by more text goes through
    // Desescapa instead. An escape that Desescapa cannot read gives no value, and the caller
    // reports usage.
    if (resto == "vazio") return QByteArray();
    return Moldura::Desescapa(resto);
}

QString Modelo(Contexto& c) {
    // Only the length is checked here. Concentrador compares modelo with "6" to decide which form
    // of the sale-read command it answers.
    if (c.p.size() != 1 || c.p.at(0).size() != 1) return Falta("modelo <3|4|5|6>");
    c.e.modelo = c.p.at(0);
    return {};
}

QString Bombas(Contexto& c) {
    if (c.p.size() != 1 || c.p.at(0).size() > 32) return Falta("bombas <ate 32 letras>");
    // Pads to 32 with 'L'. "AB" becomes "AB" followed by 30 L's.
    c.e.bombas = c.p.at(0).leftJustified(32, 'L');
    return {};
}

QString Bomba(Contexto& c) {
    int n = 0;
    if (c.p.size() != 2 || !Inteiro(c.p.at(0), 1, 32, n) || c.p.at(1).size() != 1)
        return Falta("bomba <1..32> <letra>");
    // The pump number is 1-based, so pump 1 is index 0.
    c.e.bombas[n - 1] = c.p.at(1).at(0);
    return {};
}

QString Bico(Contexto& c) {
    int n = 0;
    if (c.p.size() != 2 || c.p.at(0).size() != 2 || !Inteiro(c.p.at(1), 1, 32, n))
        return Falta("bico <codigo> <bomba 1..32>");
    // A mapping set here wins over the numeric reading of the code in Concentrador::BombaDoBico.
    c.e.bombaDoBico[c.p.at(0)] = n;
    return {};
}

QString ComprimentoStatus(Contexto& c) {
    int n = 0;
    // 0 keeps the status line at its natural size. That size is 2 + 32 + 2 + 2 + 1 + 4 + 4 + 10 +
    // 1 = 58 characters.
    if (c.p.size() != 1 || !Inteiro(c.p.at(0), 0, 1000, n)) return Falta("comprimento_status <n, 0 = 58>");
    c.e.comprimentoStatus = n;
    return {};
}

QString Relogio(Contexto& c) {
    static const QMap<QByteArray, ModoRelogio> modos = {
        {"simples", ModoRelogio::Simples}, {"zero", ModoRelogio::Zero}, {"nul", ModoRelogio::Nul},
        {"nunca", ModoRelogio::Nunca},     {"lixo", ModoRelogio::Lixo},
    };
    if (c.p.size() != 1 || !modos.contains(c.p.at(0))) return Falta("relogio <simples|zero|nul|nunca|lixo>");
    c.e.relogio = modos.value(c.p.at(0));
    return {};
}

QString RelogioFalhas(Contexto& c) {
    int n = 0;
    // The number of "(&H" attempts left unanswered before the clock mode applies.
    // Concentrador::Relogio counts it down.
    if (c.p.size() != 1 || !Inteiro(c.p.at(0), 0, 1000000, n)) return Falta("relogio_falhas <n>");
    c.e.relogioFalhas = n;
    return {};
}

// Each word is split at its first '=', so a value may itself contain '='. A repeated field keeps
// the last value given.
QString Venda(Contexto& c) {
    QMap<QByteArray, QByteArray> campos;
    for (const auto& palavra : c.p) {
        const qsizetype igual = palavra.indexOf('=');
        // igual is 0 for "=x" and -1 when there is no '='. Either way the word has no field name.
        if (igual <= 0) return QStringLiteral("venda: esperado campo=valor em %1").arg(QString::fromLatin1(palavra));
        campos.insert(palavra.left(igual), palavra.mid(igual + 1));
    }
    const auto r = RegistroVenda::Monta(campos, c.agora);
    if (!r.erro.isEmpty()) return QStringLiteral("venda: ") + r.erro;
    c.e.vendas.append(r.registro);
    return {};
}

QString VendaBruta(Contexto& c) {
    // Uses the rest as typed rather than the split words, so inner spaces survive. Only the ends
    // are trimmed.
    const auto registro = Moldura::Desescapa(c.resto);
    if (!registro || registro->isEmpty()) return Falta("venda_bruta <texto do registro, \\xNN para escapar>");
    c.e.vendas.append(*registro);
    return {};
}

QString SemVenda(Contexto& c) {
    const auto texto = TextoLivre(c.resto);
    if (!texto) return Falta("sem_venda <texto|vazio>");
    c.e.respostaSemVenda = *texto;
    return {};
}

QString Abastecer(Contexto& c) {
    // Volume and flow default to 0. A bare "abastecer XY" shows a nozzle fuelling with a volume
    // that stays at zero.
    if (c.p.isEmpty() || c.p.size() > 3 || c.p.at(0).size() != 2) return Falta("abastecer <codigo> [volume] [vazao]");
    int volume = 0, vazao = 0;
    if (c.p.size() > 1 && !Inteiro(c.p.at(1), 0, 999999, volume)) return Falta("abastecer: volume em centesimos, 0..999999");
    if (c.p.size() > 2 && !Inteiro(c.p.at(2), 0, 999999, vazao)) return Falta("abastecer: vazao em centesimos por segundo");
    const QByteArray codigo = c.p.at(0);
    // Keeps one entry per nozzle. Restarting a nozzle resets its start time and volume.
    c.e.abastecendo.removeIf([&](const BicoAbastecendo& a) { return a.codigo == codigo; });
    c.e.abastecendo.append({codigo, volume, vazao, c.agoraMs});
    // The card authorisation is used up once its nozzle starts.
    if (c.e.autorizacao && c.e.autorizacao->codigo == codigo) c.e.autorizacao.reset();
    return {};
}

QString Parar(Contexto& c) {
    if (c.p.size() != 1) return Falta("parar <codigo|todos>");
    if (c.p.at(0) == "todos") {
        c.e.abastecendo.clear();
        return {};
    }
    const auto removidos =
        c.e.abastecendo.removeIf([&](const BicoAbastecendo& a) { return a.codigo == c.p.at(0); });
    return removidos ? QString() : QStringLiteral("parar: bico %1 nao esta abastecendo").arg(QString::fromLatin1(c.p.at(0)));
}

QString AutorizacaoLinha(Contexto& c) {
    // "nenhuma" must be the only word. Any other single word falls through to the usage message.
    if (c.p.size() == 1 && c.p.at(0) == "nenhuma") {
        c.e.autorizacao.reset();
        return {};
    }
    if (c.p.size() != 2 || c.p.at(0).size() != 2 || c.p.at(1).size() != 16)
        return Falta("autorizacao <codigo> <cartao de 16> | autorizacao nenhuma");
    // There is only one pending authorisation, so a new one replaces the old.
    c.e.autorizacao = Autorizacao{c.p.at(0), c.p.at(1)};
    return {};
}

QString Preco(Contexto& c) {
    if (c.p.size() != 2 || c.p.at(0).size() != 2) return Falta("preco <codigo> <texto apos o codigo>");
    // Only the second word is stored, so the price text cannot contain spaces.
    c.e.precos[c.p.at(0)] = c.p.at(1);
    return {};
}

QString Encerrante(Contexto& c) {
    // At most 10 digits always fits in qint64, so toLongLong cannot overflow.
    if (c.p.size() != 2 || c.p.at(0).size() != 2 || !SoDigitos(c.p.at(1)) || c.p.at(1).size() > 10)
        return Falta("encerrante <codigo> <ate 10 digitos, centesimos de litro>");
    c.e.encerrantes[c.p.at(0)] = c.p.at(1).toLongLong();
    return {};
}

QString Registros(Contexto& c) {
    int n = 0;
    if (c.p.size() != 1 || !Inteiro(c.p.at(0), 0, 999999, n)) return Falta("registros <quantidade>");
    // New slots are filled with the end marker. Shrinking drops any cards beyond n.
    c.e.registros.resize(n, kFimDaLista);
    return {};
}

QString Cartao(Contexto& c) {
    int posicao = 0;
    // With no registers the allowed range is 0..-1, so every "cartao" line is rejected until
    // "registros" sets a size.
    if (c.p.size() != 2 || !Inteiro(c.p.at(0), 0, c.e.registros.size() - 1, posicao) || c.p.at(1).size() != 16)
        return Falta("cartao <posicao 0..registros-1> <cartao de 16>");
    // Registers before a written one have been passed by the concentrator:
    // they read as empty, not as the end of the list.
    for (int i = 0; i < posicao; ++i)
        if (c.e.registros.at(i) == kFimDaLista) c.e.registros[i] = kRegistroVazio;
    c.e.registros[posicao] = c.p.at(1);
    return {};
}

QString Exclusao(Contexto& c) {
    if (c.p.size() != 1 || (c.p.at(0) != "52" && c.p.at(0) != "50")) return Falta("exclusao <52|50>");
    // Picks which of the two answer layouts Concentrador::ExcluiCartao uses.
    c.e.exclusaoEm50 = c.p.at(0) == "50";
    return {};
}

QString CartaoInexistente(Contexto& c) {
    if (c.p.size() == 1 && c.p.at(0) == "nenhum") {
        c.e.cartaoInexistente.reset();
        return {};
    }
    const char* uso = "cartao_inexistente <cartao16> <codigo> <dia> <hora> <minuto> <mes> <numero4> [integridade2] | nenhum";
    // Seven fields are required and the integrity field is optional. Each word must match its
    // width in larguras, position by position.
    if (c.p.size() < 7 || c.p.size() > 8) return Falta(uso);
    const QList<int> larguras = {16, 2, 2, 2, 2, 2, 4, 2};
    for (int i = 0; i < c.p.size(); ++i)
        if (c.p.at(i).size() != larguras.at(i)) return Falta(uso);
    LeituraCartaoInexistente l{c.p.at(0), c.p.at(1), c.p.at(2), c.p.at(3), c.p.at(4), c.p.at(5), c.p.at(6)};
    if (c.p.size() == 8) l.integridade = c.p.at(7);
    c.e.cartaoInexistente = l;
    return {};
}

// Builds one handler per fault kind. When the count is omitted n stays -1, and AplicaDefeito only
// counts down positive values, so the fault lasts until "normal".
std::function<QString(Contexto&)> DefeitoLinha(Defeito d) {
    return [d](Contexto& c) -> QString {
        int n = -1;
        if (c.p.size() > 1 || (c.p.size() == 1 && !Inteiro(c.p.at(0), 1, 1000000, n)))
            return Falta("<silencio|curta|longa|embaralhada> [quantas respostas]");
        c.e.defeito = d;
        c.e.defeitoRestante = n;
        return {};
    };
}

// Clears the faults, the delay, the split, the lost advances and the pending kill. The clock mode
// and its failure count, the vanishing port and the baud rate are left as they were.
QString Normal(Contexto& c) {
    c.e.defeito = Defeito::Nenhum;
    c.e.defeitoRestante = -1;
    c.e.atrasoMs = 0;
    c.e.partidaMs = 0;
    c.e.partidaRestante = -1;
    c.e.avancosPerdidos = 0;
    c.e.matarNoAvancoRestantes = 0;
    return {};
}

QString PortaSome(Contexto& c) {
    int ms = 0;
    if (c.p.size() != 1 || !Inteiro(c.p.at(0), 1, 600000, ms)) return Falta("porta_some <ms>");
    c.e.portaAusenteMs = ms;
    return {};
}

QString MataNoAvanco(Contexto& c) {
    int pid = 0;
    int n = 1;
    // The count of "(&I)" commands defaults to 1.
    if (c.p.isEmpty() || c.p.size() > 2 || !Inteiro(c.p.at(0), 2, 2147483647, pid) ||
        (c.p.size() == 2 && !Inteiro(c.p.at(1), 1, 1000000, n)))
        return Falta("mata_no_avanco <pid> [quantos (&I)]");
    c.e.matarNoAvancoPid = pid;
    c.e.matarNoAvancoRestantes = n;
    return {};
}

QString PerdeAvanco(Contexto& c) {
    int n = 1;
    if (c.p.size() > 1 || (c.p.size() == 1 && !Inteiro(c.p.at(0), 1, 1000000, n)))
        return Falta("perde_avanco [quantos (&I)]");
    // Replaces any count still pending rather than adding to it.
    c.e.avancosPerdidos = n;
    return {};
}

QString Atraso(Contexto& c) {
    int ms = 0;
    if (c.p.size() != 1 || !Inteiro(c.p.at(0), 0, 600000, ms)) return Falta("atraso <ms>");
    c.e.atrasoMs = ms;
    return {};
}

QString Partida(Contexto& c) {
    int ms = 0;
    int n = -1;
    if (c.p.isEmpty() || c.p.size() > 2 || !Inteiro(c.p.at(0), 0, 600000, ms) ||
        (c.p.size() == 2 && !Inteiro(c.p.at(1), 1, 1000000, n)))
        return Falta("partida <ms, 0 desliga> [quantas respostas]");
    c.e.partidaMs = ms;
    // The count is kept only while splitting is on. "partida 0" also resets the count to
    // unlimited.
    c.e.partidaRestante = ms > 0 ? n : -1;
    return {};
}

QString Ritmo(Contexto& c) {
    int baud = 0;
    // 0 turns pacing off, and 1..49 are refused.
    if (c.p.size() != 1 || !Inteiro(c.p.at(0), 0, 1000000, baud) || (baud > 0 && baud < 50))
        return Falta("ritmo <baud de 50 a 1000000, 0 desliga>");
    c.e.ritmoBaud = baud;
    return {};
}

const QMap<QByteArray, std::function<QString(Contexto&)>>& Comandos() {
    // Built once on first use. The QMap key is compared byte for byte, so command names are
    // case-sensitive.
    static const QMap<QByteArray, std::function<QString(Contexto&)>> comandos = {
        {"modelo", Modelo},
        {"bombas", Bombas},
        {"bomba", Bomba},
        {"bico", Bico},
        {"dip", [](Contexto& c) { return CampoFixo(c, &EstadoConcentrador::dip, 2, "dip <2 caracteres>"); }},
        {"firmware", [](Contexto& c) { return CampoFixo(c, &EstadoConcentrador::firmware, 4, "firmware <4 caracteres>"); }},
        {"rede_ac", [](Contexto& c) { return CampoFixo(c, &EstadoConcentrador::redeAc, 4, "rede_ac <4 caracteres>"); }},
        {"outras", [](Contexto& c) { return CampoFixo(c, &EstadoConcentrador::outras, 10, "outras <10 caracteres>"); }},
        {"comprimento_status", ComprimentoStatus},
        {"relogio", Relogio},
        {"relogio_falhas", RelogioFalhas},
        {"venda", Venda},
        {"venda_bruta", VendaBruta},
        {"sem_venda", SemVenda},
        {"abastecer", Abastecer},
        {"parar", Parar},
        {"autorizacao", AutorizacaoLinha},
        {"preco", Preco},
        {"encerrante", Encerrante},
        {"registros", Registros},
        {"cartao", Cartao},
        {"exclusao", Exclusao},
        {"cartao_inexistente", CartaoInexistente},
        {"silencio", DefeitoLinha(Defeito::Silencio)},
        {"curta", DefeitoLinha(Defeito::Curta)},
        {"longa", DefeitoLinha(Defeito::Longa)},
        {"embaralhada", DefeitoLinha(Defeito::Embaralhada)},
        {"normal", Normal},
        {"atraso", Atraso},
        {"partida", Partida},
        {"ritmo", Ritmo},
        {"perde_avanco", PerdeAvanco},
        {"porta_some", PortaSome},
        {"mata_no_avanco", MataNoAvanco},
    };
    return comandos;
}

}  // namespace

ResultadoLinha AplicaLinha(const QByteArray& linhaCrua, EstadoConcentrador& estado, qint64 agoraMs,
                           const QDateTime& agora) {
    QByteArray linha = linhaCrua;
    while (linha.endsWith('\n') || linha.endsWith('\r')) linha.chop(1);
    const QByteArray limpa = linha.trimmed();
    if (limpa.isEmpty() || limpa.startsWith('#')) return {};

    const qsizetype espaco = limpa.indexOf(' ');
    const QByteArray nome = espaco < 0 ? limpa : limpa.left(espaco);
    // Empty when the line is a bare command name.
    const QByteArray resto = espaco < 0 ? QByteArray() : limpa.mid(espaco + 1).trimmed();
    // These two names are tested before the table and ignore any arguments.
    if (nome == "sair") return {{}, Acao::Sair};
    if (nome == "estado") return {{}, Acao::MostraEstado};

    const auto& comandos = Comandos();
    const auto it = comandos.find(nome);
    if (it == comandos.end()) return {QStringLiteral("comando desconhecido: %1").arg(QString::fromLatin1(nome)), Acao::Nenhuma};
    const QByteArray simplificado = resto.simplified();
    // Splitting an empty array would give one empty word, so that case yields no words. simplified
    // also collapses runs of spaces, so no empty words appear between them.
    const Palavras palavras = simplificado.isEmpty() ? Palavras{} : simplificado.split(' ');
    Contexto c{estado, palavras, resto, agoraMs, agora};
    // The handler's text becomes the error, and table commands never request an action.
    return {it.value()(c), Acao::Nenhuma};
}

QByteArray Resumo(const EstadoConcentrador& e) {
    static const QMap<ModoRelogio, QByteArray> relogios = {
        {ModoRelogio::Simples, "simples"}, {ModoRelogio::Zero, "zero"}, {ModoRelogio::Nul, "nul"},
        {ModoRelogio::Nunca, "nunca"},     {ModoRelogio::Lixo, "lixo"},
    };
    static const QMap<Defeito, QByteArray> defeitos = {
        {Defeito::Nenhum, "nenhum"}, {Defeito::Silencio, "silencio"}, {Defeito::Curta, "curta"},
        {Defeito::Longa, "longa"},   {Defeito::Embaralhada, "embaralhada"},
    };
    QByteArrayList abastecendo;
    for (const auto& a : e.abastecendo) abastecendo << a.codigo;
    int cartoes = 0;
    // Counts registers that hold a card, by the same rule as Concentrador::CartoesArmazenados.
    for (const auto& r : e.registros) cartoes += (r != kFimDaLista && r != kRegistroVazio) ? 1 : 0;
    return "ESTADO modelo=" + Moldura::Escapa(e.modelo) + " vendas=" + QByteArray::number(e.vendas.size()) +
           " ponteiro=" + QByteArray::number(e.ponteiro) + " abastecendo=" +
           (abastecendo.isEmpty() ? QByteArray("-") : abastecendo.join(',')) +
           " autorizacao=" + (e.autorizacao ? e.autorizacao->codigo : QByteArray("-")) +
           " relogio=" + relogios.value(e.relogio) + " relogio_falhas=" + QByteArray::number(e.relogioFalhas) +
           " relogio_recebido=" + (e.relogioRecebido.isEmpty() ? QByteArray("-") : e.relogioRecebido) +
           " cartoes=" + QByteArray::number(cartoes) + " defeito=" + defeitos.value(e.defeito) +
           " atraso=" + QByteArray::number(e.atrasoMs) + " partida=" + QByteArray::number(e.partidaMs) +
           " ritmo=" + QByteArray::number(e.ritmoBaud);
}

}
