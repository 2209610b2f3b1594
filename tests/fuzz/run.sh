#!/usr/bin/env bash
# Runs the fuzz targets of build/fuzz, each for a bounded time. Builds nothing:
# scripts/harden.sh builds them.
#
#   tests/fuzz/run.sh [--learn] [seconds per target] [target ...]
#
# Seconds default to 60; the targets to fuzz_settings_file,
# fuzz_device_reports and fuzz_midi_input. Each run starts from the committed seed corpus alone,
# with a fixed random seed, so its result never depends on what an earlier run
# on the same machine found. With --learn a run starts instead from what the
# earlier --learn runs kept in build/fuzz/corpus/<target> (and the seeds), with
# a new random seed, and keeps what it finds there for the next: the way to
# fuzz for hours. An input that breaks a target is saved in
# build/fuzz/findings/<target>/ and the script fails. Replay one with
#   build/fuzz/tests/fuzz/<target> <file>
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

build="${PAVIXER_FUZZ_BUILD:-${root}/build/fuzz}"
learn=false

if [ "${1:-}" = "--learn" ]; then
    learn=true
    shift
fi

seconds="${1:-60}"
shift || true
targets=("$@")

if [ ${#targets[@]} -eq 0 ]; then
    targets=(fuzz_settings_file fuzz_device_reports fuzz_midi_input)
fi

source scripts/xvfb.sh
source tests/sanitizers/env.sh

for target in "${targets[@]}"; do
    binary="${build}/tests/fuzz/${target}"
    seeds="${root}/tests/fuzz/corpus/${target#fuzz_}"
    findings="${build}/findings/${target}"

    if [ ! -x "${binary}" ]; then
        echo "${binary} is missing: run scripts/harden.sh (or build the fuzz targets) first" >&2
        exit 1
    fi

    # libFuzzer writes what it finds into the first folder and only reads the
    # others, so the committed seeds are never changed.
    if ${learn}; then
        corpus="${build}/corpus/${target}"
        seed=()
    else
        corpus="${build}/fresh-corpus/${target}"
        rm -rf "${corpus}"
        seed=(-seed=1)
    fi

    mkdir -p "${corpus}" "${findings}"
    echo "fuzzing ${target} for ${seconds} s$(${learn} && echo ", learning into ${corpus}")" >&2

    # -close_fd_mask=1 silences the program's trace lines on standard output.
    if ! "${binary}" "${seed[@]}" -max_total_time="${seconds}" -timeout=20 -rss_limit_mb=4096 \
        -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="${findings}/" \
        "${corpus}" "${seeds}" 2>"${build}/${target}.log"; then
        tail -n 60 "${build}/${target}.log" >&2
        echo "${target}: found a failing input, saved in ${findings}/" >&2
        exit 1
    fi

    grep -E "^stat::number_of_executed_units|^stat::average_exec_per_sec|^Done" "${build}/${target}.log" >&2 || true
done
