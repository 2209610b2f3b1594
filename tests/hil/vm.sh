#!/usr/bin/env bash
# Runs one command inside a throw-away qemu virtual machine that boots this
# machine's own Debian kernel with the real HID stack (uhid, hid-generic,
# hidraw) and the real ALSA sequencer (snd-seq) loaded. The build machines
# have neither, and their kernel loads no modules, so this is the only way to
# meet the real kernel drivers there.
#
# The VM has no disk: its root file system is this machine's / shared
# read-only over virtio-9p, with writes going to RAM, so the programs built
# here run unchanged at the same paths. Folders given with --share are shared
# read-write at their own paths; nothing else written inside survives. No
# network. Software emulation (TCG): no KVM needed.
#
# usage: tests/hil/vm.sh --state DIR [--share DIR]... [--timeout S] [--console FILE] -- COMMAND...
#   --state    keeps the boot image (built on first use, about 2 s) and the run's files
#   --console  the VM's serial console (the command's output) goes here as well
# Exit status: the command's own; 124 when it timed out; 125 when the VM
# could not start it.
set -euo pipefail

state=""
shares=()
timeout_s=600
console=/dev/null
while [ $# -gt 0 ]; do
    case "$1" in
        --state) state=$2; shift 2 ;;
        --share) shares+=("$(realpath "$2")"); shift 2 ;;
        --timeout) timeout_s=$2; shift 2 ;;
        --console) console=$2; shift 2 ;;
        --) shift; break ;;
        *) echo "vm.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
[ -n "$state" ] && [ $# -gt 0 ] || { sed -n '14,18p' "$0" >&2; exit 2; }
mkdir -p "$state"
state=$(realpath "$state")

say() { echo "[vm] $*" >&2; }

# ---- the kernel: the newest one installed together with its modules ----------
kernel_version=""
for image in $(ls /boot/vmlinuz-* 2>/dev/null | sort -V); do
    version=${image#/boot/vmlinuz-}
    [ -d "/lib/modules/${version}" ] && kernel_version=$version
done
[ -n "$kernel_version" ] || { say "no kernel in /boot with its modules in /lib/modules"; exit 125; }
kernel=/boot/vmlinuz-${kernel_version}
initramfs=${state}/initramfs-${kernel_version}.cpio.gz

# ---- the boot image: busybox, what mounting the root needs, and /init ---------
# The drivers under test are not in it: once the host's / is mounted, modprobe
# finds them in its /lib/modules like on any Debian system.
build_initramfs() {
    local stage=${state}/stage
    rm -rf "$stage"
    mkdir -p "$stage"/{bin,dev,proc,sys,lower,upper,root,modules}
    cp /bin/busybox "$stage/bin/busybox"
    for module in virtio_pci 9pnet_virtio 9p overlay; do
        modprobe -S "$kernel_version" --show-depends "$module" | awk '$1 == "insmod" { print $2 }'
    done | awk '!seen[$0]++' | while read -r file; do
        cp "$file" "$stage/modules/"
        basename "$file" >>"$stage/modules/order"
    done
    touch "$stage/modules/order"
    cat >"$stage/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
exec </dev/console >/dev/console 2>&1
fail() { echo "PAVIXER_VM_FAILED: $*"; poweroff -f; sleep 10; }
for module in $(cat /modules/order); do
    insmod "/modules/$module" || fail "insmod $module"
done
share=trans=virtio,version=9p2000.L,msize=512000
mount -t 9p -o "$share,ro,cache=loose" host /lower || fail "mounting the host's /"
mount -t tmpfs -o mode=755 tmpfs /upper
mkdir /upper/data /upper/work
mount -t overlay -o lowerdir=/lower,upperdir=/upper/data,workdir=/upper/work overlay /root ||
    fail "mounting the overlay"
mount -t proc proc /root/proc
mount -t sysfs sys /root/sys
mount -t devtmpfs dev /root/dev
mkdir -p /root/dev/pts /root/dev/shm
mount -t devpts devpts /root/dev/pts
mount -t tmpfs tmpfs /root/dev/shm
# /tmp stays the host's, written in RAM: a checkout there must stay visible.
mount -t tmpfs tmpfs /root/run
mkdir /root/run/pavixer-vm
mount -t 9p -o "$share" run /root/run/pavixer-vm || fail "mounting the run folder"
while read -r tag path; do
    [ -n "$tag" ] || continue
    mkdir -p "/root$path"
    mount -t 9p -o "$share" "$tag" "/root$path" || fail "sharing $path"
done </root/run/pavixer-vm/shares
hostname pavixer-vm
chroot /root /bin/bash /run/pavixer-vm/command.sh
echo "PAVIXER_VM_EXIT=$?"
sync
poweroff -f
INIT
    chmod 755 "$stage/init"
    (cd "$stage" && find . | cpio -o -H newc --quiet | gzip -1) >"${initramfs}.part"
    mv "${initramfs}.part" "$initramfs"
    rm -rf "$stage"
}
if [ ! -s "$initramfs" ] || [ "$0" -nt "$initramfs" ]; then
    build_initramfs
    say "built the boot image for kernel ${kernel_version}"
fi

# ---- this run: the command and the shared folders ----------------------------
run=${state}/run
rm -rf "$run"
mkdir -p "$run"
{
    echo 'export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin'
    echo 'export HOME=/root LANG=C.UTF-8 TERM=dumb'
    # No udev runs in here: drivers are loaded before anything creates a device.
    echo 'modprobe -a uhid hid-generic snd-seq || { echo "PAVIXER_VM_FAILED: modprobe"; exit 125; }'
    printf 'cd %q\n' "$PWD"
    printf '%q ' "$@"
    echo
} >"$run/command.sh"
: >"$run/shares"
share_devices=()
for i in "${!shares[@]}"; do
    echo "share$i ${shares[$i]}" >>"$run/shares"
    share_devices+=(-fsdev "local,id=share$i,path=${shares[$i]},security_model=none,multidevs=remap"
        -device "virtio-9p-pci,fsdev=share$i,mount_tag=share$i")
done

# ---- boot; the serial console is the command's output --------------------------
stop_vm() {
    local pid
    pid=$(cat "$run/qemu.pid" 2>/dev/null) || return 0
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = qemu-system-x86 ] && kill "$pid" 2>/dev/null
    return 0
}
trap 'say "interrupted, stopping the VM"; stop_vm; exit 130' INT TERM
{
    timeout -k 5 "$timeout_s" qemu-system-x86_64 \
        -nodefaults -no-user-config -machine q35 -accel tcg -cpu max -smp 2 -m 1536 \
        -display none -serial stdio -monitor none -no-reboot -nic none -pidfile "$run/qemu.pid" \
        -kernel "$kernel" -initrd "$initramfs" \
        -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init" \
        -fsdev "local,id=host,path=/,security_model=none,readonly=on,multidevs=remap" \
        -device virtio-9p-pci,fsdev=host,mount_tag=host \
        -fsdev "local,id=run,path=$run,security_model=none" \
        -device virtio-9p-pci,fsdev=run,mount_tag=run \
        "${share_devices[@]}" </dev/null 2>&1
    echo $? >"$run/qemu.status"
} | sed -u 's/\r$//' | tee "$console" "$run/console" &
wait $!
trap - INT TERM

qemu_status=$(cat "$run/qemu.status" 2>/dev/null || echo 125)
if [ "$qemu_status" = 124 ] || [ "$qemu_status" = 137 ]; then
    say "timed out after ${timeout_s} s"
    exit 124
fi
status=$(sed -n 's/^PAVIXER_VM_EXIT=\([0-9]*\)$/\1/p' "$run/console" | tail -n 1)
[ -n "$status" ] || { say "the VM ended without running the command (qemu status ${qemu_status})"; exit 125; }
exit "$status"
