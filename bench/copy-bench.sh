#!/usr/bin/env bash
# Speed of the backup run (through the probe, bandwidth mode full) against cp -a, rsync -a and
# find on a generated tree, and of the fingerprint hashing against openssl. Three series:
#   first mirror into an empty folder      probe against cp -a + sync -f, and four cp -a at once
#                                          (GNU parallel over the top folders, each + sync -f)
#   nothing to do                          probe against rsync -a + sync -f, and find SRC DEST
#   one changed large file                 probe against rsync -a + sync -f
# Every run is prepared alike, so no figure depends on what the page cache kept from the run
# before: everything flushed, the caches dropped (where this machine allows it), then the source
# (and the mirror compared against) read once. The tools alternate, in rotating order. The output
# folders of the first mirrors are all made before that series starts and removed after it:
# deleting a large tree slows the creations that follow on ext4 for minutes. Before each series
# the bench waits (up to --load-wait seconds) for the 1-minute load average to fall below half
# the cores, and a series that started or ended above that says so in a warning beside its load.
# Prints medians with their ranges, the load average beside each series, the ratios and the
# targets, and the probe's peak memory. Beside the nothing-to-do and changed-file series, what
# their figures stand on, prepared alike: the run as the probe itself times it (no process start,
# no libraries read from the disk: the resident program pays those once), that start alone on a
# one-file tree, both trees listed at once by two finds, and the large file written anew and
# synced by dd. The no-op's find lists the source and the mirror, as the run must look at both.
#
#   bench/copy-bench.sh [options] [BUILD_DIR]      (default build/release; BENCH_DIR picks the scratch folder)
#     --files N          files in the tree (100000)
#     --folders N        folders they are spread over (6000)
#     --total-bytes N    bytes the files hold together, the large ones included (1258291200)
#     --max-file-bytes N largest small file (32768)
#     --large N          one large file of N bytes; may be repeated (default: two of 80 MiB)
#     --runs N           runs of each tool in each series (5)
#     --workers N        files the probe copies at once (default: as many as it finds suit the drive)
#     --loop             also on a journaled ext4 in a loop file (needs root)
#     --loop-only        only there
#     --many N           also a first mirror of N small files (4 KiB at most) on a journaled ext4 in
#                        a loop file of its own (needs root), against cp -a and rsync -a, then a run
#                        with nothing to do against rsync -a and find SRC DEST, 3 runs each, with
#                        every tool's peak memory and the no-op's bytes a file beyond a run over
#                        one file
#     --load-wait N      seconds to wait at most for a quiet machine before each series (600; 0: none)
#     --skip-hash        leave out the SHA-256 comparison
# Needs GNU parallel for the four-way cp -a (Debian: apt-get install parallel); without it that
# anchor is left out and the bench says so.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
files=100000 folders=6000 total=$((1200 * 1024 * 1024)) max_file=32768 runs=5 hash=1 root_fs=1 loop=0 many=0
load_wait=600
large=() workers=()
while [[ $# -gt 0 ]]; do
    case $1 in
    --files) files=$2; shift 2 ;;
    --folders) folders=$2; shift 2 ;;
    --total-bytes) total=$2; shift 2 ;;
    --max-file-bytes) max_file=$2; shift 2 ;;
    --large) large+=("$2"); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --workers) workers=(--workers "$2"); shift 2 ;;
    --loop) loop=1; shift ;;
    --loop-only) loop=1 root_fs=0; shift ;;
    --skip-hash) hash=0; shift ;;
    --many) many=$2; shift 2 ;;
    --load-wait) load_wait=$2; shift 2 ;;
    -h|--help) sed -n '2,40p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
[[ ${#large[@]} -gt 0 ]] || large=($((80 * 1024 * 1024)) $((80 * 1024 * 1024)))
build=${1:-$here/../build/release}
probe=$build/tests/copy/probe/larkfold-probe
[[ -x $probe ]] || { echo "no probe at $probe; build first" >&2; exit 1; }
work=${BENCH_DIR:-$(mktemp -d /var/tmp/larkfold-bench.XXXXXX)}
mkdir -p "$work"
mounted=
cleanup() {
    if [[ -n $mounted ]]; then umount "$mounted" || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=figures.sh
. "$here/figures.sh"
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print r <= t ? "met" : "NOT met" }'; }
cores=$(nproc)
# The 1-minute load average a series should start below: half the cores.
quiet_load=$(awk -v c="$cores" 'BEGIN { print c / 2 }')
above_quiet() { awk -v l="$(cut -d' ' -f1 /proc/loadavg)" -v q="$quiet_load" 'BEGIN { exit !(l >= q) }'; }
# Waits, at most load_wait seconds, for the 1-minute load to fall below half the cores.
wait_for_quiet() {
    local waited=0
    while above_quiet && ((waited < load_wait)); do
        sleep 10
        waited=$((waited + 10))
    done
}

can_drop=0
if sync && echo 3 2>/dev/null >/proc/sys/vm/drop_caches; then can_drop=1; fi
# One run's starting point: what earlier runs wrote on the disk, caches empty, then the source
# (and the folders the run will compare against) read once.
prepare() {
    local source=$1; shift
    sync
    if ((can_drop)); then echo 3 >/proc/sys/vm/drop_caches; fi
    tar -cf - -C "$source" . | cat >/dev/null
    local folder
    for folder in "$@"; do find "$folder" -printf '%s' >/dev/null; done
}

# The result of the probe's last run is kept, for the number of files it ended up copying at once.
probe_run() { "$probe" --bandwidth full ${workers[@]+"${workers[@]}"} "$1" "$2" "$3" >"$where/probe.json"; }
picked() { sed -n 's/.*"copyWorkers": \([0-9]*\).*/\1/p' "$where/probe.json"; }
# The run's own seconds, as the probe reports them: no process start, no libraries read.
run_seconds() { sed -n 's/.*"duration": \([0-9.eE+-]*\).*/\1/p' "$where/probe.json" | awk '{ printf "%.3f\n", $1 }'; }
# Both trees listed with each entry's size and time, at once, as the run lists them.
both_finds() { find "$1" -printf '%s %T@ %p\n' >/dev/null & find "$2" -printf '%s %T@ %p\n' >/dev/null; wait; }
cp_run() { cp -a "$1" "$2" && sync -f "$2"; }
# Four cp -a at once, one per top entry of the tree, each followed by sync -f: as durable as the
# probe's one syncfs at the end.
parallel_run() {
    mkdir "$2"
    find "$1" -mindepth 1 -maxdepth 1 -print0 |
        DEST=$2 parallel --will-cite -0 -j4 'cp -a {} "$DEST"/ && sync -f "$DEST"/{/}'
}
has_parallel=0
if parallel --version 2>/dev/null | grep -q 'GNU parallel'; then has_parallel=1; fi
rsync_run() { rsync -a "$1/" "$2/" && sync -f "$2"; }

# Runs each named case `runs` times, taking turns in rotating order; `case_NAME ROUND` does one
# run (preparing it first) and prints its seconds, collected in NAME_times.
take_turns() {
    local -a names=("$@")
    local round i name loud=0
    wait_for_quiet
    above_quiet && loud=1
    series_load="load $(load)"
    for name in "${names[@]}"; do eval "${name}_times=()"; done
    for ((round = 0; round < runs; ++round)); do
        for ((i = 0; i < ${#names[@]}; ++i)); do
            name=${names[$(((round + i) % ${#names[@]}))]}
            eval "${name}_times+=(\"\$(case_$name $round)\")"
        done
    done
    above_quiet && loud=1
    series_load="$series_load before, $(load) after"
    if ((loud)); then series_load="$series_load   WARNING: 1-minute load at or above $quiet_load (half the cores)"; fi
}
# A line of what a figure stands on: its label, then the median and range of the times given.
floor() { printf '   floor  %-36s%s s\n' "$1" "$(spread "${@:2}")"; }
# One line per case: its label, then the median and range of its times.
show() {
    local name=$1 label=$2 times
    eval "times=(\"\${${name}_times[@]}\")"
    printf '   %-22s%s s\n' "$label" "$(spread "${times[@]}")"
    eval "${name}_median=$(median "${times[@]}")"
}

summary=()
# The three series in the folder `where`, named `place` in the summary.
series() {
    where=$1 place=$2
    local tree=$where/tree large_args=() size
    for size in "${large[@]}"; do large_args+=(--large "$size"); done
    echo "== $place ($(df --output=fstype "$where" | tail -1 | tr -d ' ')): tree: $(python3 "$here/make-tree.py" "$tree" \
        --files "$files" --folders "$folders" --total-bytes "$total" --max-file-bytes "$max_file" "${large_args[@]}")"

    echo "-- first mirror into an empty folder"
    local outs=$where/outs round first_tools=(cp probe)
    ((has_parallel)) && first_tools=(cp parallel probe)
    for ((round = 0; round < runs; ++round)); do mkdir -p "$outs/cp$round" "$outs/parallel$round" "$outs/probe$round"; done
    : >"$where/picked"
    case_cp() { prepare "$tree"; seconds cp_run "$tree" "$outs/cp$1/copy"; }
    case_parallel() { prepare "$tree"; seconds parallel_run "$tree" "$outs/parallel$1/copy"; }
    case_probe() { prepare "$tree"; seconds probe_run "$tree" "$outs/probe$1/backup" "$outs/probe$1/trash"; picked >>"$where/picked"; }
    take_turns "${first_tools[@]}"
    show cp "cp -a + sync -f"
    if ((has_parallel)); then
        show parallel "4 x cp -a + sync -f"
    else
        echo "   (no GNU parallel: the four-way cp -a is left out; apt-get install parallel)"
    fi
    show probe "probe"
    echo "   files the probe copied at once at the end of each run: $(paste -sd ' ' "$where/picked"); $series_load"
    local first=$probe_median first_ratio first_parallel=-
    first_ratio=$(ratio "$probe_median" "$cp_median")
    ((has_parallel)) && first_parallel=$(ratio "$probe_median" "$parallel_median")
    echo "   probe / cp -a = $first_ratio   probe / 4 x cp -a = $first_parallel"
    # Kept for the series below: one mirror each, made by the tool itself.
    local probe_mirror=$outs/probe0 rsync_mirror=$where/rsync-mirror
    for ((round = 1; round < runs; ++round)); do rm -rf "$outs/cp$round" "$outs/parallel$round" "$outs/probe$round"; done
    rm -rf "$outs/cp0" "$outs/parallel0"
    rsync -a "$tree/" "$rsync_mirror/"

    echo "-- nothing to do"
    case_rsync() { prepare "$tree" "$rsync_mirror"; seconds rsync_run "$tree" "$rsync_mirror"; }
    case_probe() { prepare "$tree" "$probe_mirror"; seconds probe_run "$tree" "$probe_mirror/backup" "$probe_mirror/trash"; run_seconds >>"$where/run-seconds"; }
    # What the run lists: the source and the mirror, each entry with its size and time.
    case_find() { prepare "$tree" "$probe_mirror"; seconds find "$tree" "$probe_mirror/backup" -printf '%s %T@ %p\n'; }
    : >"$where/run-seconds"
    take_turns rsync probe find
    show rsync "rsync -a + sync -f"; show find "find SRC DEST -printf"; show probe "probe"
    echo "   $series_load"
    # What the figures above stand on: the start of a process of the program, and listing both trees.
    mkdir -p "$where/one"; echo file >"$where/one/file"
    "$probe" --bandwidth full "$where/one" "$where/one-mirror/backup" "$where/one-mirror/trash" >/dev/null
    case_start() { prepare "$tree"; seconds "$probe" --bandwidth full "$where/one" "$where/one-mirror/backup" "$where/one-mirror/trash"; }
    case_both() { prepare "$tree" "$probe_mirror"; seconds both_finds "$tree" "$probe_mirror/backup"; }
    take_turns start both
    floor "the run, as the probe times it" $(cat "$where/run-seconds")
    floor "the probe on a one-file tree" "${start_times[@]}"
    floor "find, source and backup at once" "${both_times[@]}"
    echo "   $series_load"
    local noop=$probe_median noop_rsync noop_find
    noop_rsync=$(ratio "$probe_median" "$rsync_median")
    noop_find=$(ratio "$probe_median" "$find_median")
    echo "   probe / rsync -a = $noop_rsync   probe / find SRC DEST = $noop_find"

    echo "-- one changed large file"
    local big
    big=$(find "$tree" -type f -size +1M -print -quit)
    # The same change for both: a few bytes in the middle rewritten, the size kept.
    change() { head -c 64 /dev/urandom | dd of="$big" bs=1 seek=$(($(stat -c %s "$big") / 2)) conv=notrunc status=none; }
    case_rsync() { change; prepare "$tree" "$rsync_mirror"; seconds rsync_run "$tree" "$rsync_mirror"; }
    case_probe() { change; prepare "$tree" "$probe_mirror"; seconds probe_run "$tree" "$probe_mirror/backup" "$probe_mirror/trash"; run_seconds >>"$where/run-seconds"; }
    # The least a copy of it costs: its bytes written to a new file and synced.
    case_dd() { prepare "$tree"; seconds dd if="$big" of="$where/dd-copy" bs=1M conv=fsync status=none; rm -f "$where/dd-copy"; }
    : >"$where/run-seconds"
    take_turns rsync probe dd
    show rsync "rsync -a + sync -f"; show probe "probe"
    floor "the run, as the probe times it" $(cat "$where/run-seconds")
    floor "the large file by dd conv=fsync" "${dd_times[@]}"
    echo "   $series_load"
    local changed_ratio
    changed_ratio=$(ratio "$probe_median" "$rsync_median")
    echo "   probe / rsync -a = $changed_ratio"

    # Peak memory of a first mirror and of a run with nothing to do.
    local memory_first memory_noop
    memory_first=$( { /usr/bin/time -f %M "$probe" --bandwidth full ${workers[@]+"${workers[@]}"} "$tree" "$where/memory/backup" "$where/memory/trash" >/dev/null; } 2>&1 )
    memory_noop=$( { /usr/bin/time -f %M "$probe" --bandwidth full ${workers[@]+"${workers[@]}"} "$tree" "$probe_mirror/backup" "$probe_mirror/trash" >/dev/null; } 2>&1 )
    echo "-- peak memory of the probe: first mirror $((memory_first / 1024)) MB, nothing to do $((memory_noop / 1024)) MB"
    rm -rf "$outs" "$rsync_mirror" "$tree" "$where/memory" "$where/one" "$where/one-mirror"

    summary+=("$(printf '%-12s %-36s %5s   target <= 0.70: %s' "$place" "first mirror, probe / cp -a" "$first_ratio" "$(verdict "$first_ratio" 0.70)")")
    if ((has_parallel)); then
        summary+=("$(printf '%-12s %-36s %5s   target <= 1.00: %s' "$place" "first mirror, probe / 4 x cp -a" "$first_parallel" "$(verdict "$first_parallel" 1.00)")")
    fi
    summary+=("$(printf '%-12s %-36s %5s   target <= 0.40: %s' "$place" "nothing to do, probe / rsync -a" "$noop_rsync" "$(verdict "$noop_rsync" 0.40)")")
    summary+=("$(printf '%-12s %-36s %5s   target <= 1.00: %s' "$place" "nothing to do, probe / find SRC DEST" "$noop_find" "$(verdict "$noop_find" 1.00)")")
    summary+=("$(printf '%-12s %-36s %5s   target <= 0.40: %s' "$place" "one changed large file, probe / rsync" "$changed_ratio" "$(verdict "$changed_ratio" 0.40)")")
    summary+=("$(printf '%-12s %-36s %5s MB (first mirror, %s files)' "$place" "peak memory" "$((memory_first / 1024))" "$files")")
    : "$first" "$noop"
}

echo "caches dropped before each run: $([[ $can_drop == 1 ]] && echo yes || echo no, not allowed here); $runs runs of each tool in each series; $cores cores; each series waits up to $load_wait s for a 1-minute load below $quiet_load"
if ((root_fs)); then
    mkdir -p "$work/root"
    series "$work/root" "root fs"
fi
if ((loop)); then
    # Room for the tree, a mirror by each tool, the memory run's and the first-mirror outputs, with slack.
    bytes=$total
    for size in "${large[@]}"; do bytes=$((bytes + size)); done
    image=$work/ext4.img mountpoint=$work/loop
    truncate -s $(((bytes + files * 2048) * (runs * 3 + 4) / 1048576 + 512))M "$image"
    mkfs.ext4 -q -F -j "$image"
    mkdir -p "$mountpoint"
    mount -o loop "$image" "$mountpoint"
    mounted=$mountpoint
    series "$mountpoint" "ext4 loop"
    umount "$mountpoint"
    mounted=
    rm -f "$image"
fi

if ((many)); then
    # One file a block, a folder for every 16.7 files as in the tree above. All outputs are made
    # before the series and kept to its end, so the image holds the tree and nine copies.
    many_folders=$((many * 6 / 100)) many_runs=3
    inodes=$(((many + many_folders) * (many_runs * 3 + 1) + 10000))
    image=$work/many.img mountpoint=$work/many
    truncate -s $(((many + many_folders) * 4096 * (many_runs * 3 + 1) / 1048576 + inodes / 4096 + 2048))M "$image"
    mkfs.ext4 -q -F -j -N "$inodes" "$image"
    mkdir -p "$mountpoint"
    mount -o loop "$image" "$mountpoint"
    mounted=$mountpoint
    where=$mountpoint
    tree=$where/tree
    echo "== $many small files, ext4 loop: tree: $(python3 "$here/make-tree.py" "$tree" \
        --files "$many" --folders "$many_folders" --total-bytes $((many * 1024)) --max-file-bytes 4096)"
    outs=$where/outs
    for ((round = 0; round < many_runs; ++round)); do mkdir -p "$outs/cp$round" "$outs/rsync$round" "$outs/probe$round"; done
    # Each tool's peak memory, a line a run, beside its times.
    memory() { /usr/bin/time -f %M -a -o "$where/memory-$1" "${@:2}"; }
    many_cp() { memory cp cp -a "$1" "$2" && sync -f "$2"; }
    many_rsync() { memory rsync rsync -a "$1/" "$2/" && sync -f "$2"; }
    many_probe() { memory probe "$probe" --bandwidth full ${workers[@]+"${workers[@]}"} "$1" "$2" "$3" >"$where/probe.json"; }
    case_cp() { prepare "$tree"; seconds many_cp "$tree" "$outs/cp$1/copy"; }
    case_rsync() { prepare "$tree"; seconds many_rsync "$tree" "$outs/rsync$1/copy"; }
    case_probe() { prepare "$tree"; seconds many_probe "$tree" "$outs/probe$1/backup" "$outs/probe$1/trash"; picked >>"$where/picked"; }
    : >"$where/picked"
    saved_runs=$runs runs=$many_runs
    take_turns cp rsync probe
    runs=$saved_runs
    peak() { echo "$(($(median $(cat "$where/memory-$1")) / 1024)) MB"; }
    show cp "cp -a + sync -f"; show rsync "rsync -a + sync -f"; show probe "probe"
    echo "   peak memory, medians: cp -a $(peak cp), rsync -a $(peak rsync), probe $(peak probe)"
    echo "   files the probe copied at once at the end of each run: $(paste -sd ' ' "$where/picked"); $series_load"
    many_cp_ratio=$(ratio "$probe_median" "$cp_median") many_rsync_ratio=$(ratio "$probe_median" "$rsync_median")
    echo "   probe / cp -a = $many_cp_ratio   probe / rsync -a = $many_rsync_ratio"
    summary+=("$(printf '%-12s %-36s %5s   target <= 0.60: %s' "ext4 loop" "$many files, probe / cp -a" "$many_cp_ratio" "$(verdict "$many_cp_ratio" 0.60)")")
    probe_peak=$(($(median $(cat "$where/memory-probe")) / 1024))
    summary+=("$(printf '%-12s %-36s %5s MB   target < 150: %s' "ext4 loop" "$many files, peak memory" "$probe_peak" "$(verdict "$probe_peak" 149)")")

    echo "-- nothing to do, $many files"
    # Against the first run's own mirrors; the other outputs stay, as deleting them would slow
    # the disk for what follows.
    many_mirror=$outs/probe0 rsync_mirror=$outs/rsync0/copy
    many_noop() { memory noop "$probe" --bandwidth full ${workers[@]+"${workers[@]}"} "$1" "$2" "$3" >"$where/probe.json"; }
    many_noop_rsync() { memory noop-rsync rsync -a "$1/" "$2/" && sync -f "$2"; }
    case_rsync() { prepare "$tree" "$rsync_mirror"; seconds many_noop_rsync "$tree" "$rsync_mirror"; }
    case_probe() { prepare "$tree" "$many_mirror"; seconds many_noop "$tree" "$many_mirror/backup" "$many_mirror/trash"; }
    case_find() { prepare "$tree" "$many_mirror"; seconds find "$tree" "$many_mirror/backup" -printf '%s %T@ %p\n'; }
    saved_runs=$runs runs=$many_runs
    take_turns rsync probe find
    runs=$saved_runs
    show rsync "rsync -a + sync -f"; show find "find SRC DEST -printf"; show probe "probe"
    echo "   peak memory, medians: rsync -a $(peak noop-rsync), probe $(peak noop); $series_load"
    many_noop_find=$(ratio "$probe_median" "$find_median") many_noop_rsync=$(ratio "$probe_median" "$rsync_median")
    echo "   probe / find SRC DEST = $many_noop_find   probe / rsync -a = $many_noop_rsync"
    summary+=("$(printf '%-12s %-36s %5s   target <= 1.00: %s' "ext4 loop" "$many files, no-op / find SRC DEST" "$many_noop_find" "$(verdict "$many_noop_find" 1.00)")")
    noop_peak=$(($(median $(cat "$where/memory-noop")) / 1024))
    summary+=("$(printf '%-12s %-36s %5s MB   target < 120: %s' "ext4 loop" "$many files, no-op peak memory" "$noop_peak" "$(verdict "$noop_peak" 119)")")
    # What the no-op holds for each file: its peak beyond that of a run over one file.
    mkdir -p "$where/one" && echo one >"$where/one/file"
    for ((round = 0; round < many_runs; ++round)); do
        memory one "$probe" --bandwidth full "$where/one" "$where/one-mirror/backup" "$where/one-mirror/trash" >/dev/null
    done
    per_file=$((($(median $(cat "$where/memory-noop")) - $(median $(cat "$where/memory-one"))) * 1024 / many))
    echo "   peak memory of a run over one file $(peak one): the no-op holds $per_file bytes a file beyond it"
    summary+=("$(printf '%-12s %-36s %5s B    target <= 100: %s' "ext4 loop" "$many files, no-op memory a file" "$per_file" "$(verdict "$per_file" 100)")")
    umount "$mountpoint"
    mounted=
    rm -f "$image"
fi

disk=$(lsblk -dno NAME,ROTA "$(df --output=source "$work" | tail -1)" 2>/dev/null | awk '{ print $2 == 1 ? "rotational" : "non-rotational" }')
echo "== against the targets (probe copying $(case ${workers[1]:-} in "") echo "as many files at once as it finds suit the drive" ;; 1) echo "one file at a time" ;; *) echo "${workers[1]} files at once" ;; esac); the scratch drive says ${disk:-nothing of itself}; load now $(load))"
printf '%s\n' "${summary[@]}"

if ((hash)); then
    echo "== SHA-256 of a 1 GiB file in the page cache (target: fingerprint code >= 0.95x openssl dgst -sha256)"
    if [[ -x $build/bench/bench_fingerprint ]]; then
        TMPDIR=$work "$build/bench/bench_fingerprint"
    else
        echo "no $build/bench/bench_fingerprint; build the bench_fingerprint target to include it"
    fi
fi
