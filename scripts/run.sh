#!/usr/bin/env bash
# Builds Pavixer and starts it. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/setup.sh

build="${root}/build/release"
cmake -S . -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPAVIXER_BUILD_TESTS=OFF -DPAVIXER_BUILD_BENCH=OFF >/dev/null
cmake --build "${build}"

program="${build}/Pavixer_artefacts/Release/Pavixer"
if [ ! -x "${program}" ]; then
    echo "Built the Pavixer library; the program itself is not part of the build yet." >&2
    exit 0
fi
exec "${program}"
