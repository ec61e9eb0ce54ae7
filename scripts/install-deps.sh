#!/usr/bin/env bash
# Installs what building and testing the suite needs on a Debian machine:
# the compiler and build tools, GoogleTest, clang with libFuzzer for the fuzz
# run, and every package named in an apt-packages.txt file of the source tree
# (cdsetup and imgwrite list theirs).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(g++ cmake make libgtest-dev googletest)
# The fuzz run (scripts/fuzz.sh): clang 14, whose libFuzzer and sanitizer
# runtimes come in libclang-rt-14-dev (only recommended by clang, so named
# here), and llvm's symbolizer for readable stack traces.
packages+=(clang libclang-rt-14-dev llvm)
while IFS= read -r file; do
  while IFS= read -r pkg; do
    pkg="${pkg%%#*}"
    pkg="$(echo "$pkg" | tr -d '[:space:]')"
    [ -n "$pkg" ] && packages+=("$pkg")
  done <"$file"
done < <(find "$root" -name apt-packages.txt -not -path '*/build*' | sort)

missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
