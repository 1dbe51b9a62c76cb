#!/usr/bin/env bash
# Runs every benchmark program of a build, one after another, and prints their figures.
# Usage: bench/run.sh <build directory>   (configure it with -DCMAKE_BUILD_TYPE=Release)
set -uo pipefail

build=${1:?usage: bench/run.sh <Release build directory>}
if [[ ! -d "$build/bench" ]]; then
    echo "no bench/ in $build: build it with the benchmark programs (QUILLON_BUILD_BENCH=ON)" >&2
    exit 2
fi
type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null)
if [[ "$type" != Release ]]; then
    echo "warning: $build is a '${type:-unknown}' build; figures are meant for Release" >&2
fi

# The view benches need no screen.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

mapfile -t programs < <(find "$build/bench" -type f -name 'bench_*' -perm -u+x | sort)
if [[ ${#programs[@]} -eq 0 ]]; then
    echo "no benchmark programs under $build/bench: build them first" >&2
    exit 2
fi

failed=()
for program in "${programs[@]}"; do
    name=$(basename "$program")
    echo "== $name"
    start=$SECONDS
    "$program"
    status=$?
    echo "-- $name: exit $status after $((SECONDS - start)) s"
    echo
    [[ $status -eq 0 ]] || failed+=("$name")
done

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "ended with a non-zero status (below target, or incomplete): ${failed[*]}"
    exit 1
fi
echo "all ${#programs[@]} benchmark programs ended with status 0"
