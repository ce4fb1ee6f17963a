#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, starts a throwaway
# PostgreSQL server for the database tests, runs CTest, stops the server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/instala-dependencias.sh
scripts/compila.sh
eval "$(scripts/postgres-teste.sh start)"
trap 'scripts/postgres-teste.sh stop >/dev/null 2>&1 || true' EXIT
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j 2 --timeout 600
