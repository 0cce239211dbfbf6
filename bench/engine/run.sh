#!/usr/bin/env bash
# Measures the copy engine (through ulvane-dup) against the usual ways of making four copies:
# four `cp -a`, four `rsync -a`, one `tar | tee` feeding four `tar -x`, `dcfldd` with four outputs
# (big files only) and a plain reference loop. Every timed command ends with `sync`; the source's cache
# is dropped before each command. Prints medians, the engine's ratios and its peak memory.
#
#   bench/engine/run.sh [--quick] [--runs N] [--work DIR] [--keep] [--disk-speed MB/s] [--only big|small]
#
# --quick       small data sets (8 x 16 MiB, 2,000 files in 20 folders) for a fast check
# --runs N      runs of every command (default 3)
# --work        where images, mounts or folders go (default /var/tmp/ulvane-bench)
# --disk-speed  the read and write speed each image's loop device is held to, in MB/s (default 60);
#               0 leaves them unthrottled
# --only        measure one of the two data sets
# As root the source and the four destinations are loop-mounted ext4 images (direct I/O on the loop
# devices, so that the host's cache does not hide the disk); otherwise they are plain folders.
# The images usually lie on one host disk, which would make the four destinations share its speed
# instead of working side by side like the disks of an enclosure. Holding each loop device to a speed
# well below the host disk's (a block I/O throttle) makes the five behave like separate disks. Five times
# the speed must stay well below what the host disk does: at 100 MB/s a host disk of 480 MB/s was the
# limit again.
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
bin=${ULVANE_BIN_DIR:-$top/build/bin}
quick=0
runs=3
work=/var/tmp/ulvane-bench
keep=0
disk_speed=60
only=""
while [ $# -gt 0 ]; do
    case "$1" in
    --quick) quick=1 ;;
    --runs) runs=$2; shift ;;
    --work) work=$2; shift ;;
    --keep) keep=1 ;;
    --disk-speed) disk_speed=$2; shift ;;
    --only) only=$2; shift ;;
    *) echo "usage: $0 [--quick] [--runs N] [--work DIR] [--keep] [--disk-speed MB/s] [--only big|small]" >&2
       exit 2 ;;
    esac
    shift
done

for tool in "$bin/ulvane-dup" "$bin/ulvane-bench-refloop"; do
    [ -x "$tool" ] || { echo "missing $tool: run scripts/build first" >&2; exit 2; }
done
dup=$bin/ulvane-dup
refloop=$bin/ulvane-bench-refloop

if [ $quick -eq 1 ]; then
    big_count=8 big_mib=16 small_files=2000 small_folders=20
else
    big_count=8 big_mib=256 small_files=20000 small_folders=200
fi

mkdir -p "$work"
mounts=()
loops=()
throttles=()
throttle_root=/sys/fs/cgroup/blkio
# Holds a block device to bytes_per_second for reads and writes (0 lifts the limit).
throttle() {
    local device=$1 bytes_per_second=$2 kind
    for kind in read write; do
        echo "$device $bytes_per_second" >"$throttle_root/blkio.throttle.${kind}_bps_device"
    done
}
cleanup() {
    set +e
    for t in "${throttles[@]}"; do throttle "$t" 0; done
    for m in "${mounts[@]}"; do umount "$m"; done
    for l in "${loops[@]}"; do losetup -d "$l"; done
    [ $keep -eq 1 ] || rm -rf "$work"
}
trap cleanup EXIT

# Source and destinations: s and d1..d4.
image_mib=$(( big_count * big_mib + small_files * 40 / 1024 + 512 ))
if [ "$(id -u)" -eq 0 ]; then
    echo "file systems: five loop-mounted ext4 images of $image_mib MiB (direct I/O loop devices)"
    if [ "$disk_speed" -gt 0 ] && [ ! -w "$throttle_root/blkio.throttle.write_bps_device" ]; then
        echo "no block I/O throttle here ($throttle_root): the images share the host disk's speed"
        disk_speed=0
    fi
    for name in s d1 d2 d3 d4; do
        truncate -s "${image_mib}M" "$work/$name.img"
        mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$work/$name.img"
        loop=$(losetup -f --show --direct-io=on "$work/$name.img")
        loops+=("$loop")
        if [ "$disk_speed" -gt 0 ]; then
            device=$(lsblk -dno MAJ:MIN "$loop" | tr -d ' ')
            throttle "$device" $((disk_speed * 1000000))
            throttles+=("$device")
        fi
        mkdir -p "$work/$name"
        mount "$loop" "$work/$name"
        mounts+=("$work/$name")
    done
    if [ "$disk_speed" -gt 0 ]; then
        echo "each loop device held to $disk_speed MB/s for reads and writes, like five separate disks"
    else
        echo "loop devices unthrottled: the five images share one host disk"
    fi
else
    echo "file systems: plain folders under $work (not root: no loop-mounted images)"
    mkdir -p "$work"/{s,d1,d2,d3,d4}
fi
src=$work/s
dests=("$work/d1" "$work/d2" "$work/d3" "$work/d4")

echo "building data: $big_count files of $big_mib MiB; $small_files files of 1-64 KiB in $small_folders folders"
mkdir -p "$src/big" "$src/small"
for i in $(seq 1 "$big_count"); do
    head -c "$((big_mib * 1048576))" /dev/urandom >"$src/big/file$i.bin"
done
python3 - "$src/small" "$small_files" "$small_folders" <<'EOF'
import os, random, sys
root, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(7)
block = os.urandom(65536)
for i in range(files):
    folder = os.path.join(root, "folder%03d" % (i % folders))
    os.makedirs(folder, exist_ok=True)
    size = random.randint(1024, 65536)
    with open(os.path.join(folder, "file%05d.dat" % i), "wb") as f:
        f.write(block[:size])
EOF
sync

clear_destinations() {
    for d in "${dests[@]}"; do
        find "$d" -mindepth 1 -maxdepth 1 ! -name lost+found -exec rm -rf {} +
    done
    sync
}

cmd_engine() { "$dup" "$1" "${dests[@]}" >/dev/null 2>&1; }
cmd_engine_verify() { "$dup" --verify "$1" "${dests[@]}" >/dev/null 2>&1; }
cmd_refloop() { "$refloop" "$1" "${dests[@]}"; }
cmd_cp() { for d in "${dests[@]}"; do cp -a "$1/." "$d/"; done; }
cmd_rsync() { for d in "${dests[@]}"; do rsync -a "$1/" "$d/"; done; }
cmd_tar() {
    local pipes=()
    for i in 1 2 3; do
        rm -f "$work/pipe$i"
        mkfifo "$work/pipe$i"
        pipes+=("$work/pipe$i")
        tar -C "${dests[$((i - 1))]}" -xf - <"$work/pipe$i" &
    done
    tar -C "$1" -cf - . | tee "${pipes[@]}" | tar -C "${dests[3]}" -xf -
    wait
    rm -f "${pipes[@]}"
}
cmd_dcfldd() {
    local f name
    for f in "$1"/*; do
        name=$(basename "$f")
        dcfldd if="$f" of="${dests[0]}/$name" of="${dests[1]}/$name" of="${dests[2]}/$name" \
            of="${dests[3]}/$name" bs=1M status=off 2>/dev/null
    done
}

# Prints the seconds one command takes, its final sync included, after dropping the source's cache.
time_one() {
    local cmd=$1 data=$2 start end
    clear_destinations
    "$refloop" --drop-cache "$data"
    start=$(date +%s.%N)
    "$cmd" "$data"
    sync
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}

peak_memory_kib() {
    clear_destinations
    /usr/bin/time -f "%M" "$dup" "$1" "${dests[@]}" 2>&1 >/dev/null | tail -n 1
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t) ? "met" : "MISSED" }'; }

bench_set() {
    local label=$1 data=$2
    shift 2
    local commands=("$@")
    declare -A times
    echo
    echo "== $label ($runs runs each, order rotated per run) =="
    for run in $(seq 1 "$runs"); do
        local n=${#commands[@]}
        for k in $(seq 0 $((n - 1))); do
            local cmd=${commands[$(((k + run) % n))]}
            times[$cmd]="${times[$cmd]:-} $(time_one "$cmd" "$data")"
        done
    done
    declare -gA med
    for cmd in "${commands[@]}"; do
        med[$cmd]=$(echo "${times[$cmd]}" | median)
        printf "  %-18s median %8.3f s   runs:%s\n" "${cmd#cmd_}" "${med[$cmd]}" "${times[$cmd]}"
    done
    local peak
    peak=$(peak_memory_kib "$data")
    printf "  peak memory of ulvane-dup: %d KiB (%s the 64 MB target)\n" "$peak" \
        "$(awk -v p="$peak" 'BEGIN { print (p * 1024 < 64000000) ? "within" : "OVER" }')"
}

report() {
    local name=$1 peer=$2 target=$3
    local r
    r=$(ratio "${med[cmd_engine]}" "${med[$peer]}")
    if [ "$target" = "-" ]; then
        printf "  engine / %-16s %5s\n" "${peer#cmd_}" "$r"
    else
        printf "  engine / %-16s %5s  (target <= %s: %s)\n" "${peer#cmd_}" "$r" "$target" "$(verdict "$r" "$target")"
    fi
}

if [ "$only" != small ]; then
    bench_set "big files" "$src/big" cmd_engine cmd_engine_verify cmd_refloop cmd_cp cmd_rsync cmd_tar cmd_dcfldd
    report big cmd_cp 0.5
    report big cmd_tar 0.8
    report big cmd_rsync -
    report big cmd_dcfldd -
    report big cmd_refloop 1.15
    r=$(ratio "${med[cmd_engine_verify]}" "${med[cmd_engine]}")
    printf "  engine --verify / engine %5s  (target <= 2.2: %s)\n" "$r" "$(verdict "$r" 2.2)"
fi

if [ "$only" != big ]; then
    bench_set "small files" "$src/small" cmd_engine cmd_engine_verify cmd_refloop cmd_cp cmd_rsync cmd_tar
    report small cmd_cp 0.6
    report small cmd_rsync 0.8
    report small cmd_tar 1.2
    report small cmd_refloop 1.15
    r=$(ratio "${med[cmd_engine_verify]}" "${med[cmd_engine]}")
    printf "  engine --verify / engine %5s  (target <= 2.2: %s)\n" "$r" "$(verdict "$r" 2.2)"
fi
