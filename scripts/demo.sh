#!/usr/bin/env bash
# Runs the bridge's main job on its embedded default: a SQLite database in the
# program's folder and the concentrator simulator on a pseudo-terminal, with a
# few sales waiting. Builds first; lays out demo/ (the folders the bridge
# expects) on every run; Ctrl+C closes both programs.
#
# While it runs, more sales can be handed to the simulator, for example:
#   echo "venda bico=02 valor=002500 litros=005436 preco=4599" > demo/simulador.ctl
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/instala-dependencias.sh
scripts/compila.sh

demo="$PWD/demo"
raiz="$demo/C"
logs="$raiz/Tarvelo/AutoTarveloCompany/Logs"
mkdir -p "$logs" "$raiz/Automacao" "$raiz/vb5/vrk" "$demo/rede"
rm -f "$demo/porta" "$demo/simulador.ctl"

build/tools/simulador_concentrador --cenario tools/simulador/demo.cenario --arquivo-porta "$demo/porta" \
    --controle "$demo/simulador.ctl" --transcricao "$demo/simulador.log" </dev/null >/dev/null &
simulador=$!
for _ in $(seq 50); do [ -s "$demo/porta" ] && break; sleep 0.1; done
porta=$(cat "$demo/porta")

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
Nome do Fabricante=SIMULADOR
Porta de Comunicacao=$porta
[LOCALIZACAO]
Pasta da automacao=Automacao
Computador com automacao=$(hostname)
[BANCO]
Tipo=SQLITE
INI

build/src/app/autotarvelo --sem-janela --raiz "$raiz" --rede "$demo/rede" &
ponte=$!
encerra() {
    kill -TERM $ponte 2>/dev/null; wait $ponte 2>/dev/null || true
    pkill -P $mostra 2>/dev/null || true; kill -TERM $simulador $mostra 2>/dev/null || true
    echo
    echo "Vendas gravadas em $raiz/Tarvelo/AutoTarveloCompany/AutoTarvelo.db:"
    sqlite3 -header -column "$raiz/Tarvelo/AutoTarveloCompany/AutoTarvelo.db" \
        "SELECT Sequencia, Data, Hora, Bico, Litragem/10000.0 AS Litros, ValorUnitario/10000.0 AS Preco, ValorTotal/10000.0 AS Total FROM Abastecimento" || true
    exit 0
}
trap encerra INT TERM
# Shows this hour's log file as it grows (the bridge starts a new file every hour).
( tail -n +1 -F "$logs/AUTOMACAO_$(date +%d_%m_%Y_%H).LOG" 2>/dev/null | while IFS= read -r linha; do
    printf '%s\n' "${linha%$'\r'}" | iconv -f CP1252 -t UTF-8
  done ) &
mostra=$!
wait $ponte || true
encerra
