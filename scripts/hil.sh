#!/usr/bin/env bash
# Hardware-in-the-loop tests: the release program, as ./scripts/run.sh builds
# it, against the real kernel's hidraw and ALSA sequencer inside a qemu VM,
# played through an emulated controller (a uhid device) with aseqdump as the
# MIDI peer, and the Debian package installed with dpkg, udev running, played
# and purged. Installs qemu and Debian's kernel itself on first use.
#
# When this machine cannot run the VM at all, says SKIPPED and exits 0; but
# under CI (CI=true) a tier that cannot run fails the run with its reason, so
# that a run never passes by skipping it. Only PAVIXER_SKIP_HIL=1 skips it
# there, on purpose. A failing scenario exits 1 and shows the VM's console.
# Logs, screenshots and the latency figures are left in build/hil/out.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ "${PAVIXER_SKIP_HIL:-}" = 1 ]; then
    echo "SKIPPED hardware-in-the-loop tests: PAVIXER_SKIP_HIL=1"
    exit 0
fi

skip() {
    if [ "${CI:-}" = true ]; then
        echo "FAILED hardware-in-the-loop tests cannot run here: $*"
        echo "(PAVIXER_SKIP_HIL=1 skips them on purpose)"
        exit 1
    fi
    echo "SKIPPED hardware-in-the-loop tests: $*"
    exit 0
}

./scripts/setup.sh

# What the VM needs besides the build: qemu, a Debian kernel with its modules
# (uhid, hid-generic, snd-seq), a static busybox and cpio for its boot image,
# kmod to find the modules, alsa-utils for aseqdump, gdb to show where a
# program that stopped answering waits, udev for the package's rule, and acl's
# getfacl to see whom udev lets open the controller, and systemd's
# systemd-analyze to check the package's user unit, and FluidSynth with a
# small General MIDI soundfont as a real synth to play tunings into and to
# connect to by name.
packages=(qemu-system-x86 linux-image-amd64 busybox-static cpio kmod alsa-utils libhidapi-hidraw0 gdb udev acl systemd
    fluidsynth timgm6mb-soundfont)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        as_root=()
    elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        as_root=(sudo)
    else
        skip "cannot install ${missing[*]} (not root, no sudo)"
    fi
    echo "Installing for the hardware-in-the-loop tests: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    if ! { "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2 ||
        { "${as_root[@]}" apt-get update -q >&2 &&
            "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2; }; }; then
        skip "could not install ${missing[*]}"
    fi
fi
command -v qemu-system-x86_64 >/dev/null || skip "no qemu-system-x86_64"
kernels=$(for k in /boot/vmlinuz-*; do [ -r "$k" ] && [ -d "/lib/modules/${k#/boot/vmlinuz-}" ] && echo "$k"; done)
[ -n "$kernels" ] || skip "no readable kernel in /boot with its modules"

release="${root}/build/release"
cmake -S . -B "${release}" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPAVIXER_BUILD_TESTS=OFF -DPAVIXER_BUILD_BENCH=OFF >/dev/null
cmake --build "${release}"
# The end-to-end tier's simulated controller and sequencer, to time the same
# touches on the simulated platform in the same VM.
tests_build="${root}/build/tests"
cmake -S . -B "${tests_build}" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "${tests_build}" --target pavixer_hid_preload pavixer_alsa_preload
package=$(./scripts/package.sh | tail -n 1)
tools="${root}/build/hil/tools"
cmake -S tests/hil -B "${tools}" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "${tools}"

out="${root}/build/hil/out"
console="${root}/build/hil/console.txt"
mkdir -p "${out}"
echo "Hardware-in-the-loop tests: booting the VM (software emulation, a few minutes)" >&2
# The console carries the kernel's and the scenarios' output: only the
# scenarios' own lines are shown as they come.
set +e
tests/hil/vm.sh --state build/hil/vm --share "${out}" --timeout 1500 --console "${console}" -- \
    python3 -B tests/hil/run_hil.py \
    --program "${release}/Pavixer_artefacts/Release/Pavixer" \
    --emulator "${tools}/pavix_emulator" --bridge "${tools}/pavix_touch_bridge" --wm-close "${tools}/pavixer_wm_close" \
    --hid-preload "${tests_build}/tests/libpavixer_hid_preload.so" \
    --alsa-preload "${tests_build}/tests/libpavixer_alsa_preload.so" \
    --package "${package}" --output "${out}" "$@" |
    grep --line-buffered -E '^(ok |FAIL |hil:|    [a-z])'
status=${PIPESTATUS[0]}
set -e

if [ "${status}" -ne 0 ]; then
    echo "Hardware-in-the-loop tests FAILED (status ${status}). The VM's console:"
    sed 's/^/    console| /' "${console}"
    exit 1
fi
