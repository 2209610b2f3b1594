#!/usr/bin/env bash
# Builds the benchmarks in a release build and runs them. Installs what is
# missing first. Arguments are passed on to the benchmark binary, for example
#   ./scripts/bench.sh --benchmark_filter=ReportToMidi
# Prints the machine it ran on, then the results; they are also kept as JSON in
# build/bench/results.json.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/setup.sh

build="${root}/build/bench"
cmake -S . -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPAVIXER_BUILD_TESTS=OFF -DPAVIXER_BUILD_BENCH=ON >/dev/null
cmake --build "${build}" --target pavixer_bench

# The editors paint through JUCE's software renderer, which wants a display.
source scripts/xvfb.sh

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "Load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
"${build}/bench/pavixer_bench" \
    --benchmark_out="${build}/results.json" --benchmark_out_format=json "$@"
echo "Load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
