#!/usr/bin/env bash
# What a running editor costs a backup: a first mirror through the probe (bandwidth mode full)
# with and without a stand-in editor, a process that runs under an editor's name ("audacity")
# and holds files open. Runs take turns in rotating order, into folders made before the series,
# each prepared alike (flushed, caches dropped where allowed, the source read once); medians
# with their ranges of the run's time and of its CPU time, then the system calls per file of one
# run of each under `strace -f -c`.
# Given several builds, it takes them in turn too, so two versions meet the same load.
#
#   bench/editor-bench.sh [options] [BUILD_DIR...]   (default build/release; BENCH_DIR picks the scratch folder)
#     --files N          files in the tree (100000)
#     --folders N        folders they are spread over (6000)
#     --total-bytes N    bytes the files hold together (1073741824)
#     --held N           files the stand-in holds open (1000)
#     --held-inside      hold files of the tree itself (they are then left for a later run),
#                        not files of a folder beside it
#     --runs N           runs of each case (5)
#     --workers N        files the probe copies at once (default: as many as it finds suit the drive,
#                        which varies from run to run)
#     --skip-strace      leave out the system-call counts
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
files=100000 folders=6000 total=$((1024 * 1024 * 1024)) held=1000 inside=0 runs=5 trace=1 workers=()
while [[ $# -gt 0 ]]; do
    case $1 in
    --files) files=$2; shift 2 ;;
    --folders) folders=$2; shift 2 ;;
    --total-bytes) total=$2; shift 2 ;;
    --held) held=$2; shift 2 ;;
    --held-inside) inside=1; shift ;;
    --runs) runs=$2; shift 2 ;;
    --workers) workers=(--workers "$2"); shift 2 ;;
    --skip-strace) trace=0; shift ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
builds=("$@")
[[ ${#builds[@]} -gt 0 ]] || builds=("$here/../build/release")
probes=()
for build in "${builds[@]}"; do
    probes+=("$build/tests/copy/probe/larkfold-probe")
    [[ -x ${probes[-1]} ]] || { echo "no probe at ${probes[-1]}; build first" >&2; exit 1; }
done
python=/usr/bin/python3
[[ -x $python ]] || { echo "no $python" >&2; exit 1; }
work=${BENCH_DIR:-$(mktemp -d /var/tmp/larkfold-editor-bench.XXXXXX)}
mkdir -p "$work"
editor=
stop_editor() {
    if [[ -n $editor ]]; then kill "$editor" 2>/dev/null || true; wait "$editor" 2>/dev/null || true; fi
    editor=
}
trap 'stop_editor; rm -rf "$work"' EXIT

# shellcheck source=figures.sh
. "$here/figures.sh"

tree=$work/tree
echo "== tree: $($python "$here/make-tree.py" "$tree" --files "$files" --folders "$folders" \
    --total-bytes "$total" --max-file-bytes 32768)"

# The files the stand-in holds: of the tree, or of a folder beside it.
list=$work/held.txt
if ((inside)); then
    find "$tree" -type f | sort | awk -v n="$held" -v all="$files" 'NR % int(all / n) == 0 && c < n { print; c++ }' >"$list"
else
    mkdir -p "$work/elsewhere"
    for ((i = 0; i < held; ++i)); do echo "$i" >"$work/elsewhere/take$i.aup3"; done
    find "$work/elsewhere" -type f >"$list"
fi
# Found as Audacity by the script's name, as an editor written in Python would be.
mkdir -p "$work/bin"
cat >"$work/bin/audacity" <<'EOF'
import resource, sys, time
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
files = [open(line.rstrip("\n"), "rb") for line in open(sys.argv[1])]
print("holding", flush=True)
time.sleep(3600)
EOF
start_editor() {
    "$python" "$work/bin/audacity" "$list" >"$work/editor.out" &
    editor=$!
    local tries=0
    until grep -q holding "$work/editor.out" 2>/dev/null; do
        sleep 0.1
        ((++tries < 600)) || { echo "the stand-in did not start" >&2; exit 1; }
    done
}
echo "   the stand-in holds $(wc -l <"$list") files $( ((inside)) && echo "of the tree" || echo "beside it")"

can_drop=0
if sync && echo 3 2>/dev/null >/proc/sys/vm/drop_caches; then can_drop=1; fi
prepare() {
    sync
    if ((can_drop)); then echo 3 >/proc/sys/vm/drop_caches; fi
    tar -cf - -C "$tree" . | cat >/dev/null
}
# The probe's own time of the run (no process start, no libraries read), then the CPU seconds
# (user and system) of its process, which a loaded machine disturbs less.
probe_seconds() { # PROBE FOLDER
    /usr/bin/time -f '%U %S' -o "$work/cpu" "$1" --bandwidth full ${workers[@]+"${workers[@]}"} "$tree" "$2/backup" "$2/trash" >"$work/probe.json"
    sed -n 's/.*"duration": \([0-9.eE+-]*\).*/\1/p' "$work/probe.json" | awk '{ printf "%.3f\n", $1 }'
}
cpu_seconds() { awk '{ printf "%.3f\n", $1 + $2 }' "$work/cpu"; }

# Cases: each build without and with the stand-in.
cases=()
for ((b = 0; b < ${#probes[@]}; ++b)); do cases+=("$b:without" "$b:with"); done
declare -A times cpu
outs=$work/outs
for ((round = 0; round < runs; ++round)); do
    for name in "${cases[@]}"; do mkdir -p "$outs/${name/:/-}-$round"; done
done
echo "-- first mirror, $runs runs of each case in rotating order; load $(load) before"
for ((round = 0; round < runs; ++round)); do
    for ((i = 0; i < ${#cases[@]}; ++i)); do
        name=${cases[$(((round + i) % ${#cases[@]}))]}
        b=${name%%:*}
        prepare
        [[ $name == *:with ]] && start_editor
        times[$name]+=" $(probe_seconds "${probes[$b]}" "$outs/${name/:/-}-$round")"
        cpu[$name]+=" $(cpu_seconds)"
        if [[ $name == *:with ]]; then
            tr -d ' \n' <"$work/probe.json" | grep -o '"filesDeferredByEditor":{[^}]*}' >"$work/deferred-$b" || true
            stop_editor
        fi
    done
done
for ((b = 0; b < ${#probes[@]}; ++b)); do
    echo "   ${builds[$b]}"
    without=(${times[$b:without]}) with=(${times[$b:with]})
    cpu_without=(${cpu[$b:without]}) cpu_with=(${cpu[$b:with]})
    echo "     without an editor      $(spread "${without[@]}") s, CPU $(spread "${cpu_without[@]}") s"
    echo "     with the stand-in      $(spread "${with[@]}") s, CPU $(spread "${cpu_with[@]}") s   $(cat "$work/deferred-$b")"
    echo "     with / without = $(awk -v a="$(median "${with[@]}")" -v b="$(median "${without[@]}")" 'BEGIN { printf "%.3f", a / b }') (time), $(awk -v a="$(median "${cpu_with[@]}")" -v b="$(median "${cpu_without[@]}")" 'BEGIN { printf "%.3f", a / b }') (CPU)"
done
echo "   load $(load) after"

if ((trace)) && command -v strace >/dev/null; then
    echo "-- system calls per file of a first mirror (strace -f -c, one run each)"
    count() { # calls and failed calls per file in an strace -c summary
        awk -v files="$files" '$NF == "total" { printf "%.2f (%.2f failed)", $4 / files, (NF == 6 ? $5 : 0) / files }' "$1"
    }
    readlinks() { awk '$NF ~ /^readlink/ { n += $4 } END { print n + 0 }' "$1"; }
    for ((b = 0; b < ${#probes[@]}; ++b)); do
        for name in without with; do
            prepare
            [[ $name == with ]] && start_editor
            strace -f -c -o "$work/$b-$name.txt" "${probes[$b]}" --bandwidth full ${workers[@]+"${workers[@]}"} "$tree" "$work/t-$b-$name/backup" "$work/t-$b-$name/trash" >/dev/null
            stop_editor
        done
        echo "   ${builds[$b]}"
        echo "     without an editor      $(count "$work/$b-without.txt"), readlink $(readlinks "$work/$b-without.txt")"
        echo "     with the stand-in      $(count "$work/$b-with.txt"), readlink $(readlinks "$work/$b-with.txt")"
    done
fi
