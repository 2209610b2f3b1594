#!/usr/bin/env bash
# The hardening jobs, after the normal suite: the whole unit suite under
# AddressSanitizer with UndefinedBehaviorSanitizer (build/asan), again under
# ThreadSanitizer (build/tsan), and each libFuzzer target for a bounded time
# (build/fuzz). All three are built with Debian's clang, each compiling JUCE
# once with its own instrumentation. Installs what is missing first.
#
# PAVIXER_FUZZ_SECONDS sets the time per fuzz target (default 60). Each fuzz
# run starts from the committed seeds with a fixed random seed (see
# tests/fuzz/run.sh), so it never depends on an earlier run's findings.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/setup.sh

configure()
{
    local build=$1
    shift
    cmake -S . -B "${build}" -G Ninja \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DPAVIXER_BUILD_BENCH=OFF "$@" >/dev/null
}

source scripts/xvfb.sh
source tests/sanitizers/env.sh

for sanitizer in address thread; do
    build="${root}/build/$([ "${sanitizer}" = address ] && echo asan || echo tsan)"
    echo "== unit suite under the ${sanitizer} sanitizer (${build})" >&2
    configure "${build}" -DCMAKE_BUILD_TYPE=Debug -DPAVIXER_SANITIZE="${sanitizer}"
    cmake --build "${build}" --parallel 2
    (cd "${build}" && ctest --output-on-failure --no-tests=error -j 2)
done

echo "== fuzz targets (build/fuzz)" >&2
# Optimised (with assertions kept), so each target runs several times as many
# inputs in its time as a debug build would.
configure "${root}/build/fuzz" -DPAVIXER_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g"
cmake --build "${root}/build/fuzz" --parallel 2 --target fuzz_settings_file fuzz_device_reports fuzz_midi_input
PAVIXER_FUZZ_BUILD="${root}/build/fuzz" tests/fuzz/run.sh "${PAVIXER_FUZZ_SECONDS:-60}"

echo "== hardening jobs passed" >&2
