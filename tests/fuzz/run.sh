#!/usr/bin/env bash
# Runs the fuzz targets of build/fuzz, each for a bounded time, starting from
# the committed seed corpora. Builds nothing: scripts/harden.sh builds them.
#
#   tests/fuzz/run.sh [seconds per target] [target ...]
#
# Seconds default to 60; the targets to fuzz_settings_file and
# fuzz_device_reports. What a run learns is kept in build/fuzz/corpus/<target>
# and used again by the next run; an input that breaks a target is saved in
# build/fuzz/findings/<target>/ and the script fails. Replay one with
#   build/fuzz/tests/fuzz/<target> <file>
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

build="${PAVIXER_FUZZ_BUILD:-${root}/build/fuzz}"
seconds="${1:-60}"
shift || true
targets=("$@")

if [ ${#targets[@]} -eq 0 ]; then
    targets=(fuzz_settings_file fuzz_device_reports)
fi

source scripts/xvfb.sh
source tests/sanitizers/env.sh

for target in "${targets[@]}"; do
    binary="${build}/tests/fuzz/${target}"
    seeds="${root}/tests/fuzz/corpus/${target#fuzz_}"
    corpus="${build}/corpus/${target}"
    findings="${build}/findings/${target}"

    if [ ! -x "${binary}" ]; then
        echo "${binary} is missing: run scripts/harden.sh (or build the fuzz targets) first" >&2
        exit 1
    fi

    mkdir -p "${corpus}" "${findings}"
    echo "fuzzing ${target} for ${seconds} s" >&2

    # -close_fd_mask=1 silences the program's trace lines on standard output.
    if ! "${binary}" -max_total_time="${seconds}" -timeout=20 -rss_limit_mb=4096 \
        -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="${findings}/" \
        "${corpus}" "${seeds}" 2>"${build}/${target}.log"; then
        tail -n 60 "${build}/${target}.log" >&2
        echo "${target}: found a failing input, saved in ${findings}/" >&2
        exit 1
    fi

    grep -E "^stat::number_of_executed_units|^Done" "${build}/${target}.log" >&2 || true
done
