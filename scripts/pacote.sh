#!/usr/bin/env bash
# Builds the Debian package into dist/: the program, the concentrator
# simulator, the systemd unit, an example INI and the installer's guide.
#
#   scripts/pacote.sh            installs what is missing, builds build/, packages
#
# AUTOTARVELO_BUILD names an existing build folder to package instead of
# build/ (it is brought up to date; nothing is installed then).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${AUTOTARVELO_BUILD:-}" ]; then
    build=$(cd "$AUTOTARVELO_BUILD" && pwd)
    cmake --build "$build" -j 2 --target autotarvelo simulador_concentrador
else
    scripts/instala-dependencias.sh
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j 2 --target autotarvelo simulador_concentrador
    build="$PWD/build"
fi
mkdir -p dist
rm -f dist/autotarvelo_*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake)
ls -1 dist/autotarvelo_*.deb
