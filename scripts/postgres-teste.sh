#!/usr/bin/env bash
# Throwaway PostgreSQL 15 server for the data-access tests.
#
#   scripts/postgres-teste.sh [start]   start it (or find it running) and print the export line
#   scripts/postgres-teste.sh stop      stop it and remove its data folder
#
# Only the export line goes to standard output, so
#   eval "$(scripts/postgres-teste.sh)"
# leaves AUTOTARVELO_PG_TESTE set in the calling shell. Trust authentication on
# 127.0.0.1 only: no password anywhere. fsync is off (-F): the data are thrown away.
set -euo pipefail

PORTA="${AUTOTARVELO_PG_PORTA:-5433}"
BANCO="tarvelo_teste"
BIN="${AUTOTARVELO_PG_BIN:-/usr/lib/postgresql/15/bin}"
ESTADO="${TMPDIR:-/tmp}/autotarvelo-pg-teste-${PORTA}.pasta"
LINHA="export AUTOTARVELO_PG_TESTE=\"host=127.0.0.1 port=${PORTA} dbname=${BANCO} user=postgres\""

aviso() { echo "postgres-teste: $*" >&2; }

# Runs a command as the postgres system user (the server refuses to run as root).
como_postgres() {
    if [ "$(id -u)" = "0" ]; then
        su postgres -s /bin/sh -c "$*"
    else
        sh -c "$*"
    fi
}

responde() { "$BIN/pg_isready" -q -h 127.0.0.1 -p "$PORTA" >/dev/null 2>&1; }

cria_banco() {
    local existe
    existe=$("$BIN/psql" -h 127.0.0.1 -p "$PORTA" -U postgres -d postgres -tAc \
        "SELECT 1 FROM pg_database WHERE datname = '${BANCO}'")
    if [ "$existe" != "1" ]; then
        "$BIN/createdb" -h 127.0.0.1 -p "$PORTA" -U postgres "$BANCO"
    fi
}

inicia() {
    if responde; then
        aviso "servidor já responde em 127.0.0.1:${PORTA}"
        cria_banco
        echo "$LINHA"
        return 0
    fi
    [ -x "$BIN/initdb" ] || { aviso "PostgreSQL não encontrado em $BIN"; exit 1; }
    local pasta
    pasta=$(mktemp -d "${TMPDIR:-/tmp}/autotarvelo-pg.XXXXXX")
    [ "$(id -u)" = "0" ] && chown postgres: "$pasta"
    como_postgres "'$BIN/initdb' -D '$pasta/data' -U postgres --auth=trust -E UTF8 --no-locale -N" >"$pasta/initdb.log" 2>&1 \
        || { aviso "initdb falhou (veja $pasta/initdb.log)"; exit 1; }
    como_postgres "'$BIN/pg_ctl' -D '$pasta/data' -l '$pasta/log' -w -t 30 -o \"-k $pasta -p $PORTA -c listen_addresses=127.0.0.1 -F\" start" >&2 \
        || { aviso "o servidor não subiu (veja $pasta/log)"; exit 1; }
    echo "$pasta" > "$ESTADO"
    for _ in $(seq 1 50); do
        responde && break
        sleep 0.2
    done
    responde || { aviso "o servidor não responde em 127.0.0.1:${PORTA}"; exit 1; }
    cria_banco
    aviso "servidor em 127.0.0.1:${PORTA}, dados em $pasta"
    echo "$LINHA"
}

para() {
    if [ ! -f "$ESTADO" ]; then
        aviso "nenhum servidor iniciado por este script na porta ${PORTA}"
        return 0
    fi
    local pasta
    pasta=$(cat "$ESTADO")
    if [ -d "$pasta/data" ]; then
        como_postgres "'$BIN/pg_ctl' -D '$pasta/data' -m fast -w stop" >&2 || true
    fi
    case "$pasta" in
        */autotarvelo-pg.*) rm -rf -- "$pasta" ;;
    esac
    rm -f -- "$ESTADO"
    aviso "servidor parado"
}

case "${1:-start}" in
    start) inicia ;;
    stop) para ;;
    *) aviso "uso: $0 [start|stop]"; exit 2 ;;
esac
