#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, starts a throwaway
# PostgreSQL server for the database tests, runs CTest, stops the server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/instala-dependencias.sh
scripts/compila.sh
# The sanitizer build (clang, build-san/) goes on beside the tests below: they
# spend most of their time waiting on the simulator's line, and they are meant
# to pass on a loaded machine. Its tests run at the end.
# A session of its own, so that a failure here stops the whole build with it.
setsid scripts/testa-sanitizadores.sh --so-compila >build/compilacao-san.log 2>&1 &
compilacao_san=$!
encerra() {
    kill -- -"$compilacao_san" 2>/dev/null || true
    $ja_respondia || scripts/postgres-teste.sh stop >/dev/null 2>&1 || true
}
# A server that already answers (started by hand, or by another run) is used
# and left running; one started here is stopped at the end.
ja_respondia=false
/usr/lib/postgresql/15/bin/pg_isready -q -h 127.0.0.1 -p "${AUTOTARVELO_PG_PORTA:-5433}" && ja_respondia=true
# The assignment alone keeps the script's exit status: inside eval's argument
# a failed start would pass unnoticed.
exporta_pg=$(scripts/postgres-teste.sh start)
eval "$exporta_pg"
trap encerra EXIT
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j 2
# The Debian package, installed and removed as a station's installer would:
# only as root (it installs system-wide), as CI runs.
# Then the installed package under systemd itself, booted in namespaces of
# its own (scripts/testa-systemd.sh), also only as root.
if [ "$(id -u)" -eq 0 ]; then
    AUTOTARVELO_BUILD=build scripts/testa-pacote.sh
    AUTOTARVELO_BUILD=build scripts/testa-systemd.sh
else
    echo "testa.sh: the package checks (scripts/testa-pacote.sh, scripts/testa-systemd.sh) need root; skipped"
fi
# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the fuzz targets (clang build in build-san/).
if ! wait "$compilacao_san"; then
    echo "testa.sh: the sanitizer build failed:" >&2
    tail -60 build/compilacao-san.log >&2
    exit 1
fi
grep '^sanitizadores:' build/compilacao-san.log || true
scripts/testa-sanitizadores.sh
