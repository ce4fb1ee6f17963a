#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the demo need.
set -euo pipefail
pacotes=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev libqt6sql6-sqlite libqt6sql6-psql
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql-15 sqlite3
  dpkg-dev file systemd
  prometheus
  xvfb xdotool x11-utils xauth libxcb1-dev trayer
  clang-14 libclang-rt-14-dev llvm-14
)
faltam=()
for p in "${pacotes[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltam+=("$p")
done
if [ ${#faltam[@]} -gt 0 ]; then
  sudo_=""; [ "$(id -u)" -ne 0 ] && sudo_="sudo"
  $sudo_ apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -q --no-install-recommends "${faltam[@]}"
fi
