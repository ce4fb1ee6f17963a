#!/usr/bin/env bash
# The installed package under the real service manager: systemd 252 runs as
# PID 1 of namespaces of its own, the package is installed from inside them
# (the maintainer scripts see a running systemd), and the unit as shipped
# starts the bridge, tells readiness and state, keeps it under its sandbox,
# sends its lines to the journal, kills it when the watchdog is not fed,
# restarts it or not by its exit status, stops it, and restarts it on an
# upgrade. The simulator plays the concentrator.
#
#   scripts/testa-systemd.sh     as root; AUTOTARVELO_BUILD names the build folder (build/)
#
# Like scripts/testa-pacote.sh it installs the package system-wide, so it
# belongs on a CI or throwaway machine, starts from the same clean slate and
# cleans up the same documented way (the answer "delete" given beforehand,
# then the purge).
#
# The namespaces share the machine's file system, and systemd's start-up units
# would act on the machine through it (systemd-tmpfiles-setup empties /tmp).
# So before systemd starts: private tmpfs on /run, /tmp, /var/tmp and
# /var/log/journal, /proc/sys read-only, /dev/kmsg and /dev/console private,
# a cgroup of its own, and every unit that sysinit.target and local-fs.target
# pull in masked (a link to /dev/null in the private /run/systemd/system),
# journald's excepted. systemd boots into a target of its own that pulls in
# nothing; the units pulled in by generators are masked from the running
# manager's own list before anything is started. A unit outside a short
# allow-list that becomes active fails the test, and a file left in the
# machine's /tmp must still be there at the end. Every wait has a time limit;
# the trap takes the namespaces down and removes the package, its data and
# its user, also on a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

falha() { echo "testa-systemd: FALHOU: $*" >&2; exit 1; }
passo() { echo "testa-systemd: $*"; }

[ "$(id -u)" -eq 0 ] || falha "precisa de root: sobe o systemd em namespaces e instala o pacote no sistema"
export AUTOTARVELO_BUILD=${AUTOTARVELO_BUILD:-build}
[ -f "$AUTOTARVELO_BUILD/CPackConfig.cmake" ] || falha "$AUTOTARVELO_BUILD não é uma pasta de compilação configurada"
for c in unshare nsenter sqlite3 dpkg-deb iconv findmnt; do
    command -v "$c" >/dev/null || falha "falta o $c (scripts/instala-dependencias.sh)"
done
[ -x /lib/systemd/systemd ] || falha "falta o systemd (scripts/instala-dependencias.sh)"
export DEBIAN_FRONTEND=noninteractive
inicio=$SECONDS

DADOS=/var/lib/autotarvelo
SISTEMA=$DADOS/C/Tarvelo/AutoTarveloCompany
INI=$SISTEMA/AutoTarveloCompany.INI
BANCO=$SISTEMA/AutoTarvelo.db
PERGUNTA=autotarvelo/apagar-dados
UNIDADE=autotarvelo.service
ALVO=autotarvelo-teste.target
# Inside the namespaces (the private /run): the simulator's files, the
# packages, the serial port's link.
NS=/run/autotarvelo-teste
LINK=$NS/serial/by-id/usb-Tarvelo_CBC05-if00-port0
LIMITE_DPKG=300        # seconds for one apt-get or dpkg run
LIMITE_PARTIDA=150     # seconds for systemctl start: the unit's TimeoutStartSec and a margin
LIMITE_PARADA=30       # the unit's TimeoutStopSec
# The test's drop-in: a refused system call kills (SIGSYS) instead of failing
# quietly with EPERM; a watchdog and a restart pause short enough for CI; no
# core file of the process the watchdog aborts; and every end of the bridge
# written down as systemd saw it (the unit is unloaded once inactive, and
# its exit status with it). The package keeps its values.
VIGIA=10
PAUSA=1
# Units that may be active in the namespaces: the test's target, the bridge,
# journald, and the targets the unit's default dependencies pull in (a target
# runs nothing; what they would pull in is masked). Slices and the manager's
# own scope are its bookkeeping; mounts and devices are compared with those
# present at boot.
PERMITIDAS="$ALVO $UNIDADE systemd-journald.service systemd-journald.socket systemd-journald-dev-log.socket
            systemd-journald-audit.socket sysinit.target local-fs.target local-fs-pre.target swap.target
            cryptsetup.target integritysetup.target veritysetup.target network-online.target
            -.slice system.slice init.scope"

# ---- What this script started, and the clean-up.
tmp=$(mktemp -d)
marca=$(mktemp /tmp/autotarvelo-systemd-marca.XXXXXX)
conteudo_marca="testa-systemd $$ $(date +%s%N)"
echo "$conteudo_marca" >"$marca"
unshare_pid=""
pid1=""
cgroup=""
mexeu_no_sistema=false

# estado_pacote, pacote_presente, apaga_usuario, comeca_do_zero, constroi_pacote
. scripts/pacote-comum.sh
vivo() { [ -n "$pid1" ] && [ -d "/proc/$pid1" ] && [ "$(cat "/proc/$pid1/comm" 2>/dev/null)" = systemd ]; }

# A command inside the namespaces, always with a time limit.
ns() {
    local limite=30
    if [ "$1" = -t ]; then limite=$2; shift 2; fi
    timeout -k 5 "$limite" nsenter -t "$pid1" -m -p -u -i -- "$@"
}
sctl() {
    local limite=()
    if [ "$1" = -t ]; then limite=(-t "$2"); shift 2; fi
    ns "${limite[@]}" systemctl --no-pager "$@"
}
prop() { sctl show -P "$1" "$UNIDADE"; }
dentro() { echo "/proc/$pid1/root$1"; }  # a path of the namespaces, seen from outside

desmonta_namespace() {
    if vivo; then
        # SIGKILL to a PID namespace's init ends every process in it.
        kill -KILL "$pid1" 2>/dev/null || true
    fi
    if [ -n "$unshare_pid" ]; then
        local i
        for ((i = 0; i < 100; i++)); do
            kill -0 "$unshare_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$unshare_pid" 2>/dev/null || true
        wait "$unshare_pid" 2>/dev/null || true
    fi
    if [ -n "$cgroup" ] && [ -d "$cgroup" ]; then
        local i
        for ((i = 0; i < 50; i++)); do
            find "$cgroup" -depth -type d -exec rmdir {} \; 2>/dev/null || true
            [ -d "$cgroup" ] || break
            sleep 0.1
        done
        [ ! -d "$cgroup" ] || echo "testa-systemd: o cgroup $cgroup ficou" >&2
    fi
    pid1=""
    unshare_pid=""
}

limpa() {
    local rc=$?
    set +e
    if [ "$rc" -ne 0 ] && $mexeu_no_sistema; then
        echo "testa-systemd: limpando depois da falha: pacote, $DADOS e usuário autotarvelo" >&2
        vivo && ns journalctl --no-pager -u "$UNIDADE" -n 40 >&2 2>/dev/null
        if pacote_presente; then
            echo "autotarvelo $PERGUNTA boolean true" | debconf-set-selections 2>/dev/null
            if vivo; then
                ns -t "$LIMITE_DPKG" dpkg --purge autotarvelo >/dev/null 2>&1
            fi
            pacote_presente && timeout "$LIMITE_DPKG" dpkg --purge autotarvelo >/dev/null 2>&1
        fi
        rm -rf --one-file-system "$DADOS" 2>/dev/null
        apaga_usuario
        echo PURGE | debconf-communicate autotarvelo >/dev/null 2>&1
    fi
    desmonta_namespace
    rm -rf "$tmp"
    if [ "$(cat "$marca" 2>/dev/null)" != "$conteudo_marca" ]; then
        echo "testa-systemd: FALHOU: o arquivo $marca no /tmp da máquina sumiu ou mudou" >&2
        rc=1
    fi
    rm -f "$marca"
    exit "$rc"
}
trap limpa EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Polls a check ($2...) every 0.2 s for up to $1 seconds.
espera() {
    local vezes=$(($1 * 5)) i
    shift
    for ((i = 0; i < vezes; i++)); do
        "$@" && return 0
        sleep 0.2
    done
    "$@"
}

# ---- The units sysinit.target and local-fs.target pull in, from the unit
# files themselves (Wants=, Requires=, ... and the .wants/.requires folders),
# followed through the targets.
PASTAS_UNIDADES=(/etc/systemd/system /run/systemd/system /lib/systemd/system /usr/lib/systemd/system)
arquivo_unidade() {
    local u=$1 p modelo
    modelo=$(sed -E 's/@[^.]+\./@./' <<<"$u")
    for p in "${PASTAS_UNIDADES[@]}"; do
        if [ -e "$p/$u" ]; then echo "$p/$u"; return; fi
        if [ "$modelo" != "$u" ] && [ -e "$p/$modelo" ]; then echo "$p/$modelo"; return; fi
    done
}
puxadas() {
    local u=$1 f p
    f=$(arquivo_unidade "$u")
    if [ -n "$f" ]; then
        cat "$f" "$f.d"/*.conf 2>/dev/null
        for p in "${PASTAS_UNIDADES[@]}"; do cat "$p/$u.d"/*.conf 2>/dev/null; done
    fi | sed -nE 's/^(Wants|Requires|Requisite|BindsTo|Upholds)=//p' | tr ' ' '\n'
    for p in "${PASTAS_UNIDADES[@]}"; do
        for f in "$p/$u.wants"/* "$p/$u.requires"/*; do
            [ -e "$f" ] || [ -L "$f" ] && basename "$f"
        done
    done
    true
}
puxadas_por() {
    local -A visto=()
    local fila=("$@") u novas
    while [ "${#fila[@]}" -gt 0 ]; do
        u=${fila[0]}
        fila=("${fila[@]:1}")
        [ -n "$u" ] && [ -z "${visto[$u]:-}" ] || continue
        visto[$u]=1
        echo "$u"
        mapfile -t novas < <(puxadas "$u")
        fila+=("${novas[@]}")
    done
}
# Masked: everything but targets (they run nothing) and journald's units.
mascarar() { grep -v -e '\.target$' -e '^systemd-journald' || true; }

# ---- Leftovers of an earlier run, or of any purge: the same clean slate as
# scripts/testa-pacote.sh.
comeca_do_zero

# ---- The package, and a newer build of it for the upgrade: the same files
# with a higher version (a "+" suffix sorts after the plain version).
constroi_pacote
versao=$(dpkg-deb -f "$deb" Version)
versao_nova=$versao+t1
dpkg --compare-versions "$versao_nova" gt "$versao" || falha "$versao_nova não é mais nova que $versao"
dpkg-deb -R "$deb" "$tmp/novo"
sed -i "s/^Version: .*/Version: $versao_nova/" "$tmp/novo/DEBIAN/control"
deb_novo=$tmp/autotarvelo_${versao_nova}_$(dpkg-deb -f "$deb" Architecture).deb
dpkg-deb --root-owner-group -b "$tmp/novo" "$deb_novo" >/dev/null || falha "dpkg-deb -b do pacote $versao_nova"
passo "pacotes $deb e $(basename "$deb_novo")"

# ---- systemd as PID 1 of its own namespaces.
estaticas=$(puxadas_por sysinit.target local-fs.target | mascarar)
[ -n "$estaticas" ] || falha "nenhuma unidade achada sob sysinit.target: onde estão as unidades do systemd?"
raiz_cgroup=$(findmnt -n -t cgroup2 -o TARGET | head -n 1)
[ -n "$raiz_cgroup" ] || falha "não há cgroup2 montado"
cgroup=$raiz_cgroup/autotarvelo-teste.$$
mkdir "$cgroup"
: >"$tmp/console"
lista_mascaras=${estaticas//$'\n'/ }
cat >"$tmp/preparo.sh" <<PREPARO
set -e
# Nothing in here may write to the machine's kernel settings, kernel log or console.
mount --bind /proc/sys /proc/sys
mount -o remount,bind,ro /proc/sys
mount --bind /dev/null /dev/kmsg
mount --bind $tmp/console /dev/console
mount -t tmpfs -o mode=0755,nosuid,nodev tmpfs /run
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /tmp
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /var/tmp
if [ -d /var/log/journal ]; then mount -t tmpfs -o mode=2755 tmpfs /var/log/journal; fi
# The cgroup made for this test is the root of the one systemd sees.
mount -t cgroup2 -o nosuid,nodev,noexec cgroup2 /sys/fs/cgroup
mkdir -p /run/systemd/system $NS
for u in $lista_mascaras; do ln -s /dev/null /run/systemd/system/\$u; done
printf '%s\n' '[Unit]' 'Description=AutoTarvelo: alvo do teste sob o systemd' 'DefaultDependencies=no' \
    >/run/systemd/system/$ALVO
exec env -i container=other PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    /lib/systemd/systemd --system --unit=$ALVO --show-status=no
PREPARO
mexeu_no_sistema=true
(
    echo "$BASHPID" >"$cgroup/cgroup.procs"
    exec unshare --pid --fork --kill-child --mount --uts --ipc --cgroup --mount-proc --propagation private -- \
        bash "$tmp/preparo.sh"
) >"$tmp/systemd.saida" 2>&1 &
unshare_pid=$!
achou_pid1() {
    local filho
    filho=$(cat "/proc/$unshare_pid/task/$unshare_pid/children" 2>/dev/null) || return 1
    pid1=${filho%% *}
    vivo
}
espera 20 achou_pid1 || falha "o systemd não partiu em 20 s: $(cat "$tmp/systemd.saida")"
rodando() { [ "$(sctl is-system-running 2>/dev/null)" = running ]; }
espera 30 rodando || falha "o systemd não chegou a running em 30 s: $(sctl is-system-running 2>&1) $(cat "$tmp/systemd.saida")"
passo "systemd $(ns systemctl --version | head -n 1 | cut -d' ' -f2) como PID 1 (pid $pid1 daqui), alvo $ALVO"

# Mounts and devices present at boot: the namespace's own and the machine's,
# which systemd only reflects.
mapfile -t montagens_iniciais < <(sctl list-units --all --plain --no-legend --type=mount,device --state=active,activating |
                                      awk '{print $1}')

ativas_fora_da_lista() {
    local u m ok
    while read -r u _; do
        ok=false
        for m in $PERMITIDAS "${montagens_iniciais[@]}"; do [ "$u" = "$m" ] && ok=true && break; done
        $ok || echo "$u"
    done < <(sctl list-units --all --plain --no-legend --state=active,activating,deactivating,reloading,failed)
}
confere_unidades() {
    local fora
    fora=$(ativas_fora_da_lista)
    [ -z "$fora" ] || falha "$1: unidades fora da lista permitida ficaram ativas: ${fora//$'\n'/ }"
}
# Every unit $@ pull in, as the running manager sees them (generators
# included), is masked, or a target, journald's, a slice or a mount there at boot.
nao_mascaradas() {
    local u m
    while read -r u; do
        [ -n "$u" ] || continue
        case "$u" in *.target | systemd-journald* | *.slice) continue ;; esac
        for m in "$@"; do [ "$u" = "$m" ] && continue 2; done
        for m in "${montagens_iniciais[@]}"; do [ "$u" = "$m" ] && continue 2; done
        [ "$(sctl show -P LoadState -- "$u")" = masked ] || echo "$u"
    done < <(sctl list-dependencies --all --plain "$@" | sed 's/^[[:space:]]*//' | sort -u)
}
faltam=$(nao_mascaradas sysinit.target local-fs.target)
if [ -n "$faltam" ]; then
    # Pulled in by a generator (systemd-remount-fs, from /etc/fstab): masked
    # now, before anything starts.
    for u in $faltam; do ln -sfn /dev/null "$(dentro /run/systemd/system)/$u"; done
    sctl daemon-reload
    faltam=$(nao_mascaradas sysinit.target local-fs.target)
    [ -z "$faltam" ] || falha "unidades de partida que não puderam ser mascaradas: ${faltam//$'\n'/ }"
fi
confere_unidades "na partida do systemd"

# ---- Install from inside: the maintainer scripts see a running systemd.
mkdir -p "$(dentro "$NS")/serial/by-id"
cp "$deb" "$deb_novo" "$(dentro "$NS")/"
instala() {  # the package file's name in $NS, and what the output is saved as
    ns -t "$LIMITE_DPKG" apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=60 \
        "$NS/$1" >"$tmp/$2.saida" 2>&1 || falha "apt-get install $1 nos namespaces: $(tail -n 20 "$tmp/$2.saida")"
}
instala "$(basename "$deb")" instala
[ "$(dpkg-query -W -f='${Version}' autotarvelo)" = "$versao" ] || falha "a versão instalada não é $versao"
sctl cat "$UNIDADE" >/dev/null || falha "o systemd dos namespaces não conhece $UNIDADE depois da instalação"
[ "$(prop UnitFileState)" = disabled ] || falha "a instalação ligou o serviço: $(prop UnitFileState)"
faltam=$(nao_mascaradas "$UNIDADE")
[ -z "$faltam" ] || falha "$UNIDADE puxa unidades que não estão mascaradas: ${faltam//$'\n'/ }"
confere_unidades "depois da instalação"

# ---- 8. Security exposure, of the unit as installed (before the test's drop-in).
seguranca=$(ns -t 60 systemd-analyze security --no-pager "$UNIDADE" 2>&1) \
    || falha "systemd-analyze security: $seguranca"
exposicao=$(sed -nE 's/.*Overall exposure level for [^:]*: ([0-9.]+).*/\1/p' <<<"$seguranca")
[ -n "$exposicao" ] || falha "systemd-analyze security não deu o nível: $seguranca"
awk -v e="$exposicao" 'BEGIN { exit !(e <= 2.0) }' \
    || falha "exposição $exposicao acima de 2.0: $(grep -E '^✗' <<<"$seguranca" | head -n 20)"
passo "8 segurança: systemd-analyze security $UNIDADE: $(grep 'Overall exposure' <<<"$seguranca")"

# The test's drop-in, in the namespaces' private /run (the package keeps its values).
mkdir -p "$(dentro "/run/systemd/system/$UNIDADE.d")"
cat >"$(dentro "/run/systemd/system/$UNIDADE.d/teste.conf")" <<DROPIN
[Service]
SystemCallErrorNumber=
WatchdogSec=$VIGIA
RestartSec=$PAUSA
LimitCORE=0
ExecStopPost=+/bin/sh -c 'echo "\$SERVICE_RESULT \$EXIT_CODE \$EXIT_STATUS" >>$NS/saidas'
DROPIN
sctl daemon-reload
[ "$(prop RestartUSec)" = "${PAUSA}s" ] || falha "o drop-in do teste não valeu: RestartUSec=$(prop RestartUSec)"
# systemd's number for "kill" (INT_MAX - 1) instead of an errno.
[ "$(prop SystemCallErrorNumber)" = 2147483646 ] \
    || falha "o drop-in do teste não fez a chamada recusada matar: SystemCallErrorNumber=$(prop SystemCallErrorNumber)"
passo "drop-in do teste: WatchdogSec=$VIGIA RestartSec=$PAUSA LimitCORE=0, uma chamada de sistema recusada mata com SIGSYS"
# "result code status" of each end of the bridge, in order.
saidas() { cat "$(dentro "$NS/saidas")" 2>/dev/null || true; }
ultima_saida() { saidas | tail -n 1; }

# ---- The station: this host name, the simulator's port through a link.
ini() {  # key, value: one line of the station's INI (CR LF)
    sed -i -e "s|^$1=.*|$1=$2\r|" "$INI"
    grep -q "^$1=$2"$'\r$' "$INI" || falha "o INI não tem a linha $1="
}
nome=$(ns cat /proc/sys/kernel/hostname)
ini "Computador com automacao" "$nome"
ini "Nome do Fabricante" SIMULADOR
ini "Porta de Comunicacao" "$LINK"
cp -p "$INI" "$tmp/ini.posto"

# Five sales waiting in the concentrator, which refuses the clock four times first.
cat >"$(dentro "$NS/vendas.cenario")" <<'CENARIO'
modelo 5
firmware 0207
relogio_falhas 4
venda bico=01 valor=012345 litros=026840 preco=4599 tempo=0130 encerrante=0001234567
venda bico=02 valor=005000 litros=010870 preco=4599 tempo=0055 encerrante=0000876543
venda bico=03 valor=020000 litros=040000 preco=5000 tempo=0210 encerrante=0000500000
venda bico=04 valor=007777 litros=015554 preco=5000 tempo=0040 encerrante=0000300000
venda bico=01 valor=001000 litros=002174 preco=4599 tempo=0012 encerrante=0001236741
encerrante 01 0001236741
encerrante 02 0000876543
encerrante 03 0000500000
encerrante 04 0000300000
CENARIO
# Run as root inside the namespaces; the pseudo-terminal gets the group and
# mode of a real serial port, so the service's user opens it through dialout.
nsenter -t "$pid1" -m -p -u -i -- /usr/bin/simulador_concentrador --cenario "$NS/vendas.cenario" \
    --link "$LINK" --controle "$NS/controle" --transcricao "$NS/transcricao" --arquivo-porta "$NS/porta" \
    </dev/null >"$tmp/simulador.saida" 2>&1 &
disown  # it ends with the namespaces
porta_pronta() { [ -s "$(dentro "$NS/porta")" ] && [ -L "$(dentro "$LINK")" ] && [ -p "$(dentro "$NS/controle")" ]; }
espera 10 porta_pronta || falha "o simulador não abriu a porta em 10 s: $(cat "$tmp/simulador.saida")"
pty=$(cat "$(dentro "$NS/porta")")
chgrp dialout "$pty" && chmod 0660 "$pty"
[ "$(stat -c %G:%a "$pty")" = dialout:660 ] || falha "o pty $pty ficou $(stat -c %U:%G:%a "$pty")"
[ "$(readlink "$(dentro "$LINK")")" = "$pty" ] || falha "o link $LINK não aponta para $pty"
controle() { timeout 5 sh -c 'echo "$1" >"$2"' sh "$1" "$(dentro "$NS/controle")" || falha "o simulador não leu o controle \"$1\""; }
liberadas() { grep -c 'RX (&I)' "$(dentro "$NS/transcricao")" 2>/dev/null || true; }

sql() { runuser -u autotarvelo -- sqlite3 -cmd '.timeout 5000' "$BANCO" "$@"; }
vendas() { sql "SELECT COUNT(*) FROM Abastecimento" 2>/dev/null || echo -1; }
linhas_log() { cat "$SISTEMA/Logs/"AUTOMACAO_*.LOG 2>/dev/null | grep -c 'Conectado com Sucesso' || true; }
ativo() { [ "$(prop ActiveState)" = active ]; }
estado() { prop StatusText; }

# ---- 1. Start and readiness.
conectou_antes=$(linhas_log)
t0=$SECONDS
sctl -t "$LIMITE_PARTIDA" start "$UNIDADE" >"$tmp/start.saida" 2>&1 \
    || falha "systemctl start: $(cat "$tmp/start.saida") (a ponte terminou assim: $(ultima_saida))"
# At the return the bridge has already opened the port (the line before
# READY=1): the start waited for the bridge, not just for the fork.
conectou_depois=$(linhas_log)
[ "$conectou_depois" -eq $((conectou_antes + 1)) ] \
    || falha "systemctl start voltou antes de a ponte abrir a porta: nenhum \"Conectado com Sucesso.\" novo no log"
[ "$(prop ActiveState)/$(prop SubState)" = active/running ] || falha "depois do start: $(prop ActiveState)/$(prop SubState)"
pid=$(prop MainPID)
invocacao=$(prop InvocationID)
[ "$(prop WatchdogUSec)" = "${VIGIA}s" ] || falha "o vigia do drop-in não valeu: WatchdogUSec=$(prop WatchdogUSec)"
prontidao_ms=$((($(prop ActiveEnterTimestampMonotonic) - $(prop ExecMainStartTimestampMonotonic)) / 1000))
passo "1 partida: systemctl start voltou em $((SECONDS - t0)) s, $prontidao_ms ms entre a partida do processo e o READY=1"
vistos=()
ultimo=""
for ((i = 0; i < 150; i++)); do
    e=$(estado)
    if [ "$e" != "$ultimo" ]; then vistos+=("$e"); ultimo=$e; fi
    [[ "$e" == "em operação"* ]] && break
    sleep 0.2
done
passo "1 estados vistos: $(printf '"%s" ' "${vistos[@]}")"
[[ "$ultimo" == "em operação"* ]] || falha "o estado não chegou a \"em operação\" em 30 s: $(printf '"%s" ' "${vistos[@]}")"
visto_relogio=false
for e in "${vistos[@]}"; do [ "$e" = "aguardando relógio" ] && visto_relogio=true; done
$visto_relogio || falha "com o relógio recusado o estado nunca foi \"aguardando relógio\": $(printf '"%s" ' "${vistos[@]}")"
[ "${vistos[0]}" = "aguardando relógio" ] || [ -z "${vistos[0]}" ] \
    || falha "o primeiro estado não foi \"aguardando relógio\": $(printf '"%s" ' "${vistos[@]}")"

# ---- 2. The sandbox: five sales stored and released under the unit's own
# hardening, the port given as a link; no system call refused (one would
# have killed the bridge with SIGSYS and restarted it).
ha_vendas() { [ "$(vendas)" -eq "$1" ] && [ "$(liberadas)" -ge "$1" ]; }
espera 60 ha_vendas 5 || falha "sob o sandbox: $(vendas) vendas gravadas e $(liberadas) liberadas em 60 s (esperava 5)"
[ "$(prop MainPID)" = "$pid" ] && [ "$(prop NRestarts)" = 0 ] && ativo \
    || falha "a ponte caiu durante as vendas: MainPID $(prop MainPID) (era $pid), NRestarts $(prop NRestarts), $(prop Result)"
! ns journalctl --no-pager -u "$UNIDADE" | grep -E 'SIGSYS|status=31' || falha "uma chamada de sistema foi recusada (SIGSYS)"
grep -q "Conectando com a Porta: $LINK" "$SISTEMA/Logs/"AUTOMACAO_*.LOG || falha "a ponte não abriu a porta pelo link $LINK"
# Nozzle and total (ten-thousandths) of each, in the order offered.
vendas_gravadas=$(sql "SELECT Bico, ValorTotal FROM Abastecimento ORDER BY Sequencia" | tr '\n' ' ')
[ "$vendas_gravadas" = "1|1234500 2|500000 3|2000000 4|777700 1|100000 " ] \
    || falha "as vendas gravadas não são as oferecidas: $vendas_gravadas"
passo "2 sandbox: 5 vendas gravadas e liberadas pelo link $LINK → $pty, sem SIGSYS, NRestarts 0"

# ---- 3. The journal holds the hourly log's lines, in UTF-8.
log_utf8() {
    local f
    for f in $(ls -1 "$SISTEMA/Logs/" | sort -t_ -k4,4n -k3,3n -k2,2n -k5,5n); do
        iconv -f CP1252 -t UTF-8 "$SISTEMA/Logs/$f" | sed 's/\r$//'
    done
}
jornal() { ns journalctl --no-pager -u "$UNIDADE" _SYSTEMD_INVOCATION_ID="$invocacao" -o cat; }
mesmas_linhas() { log_utf8 >"$tmp/log.txt"; jornal >"$tmp/jornal.txt"; cmp -s "$tmp/log.txt" "$tmp/jornal.txt"; }
espera 10 mesmas_linhas || falha "o journal e o log diferem: $(diff "$tmp/log.txt" "$tmp/jornal.txt" | head -n 20)"
nao_ascii=$(grep -c -P '[^\x00-\x7F]' "$tmp/jornal.txt" || true)
[ "$nao_ascii" -gt 0 ] || falha "nenhuma linha com acento no journal: a conversão para UTF-8 não foi posta à prova"
passo "3 journal: as $(wc -l <"$tmp/jornal.txt") linhas do log de hora em hora, $nao_ascii com acentos em UTF-8"

em_operacao() { [[ "$(estado)" == "em operação"* ]]; }
ultima_do_log() {
    local f
    f=$(ls -1 "$SISTEMA/Logs/" | sort -t_ -k4,4n -k3,3n -k2,2n -k5,5n | tail -n 1)
    tail -n 1 "$SISTEMA/Logs/$f" | iconv -f CP1252 -t UTF-8 | sed 's/\r$//'
}

# ---- 4. The watchdog: a stopped bridge feeds it no more; it is killed with
# Result: watchdog and started again.
antes=$(prop NRestarts)
ns kill -STOP "$pid"
t0=$SECONDS
reiniciou() { [ "$(prop NRestarts)" -gt "$antes" ] && ativo; }
espera $((VIGIA + LIMITE_PARADA + 30)) reiniciou \
    || falha "o vigia não reiniciou a ponte parada em $((VIGIA + LIMITE_PARADA + 30)) s: $(prop ActiveState)/$(prop SubState) $(prop Result)"
t_vigia=$((SECONDS - t0))
jornal_pid1() { ns journalctl --no-pager -u "$UNIDADE" _PID=1 -o cat; }
jornal_pid1 | grep -q 'Watchdog timeout' || falha "o journal não mostra o tempo do vigia esgotado"
saidas | grep -Eq '^watchdog (killed|dumped) ABRT$' || falha "a ponte parada não terminou por Result: watchdog: $(saidas)"
novo=$(prop MainPID)
[ "$novo" != "$pid" ] && [ "$novo" != 0 ] || falha "depois do vigia o MainPID é $novo (era $pid)"
espera 30 em_operacao || falha "a ponte reiniciada pelo vigia não chegou a \"em operação\": $(estado)"
passo "4 vigia: ponte parada com SIGSTOP morta (resultado, código, status: $(saidas | grep '^watchdog')) e partida de novo em $t_vigia s"
pid=$novo

# ---- 5. The restart policy by exit status, and the start-up error reported
# by systemctl start itself (it waits for READY=1 or the exit).
confere_unidades "antes da política de reinício"
sctl -t "$LIMITE_PARADA" stop "$UNIDADE" || falha "systemctl stop antes da política de reinício"
sem_reinicio() {  # exit status, what is wrong
    sctl reset-failed "$UNIDADE" 2>/dev/null || true
    if sctl -t "$LIMITE_PARTIDA" start "$UNIDADE" >"$tmp/start.saida" 2>&1; then
        falha "saída $1 ($2): systemctl start não disse que a partida falhou"
    fi
    falhou() { [ "$(prop ActiveState)" = failed ]; }
    espera 10 falhou || falha "saída $1 ($2): o serviço não ficou failed: $(prop ActiveState)/$(prop SubState)"
    # Three restart pauses: a restart would have come by then.
    sleep $((3 * PAUSA + 1))
    [ "$(prop ActiveState)" = failed ] && [ "$(prop NRestarts)" = 0 ] \
        || falha "saída $1 ($2): foi reiniciado: $(prop ActiveState)/$(prop SubState), NRestarts $(prop NRestarts)"
    [ "$(ultima_saida)" = "exit-code exited $1" ] || falha "esperava a saída $1 ($2), veio: $(ultima_saida)"
    passo "5 saída $1 ($2): systemctl start falhou, o serviço ficou failed, sem reinício em $((3 * PAUSA + 1)) s"
}
ini "Computador com automacao" OUTRO-COMPUTADOR
sem_reinicio 3 "não é este computador"
cp -p "$tmp/ini.posto" "$INI"
mkdir "$SISTEMA/AutoTarveloCompany.lck"
sem_reinicio 8 "trava indisponível"
rmdir "$SISTEMA/AutoTarveloCompany.lck"
# Nothing answers on port 1 of this machine.
ini Tipo POSTGRESQL
ini Conexao "host=127.0.0.1 port=1 dbname=posto user=automacao connect_timeout=5"
sctl reset-failed "$UNIDADE" 2>/dev/null || true
! sctl -t "$LIMITE_PARTIDA" start "$UNIDADE" >"$tmp/start.saida" 2>&1 \
    || falha "saída 2 (banco fora do ar): systemctl start não disse que a partida falhou"
saidas_2() { saidas | grep -c '^exit-code exited 2$' || true; }
[ "$(saidas_2)" -ge 1 ] || falha "esperava a saída 2 (banco fora do ar), veio: $(ultima_saida)"
duas_vezes() { [ "$(prop NRestarts)" -ge 2 ] && [ "$(saidas_2)" -ge 3 ]; }
espera $((10 * PAUSA + 20)) duas_vezes \
    || falha "saída 2 (banco fora do ar): não foi reiniciado: NRestarts $(prop NRestarts), $(saidas_2) saídas 2, $(prop ActiveState)/$(prop SubState)"
reinicios=$(prop NRestarts)
sctl -t "$LIMITE_PARADA" stop "$UNIDADE" || falha "systemctl stop entre os reinícios"
passo "5 saída 2 (banco fora do ar): systemctl start falhou, reiniciado sozinho $reinicios vezes até o stop ($(saidas_2) saídas 2)"
cp -p "$tmp/ini.posto" "$INI"
sctl reset-failed "$UNIDADE" 2>/dev/null || true

# ---- 7. An upgrade restarts the running service with the new program and
# keeps the station's INI, its database and its sales.
sctl -t "$LIMITE_PARTIDA" start "$UNIDADE" >"$tmp/start.saida" 2>&1 || falha "systemctl start antes da atualização: $(cat "$tmp/start.saida")"
espera 30 em_operacao || falha "antes da atualização a ponte não chegou a \"em operação\": $(estado)"
controle "venda bico=02 valor=003000 litros=006523 preco=4599 tempo=0020 encerrante=0000883066"
espera 30 ha_vendas 6 || falha "a sexta venda não foi gravada e liberada em 30 s ($(vendas), $(liberadas))"
pid=$(prop MainPID)
invocacao=$(prop InvocationID)
cmp -s "$INI" "$tmp/ini.posto" || falha "o INI do posto mudou antes da atualização"
vendas_antes=$(sql "SELECT * FROM Abastecimento ORDER BY Sequencia")
instala "$(basename "$deb_novo")" atualiza
[ "$(dpkg-query -W -f='${Version}' autotarvelo)" = "$versao_nova" ] || falha "a atualização não instalou $versao_nova"
espera 30 ativo || falha "depois da atualização o serviço ficou $(prop ActiveState)/$(prop SubState)"
novo=$(prop MainPID)
[ "$novo" != "$pid" ] && [ "$(prop InvocationID)" != "$invocacao" ] || falha "a atualização não reiniciou o serviço (MainPID $novo)"
programa=$(ns readlink "/proc/$novo/exe") || falha "não li o programa do processo $novo"
[ "$programa" = /usr/bin/autotarvelo ] || falha "depois da atualização roda \"$programa\", não o programa novo"
ns journalctl --no-pager -u "$UNIDADE" _SYSTEMD_INVOCATION_ID="$invocacao" -o cat | tail -n 1 | grep -q 'Finalizando\.$' \
    || falha "a ponte antiga não fechou com \"Finalizando.\" na atualização"
# The last end before the new start: the old bridge closed on SIGTERM with 0.
[ "$(saidas | tail -n 1)" = "success exited 0" ] || falha "a ponte antiga não saiu com 0 na atualização: $(ultima_saida)"
cmp -s "$INI" "$tmp/ini.posto" || falha "a atualização mexeu no INI do posto"
[ "$(sql "SELECT * FROM Abastecimento ORDER BY Sequencia")" = "$vendas_antes" ] || falha "a atualização mexeu nas vendas"
espera 30 em_operacao || falha "depois da atualização a ponte não chegou a \"em operação\": $(estado)"
controle "venda bico=03 valor=001500 litros=003000 preco=5000 tempo=0015 encerrante=0000503000"
espera 30 ha_vendas 7 || falha "depois da atualização a sétima venda não foi gravada e liberada em 30 s ($(vendas), $(liberadas))"
passo "7 atualização $versao → $versao_nova: serviço reiniciado (pid $pid → $novo, o antigo fechou com Finalizando.), INI igual, as 6 vendas iguais, a sétima gravada"
pid=$novo

# ---- 6. Stop: status 0, inactive (dead), within TimeoutStopSec, "Finalizando." last.
invocacao=$(prop InvocationID)
t0=$(date +%s%N)
sctl -t $((LIMITE_PARADA + 10)) stop "$UNIDADE" || falha "systemctl stop"
ms_parada=$((($(date +%s%N) - t0) / 1000000))
[ "$ms_parada" -lt $((LIMITE_PARADA * 1000)) ] || falha "systemctl stop levou $ms_parada ms (TimeoutStopSec $LIMITE_PARADA s)"
[ "$(prop ActiveState)/$(prop SubState)" = inactive/dead ] || falha "depois do stop: $(prop ActiveState)/$(prop SubState)"
[ "$(ultima_saida)" = "success exited 0" ] || falha "a ponte não saiu com status 0 no stop: $(ultima_saida)"
sctl status "$UNIDADE" >"$tmp/status.saida" 2>&1 || true
grep -q 'Active: inactive (dead)' "$tmp/status.saida" || falha "systemctl status não diz inactive (dead): $(cat "$tmp/status.saida")"
[[ "$(ultima_do_log)" == *" Finalizando." ]] || falha "a última linha do log não é o Finalizando.: $(ultima_do_log)"
[ "$(ns journalctl --no-pager -u "$UNIDADE" _SYSTEMD_INVOCATION_ID="$invocacao" -o cat | tail -n 1)" = "$(ultima_do_log)" ] \
    || falha "a última linha do journal não é a do log"
passo "6 parada: systemctl stop em $ms_parada ms, status 0, inactive (dead), última linha: $(ultima_do_log)"

# ---- No other unit ran: none active now, none of those the manager still
# holds was ever active, none it spoke of in the journal.
confere_unidades "no fim"
mapfile -t carregadas < <(sctl list-units --all --plain --no-legend | awk '{print $1}')
ja_ativas=$(sctl show -p Id -p ActiveEnterTimestampMonotonic -- "${carregadas[@]}" |
                awk -F= '$1 == "Id" { u = $2 } $1 == "ActiveEnterTimestampMonotonic" && $2 > 0 { print u }')
# (The bridge's unit, inactive now, is no longer held; journald's is.)
grep -qx systemd-journald.service <<<"$ja_ativas" || falha "o systemd não diz que o journald esteve ativo: ${ja_ativas//$'\n'/ }"
fora=""
for u in $ja_ativas; do
    for m in $PERMITIDAS "${montagens_iniciais[@]}"; do [ "$u" = "$m" ] && continue 2; done
    fora+=" $u"
done
[ -z "$fora" ] || falha "unidades fora da lista permitida estiveram ativas:$fora"
tratadas=$(ns journalctl --no-pager _PID=1 -o cat --output-fields=UNIT | sort -u) \
    || falha "journalctl não deu as unidades de que o systemd falou"
grep -qx "$UNIDADE" <<<"$tratadas" || falha "o journal do systemd não fala de $UNIDADE: ${tratadas//$'\n'/ }"
fora=""
for u in $tratadas; do
    for m in $PERMITIDAS "${montagens_iniciais[@]}"; do [ "$u" = "$m" ] && continue 2; done
    fora+=" $u"
done
[ -z "$fora" ] || falha "o systemd dos namespaces tratou de unidades fora da lista:$fora"

# ---- 9. Clean-up, the documented way: the answer "delete" given beforehand,
# then the purge, from inside (the maintainer scripts see systemd).
echo "autotarvelo $PERGUNTA boolean true" | debconf-set-selections
ns -t "$LIMITE_DPKG" apt-get purge -y -q -o DPkg::Lock::Timeout=60 autotarvelo >"$tmp/expurgo.saida" 2>&1 \
    || falha "apt-get purge nos namespaces: $(tail -n 20 "$tmp/expurgo.saida")"
! pacote_presente || falha "o expurgo deixou o pacote ($(estado_pacote))"
[ ! -e "$DADOS" ] && ! getent passwd autotarvelo >/dev/null || falha "o expurgo com a resposta de apagar deixou $DADOS ou o usuário"
[ "$(sctl show -P LoadState "$UNIDADE")" = not-found ] || falha "o systemd ainda conhece $UNIDADE depois do expurgo"
mexeu_no_sistema=false
desmonta_namespace
[ "$(cat "$marca")" = "$conteudo_marca" ] || falha "o arquivo $marca no /tmp da máquina sumiu ou mudou"
passo "9 limpeza: expurgado, namespaces desmontados, /tmp da máquina intacto"
passo "ok em $((SECONDS - inicio)) s: partida e prontidão, sandbox, journal, vigia, política de reinício, atualização, parada e exposição $exposicao sob o systemd $(systemctl --version | head -n 1 | cut -d' ' -f2)"
