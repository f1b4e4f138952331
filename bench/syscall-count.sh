#!/usr/bin/env bash
# System calls per file of a first mirror: the probe (one file at a time, bandwidth mode full)
# against `cp -a`, both under `strace -f -c` on the same generated tree, each into a fresh folder.
# Also the probe's calls per file when there is nothing to do. Prints, per system call, the calls
# per file of each, then the totals; with --keep DIR the raw strace summaries are left in DIR.
#
#   bench/syscall-count.sh [options] [BUILD_DIR]      (default build/release; BENCH_DIR picks the scratch folder)
#     --files N          files in the tree (10000)
#     --folders N        folders they are spread over (600)
#     --total-bytes N    bytes the files hold together (40000000)
#     --workers N        files the probe copies at once (1)
#     --keep DIR         keep the strace summaries in DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
files=10000 folders=600 total=40000000 workers=1 keep=
while [[ $# -gt 0 ]]; do
    case $1 in
    --files) files=$2; shift 2 ;;
    --folders) folders=$2; shift 2 ;;
    --total-bytes) total=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
build=${1:-$here/../build/release}
probe=$build/tests/copy/probe/larkfold-probe
[[ -x $probe ]] || { echo "no probe at $probe; build first" >&2; exit 1; }
command -v strace >/dev/null || { echo "strace is not installed" >&2; exit 1; }
work=${BENCH_DIR:-$(mktemp -d /var/tmp/larkfold-syscalls.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
summaries=${keep:-$work/summaries}
mkdir -p "$summaries"

echo "== tree: $(python3 "$here/make-tree.py" "$work/tree" --files "$files" --folders "$folders" \
    --total-bytes "$total" --max-file-bytes 32768)"
echo "   load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

trace() { # NAME COMMAND...: the strace -c summary of the command, into $summaries/NAME.txt
    local name=$1; shift
    strace -f -c -o "$summaries/$name.txt" "$@" >/dev/null
}
mkdir -p "$work/out"
trace probe-first "$probe" --bandwidth full --workers "$workers" "$work/tree" "$work/out/probe" "$work/out/trash"
trace cp-first cp -a "$work/tree" "$work/out/cp"
trace probe-nothing "$probe" --bandwidth full --workers "$workers" "$work/tree" "$work/out/probe" "$work/out/trash"

# Calls per file by system call, the errors among them beside; one column per summary.
awk -v files="$files" '
    FNR == 1 { column++; name[column] = FILENAME; sub(/.*\//, "", name[column]); sub(/\.txt$/, "", name[column]) }
    $NF ~ /^[a-z_0-9]+$/ && $(NF) != "syscall" && $(NF) != "total" && NF >= 5 {
        call = $NF; calls = $4; errors = (NF == 6) ? $5 : 0
        count[call, column] = calls; failed[call, column] = errors; seen[call] = 1
        sum[column] += calls; errsum[column] += errors
    }
    END {
        printf "%-20s", "calls per file"
        for (c = 1; c <= column; c++) printf "%22s", name[c]
        printf "\n"
        n = 0
        for (call in seen) order[++n] = call
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (count[order[j], 1] > count[order[i], 1]) { t = order[i]; order[i] = order[j]; order[j] = t }
        for (i = 1; i <= n; i++) {
            call = order[i]; big = 0
            for (c = 1; c <= column; c++) if (count[call, c] / files >= 0.005) big = 1
            if (!big) continue
            printf "%-20s", call
            for (c = 1; c <= column; c++) {
                cell = sprintf("%.2f", count[call, c] / files)
                if (failed[call, c] > 0) cell = cell sprintf(" (%.2f err)", failed[call, c] / files)
                printf "%22s", cell
            }
            printf "\n"
        }
        printf "%-20s", "total"
        for (c = 1; c <= column; c++) printf "%22s", sprintf("%.2f (%.2f err)", sum[c] / files, errsum[c] / files)
        printf "\n"
    }' "$summaries/probe-first.txt" "$summaries/cp-first.txt" "$summaries/probe-nothing.txt"
echo "   (calls under 0.005 per file left out of the rows, counted in the totals)"
echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
