#!/usr/bin/env bash
# Measures the copy engine (through ulvane-dup) against the usual ways of making four copies:
# four `cp -a`, four `rsync -a`, one `tar | tee` feeding four `tar -x`, `dcfldd` with four outputs
# (big files only) and a plain reference loop. Every timed command ends with `sync -f` on the four
# destinations (their file systems only: a plain `sync` would also wait for whatever else the machine is
# writing); the source's cache is dropped before each command. After each timed run (outside its time)
# every destination's cache is dropped and the copy is compared with the source, so that a fast but
# wrong run is not counted.
# Prints medians, the floor, the engine's ratios with the goals of the chosen setting, and its peak memory.
#
#   bench/engine/run.sh [--setting hdd|ssd] [--quick|--large] [--runs N] [--work DIR] [--keep]
#                       [--disk-speed MB/s] [--only big|small] [--commands "engine cp ..."] [--timeline]
#
# --setting     hdd (default): images on the --work folder's disk, each loop device held to 60 MB/s;
#               ssd: images in a tmpfs mounted under the --work folder, each loop device held to 400 MB/s
#               (the speed of a SATA SSD; five of them side by side are more than one host disk does)
# --quick       8 big files of 16 MiB, 2,000 small files of 1-64 KiB in 20 folders: a fast check
# --large       8 big files of 256 MiB, 20,000 small files of 1-64 KiB in 200 folders; the default is
#               4 x 128 MiB and 6,000 small files in 100 folders
# --runs N      runs of every command (default 3)
# --work        where images, mounts or folders go (default /var/tmp/ulvane-bench)
# --disk-speed  the read and write speed each image's loop device is held to, in MB/s (the setting's by
#               default); 0 leaves them unthrottled
# --only        measure one of the two data sets
# --commands    measure only these (of engine engine_verify engine_mhl refloop cp rsync tar dcfldd);
#               engine_mhl is the engine with hash manifests (--mhl)
# --timeline    once more after the timed runs: one engine run with every loop device's reads, writes and
#               busy time sampled every 100 ms (bench/engine/disk-timeline.py)
#
# The floor is the time the source disk needs to read the data once: the bytes of the files over the
# disk speed. No copy can end sooner, since every destination has to write the same bytes at the same
# speed; it leaves out the file systems' own blocks (inodes, folders, journal), which every copier pays.
# As root the source and the four destinations are loop-mounted ext4 images (direct I/O on the loop
# devices where the backing file system takes it, so that the host's cache does not hide the disk);
# otherwise they are plain folders.
# The images usually lie on one host disk, which would make the four destinations share its speed
# instead of working side by side like the disks of an enclosure. Holding each loop device to a speed
# well below the host disk's (a block I/O throttle) makes the five behave like separate disks. Five times
# the speed must stay well below what the host disk does: at 100 MB/s a host disk of 480 MB/s was the
# limit again. The ssd setting keeps the images in memory (tmpfs) for that reason.
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
bin=${ULVANE_BIN_DIR:-$top/build/bin}
setting=hdd
sizes=issue
runs=3
work=/var/tmp/ulvane-bench
keep=0
disk_speed=""
only=""
commands_wanted="engine engine_verify engine_mhl refloop cp rsync tar dcfldd"
timeline=0
usage="usage: $0 [--setting hdd|ssd] [--quick|--large] [--runs N] [--work DIR] [--keep] [--disk-speed MB/s] [--only big|small] [--commands LIST] [--timeline]"
while [ $# -gt 0 ]; do
    case "$1" in
    --setting) setting=$2; shift ;;
    --quick) sizes=quick ;;
    --large) sizes=large ;;
    --runs) runs=$2; shift ;;
    --work) work=$2; shift ;;
    --keep) keep=1 ;;
    --disk-speed) disk_speed=$2; shift ;;
    --only) only=$2; shift ;;
    --commands) commands_wanted=$2; shift ;;
    --timeline) timeline=1 ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
    shift
done
case "$setting" in
hdd) default_speed=60 ;;
ssd) default_speed=400 ;;
*) echo "$usage" >&2; exit 2 ;;
esac
disk_speed=${disk_speed:-$default_speed}

for tool in "$bin/ulvane-dup" "$bin/ulvane-bench-refloop"; do
    [ -x "$tool" ] || { echo "missing $tool: run scripts/build first" >&2; exit 2; }
done
dup=$bin/ulvane-dup
refloop=$bin/ulvane-bench-refloop

case "$sizes" in
quick) big_count=8 big_mib=16 small_files=2000 small_folders=20 ;;
large) big_count=8 big_mib=256 small_files=20000 small_folders=200 ;;
*) big_count=4 big_mib=128 small_files=6000 small_folders=100 ;;
esac

mkdir -p "$work"
mounts=()
loops=()
image_tmpfs=""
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
    [ -n "$image_tmpfs" ] && umount "$image_tmpfs"
    [ $keep -eq 1 ] || rm -rf "$work"
}
trap cleanup EXIT
# A benchmark stopped by a signal still takes down its mounts and loop devices.
trap 'exit 130' INT TERM

# Source and destinations: s and d1..d4.
image_mib=$(( big_count * big_mib + small_files * 40 / 1024 + 512 ))
images=$work
if [ "$(id -u)" -eq 0 ]; then
    if [ "$setting" = ssd ]; then
        # A tmpfs of our own, sized for the five images; the images are sparse, so it takes only the
        # memory their file systems fill.
        images=$work/images
        mkdir -p "$images"
        if mountpoint -q "$images"; then
            echo "$images is already a mount point: not ours, left alone" >&2
            exit 2
        fi
        mount -t tmpfs -o size=$(( 5 * image_mib + 64 ))M,mode=700 ulvane-bench "$images"
        image_tmpfs=$images
        echo "images in a tmpfs of $(( 5 * image_mib + 64 )) MiB at $images"
    fi
    echo "file systems: five loop-mounted ext4 images of $image_mib MiB"
    if [ "$disk_speed" -gt 0 ] && [ ! -w "$throttle_root/blkio.throttle.write_bps_device" ]; then
        echo "no block I/O throttle here ($throttle_root): the images share the host disk's speed"
        disk_speed=0
    fi
    for name in s d1 d2 d3 d4; do
        truncate -s "${image_mib}M" "$images/$name.img"
        mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$images/$name.img"
        loop=$(losetup -f --show --direct-io=on "$images/$name.img" 2>/dev/null)
        loops+=("$loop")
        echo "  $name: $loop (direct I/O: $(cat "/sys/block/${loop#/dev/}/loop/dio"))"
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
python3 - "$src/small" "$small_files" "$small_folders" <<'EOF2'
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
EOF2
sync -f "$src"

# Writes out what the four destination file systems hold, and nothing else of the machine's.
sync_destinations() { sync -f "${dests[@]}"; }

clear_destinations() {
    for d in "${dests[@]}"; do
        find "$d" -mindepth 1 -maxdepth 1 ! -name lost+found -exec rm -rf {} +
    done
    sync_destinations
}

cmd_engine() { "$dup" "$1" "${dests[@]}" >/dev/null 2>&1; }
cmd_engine_verify() { "$dup" --verify "$1" "${dests[@]}" >/dev/null 2>&1; }
cmd_engine_mhl() { "$dup" --mhl "$1" "${dests[@]}" >/dev/null 2>&1; }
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
    sync_destinations
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}

# True when every destination holds the data's tree with the same contents, read from the disks: each
# destination's cache is dropped first (the pages are clean after the sync), the four compared at once.
copies_match() {
    local data=$1 d pids=() ok=0
    for d in "${dests[@]}"; do
        "$refloop" --drop-cache "$d"
        diff -r -q --no-dereference -x lost+found -x ascmhl "$data" "$d" >/dev/null 2>&1 &
        pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || ok=1; done
    return $ok
}

# Peak memory (KiB), voluntary context switches and seconds of one engine run, the final sync left out.
engine_footprint() {
    clear_destinations
    "$refloop" --drop-cache "$1"
    /usr/bin/time -f "%M %w %e" "$dup" "$1" "${dests[@]}" 2>&1 >/dev/null | tail -n 1
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print (NR == 0) ? 0 : (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r > 0 && r <= t) ? "met" : "MISSED" }'; }
wanted() { [[ " $commands_wanted " == *" ${1#cmd_} "* ]]; }

# The bytes of the files under a folder over the disk speed, in seconds (0 when unthrottled).
floor_of() {
    local bytes
    bytes=$(find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    awk -v b="$bytes" -v v="$disk_speed" 'BEGIN { printf "%.3f", (v > 0) ? b / (v * 1000000) : 0 }'
}

bench_set() {
    local label=$1 data=$2
    shift 2
    local commands=() c
    for c in "$@"; do wanted "$c" && commands+=("$c"); done
    declare -A times wrong
    echo
    echo "== $label ($runs runs each, order rotated per run) =="
    for run in $(seq 1 "$runs"); do
        local n=${#commands[@]}
        for k in $(seq 0 $((n - 1))); do
            local cmd=${commands[$(((k + run) % n))]} t
            t=$(time_one "$cmd" "$data")
            if copies_match "$data"; then
                times[$cmd]="${times[$cmd]:-} $t"
            else
                wrong[$cmd]=$(( ${wrong[$cmd]:-0} + 1 ))
            fi
        done
    done
    declare -gA med
    med=()
    for cmd in "${commands[@]}"; do
        med[$cmd]=$(echo "${times[$cmd]:-}" | median)
        printf "  %-18s median %8.3f s   runs:%s" "${cmd#cmd_}" "${med[$cmd]}" "${times[$cmd]:-}"
        [ -n "${wrong[$cmd]:-}" ] && printf "   WRONG COPIES in %d runs, not counted" "${wrong[$cmd]}"
        echo
    done
    floor=$(floor_of "$data")
    printf "  %-18s        %8.3f s   (the files' bytes over %s MB/s)\n" floor "$floor" "$disk_speed"
    if wanted cmd_engine; then
        local peak switches seconds
        read -r peak switches seconds < <(engine_footprint "$data")
        printf "  peak memory of ulvane-dup: %d KiB (%s the 64 MB target)\n" "$peak" \
            "$(awk -v p="$peak" 'BEGIN { print (p * 1024 < 64000000) ? "within" : "OVER" }')"
        # Every thread's sleeps and wakes: a lane that looks for work instead of waiting for it shows here.
        printf "  voluntary context switches of ulvane-dup: %d in %.2f s (%s a second)\n" "$switches" \
            "$seconds" "$(awk -v w="$switches" -v e="$seconds" 'BEGIN { printf "%.0f", (e > 0) ? w / e : 0 }')"
    fi
}

# engine / what, with its goal (or "-" for none); a missing figure is left out.
report() {
    local peer=$1 target=$2 r b name
    wanted cmd_engine || return 0
    if [ "$peer" = floor ]; then
        b=$floor name=floor
    else
        wanted "$peer" || return 0
        b=${med[$peer]} name=${peer#cmd_}
    fi
    r=$(ratio "${med[cmd_engine]}" "$b")
    if [ "$target" = "-" ]; then
        printf "  engine / %-16s %5s\n" "$name" "$r"
    else
        printf "  engine / %-16s %5s  (goal <= %s: %s)\n" "$name" "$r" "$target" "$(verdict "$r" "$target")"
    fi
}

report_mhl() {
    wanted cmd_engine && wanted cmd_engine_mhl || return 0
    local r
    r=$(ratio "${med[cmd_engine_mhl]}" "${med[cmd_engine]}")
    printf "  engine --mhl / engine    %5s  (goal <= 1.05: %s)\n" "$r" "$(verdict "$r" 1.05)"
}

report_verify() {
    wanted cmd_engine && wanted cmd_engine_verify || return 0
    local r
    r=$(ratio "${med[cmd_engine_verify]}" "${med[cmd_engine]}")
    printf "  engine --verify / engine %5s  (goal <= 2.2: %s)\n" "$r" "$(verdict "$r" 2.2)"
}

# One more engine run with every loop device sampled, to see whether the disks work side by side.
show_timeline() {
    [ $timeline -eq 1 ] && [ ${#loops[@]} -eq 5 ] || return 0
    clear_destinations
    "$refloop" --drop-cache "$1"
    echo "  disk timeline of one engine run (MB/s per 10 % of the run; r = read, w = written):"
    python3 "$top/bench/engine/disk-timeline.py" --names s,d1,d2,d3,d4 "${loops[@]}" -- \
        sh -c '"$0" "$@" >/dev/null 2>&1 && sync -f "$@"' "$dup" "$1" "${dests[@]}" | sed 's/^/    /'
}

echo "setting: $setting ($disk_speed MB/s per disk)"
if [ "$only" != small ]; then
    bench_set "big files" "$src/big" cmd_engine cmd_engine_verify cmd_engine_mhl cmd_refloop cmd_cp cmd_rsync cmd_tar cmd_dcfldd
    if [ "$setting" = ssd ]; then
        report floor 1.3
        report cmd_cp 0.5
        report cmd_tar 0.8
        report cmd_rsync -
        report cmd_dcfldd -
        report cmd_refloop -
    else
        report floor 1.05
        report cmd_cp 0.5
        report cmd_tar 0.8
        report cmd_rsync -
        report cmd_dcfldd -
        report cmd_refloop 1.15
    fi
    report_verify
    report_mhl
    show_timeline "$src/big"
fi

if [ "$only" != big ]; then
    bench_set "small files" "$src/small" cmd_engine cmd_engine_verify cmd_engine_mhl cmd_refloop cmd_cp cmd_rsync cmd_tar
    if [ "$setting" = ssd ]; then
        report floor 2.0
        report cmd_cp 0.5
        report cmd_tar 0.8
        report cmd_rsync -
        report cmd_refloop -
    else
        report floor 1.15
        report cmd_cp 0.6
        report cmd_rsync 0.8
        report cmd_tar 1.2
        report cmd_refloop 1.15
    fi
    report_verify
    report_mhl
    show_timeline "$src/small"
fi
