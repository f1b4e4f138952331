#!/usr/bin/env bash
# A folder whose backup on exFAT spells every name otherwise: IMG_00001.JPG ... where the source
# now has img_00001.jpg ... The backup run (through the probe) against a plain listing of that
# folder (find, ls -f), each on the image freshly mounted through exfat-fuse, so no figure rests on
# what the driver kept from the run before. Two backups of the folder:
#   renamed    the same photos under the old spelling: the run renames each copy, copies nothing
#   replaced   other bytes of the same sizes and times under the old spelling: every copy would
#              leave for the trash, which the guard holds back, and the run says so for each file
# Beside the listing, what renaming every file costs through the driver alone: a loop of
# rename(2) in the order the folder lists them. The cases take turns in rotating order. Prints
# medians with their ranges, the ratios to the listing, and how many getdents64 calls one run of
# each made (strace -f -c).
#
#   bench/spellings-bench.sh [--files N] [--runs N] [BUILD_DIR]    (default 8000 files, 5 runs, build/test)
# Needs root (a loop device), mkfs.exfat and mount.exfat-fuse; strace for the call counts.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
files=8000 runs=5
while [[ $# -gt 0 ]]; do
    case $1 in
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
build=${1:-$here/../build/test}
probe=$build/tests/copy/probe/larkfold-probe
[[ -x $probe ]] || { echo "no probe at $probe; build first" >&2; exit 1; }
for tool in mkfs.exfat mount.exfat-fuse losetup; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

work=$(mktemp -d /var/tmp/larkfold-spellings.XXXXXX)
mnt=$work/mnt
device=
mkdir -p "$mnt"
detach() {
    if mountpoint -q "$mnt"; then umount "$mnt"; fi
    if [[ -n $device ]]; then
        # The driver lets go of the device a moment after the unmount.
        local tries
        for ((tries = 0; tries < 50; ++tries)); do losetup -d "$device" 2>/dev/null && break; sleep 0.1; done
        device=
    fi
}
trap 'detach; rm -rf "$work"' EXIT

# shellcheck source=figures.sh
. "$here/figures.sh"

mount_image() {
    device=$(losetup --find --show "$1")
    mount.exfat-fuse "$device" "$mnt" >/dev/null 2>&1
    mountpoint -q "$mnt" || { echo "exfat-fuse did not mount $1" >&2; exit 1; }
}
# Mounts a fresh copy of the image `$1`.
attach() {
    cp --sparse=always "$1" "$work/run.img"
    mount_image "$work/run.img"
}

# The source: photos of 2-6 KiB, each with its own time.
source=$work/source
mkdir -p "$source/DCIM"
python3 - "$source/DCIM" "$files" <<'EOF'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(1, count + 1):
    path = os.path.join(folder, "img_%05d.jpg" % i)
    with open(path, "wb") as f:
        f.write(os.urandom(2048 + (i * 37) % 4096))
    os.utime(path, (1_700_000_000 + i * 10, 1_700_000_000 + i * 10))
EOF

# Images whose backup holds the folder under the old spelling.
make_image() { # NAME: renamed (the same photos) or replaced (other bytes, same sizes and times)
    truncate -s $((files * 16 + 64))K "$work/$1.img"
    mkfs.exfat "$work/$1.img" >/dev/null
    mount_image "$work/$1.img"
    mkdir -p "$mnt/Pair/DCIM"
    local from
    for from in "$source"/DCIM/*; do
        local name=${from##*/}
        local to=$mnt/Pair/DCIM/${name^^}
        if [[ $1 == renamed ]]; then cp -p "$from" "$to"; else head -c "$(stat -c %s "$from")" /dev/urandom >"$to"; touch -r "$from" "$to"; fi
    done
    detach
}
make_image renamed
make_image replaced

case_find() { attach "$work/renamed.img"; seconds find "$mnt/Pair/DCIM"; detach; }
case_ls() { attach "$work/renamed.img"; seconds ls -f "$mnt/Pair/DCIM"; detach; }
rename_all() {
    python3 -c 'import os, sys
folder = sys.argv[1]
for name in os.listdir(folder):
    os.rename(os.path.join(folder, name), os.path.join(folder, name.lower()))' "$1"
}
case_mv() { attach "$work/renamed.img"; seconds rename_all "$mnt/Pair/DCIM"; detach; }
probe_on() {
    attach "$work/$1.img"
    seconds "$probe" --bandwidth full "$source" "$mnt/Pair" "$mnt/.Larkfold-Trash"
    detach
}
case_renamed() { probe_on renamed; }
case_replaced() { probe_on replaced; }

names=(find ls mv renamed replaced)
for name in "${names[@]}"; do eval "${name}_times=()"; done
for ((round = 0; round < runs; ++round)); do
    for ((i = 0; i < ${#names[@]}; ++i)); do
        name=${names[$(((round + i) % ${#names[@]}))]}
        eval "${name}_times+=(\"\$(case_$name)\")"
    done
done

# What one run of each does, counted apart from the timed runs.
calls() { # IMAGE
    if ! command -v strace >/dev/null; then echo "-"; return; fi
    attach "$work/$1.img"
    strace -f -c -e trace=getdents64 -o "$work/strace.txt" "$probe" --bandwidth full "$source" "$mnt/Pair" \
        "$mnt/.Larkfold-Trash" >"$work/probe.json"
    detach
    awk '$NF == "getdents64" { print $4 }' "$work/strace.txt"
}
outcome() { # what the run reported: copied, archived, errors
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print("copied %d, archived %d, %d errors" % (r["copiedFiles"], r["archivedFiles"], len(r["errors"])))' "$work/probe.json"
}

echo "== $files files in one folder on exFAT (exfat-fuse), $runs runs each; load $(load)"
listing=$(median "${find_times[@]}")
printf '   %-40s%s s\n' "find of the folder" "$(spread "${find_times[@]}")"
printf '   %-40s%s s\n' "ls -f of the folder" "$(spread "${ls_times[@]}")"
printf '   %-40s%s s   %sx find\n' "rename(2) of every file, listing order" "$(spread "${mv_times[@]}")" \
    "$(ratio "$(median "${mv_times[@]}")" "$listing")"
for name in renamed replaced; do
    eval "times=(\"\${${name}_times[@]}\")"
    count=$(calls "$name")
    printf '   %-40s%s s   %sx find; %s getdents64; %s\n' "probe, backup $name" "$(spread "${times[@]}")" \
        "$(ratio "$(median "${times[@]}")" "$listing")" "$count" "$(outcome)"
done
