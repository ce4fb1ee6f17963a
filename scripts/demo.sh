#!/usr/bin/env bash
# Runs the bridge's main job on its embedded default: a SQLite database in the
# program's folder and the concentrator simulator on a pseudo-terminal. Builds
# first; lays out demo/ (the folders the bridge expects) on every run; stops
# with Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/instala-dependencias.sh
scripts/compila.sh

demo="$PWD/demo"
raiz="$demo/C"
mkdir -p "$raiz/Tarvelo/AutoTarveloCompany/Logs" "$raiz/Automacao" "$raiz/vb5/vrk" "$demo/rede"
cat > "$raiz/Tarvelo/AutoTarveloCompany/AutoTarveloCompany.INI" <<INI
[OUTRAS]
Quantidade de Bicos=4
Codigo da Empresa=1
Nome da Empresa=AUTO POSTO DEMONSTRACAO
Criar Log Timer=SIM
[EMAIL]
Numero do Email=0
Concluido=SIM
[AUTOMACAO]
Usar IdentFID=SIM
Nome do Fabricante=DEMONSTRACAO
Porta de Comunicacao=COM1
[LOCALIZACAO]
Pasta da automacao=Automacao
Computador com automacao=$(hostname)
[BANCO]
Tipo=SQLITE
INI

logs="$raiz/Tarvelo/AutoTarveloCompany/Logs"
build/src/app/autotarvelo --sem-janela --raiz "$raiz" --rede "$demo/rede" &
ponte=$!
trap 'kill -TERM $ponte 2>/dev/null; wait $ponte 2>/dev/null; kill $mostra 2>/dev/null; exit 0' INT TERM
# Shows the current hour's log file as it grows (the bridge starts a new one every hour).
( while kill -0 $ponte 2>/dev/null; do
    timeout 60 tail -n +1 -F "$logs/AUTOMACAO_$(date +%d_%m_%Y_%H).LOG" 2>/dev/null | iconv -f CP1252 -t UTF-8 | tr -d '\r'
  done ) &
mostra=$!
wait $ponte
