#!/usr/bin/env bash
# Builds the benchmarks when needed and runs them all, in order, printing their
# figures. Usage: bench/roda.sh [build folder]   (default: /tmp/build-bench)
# AUTOTARVELO_BANCADA_PASTA chooses the folder of the SQLite files of (a), (b)
# and (d) (default: the system's temporary folder).
set -uo pipefail

fonte=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-/tmp/build-bench}

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$fonte" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release || exit 1
fi
tipo=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
if [ "$tipo" != "Release" ]; then
    echo "aviso: $build está configurado como '$tipo'; os números valem para Release" >&2
fi
cmake --build "$build" -j2 --target bancadas || exit 1

b="$build/bench"
falhas=()
roda() {
    local nome=$1
    shift
    echo
    echo "=== $nome"
    "$@" || falhas+=("$nome")
}

roda "(a) passes do ciclo, Leitura Antecipada NAO e SIM (bancada_ciclo)" "$b/bancada_ciclo"
roda "(b) gravar uma venda x insert simples (bancada_gravacao)" "$b/bancada_gravacao"
roda "(c) drenagem de 20 vendas com esperas reais, Leitura Antecipada NAO e SIM (bancada_drenagem)" "$b/bancada_drenagem" --completa
roda "(d) memória em 10.000 vendas (bancada_memoria)" "$b/bancada_memoria"
roda "(e) pesquisa de cartão pelos 101 registros com esperas reais, Leitura Antecipada NAO e SIM (bancada_cartoes)" "$b/bancada_cartoes"
roda "(f) pedido AUTOMACAO ATIVADA até a resposta, sem vendas, Leitura Antecipada NAO e SIM (bancada_requisicao)" "$b/bancada_requisicao"
roda "(g) CPU e log com o dispositivo ausente e em pausa (bancada_sem_porta)" "$b/bancada_sem_porta"
roda "(h) resistência: 1.000 vendas por uma linha com defeitos, com SIGKILL (bancada_resistencia)" "$b/bancada_resistencia"
# The soak at line speed both ways, with the same faults (same seed): shorter,
# since its waits are 2.5 times longer there (scale 0.25 instead of 0.1).
semente=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
for chave in NAO SIM; do
    roda "(h) resistência a 9600 baud, Leitura Antecipada $chave (bancada_resistencia)" "$b/bancada_resistencia" \
        --vendas 200 --ritmo 9600 --semente "$semente" $([ $chave = SIM ] && echo --leitura-antecipada)
done

echo
if [ ${#falhas[@]} -gt 0 ]; then
    echo "falharam: ${falhas[*]}"
    exit 1
fi
echo "todas as bancadas rodaram"
