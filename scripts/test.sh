#!/usr/bin/env bash
# Builds Pavixer and runs every test. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/setup.sh

build="${root}/build/tests"
cmake -S . -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "${build}"

source scripts/xvfb.sh

cd "${build}"
ctest --output-on-failure --no-tests=error -j "$(nproc)"

# The Debian package, built and checked (lintian, desktop-file-validate,
# appstreamcli), then the hardening jobs (sanitizer builds and bounded
# fuzzing), then the hardware-in-the-loop tier in a VM, which also installs,
# plays and purges the package (and says SKIPPED where the machine cannot run
# one).
"${root}/scripts/package.sh" --check
"${root}/scripts/harden.sh"
"${root}/scripts/hil.sh"
