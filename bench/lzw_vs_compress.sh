#!/usr/bin/env bash
# Times vor's LZW codec (through the lzw_tool test driver) against ncompress's
# compress and uncompress on the same inputs in the same run, and prints the
# processor-time ratio ours / theirs for each direction (below 1.0: we are faster).
#
# Usage: bench/lzw_vs_compress.sh [BUILD_DIR]   (default: ./build)
# Needs: the ncompress package, /usr/bin/time, bc, awk, openssl, and a build
# containing bin/lzw_tool (build it with -DCMAKE_BUILD_TYPE=RelWithDebInfo).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
tool="$build/bin/lzw_tool"
compress=/usr/bin/compress
uncompress=/usr/bin/uncompress.real   # /usr/bin/uncompress may be gzip's wrapper
for program in "$tool" "$compress" "$uncompress"; do
  [ -x "$program" ] || { echo "missing $program" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# 36 MB of text: lines of words from a fixed vocabulary, fixed seed.
awk 'BEGIN { srand(1); split("archive block volume tape restore file the of and header data compress stream code width table device mount label operator message error warning size", w, " ");
             n = 0; while (n < 36000000) { line = ""; for (i = 0; i < 11; i++) line = line w[int(rand() * 24) + 1] " "; print line; n += length(line) + 1 } }' \
  | head -c 36000000 >"$work/text"
# 16 MB of random bytes from a fixed seed.
(set +o pipefail; openssl enc -aes-128-ctr -nosalt -pass pass:vor-bench -in /dev/zero 2>/dev/null | head -c 16000000) >"$work/random"

# Best of three runs of: "$@" <in >out, in processor seconds (user + system),
# which a busy machine disturbs less than wall-clock time.
seconds() {
  local in="$1" out="$2"; shift 2
  local best="" t
  for _ in 1 2 3; do
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" <"$in" >"$out" || [ $? -eq 2 ]   # compress ends with 2 when output grew
    t=$(awk 'END { print $1 + $2 }' "$work/time")   # after any "exited with" line
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

printf '%-8s %-10s %10s %10s %7s\n' input direction ours compress ratio
for input in text random; do
  f="$work/$input"
  ours_c=$(seconds "$f" "$work/ours.Z" "$tool" -c)
  theirs_c=$(seconds "$f" "$work/theirs.Z" "$compress" -c)
  ours_d=$(seconds "$work/theirs.Z" "$work/ours.out" "$tool" -d)
  theirs_d=$(seconds "$work/ours.Z" "$work/theirs.out" "$uncompress" -c)
  cmp -s "$f" "$work/ours.out" || { echo "our decoding of compress's $input stream differs" >&2; exit 1; }
  cmp -s "$f" "$work/theirs.out" || { echo "uncompress of our $input stream differs" >&2; exit 1; }
  printf '%-8s %-10s %10.3f %10.3f %7.2f\n' "$input" compress "$ours_c" "$theirs_c" "$(echo "$ours_c / $theirs_c" | bc -l)"
  printf '%-8s %-10s %10.3f %10.3f %7.2f\n' "$input" decompress "$ours_d" "$theirs_d" "$(echo "$ours_d / $theirs_d" | bc -l)"
  printf '%-8s sizes: ours %d, compress %d bytes\n' "$input" "$(stat -c %s "$work/ours.Z")" "$(stat -c %s "$work/theirs.Z")"
done
