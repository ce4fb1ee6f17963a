# Sourced by scripts/testa-pacote.sh and scripts/testa-systemd.sh: what both
# do with the package on this machine. The caller defines passo, falha, DADOS,
# LIMITE_DPKG and tmp.

estado_pacote() { dpkg-query -W -f='${db:Status-Abbrev}' autotarvelo 2>/dev/null || true; }
pacote_presente() { local e; e=$(estado_pacote); [ -n "${e// /}" ] && [ "$e" != "un " ]; }
apaga_usuario() {
    if getent passwd autotarvelo >/dev/null; then userdel autotarvelo >/dev/null 2>&1 || true; fi
    if getent group autotarvelo >/dev/null; then groupdel autotarvelo >/dev/null 2>&1 || true; fi
}

# Leftovers of an earlier run, or of any purge: a clean slate. Data a purge
# kept are copied to /var/backups before they go.
comeca_do_zero() {
    if pacote_presente; then
        passo "expurgando a instalação anterior ($(estado_pacote))"
        timeout "$LIMITE_DPKG" dpkg --purge autotarvelo >/dev/null 2>&1 || falha "dpkg --purge da instalação anterior"
    fi
    if [ -e "$DADOS" ]; then
        mkdir -p /var/backups
        local copia
        copia=/var/backups/autotarvelo-dados-$(date +%F-%H%M%S).tar.gz
        passo "$DADOS ficou de um expurgo anterior: cópia em $copia, depois apago a pasta e o usuário"
        tar czf "$copia" --one-file-system -C /var/lib autotarvelo || falha "não consegui copiar $DADOS para $copia"
        rm -rf --one-file-system "$DADOS" || true
        [ ! -e "$DADOS" ] || falha "$DADOS não foi apagado por inteiro (há algo montado ali?)"
        apaga_usuario
    fi
}

# The package built into dist/; sets deb to its path.
constroi_pacote() {
    scripts/pacote.sh >"$tmp/pacote.saida" 2>&1 || falha "scripts/pacote.sh: $(tail -n 30 "$tmp/pacote.saida")"
    local debs
    mapfile -t debs < <(ls -1 dist/autotarvelo_*.deb)
    [ "${#debs[@]}" -eq 1 ] || falha "esperava um .deb em dist/, há ${#debs[@]}"
    deb=${debs[0]}
}
