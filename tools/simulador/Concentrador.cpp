/*
 * Plays the concentrator's side of each exchange against the EstadoConcentrador it shares with the
 * scenario lines, so a control line typed between exchanges changes the next answer. Trata runs
 * three stages in order. Responde matches the command exactly, first the bare forms, then the
 * clock set, then framed commands whose checksum Moldura verifies. AplicaDefeito then spoils the
 * content as configured, and AplicaPartida decides whether the answer is cut in two with a pause.
 * The register bank uses kFimDaLista and kRegistroVazio to tell an end of list from a freed slot.
 */
#include "Concentrador.h"

#include "Moldura.h"

namespace {

// The generic short answer of this concentrator: "nothing here" or "done".
const QByteArray kRespostaCurta = "(0)";

// Pads to at least six digits: 42 gives "000042". Longer numbers are not cut, so 1234567 keeps
// seven digits.
QByteArray SeisDigitos(qint64 v) { return QByteArray::number(v).rightJustified(6, '0'); }

bool SoDigitos(const QByteArray& v) {
    for (char c : v)
        if (c < '0' || c > '9') return false;
    return !v.isEmpty();
}

}  // namespace

// An explicit "bico" mapping wins. Otherwise a numeric code 1..32 is its own pump, so "07" gives 7
// and "AB" gives 0. Callers skip pump 0.
int Concentrador::BombaDoBico(const QByteArray& codigo) const {
    if (e_.bombaDoBico.contains(codigo)) return e_.bombaDoBico.value(codigo);
    bool ok = false;
    const int n = codigo.toInt(&ok);
    return ok && n >= 1 && n <= 32 ? n : 0;
}

QByteArray Concentrador::EstadosDasBombas() const {
    // Truncating as well as padding makes the result exactly 32 letters, whatever "bombas" stored.
    QByteArray estados = e_.bombas.leftJustified(32, 'L', true);
    if (e_.autorizacao) {
        const int b = BombaDoBico(e_.autorizacao->codigo);
        if (b > 0) estados[b - 1] = 'P';
    }
    // Runs after the authorisation, so a pump that is fuelling shows 'A' even when it also has a
    // pending authorisation.
    for (const auto& a : e_.abastecendo) {
        const int b = BombaDoBico(a.codigo);
        if (b > 0) estados[b - 1] = 'A';
    }
    return estados;
}

QByteArray Concentrador::RespostaStatus() const {
    // "(S" + pumps + "00" + DIP + model + firmware + AC + others + ")"
    QByteArray linha = "(S" + EstadosDasBombas() + "00" + e_.dip.leftJustified(2, '0', true) +
                       e_.modelo.leftJustified(1, '0', true) + e_.firmware.leftJustified(4, '0', true) +
                       e_.redeAc.leftJustified(4, '0', true) + e_.outras.leftJustified(10, '0', true) + ")";
    const int n = e_.comprimentoStatus;
    // At 0, or at the natural 58 characters, the line goes out unchanged.
    if (n <= 0 || n == linha.size()) return linha;
    // A shorter length cuts the line, closing parenthesis included.
    if (n < linha.size()) return linha.left(n);
    // A longer length adds zeros before the closing parenthesis. With n = 60, the 57 characters
    // before ')' get two zeros and then ')'.
    return linha.chopped(1) + QByteArray(n - linha.size(), '0') + ")";
}

QByteArray Concentrador::RespostaEmAndamento(qint64 agoraMs) const {
    QByteArray linha = "(";
    for (const auto& a : e_.abastecendo) {
        // Clamped to 0 so a time earlier than the start cannot give a negative volume.
        const qint64 decorrido = std::max<qint64>(0, agoraMs - a.inicioMs);
        // The volume is the initial value plus flow times seconds, capped at six digits. With
        // volume 100, flow 50 and 3000 ms elapsed it is 100 + 150 = 250, shown as "000250".
        const qint64 volume = std::min<qint64>(999999, a.volumeInicial + a.vazao * decorrido / 1000);
        linha += a.codigo + SeisDigitos(volume);
    }
    // Each fuelling nozzle adds its 2-character code and six digits. With none fuelling the answer
    // is "()".
    return linha + ")";
}

int Concentrador::CartoesArmazenados() const {
    int n = 0;
    for (const auto& r : e_.registros) n += (r != kFimDaLista && r != kRegistroVazio) ? 1 : 0;
    return n;
}

Tratamento Concentrador::Trata(const QByteArray& comando, qint64 agoraMs) {
    Tratamento t;
    auto resposta = Responde(comando, agoraMs, t);
    // An empty configured answer, such as "sem_venda vazio", is dropped before the faults. It
    // therefore uses up no fault or split count.
    if (resposta && resposta->isEmpty()) {
        t.notas << "resposta configurada vazia: nada enviado";
        return t;
    }
    if (resposta) t.resposta = AplicaDefeito(*resposta, t);
    if (t.resposta) AplicaPartida(*t.resposta, t);
    return t;
}

// Size 5 gives 2, so 2 characters, a pause, then 3. Sizes 0 and 1 give 0.
qsizetype Concentrador::PontoDeCorte(qsizetype tamanho) { return tamanho >= 2 ? tamanho / 2 : 0; }

std::optional<QByteArray> Concentrador::Responde(const QByteArray& comando, qint64 agoraMs, Tratamento& t) {
    // The bare commands must match exactly, with no checksum.
    if (comando == "(&S)") return RespostaStatus();
    if (comando == "(&V)") return RespostaEmAndamento(agoraMs);
    // This is the only command that moves the sale pointer. Reading a sale with "(&A)" leaves it
    // where it is.
    if (comando == "(&I)") {
        // Lost on the line: the concentrator never heard it, so the pointer
        // stays and nothing is answered.
        if (e_.avancosPerdidos > 0) {
            --e_.avancosPerdidos;
            t.notas << "(&I) perdido na linha: ponteiro nao avancou";
            return std::nullopt;
        }
        return AvancaPonteiro(t);
    }
    if (comando == "(&A)") {
        // Model 6 answers only the framed form, handled in RespondeEmoldurado.
        if (e_.modelo == "6") {
            t.notas << "modelo 6 le vendas so com \"(&A\" e checksum: sem resposta";
            return std::nullopt;
        }
        return LeVenda();
    }
    // "(&H" plus six digits plus one more character makes 10. The last character is not examined.
    if (comando.startsWith("(&H") && comando.size() == 10 && SoDigitos(comando.mid(3, 6)))
        return Relogio(comando, t);
    // Framed commands are tried only after every bare form has failed to match.
    if (Moldura::PareceEmoldurado(comando)) {
        const auto corpo = Moldura::CorpoVerificado(comando);
        if (!corpo) {
            t.notas << "checksum invalido: sem resposta";
            return std::nullopt;
        }
        return RespondeEmoldurado(*corpo, t);
    }
    t.notas << "comando desconhecido: sem resposta";
    return std::nullopt;
}

std::optional<QByteArray> Concentrador::RespondeEmoldurado(const QByteArray& corpo, Tratamento& t) {
    if (corpo == "&A") {
        if (e_.modelo != "6") {
            t.notas << "\"(&A\" com checksum e so do modelo 6: sem resposta";
            return std::nullopt;
        }
        return LeVenda();
    }
    // The body is "&U", a 2-character code and at least one character of price text, all of which
    // is stored as sent.
    if (corpo.startsWith("&U") && corpo.size() > 4) {
        const QByteArray codigo = corpo.mid(2, 2);
        e_.precos[codigo] = corpo.mid(4);
        t.notas << "preco bico " + codigo + " = " + corpo.mid(4);
        return "(U" + codigo + ")";
    }
    // The body must be exactly "&T", a 2-character code and a final 'l'.
    if (corpo.startsWith("&T") && corpo.size() == 5 && corpo.endsWith('l')) return Totalizador(corpo.mid(2, 2));
    if (corpo == "?V") {
        // Reading the authorisation does not use it up. Only "abastecer" on its nozzle clears it.
        if (!e_.autorizacao) return kRespostaCurta;
        return "(" + e_.autorizacao->codigo + e_.autorizacao->cartao + ")";
    }
    // A 37-character body carries the 16-character card from offset 5.
    if (corpo.startsWith("?F27G") && corpo.size() == 37) return GravaCartao(corpo.mid(5, 16));
    // A 37-character body carries the six position digits from offset 23.
    if (corpo.startsWith("?FFFA") && corpo.size() == 37) return ExcluiCartao(corpo.mid(23, 6));
    // Only the prefix is checked, so any longer body clears the bank.
    if (corpo.startsWith("?F00L")) return ExcluiTodos();
    if (corpo.startsWith("?LF") && corpo.size() == 9) return LeRegistro(corpo.mid(3, 6));
    if (corpo == "?A") return LeCartaoInexistente();
    t.notas << "comando desconhecido: sem resposta";
    return std::nullopt;
}

std::optional<QByteArray> Concentrador::Relogio(const QByteArray& comando, Tratamento& t) {
    // Stored even when no answer follows, so "estado" shows the last time received.
    e_.relogioRecebido = comando.mid(3, 6);
    // The failures are used up first, and the clock mode applies only once the count reaches 0.
    if (e_.relogioFalhas > 0) {
        --e_.relogioFalhas;
        t.notas << "relogio: tentativa deixada sem resposta, faltam " + QByteArray::number(e_.relogioFalhas);
        return std::nullopt;
    }
    switch (e_.relogio) {
    case ModoRelogio::Simples: return QByteArray("(&H)");
    case ModoRelogio::Zero: return QByteArray("(0)(&H)");
    // A single NUL byte goes before the acknowledgement.
    case ModoRelogio::Nul: return QByteArray(1, '\0') + "(&H)";
    case ModoRelogio::Lixo: return QByteArray("(1)(&H)");
    case ModoRelogio::Nunca: break;
    }
    t.notas << "relogio: nunca responde";
    return std::nullopt;
}

QByteArray Concentrador::LeVenda() const {
    // At or past the end of the list, the configured "no sale" answer goes out.
    if (e_.ponteiro >= e_.vendas.size()) return e_.respostaSemVenda;
    return e_.vendas.at(e_.ponteiro);
}

QByteArray Concentrador::AvancaPonteiro(Tratamento& t) {
    // At the end of the list the pointer waits there for the next sale.
    if (e_.ponteiro < e_.vendas.size()) ++e_.ponteiro;
    t.ponteiro = e_.ponteiro;
    return kRespostaCurta;
}

QByteArray Concentrador::Totalizador(const QByteArray& codigo) const {
    if (!e_.encerrantes.contains(codigo)) return kRespostaCurta;
    // Modulo 10^10 keeps ten digits: 1234 becomes "0000001234".
    const QByteArray valor = QByteArray::number(e_.encerrantes.value(codigo) % 10000000000LL).rightJustified(10, '0');
    return Moldura::Emoldura("(T" + codigo + "l" + valor);
}

QByteArray Concentrador::RespostaCartao(const QByteArray& letras, int posicao, const QByteArray& cartao) const {
    // The layout is the letters, a 6-digit position, a 6-digit count of stored cards, the card,
    // then 18 zeros. The count is taken after any change the command made.
    return Moldura::Emoldura("(" + letras + SeisDigitos(posicao) + SeisDigitos(CartoesArmazenados()) + cartao +
                             QByteArray(18, '0'));
}

QByteArray Concentrador::GravaCartao(const QByteArray& cartao) {
    int livre = -1;
    // A card already stored answers with its own slot and is not stored twice. Otherwise it goes
    // into the first slot that is either empty or the end marker, and a full bank answers "(0)".
    for (int i = 0; i < e_.registros.size(); ++i) {
        if (e_.registros.at(i) == cartao) return RespostaCartao("?F", i, cartao);
        const bool vago = e_.registros.at(i) == kRegistroVazio || e_.registros.at(i) == kFimDaLista;
        if (vago && livre < 0) livre = i;
    }
    if (livre < 0) return kRespostaCurta;
    e_.registros[livre] = cartao;
    return RespostaCartao("?F", livre, cartao);
}

QByteArray Concentrador::ExcluiCartao(const QByteArray& posicaoTexto) {
    bool ok = false;
    // A position that is not numeric or is out of range leaves the card as the end marker. Nothing
    // is changed.
    const int posicao = posicaoTexto.toInt(&ok);
    QByteArray cartao = kFimDaLista;
    if (ok && posicao >= 0 && posicao < e_.registros.size()) {
        cartao = e_.registros.at(posicao);
        // A deleted register reads as empty; the end marker stays where it was.
        if (cartao != kFimDaLista) e_.registros[posicao] = kRegistroVazio;
    }
    // This layout echoes the position text twice as received, even when it did not parse.
    if (e_.exclusaoEm50)
        return Moldura::Emoldura("(" + posicaoTexto + posicaoTexto + "00" + cartao + QByteArray(16, '0'));
    return RespostaCartao("?F", ok ? posicao : 0, cartao);
}

QByteArray Concentrador::ExcluiTodos() {
    // The bank keeps its size, and every slot returns to the end marker.
    for (auto& r : e_.registros) r = kFimDaLista;
    return kRespostaCurta;
}

QByteArray Concentrador::LeRegistro(const QByteArray& posicaoTexto) const {
    bool ok = false;
    const int posicao = posicaoTexto.toInt(&ok);
    const bool dentro = ok && posicao >= 0 && posicao < e_.registros.size();
    // A numeric position out of range is echoed with the end marker. Text that does not parse is
    // reported as position 0.
    return RespostaCartao("?L", ok ? posicao : 0, dentro ? e_.registros.at(posicao) : kFimDaLista);
}

QByteArray Concentrador::LeCartaoInexistente() const {
    if (!e_.cartaoInexistente) return kRespostaCurta;
    const auto& l = *e_.cartaoInexistente;
    return Moldura::Emoldura("(A" + l.cartao + l.codigo + l.dia + l.hora + l.minuto + l.mes + l.numero +
                             l.integridade);
}

std::optional<QByteArray> Concentrador::AplicaDefeito(QByteArray resposta, Tratamento& t) {
    if (e_.defeito == Defeito::Nenhum) return resposta;
    const Defeito d = e_.defeito;
    // The count goes down before the answer is spoilt. With a count of 1, this answer is spoilt
    // and the fault then clears. A count of -1 never runs out.
    if (e_.defeitoRestante > 0 && --e_.defeitoRestante == 0) e_.defeito = Defeito::Nenhum;
    switch (d) {
    case Defeito::Curta: resposta.chop(1); t.notas << "defeito: curta"; break;
    case Defeito::Longa: resposta += '0'; t.notas << "defeito: longa"; break;
    case Defeito::Embaralhada: {
        bool trocou = false;
        // Every digit becomes 'X'. An answer with no digits gets '?' in its second character
        // instead, so "(&H)" becomes "(?H)".
        for (auto& c : resposta)
            if (c >= '0' && c <= '9') { c = 'X'; trocou = true; }
        if (!trocou && resposta.size() > 1) resposta[1] = '?';
        t.notas << "defeito: embaralhada";
        break;
    }
    // Silence takes a unit of the fault count like the others, since the count was decremented
    // above.
    case Defeito::Silencio: t.notas << "defeito: silencio, resposta nao enviada: " + Moldura::Escapa(resposta); return std::nullopt;
    case Defeito::Nenhum: break;
    }
    return resposta;
}

// After the content faults: a spoilt answer can be split as well, and only an
// answer that does go out counts as one of the split ones.
void Concentrador::AplicaPartida(const QByteArray& resposta, Tratamento& t) {
    // Returning before the decrement means an answer too short to cut does not use up a split.
    if (e_.partidaMs <= 0) return;
    const qsizetype corte = PontoDeCorte(resposta.size());
    if (corte == 0) {
        t.notas << "partida: resposta de um caractere vai inteira";
        return;
    }
    t.corte = corte;
    t.pausaMs = e_.partidaMs;
    t.notas << "defeito: partida em " + QByteArray::number(corte) + "+" + QByteArray::number(resposta.size() - corte) +
                   " caracteres, pausa de " + QByteArray::number(e_.partidaMs) + " ms";
    if (e_.partidaRestante > 0 && --e_.partidaRestante == 0) e_.partidaMs = 0;
}
