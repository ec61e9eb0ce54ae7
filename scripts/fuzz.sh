#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a fixed time with a fixed
# seed, starting from its committed seed corpus, two at a time.  A crash, a
# leak, a timeout, a sanitizer report or a target that does not run to its
# time fails the script: it names the target, shows the end of its log and
# keeps the input that did it under the build directory.
#
#   VOR_FUZZ_SECONDS           time per target (default 25)
#   VOR_FUZZ_TARGETS           the targets to run (default: all)
#   VOR_FUZZ_ALLOWED_FAILURES  targets whose failure is reported but does not
#                              fail the script (for known faults whose fixes
#                              are not in yet; empty by default)
#   FUZZ_BUILD_DIR             the build directory (default build-fuzz)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${VOR_FUZZ_SECONDS:-25}"
allowed=" ${VOR_FUZZ_ALLOWED_FAILURES:-} "
jobs=2

# target name, then its seed corpus in the source tree.
all_targets=(
  "archive_scan_fuzzer vor/archive/fuzz/archive_scan_corpus"
  "archive_extraction_fuzzer vor/archive/fuzz/archive_extraction_corpus"
  "device_table_fuzzer vor/driver/fuzz/device_table_corpus"
  "remote_reply_fuzzer vor/device/fuzz/remote_reply_corpus"
  "lzw_decoder_fuzzer vor/compress/fuzz/lzw_decoder_corpus"
  "regular_expression_fuzzer vor/select/fuzz/regular_expression_corpus"
  "wildcard_match_fuzzer vor/select/fuzz/wildcard_match_corpus"
  "field_splitting_fuzzer vor/select/fuzz/field_splitting_corpus"
  "date_parser_fuzzer vor/select/fuzz/date_parser_corpus"
)
targets=()
for row in "${all_targets[@]}"; do
  name="${row%% *}"
  if [ -z "${VOR_FUZZ_TARGETS:-}" ] || [[ " $VOR_FUZZ_TARGETS " == *" $name "* ]]; then targets+=("$row"); fi
done
names=()
for row in "${targets[@]}"; do names+=("${row%% *}"); done

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOR_FUZZ=ON \
  -DBUILD_CDSETUP=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs" --target "${names[@]}"

findings="$build/fuzz-findings"
rm -rf "$findings"
mkdir -p "$findings"
work="$(mktemp -d)"
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:symbolize=1"

# Runs one target; its verdict goes into $findings/NAME/verdict.
run_target() {
  local name="$1" corpus="$2"
  local binary
  binary="$(find "$build" -type f -name "$name" -perm -u+x | head -n 1)"
  local out="$findings/$name"
  mkdir -p "$out" "$work/$name" "$work/$name-tmp"
  cp -R "$root/$corpus/." "$work/$name/"
  local status=0
  # The targets' scratch files go into the work directory too.
  TMPDIR="$work/$name-tmp" "$binary" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/" "$work/$name" >"$out/log" 2>&1 || status=$?
  if [ "$status" -eq 0 ] && grep -q '^Done [0-9]* runs' "$out/log"; then
    echo passed >"$out/verdict"
  else
    echo "failed (exit code $status)" >"$out/verdict"
  fi
}

running=0
for row in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  # shellcheck disable=SC2086
  run_target $row &
  running=$((running + 1))
done
wait || true

failed=0
tolerated=0
for name in "${names[@]}"; do
  out="$findings/$name"
  verdict="$(cat "$out/verdict" 2>/dev/null || echo 'failed (no verdict)')"
  runs="$(grep -o '^Done [0-9]* runs' "$out/log" 2>/dev/null | grep -o '[0-9]*' || echo '?')"
  if [ "$verdict" = passed ]; then
    echo "fuzz: $name passed ($runs runs in ${seconds}s)"
    continue
  fi
  echo "fuzz: $name FAILED: $verdict; log $out/log, its end:"
  tail -n 40 "$out/log" | sed 's/^/    /'
  for artifact in "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-*; do
    [ -e "$artifact" ] && echo "fuzz: $name: input kept in $artifact (replay: $(find "$build" -type f -name "$name" | head -n 1) $artifact)"
  done
  if [[ "$allowed" == *" $name "* ]]; then
    echo "fuzz: $name is listed in VOR_FUZZ_ALLOWED_FAILURES: not counted as a failure"
    tolerated=$((tolerated + 1))
  else
    failed=$((failed + 1))
  fi
done
if [ "$failed" -gt 0 ]; then
  echo "fuzz: $failed target(s) failed"
  exit 1
fi
if [ "$tolerated" -gt 0 ]; then
  echo "fuzz: no failure counted; $tolerated target(s) listed in VOR_FUZZ_ALLOWED_FAILURES had findings"
else
  echo "fuzz: every target ran its time without a finding"
fi
