#!/bin/sh
# Runs the argument and usage cases of imgwrite.exe under wine, headless.
#   windows-cases.sh path/to/imgwrite.exe wine-prefix-directory
# The Windows C library writes "\n" as "\r\n"; the expected texts say so.
set -u
exe=$1
WINEPREFIX=$2
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
[ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1

failures=0
# check NAME EXPECTED-STATUS EXPECTED-STDERR ARGS...
# Standard error is compared whole, followed by the exit status.
check() {
  name=$1 status=$2 expected=$3
  shift 3
  got=$(wine "$exe" "$@" 2>&1 >/dev/null; echo "[exit $?]")
  if [ "$got" = "$expected[exit $status]" ]; then
    echo "ok   $name"
  else
    printf 'FAIL %s: got [%s] want [%s]\n' "$name" "$got" "$expected[exit $status]"
    failures=$((failures + 1))
  fi
}

eol=$(printf '\r\n.') eol=${eol%.}
check "one argument" 1 "Usage: imgwrite.exe file drive:$eol" boot.img
check "three arguments" 1 "Usage: imgwrite.exe file drive:$eol" boot.img A: extra
check "one-character drive" 1 "Invalid arg -- A" boot.img A
check "three-character drive" 1 'Invalid arg -- A:\' boot.img 'A:\'
check "missing image" 2 "Could not open Z:\\tmp\\no-such.img -- File not found.$eol" 'Z:\tmp\no-such.img' A:
exit $((failures > 0))
