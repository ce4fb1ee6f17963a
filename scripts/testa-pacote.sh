#!/usr/bin/env bash
# The Debian package as a station's installer meets it: built from an existing
# build folder, installed with apt-get, looked at with dpkg, started the way the
# service starts it, removed (the data stay) and purged (the data go).
#
#   scripts/testa-pacote.sh      as root; AUTOTARVELO_BUILD names the build folder (build/)
#
# It installs and removes the package system-wide, so it belongs on a CI or
# throwaway machine. Running it again starts from a clean slate: a package left
# installed by an earlier run is purged first. It refuses to touch a
# /var/lib/autotarvelo that no installed package owns.
set -euo pipefail
cd "$(dirname "$0")/.."

falha() { echo "testa-pacote: FALHOU: $*" >&2; exit 1; }
passo() { echo "testa-pacote: $*"; }

[ "$(id -u)" -eq 0 ] || falha "precisa de root: instala o pacote no sistema"
export AUTOTARVELO_BUILD=${AUTOTARVELO_BUILD:-build}
[ -f "$AUTOTARVELO_BUILD/CPackConfig.cmake" ] || falha "$AUTOTARVELO_BUILD não é uma pasta de compilação configurada"

DADOS=/var/lib/autotarvelo
SISTEMA=$DADOS/C/Tarvelo/AutoTarveloCompany
INI=$SISTEMA/AutoTarveloCompany.INI
UNIDADE=/usr/lib/systemd/system/autotarvelo.service
DOC=/usr/share/doc/autotarvelo

estado=$(dpkg-query -W -f='${db:Status-Abbrev}' autotarvelo 2>/dev/null || true)
if [ -n "${estado// /}" ] && [ "$estado" != "un " ]; then
    passo "expurgando a instalação anterior ($estado)"
    dpkg --purge autotarvelo >/dev/null
fi
[ ! -e "$DADOS" ] || falha "$DADOS existe sem pacote instalado: dados de alguém, não mexo"

# ---- Build
scripts/pacote.sh >/dev/null
mapfile -t debs < <(ls -1 dist/autotarvelo_*.deb)
[ "${#debs[@]}" -eq 1 ] || falha "esperava um .deb em dist/, há ${#debs[@]}"
deb=${debs[0]}
passo "pacote $deb"

dependencias=$(dpkg-deb -f "$deb" Depends)
# From dpkg-shlibdeps (the libraries the program links) and the SQL drivers,
# which are plug-ins no library links.
for d in libc6 libstdc++6 libqt6core6 libqt6sql6 libqt6network6 libqt6widgets6 libqt6gui6 \
         libqt6sql6-sqlite libqt6sql6-psql; do
    tr ',' '\n' <<<"$dependencias" | awk '{print $1}' | grep -qxF "$d" || falha "Depends sem $d: $dependencias"
done
conteudo=$(dpkg-deb -c "$deb")
grep -Eq '^-rwxr-xr-x .* \./usr/bin/autotarvelo$' <<<"$conteudo" || falha "o .deb não traz /usr/bin/autotarvelo executável"
for s in postinst prerm postrm conffiles; do
    dpkg-deb -I "$deb" "$s" >/dev/null 2>&1 || falha "o .deb não traz o $s"
done

# ---- Install
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "./$deb" >/dev/null \
    || falha "apt-get install ./$deb"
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

# ---- Start it as the unit does: that user, that environment, headless, in
# the installed folders (demonstration mode: no concentrator needed here).
sed -i -e "s/^Nome do Fabricante=.*/Nome do Fabricante=DEMONSTRACAO\r/" \
       -e "s/^Computador com automacao=.*/Computador com automacao=$(hostname)\r/" "$INI"
saida=$(mktemp)
trap 'rm -f "$saida"' EXIT
# shellcheck disable=SC2046
# setpriv execs the program itself, so the signal below reaches it directly.
setpriv --reuid=autotarvelo --regid=autotarvelo --init-groups -- env $(grep -E '^[A-Z_]+=' /etc/default/autotarvelo) \
    /usr/bin/autotarvelo --sem-janela --espelhar-log 2>"$saida" &
ponte=$!
for _ in $(seq 100); do
    grep -q 'EM DEMONSTRACAO - DESCONECTADO COM O CONCENTRADOR' "$saida" && break
    kill -0 "$ponte" 2>/dev/null || break
    sleep 0.2
done
grep -q 'EM DEMONSTRACAO - DESCONECTADO COM O CONCENTRADOR' "$saida" \
    || { kill "$ponte" 2>/dev/null || true; falha "a ponte instalada não partiu: $(cat "$saida")"; }
kill -TERM "$ponte"
status=0; wait "$ponte" || status=$?
[ "$status" -eq 0 ] || falha "a ponte instalada saiu com $status ao SIGTERM"
mapfile -t logs < <(ls "$SISTEMA/Logs/")
[ "${#logs[@]}" -ge 1 ] || falha "a ponte instalada não escreveu log"
[ "$(stat -c %U "$SISTEMA/Logs/${logs[0]}")" = autotarvelo ] || falha "o log não é de autotarvelo"
[ -f "$SISTEMA/AutoTarvelo.db" ] || falha "a ponte instalada não criou o banco SQLite"

# ---- Remove: the station's data and the user stay.
dpkg -r autotarvelo >/dev/null || falha "dpkg -r"
[ ! -e /usr/bin/autotarvelo ] || falha "dpkg -r deixou o programa"
[ -f "$INI" ] && [ -f "$SISTEMA/AutoTarvelo.db" ] && [ -f "$SISTEMA/Logs/${logs[0]}" ] \
    || falha "dpkg -r apagou dados do posto"
getent passwd autotarvelo >/dev/null || falha "dpkg -r apagou o usuário"

# ---- Purge: everything goes (INSTALACAO.md warns of it).
dpkg --purge autotarvelo >/dev/null || falha "dpkg --purge"
[ ! -e "$DADOS" ] || falha "dpkg --purge deixou $DADOS"
! getent passwd autotarvelo >/dev/null || falha "dpkg --purge deixou o usuário"
[ ! -e /etc/default/autotarvelo ] || falha "dpkg --purge deixou /etc/default/autotarvelo"

passo "ok: instala, lista, cria usuário e pastas, a unidade passa no systemd-analyze, a ponte instalada parte e fecha, remove guarda os dados, expurga apaga"
