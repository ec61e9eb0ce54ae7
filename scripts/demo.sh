#!/usr/bin/env bash
# The main job: builds vor and shows it at work on a scratch folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_CDSETUP=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target vor
vor="$build/bin/vor"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export VOREXECLOG="$work/vorexeclog" VORTAB="$work/vortab" VORSMARTREST="$work/vorsmartrest"
: > "$VORSMARTREST"   # no smart-restore patterns beyond the built-in ones

# A device table whose first (default) device is a plain archive file.
cat > "$VORTAB" <<TABLE
# demo device table: the first entry is the default device
$work/archive.vor  devname="demo archive file" bufsize=20k
# three small volumes of 200 KB for the multi-volume backup
$work/vol1  size=200k bufsize=20k
$work/vol2  size=200k bufsize=20k
$work/vol3  size=200k bufsize=20k
TABLE

step() { printf '\n== %s\n' "$*"; }
run() { printf '$ %s\n' "$*"; "$@" || printf '(exit code %d)\n' "$?"; }

step "usage text (no arguments)"
run "$vor"
step "an illegal mode combination"
run "$vor" -ct -f "$work/archive.vor"
step "a sample tree to back up"
mkdir -p "$work/sample/docs/notes" "$work/sample/bin"
printf 'hello\n' > "$work/sample/docs/hello.txt"
seq 1 20000 > "$work/sample/docs/notes/numbers.txt"
head -c 100000 /dev/urandom > "$work/sample/bin/random.bin"
ln -s docs/hello.txt "$work/sample/greeting"
ln "$work/sample/docs/hello.txt" "$work/sample/docs/hello-again.txt"
run ls -lR "$work/sample"
step "estimate: how much media the backup needs"
(cd "$work" && run "$vor" -e sample)
step "backup of the sample tree (-c), one activity line per file (-vv)"
(cd "$work" && run "$vor" -cvv -f "$work/archive.vor" sample)
run ls -l "$work/archive.vor"
step "table of contents (-tv)"
run "$vor" -tv -f "$work/archive.vor"
step "check: every block of every file read back and verified (-i)"
run "$vor" -iv -f "$work/archive.vor"
step "compare the archive with the disk (-d): no differences, exit code 0"
(cd "$work" && run "$vor" -dd -f "$work/archive.vor")
step "restore into an empty folder (-x) and compare with the original"
mkdir -p "$work/restore"
(cd "$work/restore" && run "$vor" -xv -f "$work/archive.vor")
run diff -r "$work/sample" "$work/restore/sample"
echo "restored tree is identical"
step "a compressed backup (-Z) with the execution summary (-V), listed with .Z names"
(cd "$work" && run "$vor" -cZvvV -f "$work/compressed.vor" sample)
run ls -l "$work/archive.vor" "$work/compressed.vor"
run "$vor" -tvZ -f "$work/compressed.vor"
mkdir -p "$work/restore-z"
(cd "$work/restore-z" && run "$vor" -x -f "$work/compressed.vor")
run diff -r "$work/sample" "$work/restore-z/sample"
echo "restored compressed tree is identical"
step "a backup spanning 200 KB volumes, with double buffering (-D): each volume read back as it is done"
(cd "$work" && run "$vor" -cvD -f "$work/vol1" -f "$work/vol2" -f "$work/vol3" sample)
run ls -l "$work"/vol?
mkdir -p "$work/restore-volumes"
(cd "$work/restore-volumes" && run "$vor" -xD -f "$work/vol1" -f "$work/vol2" -f "$work/vol3")
run diff -r "$work/sample" "$work/restore-volumes/sample"
echo "tree restored from the volumes is identical"
step "a changed file is found by the difference pass (exit code 1)"
printf 'changed\n' > "$work/sample/docs/hello.txt"
(cd "$work" && run "$vor" -d -f "$work/archive.vor")
step "execution log"
cat "$VOREXECLOG"
