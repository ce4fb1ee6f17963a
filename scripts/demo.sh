#!/usr/bin/env bash
# Runs the bridge's main job on its embedded default: a SQLite database in the
# program's folder and the concentrator simulator on a pseudo-terminal, with a
# few sales waiting. Builds first; lays out demo/ (the folders the bridge
# expects) on every run; Ctrl+C closes both programs.
#
# While it runs, more sales can be handed to the simulator, for example:
#   echo "venda bico=02 valor=002500 litros=005436 preco=4599" > demo/simulador.ctl
#
# AUTOTARVELO_BUILD names an existing build folder to use instead of build/
# (nothing is installed or built then); AUTOTARVELO_DEMO the folder to lay out
# instead of demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${AUTOTARVELO_BUILD:-}" ]; then
    build=$(cd "$AUTOTARVELO_BUILD" && pwd)
else
    scripts/instala-dependencias.sh
    scripts/compila.sh
    build="$PWD/build"
fi

demo="${AUTOTARVELO_DEMO:-$PWD/demo}"
raiz="$demo/C"
sistema="$raiz/Tarvelo/AutoTarveloCompany"
logs="$sistema/Logs"
banco="$sistema/AutoTarvelo.db"
mkdir -p "$logs" "$raiz/Automacao" "$raiz/vb5/vrk" "$demo/rede"
rm -f "$demo/porta" "$demo/simulador.ctl"

escreve_ini() {  # $1 manufacturer, $2 port
    cat > "$sistema/AutoTarveloCompany.INI" <<INI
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
Nome do Fabricante=$1
Porta de Comunicacao=$2
[LOCALIZACAO]
Pasta da automacao=Automacao
Computador com automacao=$(hostname)
[BANCO]
Tipo=SQLITE
INI
}
log_da_hora() { echo "$logs/AUTOMACAO_$(date +%d_%m_%Y_%H).LOG"; }

# The bridge lays out its own tables: a first start in demonstration mode
# (no concentrator) creates the database, and is closed at once.
escreve_ini DEMONSTRACAO ""
"$build/src/app/autotarvelo" --sem-janela --raiz "$raiz" --rede "$demo/rede" 2>/dev/null &
preparo=$!
for _ in $(seq 100); do
    grep -qs "EM DEMONSTRACAO" "$(log_da_hora)" && break
    kill -0 $preparo 2>/dev/null || break
    sleep 0.1
done
kill -TERM $preparo 2>/dev/null || true
wait $preparo 2>/dev/null || true
linhas_do_preparo=$(cat "$(log_da_hora)" 2>/dev/null | wc -l)

# The station's own records that the bridge reads: the four nozzles with
# their products and prices, and each nozzle's totalizer as it stood before
# the sales waiting in the simulator (end totalizer minus volume), so the
# first sales carry it forward instead of finding no nozzle. The simulator
# starts afresh on every run, and so do the totalizers.
sqlite3 "$banco" <<SQL
INSERT OR REPLACE INTO Produto (Codigo, PrecoVenda) VALUES (1, 45990), (2, 58000);
INSERT OR REPLACE INTO Estoque (CodigoEmpresa, Produto, PrecoVenda) VALUES (1, 1, 45990), (1, 2, 58000);
INSERT OR REPLACE INTO CadastroBico (CodigoEmpresa, Bico, Produto, Texto) VALUES
    (1, 1, 1, 'GASOLINA COMUM 1'), (1, 2, 1, 'GASOLINA COMUM 2'), (1, 3, 2, 'DIESEL S10 1'), (1, 4, 2, 'DIESEL S10 2');
INSERT OR REPLACE INTO EncerranteAtual (CodigoEmpresa, Bico, Encerrante, Situacao, Litragem) VALUES
    (1, 1, 123188300, '', 0), (1, 2, 87545600, '', 0), (1, 3, 50000000, '', 0), (1, 4, 234222980, '', 0);
SQL

# In a session of its own, so Ctrl+C reaches the bridge first and the simulator
# is stopped after it, not in the middle of an exchange.
setsid "$build/tools/simulador_concentrador" --cenario tools/simulador/demo.cenario --arquivo-porta "$demo/porta" \
    --controle "$demo/simulador.ctl" --transcricao "$demo/simulador.log" </dev/null >/dev/null &
simulador=$!
for _ in $(seq 50); do [ -s "$demo/porta" ] && break; sleep 0.1; done
porta=$(cat "$demo/porta")
escreve_ini SIMULADOR "$porta"

"$build/src/app/autotarvelo" --sem-janela --raiz "$raiz" --rede "$demo/rede" &
ponte=$!
encerra() {
    kill -TERM $ponte 2>/dev/null || true; wait $ponte 2>/dev/null || true
    pkill -P $mostra 2>/dev/null || true; kill -TERM $simulador $mostra 2>/dev/null || true
    echo
    echo "Vendas gravadas em $banco:"
    sqlite3 -header -column "$banco" \
        "SELECT Sequencia, Data, Hora, Bico, Litragem/10000.0 AS Litros, ValorUnitario/10000.0 AS Preco, ValorTotal/10000.0 AS Total FROM Abastecimento" || true
    exit 0
}
trap encerra INT TERM
# Shows this hour's log file as it grows (the bridge starts a new file every hour).
# The lines of the preparing start are left out.
( tail -n +$((linhas_do_preparo + 1)) -F "$(log_da_hora)" 2>/dev/null | while IFS= read -r linha; do
    printf '%s\n' "${linha%$'\r'}" | iconv -f CP1252 -t UTF-8
  done ) &
mostra=$!
wait $ponte || true
encerra
