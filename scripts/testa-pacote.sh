#!/usr/bin/env bash
# The Debian package as a station's installer meets it: built from an existing
# build folder, installed with apt-get, looked at with dpkg, started the way the
# service starts it, given a real sale through the concentrator simulator,
# removed (the data stay), purged without anyone to answer (the data, the sale
# and the user stay, with or without debconf), installed again over the kept
# data (the bridge goes on from there), and at last purged with the answer
# "delete" given beforehand, the documented way (the data and the user go).
#
#   scripts/testa-pacote.sh      as root; AUTOTARVELO_BUILD names the build folder (build/)
#
# It installs and removes the package system-wide, so it belongs on a CI or
# throwaway machine. Running it again starts from a clean slate: a package left
# installed by an earlier run is purged first, and a /var/lib/autotarvelo left
# without a package (an earlier run, or any purge, keeps it) is saved with the
# documented backup command into /var/backups and then removed with its user.
# Every wait has a time limit; on a failure the trap stops what this script
# started and removes the package, its data and its user.
set -euo pipefail
cd "$(dirname "$0")/.."

falha() { echo "testa-pacote: FALHOU: $*" >&2; exit 1; }
passo() { echo "testa-pacote: $*"; }

[ "$(id -u)" -eq 0 ] || falha "precisa de root: instala o pacote no sistema"
export AUTOTARVELO_BUILD=${AUTOTARVELO_BUILD:-build}
[ -f "$AUTOTARVELO_BUILD/CPackConfig.cmake" ] || falha "$AUTOTARVELO_BUILD não é uma pasta de compilação configurada"
command -v sqlite3 >/dev/null || falha "falta o sqlite3 (scripts/instala-dependencias.sh)"
# No question may wait for a terminal: a purge asks whether the data go.
export DEBIAN_FRONTEND=noninteractive

DADOS=/var/lib/autotarvelo
SISTEMA=$DADOS/C/Tarvelo/AutoTarveloCompany
INI=$SISTEMA/AutoTarveloCompany.INI
BANCO=$SISTEMA/AutoTarvelo.db
UNIDADE=/usr/lib/systemd/system/autotarvelo.service
DOC=/usr/share/doc/autotarvelo
PERGUNTA=autotarvelo/apagar-dados
LIMITE_DPKG=300     # seconds for one apt-get or dpkg run
LIMITE_FECHA=30     # seconds from SIGTERM to exit, as the unit's TimeoutStopSec

# ---- Processes started here, and the clean-up if anything fails.
ponte=""
simulador=""
saida_ponte=/dev/null
mexeu_no_sistema=false
tmp=$(mktemp -d)
chmod 0755 "$tmp"   # the scenarios are read by the user autotarvelo

# estado_pacote, pacote_presente, apaga_usuario, comeca_do_zero, constroi_pacote
. scripts/pacote-comum.sh

limpa() {
    local rc=$?
    local v
    for v in ponte simulador; do
        if [ -n "${!v}" ]; then
            kill -KILL "${!v}" 2>/dev/null || true
            wait "${!v}" 2>/dev/null || true
        fi
    done
    if [ "$rc" -ne 0 ] && $mexeu_no_sistema; then
        echo "testa-pacote: limpando depois da falha: pacote, $DADOS e usuário autotarvelo" >&2
        if pacote_presente; then
            echo "autotarvelo $PERGUNTA boolean true" | debconf-set-selections 2>/dev/null || true
            timeout "$LIMITE_DPKG" dpkg --purge autotarvelo >/dev/null 2>&1 || true
        fi
        rm -rf --one-file-system "$DADOS" 2>/dev/null || true
        apaga_usuario
        echo PURGE | debconf-communicate autotarvelo >/dev/null 2>&1 || true
    fi
    rm -rf "$tmp"
}
trap limpa EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A process that is gone, or a zombie waiting to be reaped (kill -0 still
# reaches a zombie, so it cannot tell).
terminou() {
    local estado
    estado=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 0
    [ -z "$estado" ] || [ "$estado" = Z ]
}

# Stops the process whose pid is in the variable named $1 with SIGTERM and
# leaves its exit status in $status; one that is still there after
# LIMITE_FECHA seconds is killed and the test fails.
para() {
    local pid=${!1} i
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < LIMITE_FECHA * 10; i++)); do
        terminou "$pid" && break
        sleep 0.1
    done
    if ! terminou "$pid"; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        printf -v "$1" ''
        falha "$2 não fechou em $LIMITE_FECHA s depois do SIGTERM (morto com SIGKILL)"
    fi
    status=0
    wait "$pid" || status=$?
    printf -v "$1" ''
}

# Polls a check ($2...) every 0.1 s for up to $1 seconds; gives up at once
# when the bridge ends before the check holds. The caller says what failed.
espera() {
    local decimos=$(($1 * 10)) i
    shift
    for ((i = 0; i < decimos; i++)); do
        "$@" && return 0
        if [ -n "$ponte" ] && terminou "$ponte"; then
            "$@"
            return
        fi
        sleep 0.1
    done
    return 1
}

# Starts the installed bridge as the unit does: that user, that environment,
# headless, in the installed folders. setpriv execs the program itself, so
# the signals reach it directly.
parte_ponte() {
    saida_ponte=$1
    # shellcheck disable=SC2046
    setpriv --reuid=autotarvelo --regid=autotarvelo --init-groups -- \
        env $(grep -E '^[A-Z_]+=' /etc/default/autotarvelo) \
        /usr/bin/autotarvelo --sem-janela --espelhar-log 2>"$saida_ponte" &
    ponte=$!
}

# The station's database as the service's user reads it (no file of the
# database ever becomes root's).
sql() { runuser -u autotarvelo -- sqlite3 -cmd '.timeout 5000' "$BANCO" "$@"; }
vendas() { sql "SELECT COUNT(*) FROM Abastecimento" 2>/dev/null || echo -1; }
ha_vendas() { [ "$(vendas)" -eq "$1" ]; }
liberou() { grep -qs 'RX (&I)' "$1"; }
tem_arquivo() { [ -s "$1" ]; }

ini() {  # key, value: one line of the station's INI (CR LF)
    sed -i -e "s|^$1=.*|$1=$2\r|" "$INI"
    grep -q "^$1=$2"$'\r$' "$INI" || falha "o INI não tem a linha $1="
}

# One sale offered by the concentrator simulator (scenario $1), read and
# stored by the installed bridge and released with (&I); both run as the
# service's user, so the simulator's pseudo-terminal is that user's too.
vende_no_simulador() {
    local cenario=$1 esperadas=$2 pasta
    pasta=$(mktemp -d -p "$tmp")
    chown autotarvelo:autotarvelo "$pasta"
    setpriv --reuid=autotarvelo --regid=autotarvelo --init-groups -- /usr/bin/simulador_concentrador \
        --cenario "$cenario" --arquivo-porta "$pasta/porta" --transcricao "$pasta/transcricao" \
        </dev/null >"$pasta/simulador.saida" 2>&1 &
    # shellcheck disable=SC2034  # read by name in para and limpa
    simulador=$!
    espera 10 tem_arquivo "$pasta/porta" \
        || falha "o simulador instalado não abriu a porta em 10 s: $(cat "$pasta/simulador.saida")"
    ini "Nome do Fabricante" SIMULADOR
    ini "Porta de Comunicacao" "$(cat "$pasta/porta")"
    parte_ponte "$pasta/ponte.saida"
    espera 60 ha_vendas "$esperadas" \
        || falha "a ponte instalada não gravou a venda do simulador em 60 s (há $(vendas)): $(cat "$saida_ponte")"
    espera 20 liberou "$pasta/transcricao" \
        || falha "a ponte instalada não liberou a venda com (&I) em 20 s: $(cat "$saida_ponte")"
    para ponte "a ponte instalada"
    [ "$status" -eq 0 ] || falha "a ponte instalada saiu com $status ao SIGTERM: $(cat "$pasta/ponte.saida")"
    para simulador "o simulador instalado"
    [ "$status" -eq 0 ] || falha "o simulador instalado saiu com $status ao SIGTERM"
}

# ---- Leftovers of an earlier run, or of any purge: a clean slate.
comeca_do_zero

# ---- Build
constroi_pacote
passo "pacote $deb"

dependencias=$(dpkg-deb -f "$deb" Depends)
# From dpkg-shlibdeps (the libraries the program links), the SQL drivers,
# which are plug-ins no library links, and debconf, which asks at purge.
for d in libc6 libstdc++6 libqt6core6 libqt6sql6 libqt6network6 libqt6widgets6 libqt6gui6 \
         libqt6sql6-sqlite libqt6sql6-psql debconf; do
    tr ',' '\n' <<<"$dependencias" | awk '{print $1}' | grep -qxF "$d" || falha "Depends sem $d: $dependencias"
done
conteudo=$(dpkg-deb -c "$deb")
grep -Eq '^-rwxr-xr-x .* \./usr/bin/autotarvelo$' <<<"$conteudo" || falha "o .deb não traz /usr/bin/autotarvelo executável"
controle=$tmp/controle
dpkg-deb -e "$deb" "$controle"
for s in postinst prerm postrm templates conffiles; do
    [ -f "$controle/$s" ] || falha "o .deb não traz o $s"
done
grep -qx "Template: $PERGUNTA" "$controle/templates" || falha "o templates não tem a pergunta $PERGUNTA"
[ "$(sed -n "/^Template: ${PERGUNTA//\//\\/}\$/,/^\$/p" "$controle/templates" | sed -n 's/^Default: //p')" = false ] \
    || falha "a resposta padrão de $PERGUNTA não é guardar os dados"

# ---- Install
mexeu_no_sistema=true
timeout "$LIMITE_DPKG" apt-get install -y -q --no-install-recommends "./$deb" >"$tmp/instala.saida" 2>&1 \
    || falha "apt-get install ./$deb: $(tail -n 20 "$tmp/instala.saida")"
lista=$(dpkg -L autotarvelo)
for f in /usr/bin/autotarvelo /usr/bin/simulador_concentrador "$UNIDADE" /etc/default/autotarvelo \
         "$DOC/exemplos/AutoTarveloCompany.INI" "$DOC/INSTALACAO.md" "$DOC/ESQUEMA-BANCO.md"; do
    grep -qx "$f" <<<"$lista" || falha "dpkg -L não mostra $f"
    [ -e "$f" ] || falha "$f não foi instalado"
done

getent passwd autotarvelo >/dev/null || falha "o usuário autotarvelo não existe"
[ "$(getent passwd autotarvelo | cut -d: -f7)" = /usr/sbin/nologin ] || falha "autotarvelo tem shell de login"
id -nG autotarvelo | tr ' ' '\n' | grep -qx dialout || falha "autotarvelo não está no grupo dialout: $(id -nG autotarvelo)"
for p in "$SISTEMA/Logs" "$DADOS/C/Automacao" "$DADOS/C/vb5/vrk" "$DADOS/rede"; do
    [ -d "$p" ] || falha "a pasta $p não existe"
    [ "$(stat -c %U "$p")" = autotarvelo ] || falha "$p é de $(stat -c %U "$p"), não de autotarvelo"
done
[ "$(stat -c %U "$INI")" = autotarvelo ] || falha "o INI de partida não é de autotarvelo"
cmp -s "$INI" "$DOC/exemplos/AutoTarveloCompany.INI" || falha "o INI de partida não é o de exemplo"
# The postinst registers the purge's question (no apt-utils here, or dpkg -i).
[ "$(debconf-show autotarvelo 2>/dev/null | tr -d ' *')" = "$PERGUNTA:false" ] \
    || falha "a pergunta do expurgo não foi registrada: $(debconf-show autotarvelo 2>&1)"

# The example INI: the station's format (CR LF, a comment only on its own line)
# and every key the program reads.
exemplo=$DOC/exemplos/AutoTarveloCompany.INI
[ "$(grep -c $'\r$' "$exemplo")" -eq "$(wc -l <"$exemplo")" ] || falha "o INI de exemplo tem linha sem CR LF"
! grep -v '^;' "$exemplo" | grep -q ';' || falha "o INI de exemplo tem comentário depois de um valor"
for chave in "Quantidade de Bicos" "Codigo da Empresa" "Nome da Empresa" "Criar Log Timer" "Numero do Email" \
             "Concluido" "Nome Destinatario" "Email Remetente" "Email Destinatario" "Email Destinatario Copia" \
             "Usar IdentFID" "Nome do Fabricante" "Casas decimais da litragem" "Casas decimais do valor" \
             "Casas decimais do valor total" "Porta de Comunicacao" "Pasta da automacao" \
             "Computador com automacao" "Tipo" "Arquivo" "Conexao"; do
    grep -q "^$chave=" "$exemplo" || falha "o INI de exemplo não tem a chave \"$chave\""
done

verificacao=$(systemd-analyze verify "$UNIDADE" 2>&1) || falha "systemd-analyze verify: $verificacao"
[ -z "$verificacao" ] || falha "systemd-analyze verify reclama: $verificacao"

versao=$(runuser -u autotarvelo -- /usr/bin/autotarvelo --version) || falha "autotarvelo --version"
[ "$versao" = 4.06.23-a ] || falha "autotarvelo --version disse \"$versao\""

# ---- First start, in demonstration mode (no concentrator): it lays out the
# database.
ini "Nome do Fabricante" DEMONSTRACAO
ini "Computador com automacao" "$(hostname)"
partiu_em_demonstracao() { grep -qs 'EM DEMONSTRACAO - DESCONECTADO COM O CONCENTRADOR' "$saida_ponte"; }
parte_ponte "$tmp/demonstracao.saida"
espera 20 partiu_em_demonstracao || falha "a ponte instalada não partiu em 20 s: $(cat "$saida_ponte")"
para ponte "a ponte instalada"
[ "$status" -eq 0 ] || falha "a ponte instalada saiu com $status ao SIGTERM"
mapfile -t logs < <(ls "$SISTEMA/Logs/")
[ "${#logs[@]}" -ge 1 ] || falha "a ponte instalada não escreveu log"
[ "$(stat -c %U "$SISTEMA/Logs/${logs[0]}")" = autotarvelo ] || falha "o log não é de autotarvelo"
[ -f "$BANCO" ] || falha "a ponte instalada não criou o banco SQLite"
# The metrics file of /etc/default, in the package's folder: written by the
# service's user, and read by another (node-exporter runs as its own user)
# through /var/lib/autotarvelo, which that user may cross but not list.
METRICAS=$DADOS/metricas/autotarvelo.prom
[ "$(stat -c %a "$DADOS")" = 751 ] || falha "$DADOS ficou $(stat -c %a "$DADOS"), não 751"
[ "$(stat -c %U:%G:%a "$DADOS/metricas")" = autotarvelo:autotarvelo:775 ] \
    || falha "a pasta das métricas ficou $(stat -c %U:%G:%a "$DADOS/metricas" 2>&1)"
grep -qx 'autotarvelo_estado{estado="demonstracao"} 1' "$METRICAS" 2>/dev/null \
    || falha "a ponte instalada não gravou as métricas em $METRICAS: $(cat "$saida_ponte")"
[ "$(stat -c %U "$METRICAS")" = autotarvelo ] || falha "o arquivo de métricas não é de autotarvelo"
runuser -u nobody -- cat "$METRICAS" >/dev/null 2>&1 || falha "outro usuário não lê $METRICAS"
! runuser -u nobody -- ls "$DADOS" >/dev/null 2>&1 || falha "outro usuário lista $DADOS"
! runuser -u nobody -- cat "$BANCO" >/dev/null 2>&1 || falha "outro usuário lê o banco"

# ---- A real sale, from the simulator through the installed bridge. The
# station's nozzle records are set for both nozzles now: the second sale,
# after the purge and the reinstall, finds them only if they were kept.
sql "INSERT OR REPLACE INTO CadastroBico (CodigoEmpresa, Bico, Produto, Texto) VALUES
         (1, 1, 1, 'GASOLINA COMUM 1'), (1, 2, 2, 'DIESEL S10 1');
     INSERT OR REPLACE INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem) VALUES
         (1, 1, 123188300, '', 0), (1, 2, 87545600, '', 0);"
cat >"$tmp/venda1.cenario" <<'CENARIO'
modelo 5
firmware 0207
venda bico=01 valor=012345 litros=026840 preco=4599 tempo=0130 encerrante=0001234567
encerrante 01 0001234567
CENARIO
cat >"$tmp/venda2.cenario" <<'CENARIO'
modelo 5
firmware 0207
venda bico=02 valor=005000 litros=010870 preco=4599 tempo=0055 encerrante=0000876543
encerrante 02 0000876543
CENARIO
vende_no_simulador "$tmp/venda1.cenario" 1
venda1=$(sql "SELECT * FROM Abastecimento")
grep -q '^1|1|.*|1|1|45990|268400|1234500|.*|GASOLINA COMUM 1|' <<<"$venda1" \
    || falha "a venda do simulador não foi gravada como oferecida: $venda1"

# ---- Remove: the station's data and the user stay.
timeout "$LIMITE_DPKG" dpkg -r autotarvelo >/dev/null 2>&1 || falha "dpkg -r"
[ ! -e /usr/bin/autotarvelo ] || falha "dpkg -r deixou o programa"
[ -f "$INI" ] && [ -f "$BANCO" ] && [ -f "$SISTEMA/Logs/${logs[0]}" ] || falha "dpkg -r apagou dados do posto"
getent passwd autotarvelo >/dev/null || falha "dpkg -r apagou o usuário"

# ---- Purge with nobody to answer: the data, the sale and the owner stay,
# and the purge says so and where.
cp -p "$INI" "$tmp/ini.antes"
uid_antes=$(id -u autotarvelo)
timeout "$LIMITE_DPKG" apt-get purge -y autotarvelo >"$tmp/expurgo.saida" 2>&1 \
    || falha "apt-get purge: $(cat "$tmp/expurgo.saida")"
! pacote_presente || falha "apt-get purge deixou o pacote ($(estado_pacote))"
[ -f "$BANCO" ] || falha "o expurgo não interativo apagou o banco: $(ls -la "$DADOS" 2>&1)"
getent passwd autotarvelo >/dev/null || falha "o expurgo apagou o usuário e deixou os dados"
getent group autotarvelo >/dev/null || falha "o expurgo apagou o grupo e deixou os dados"
[ "$(sql "SELECT * FROM Abastecimento")" = "$venda1" ] || falha "o expurgo não interativo mexeu nas vendas"
cmp -s "$INI" "$tmp/ini.antes" && [ -f "$SISTEMA/Logs/${logs[0]}" ] || falha "o expurgo mexeu no INI ou nos logs"
grep -q "autotarvelo: os dados do posto FICARAM em $DADOS" "$tmp/expurgo.saida" \
    || falha "o expurgo não disse que os dados ficaram: $(cat "$tmp/expurgo.saida")"
grep -qF "$BANCO" "$tmp/expurgo.saida" || falha "o expurgo não disse onde está o banco"
[ ! -e /etc/default/autotarvelo ] || falha "apt-get purge deixou /etc/default/autotarvelo"
[ -z "$(debconf-show autotarvelo 2>/dev/null)" ] || falha "o expurgo deixou a pergunta no debconf: $(debconf-show autotarvelo)"

# The same purge where debconf is gone (the Debian policy does not promise
# it then): the package's own postrm, with /usr/share/debconf hidden.
# shellcheck disable=SC2016  # $1 is the inner shell's
unshare --mount sh -c 'mount -t tmpfs none /usr/share/debconf && [ ! -e /usr/share/debconf/confmodule ] &&
                       exec sh "$1" purge' sh "$controle/postrm" >"$tmp/sem-debconf.saida" 2>&1 \
    || falha "o postrm purge sem debconf falhou: $(cat "$tmp/sem-debconf.saida")"
grep -q "FICARAM em $DADOS" "$tmp/sem-debconf.saida" || falha "o postrm sem debconf não disse que os dados ficaram"
[ "$(sql "SELECT * FROM Abastecimento")" = "$venda1" ] && getent passwd autotarvelo >/dev/null \
    || falha "o postrm purge sem debconf apagou os dados ou o usuário"

# ---- Install again over the kept data: the same user, the station's INI as
# it was, and the bridge goes on with a second sale after the first. A file
# whose owner no longer exists (an owner removed by hand) is the service's
# again; one with a living owner keeps it.
orfao=40000
while getent passwd "$orfao" >/dev/null || getent group "$orfao" >/dev/null; do orfao=$((orfao + 1)); done
chown "$orfao:$orfao" "$BANCO"
touch "$DADOS/rede/de-root"
timeout "$LIMITE_DPKG" apt-get install -y -q --no-install-recommends "./$deb" >"$tmp/reinstala.saida" 2>&1 \
    || falha "apt-get install sobre os dados guardados: $(cat "$tmp/reinstala.saida")"
[ "$(id -u autotarvelo)" = "$uid_antes" ] || falha "a reinstalação trocou o usuário ($uid_antes → $(id -u autotarvelo))"
cmp -s "$INI" "$tmp/ini.antes" || falha "a reinstalação mexeu no INI do posto"
[ "$(stat -c %U:%G "$BANCO")" = autotarvelo:autotarvelo ] || falha "o banco sem dono ficou de $(stat -c %U:%G "$BANCO")"
[ "$(stat -c %U:%G "$DADOS/rede/de-root")" = root:root ] || falha "a reinstalação mudou o dono de um arquivo de root"
rm -f "$DADOS/rede/de-root"
vende_no_simulador "$tmp/venda2.cenario" 2
[ "$(sql "SELECT * FROM Abastecimento WHERE Sequencia = 1")" = "$venda1" ] || falha "a primeira venda mudou depois da reinstalação"
venda2=$(sql "SELECT Sequencia, Bico, ValorTotal, TextoBico FROM Abastecimento WHERE Sequencia <> 1")
[ "$venda2" = "2|2|500000|DIESEL S10 1" ] || falha "a segunda venda, depois da reinstalação: \"$venda2\""

# ---- The data go only on purpose: the answer "delete" given beforehand, as
# INSTALACAO.md says, then the purge.
echo "autotarvelo $PERGUNTA boolean true" | debconf-set-selections
timeout "$LIMITE_DPKG" apt-get purge -y autotarvelo >"$tmp/apaga.saida" 2>&1 \
    || falha "apt-get purge com a resposta de apagar: $(cat "$tmp/apaga.saida")"
[ ! -e "$DADOS" ] || falha "o expurgo com a resposta de apagar deixou $DADOS"
! getent passwd autotarvelo >/dev/null || falha "o expurgo que apagou os dados deixou o usuário"
! getent group autotarvelo >/dev/null || falha "o expurgo que apagou os dados deixou o grupo"
grep -q "autotarvelo: dados do posto ($DADOS) e usuario autotarvelo apagados" "$tmp/apaga.saida" \
    || falha "o expurgo não disse que apagou: $(cat "$tmp/apaga.saida")"
# The answer was for that purge only.
[ -z "$(debconf-show autotarvelo 2>/dev/null)" ] || falha "a resposta de apagar ficou no debconf"

passo "ok: instala, lista, cria usuário e pastas, a unidade passa no systemd-analyze, a ponte instalada parte, grava a venda do simulador e fecha; remove guarda os dados; o expurgo sem resposta (com ou sem debconf) guarda banco, vendas e usuário e diz onde; reinstalar continua com a segunda venda; apagar os dados só de propósito"
