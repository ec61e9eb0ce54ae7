#!/bin/sh
# Cross-compiles imgwrite.exe, the real Windows program, with mingw-w64.
#   build-windows.sh [output-directory]     (default: ./build-windows)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-build-windows}
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++}
mkdir -p "$out"
"$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -static \
  -o "$out/imgwrite.exe" "$here/imgwrite.cpp" "$here/platform_win32.cpp"
echo "built $out/imgwrite.exe"
