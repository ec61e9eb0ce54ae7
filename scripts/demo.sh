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
export VOREXECLOG="$work/vorexeclog" VORTAB="$work/vortab"

step() { printf '\n== %s\n' "$*"; }
run() { printf '$ %s\n' "$*"; "$@" || printf '(exit code %d)\n' "$?"; }

step "usage text (no arguments)"
run "$vor"
step "an illegal mode combination"
run "$vor" -ct -f "$work/archive.vor"
step "table of contents run: the command line is checked and the run logged"
run "$vor" -tv -f "$work/archive.vor"
step "the first catalogue lines (-hhhh)"
"$vor" -hhhh -f "$work/archive.vor" | head -5
step "execution log"
cat "$VOREXECLOG"
