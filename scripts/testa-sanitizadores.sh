#!/usr/bin/env bash
# The tests once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# then every fuzz target: its corpus replayed, then a short fuzzing run. Any
# sanitizer report, in a test or in a program a test started, fails the run.
# Called by scripts/testa.sh after the normal build's tests, with the test
# PostgreSQL server already up. Builds with clang into build-san/.
#
#   AUTOTARVELO_FUZZ_SEGUNDOS  fuzzing time per target (default 60; 0 = replay only)
#   AUTOTARVELO_SAN_TESTES     "todos" (default) or "essenciais": the unit tests and
#                              the serial and sale integration tests only
#
#   scripts/testa-sanitizadores.sh --so-compila   only the build (testa.sh runs it
#                                                 beside the normal tests)
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$PWD
dir=build-san
segundos="${AUTOTARVELO_FUZZ_SEGUNDOS:-60}"

lancador=()
command -v ccache >/dev/null && lancador=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
inicio=$(date +%s)
CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAUTOTARVELO_SANITIZE=ON -DAUTOTARVELO_FUZZ=ON -DAUTOTARVELO_BANCADAS=OFF "${lancador[@]}" >/dev/null
cmake --build "$dir" -j 2 --target testes_unidade testes_integracao fuzz
compilado=$(date +%s)
echo "sanitizadores: compilação ${dir}: $((compilado - inicio)) s"
[ "${1:-}" = --so-compila ] && exit 0

# No strict_string_checks: with it a strndup of a buffer that is not
# NUL-terminated (libxkbcommon-x11 does so for atom names, within its length)
# is reported as an overflow, though strndup never reads past its length.
# Reports go to files as well, so that one from a program a test started and
# then ignored (the bridge, the simulator) still fails the run. Some of those
# run as another user (a start-up test drops to one): the folder is writable
# by all, sticky like /tmp, or their reports would be lost.
relatorios="$raiz/$dir/relatorios"
rm -rf "$relatorios"; mkdir -p "$relatorios"; chmod 1777 "$relatorios"
supressoes="$raiz/tests/sanitizadores"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:log_path=$relatorios/asan"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$relatorios/ubsan:suppressions=$supressoes/ubsan.supp"
export LSAN_OPTIONS="suppressions=$supressoes/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
[ -x /usr/lib/llvm-14/bin/llvm-symbolizer ] && export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer

falhou=0
confere_relatorios() {
    local achados
    achados=$(find "$relatorios" -maxdepth 1 -type f -size +0 | sort)
    if [ -n "$achados" ]; then
        echo "sanitizadores: relatórios em $relatorios ($1):" >&2
        # Each report is told once: the next stage looks only at new ones.
        mkdir -p "$relatorios/vistos"
        for f in $achados; do echo "== $f" >&2; cat "$f" >&2; mv "$f" "$relatorios/vistos/"; done
        falhou=1
    fi
}

if [ "${AUTOTARVELO_SAN_TESTES:-todos}" = essenciais ]; then
    ctest --test-dir "$dir" -j 2 --output-on-failure -L unidade || falhou=1
    ctest --test-dir "$dir" -j 2 --output-on-failure -L integracao \
        -R '^(PortaNoPty|Simulador|PonteSimulador|PontePorLink|Ponte/)' || falhou=1
else
    ctest --test-dir "$dir" -j 2 --output-on-failure || falhou=1
fi
testado=$(date +%s)
echo "sanitizadores: testes: $((testado - compilado)) s"
confere_relatorios testes

# Fuzzing works on a copy of each corpus: what it adds stays in build-san/,
# and only an input that found a fault is kept in the repository, by hand.
# One target per core: each is a single busy process.
fuzza() {
    local alvo=$1 nome corpus trabalho achados
    nome=$(basename "$alvo")
    : >"$dir/fuzz-rodados/$nome"
    corpus="tests/fuzz/corpus/$nome"
    trabalho="$dir/fuzz-corpus/$nome"
    achados="$dir/fuzz-achados/$nome-"
    mkdir -p "$trabalho" "$(dirname "$achados")"
    if ! "$alvo" -runs=0 -artifact_prefix="$achados" "$corpus" >"$dir/fuzz-$nome.log" 2>&1; then
        echo "sanitizadores: $nome falhou ao repetir o corpus" >&2; tail -40 "$dir/fuzz-$nome.log" >&2
        return 1
    fi
    if [ "$segundos" -gt 0 ] && ! "$alvo" -max_total_time="$segundos" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$achados" "$trabalho" "$corpus" >>"$dir/fuzz-$nome.log" 2>&1; then
        echo "sanitizadores: $nome achou uma falha (entrada em ${achados}*)" >&2; tail -60 "$dir/fuzz-$nome.log" >&2
        return 1
    fi
    echo "sanitizadores: $nome: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/fuzz-$nome.log" | tr -s ' ' || true)"
}
export -f fuzza
export dir segundos
rm -rf "$dir/fuzz-rodados"; mkdir -p "$dir/fuzz-rodados"
find "$dir/tests/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -perm -u+x -print0 | sort -z \
    | xargs -0 -r -n 1 -P 2 bash -c 'fuzza "$1"' _ || falhou=1
# Every target the build defines was run, and nothing else: a stage that
# found no target (a moved build folder, a renamed output) must not pass.
# The targets are counted from the build's own list, not from the files found.
definidos=$(cmake --build "$dir" --target help | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort || true)
rodados=$(ls "$dir/fuzz-rodados" | sort)
echo "sanitizadores: alvos de fuzzing definidos $(grep -c . <<<"$definidos" || true), rodados $(grep -c . <<<"$rodados" || true)"
if [ -z "$definidos" ] || [ "$definidos" != "$rodados" ]; then
    echo "sanitizadores: não rodados: $(comm -23 <(echo "$definidos") <(echo "$rodados") | tr '\n' ' ')" >&2
    echo "sanitizadores: rodados sem definição: $(comm -13 <(echo "$definidos") <(echo "$rodados") | tr '\n' ' ')" >&2
    falhou=1
fi
echo "sanitizadores: fuzzing: $(( $(date +%s) - testado )) s"
confere_relatorios fuzzing
exit "$falhou"
