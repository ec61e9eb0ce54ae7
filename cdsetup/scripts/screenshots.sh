#!/usr/bin/env bash
# Takes screenshots of the launcher's Home, Floppy and Exit pages on a
# virtual X screen and checks them pixel by pixel.
#   cdsetup/scripts/screenshots.sh [OUTPUT_DIR] [BUILD_DIR]
# Needs the packages of cdsetup/apt-packages.txt (xvfb for xvfb-run).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$PWD/cdsetup-screenshots}")
build=${2:-/tmp/build-cdsetup-screenshots}

# Only the launcher is configured, so unfinished work elsewhere cannot stop it.
wrapper=$build-src
mkdir -p "$wrapper"
cat > "$wrapper/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(cdsetup_screenshots LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
enable_testing()
add_subdirectory("$here" cdsetup)
CMAKE
cmake -S "$wrapper" -B "$build" >/dev/null
cmake --build "$build" -j2 --target cdsetup_screenshot_test
mkdir -p "$out"
CDSETUP_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1024x768x24" "$build/cdsetup/tests/cdsetup_screenshot_test"
echo "screenshots in $out:"
ls "$out"
