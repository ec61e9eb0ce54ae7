#!/usr/bin/env bash
# Installs vor into scratch roots as an administrator would - `cmake --install`
# with DESTDIR, and the Debian package built by cpack, unpacked with dpkg -x
# and installed by dpkg into a root of its own - and runs the installed program
# against the installed device table and smart-restore file: on a fresh
# installation a backup, its listing, its extraction and its comparison all
# succeed without a single warning.  A second installation keeps an
# administrator's edits of the /etc files, and lintian finds nothing wrong with
# the package.
#
# Usage: install_test.sh BUILD_DIR SOURCE_DIR   (CMAKE_COMMAND and
# CPACK_COMMAND name the tools; the package steps are skipped without dpkg-deb)
set -euo pipefail
build="$1"
source="$2"
cmake="${CMAKE_COMMAND:-cmake}"
cpack="${CPACK_COMMAND:-cpack}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { printf '== %s\n' "$*"; }

# vor warns every user but root that it wants root (message 171), as an
# installation run by another user would; the checks below are for root.
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the installation test runs as root"
  exit 77
fi

# The numbered warnings and errors on vor's diagnostic stream.
numbered_problems() { grep -E '\[[WE][0-9]{3}\]' "$1" || true; }

# Runs the installed vor in DIR with only the installed files around it and
# the execution log $execlog: run_installed ROOT VOR DIR NAME ARGS...;
# standard output and error go to $scratch/NAME.out and $scratch/NAME.err.
# Any exit code but 0 or any warning fails the test.
run_installed() {
  local root="$1" vor="$2" dir="$3" name="$4"
  shift 4
  local code=0
  (cd "$dir" && env -i PATH=/usr/bin:/bin HOME="$scratch" \
    VORTAB="$root/etc/vortab" VORSMARTREST="$root/etc/vorsmartrest" VOREXECLOG="$execlog" \
    "$vor" "$@") >"$scratch/$name.out" 2>"$scratch/$name.err" || code=$?
  local problems
  problems="$(numbered_problems "$scratch/$name.err")"
  [ "$code" -eq 0 ] || fail "vor $* exited with $code: $(cat "$scratch/$name.err")"
  [ -z "$problems" ] || fail "vor $* reported: $problems"
}

# One line per entry of a tree: its type, mode, owner and modification time
# (in seconds, as archives keep it), the size and link count of a file, the
# target of a symbolic link.
tree_attributes() {
  (cd "$1" && {
    find . -type f -exec stat -c '%n file %a %s %h %u:%g %Y' {} +
    find . -type d -exec stat -c '%n directory %a %u:%g %Y' {} +
    find . -type l -printf '%p link %l\n'
  } | sort)
}

make_sample_tree() {
  local tree="$1"
  mkdir -p "$tree/docs/notes" "$tree/lib" "$tree/empty"
  printf 'hello\n' >"$tree/docs/hello.txt"
  seq 1 20000 >"$tree/docs/notes/numbers.txt"
  head -c 70000 /dev/urandom >"$tree/lib/libsample.so.1"
  ln -s docs/hello.txt "$tree/greeting"
  ln "$tree/docs/hello.txt" "$tree/docs/hello-again.txt"
  chmod 0750 "$tree/docs/notes"
  chmod 0600 "$tree/docs/notes/numbers.txt"
  touch -d '2001-02-03 04:05:06' "$tree/docs/hello.txt" "$tree/lib" "$tree/empty"
}

# The installed files are in place, and vor run from ROOT backs up, lists,
# restores and compares a tree without a warning, logging every run in
# $execlog.
check_installation() {
  local root="$1" vor="$2" manual="$3"
  local clean_runs="FINISH - 0 warnings, 0 errors, exit code = 0"
  local logged_before
  logged_before="$(grep -c "$clean_runs" "$execlog" 2>/dev/null || true)"
  [ -x "$vor" ] || fail "no installed program $vor"
  [ -f "$manual" ] || fail "no installed manual page $manual"
  gzip -t "$manual" || fail "the manual page $manual is not a gzip file"
  cmp "$source/etc/vortab" "$root/etc/vortab" || fail "$root/etc/vortab is not the shipped device table"
  cmp "$source/etc/vorsmartrest" "$root/etc/vorsmartrest" || fail "$root/etc/vorsmartrest is not the shipped file"
  [ -d "$root/var/log" ] || fail "no folder $root/var/log for the execution log"

  local work="$scratch/work"
  rm -rf "$work"
  mkdir -p "$work/restore"
  make_sample_tree "$work/sample"

  # The default device of the installed table, and its global parameters.
  run_installed "$root" "$vor" "$work" config -hh
  grep -q '^\*\*\*\* vortab parameters for device: /dev/st0 \*\*\*\*$' "$scratch/config.out" ||
    fail "the installed table's default device is not /dev/st0: $(cat "$scratch/config.out")"
  grep -q '^VORREMOVELOG="/var/log/vorremovelog"$' "$scratch/config.out" ||
    fail "the installed table does not put the remove log in /var/log"

  run_installed "$root" "$vor" "$work" create -cv -f "$work/sample.vor" sample
  run_installed "$root" "$vor" "$work" list -tv -f "$work/sample.vor"
  grep -q ' sample/docs/notes/numbers.txt$' "$scratch/list.out" ||
    fail "the listing misses a file: $(cat "$scratch/list.out")"
  run_installed "$root" "$vor" "$work/restore" extract -xv -f "$work/sample.vor"
  run_installed "$root" "$vor" "$work" compare -d -f "$work/sample.vor"
  diff -r --no-dereference "$work/sample" "$work/restore/sample" || fail "the restored tree differs"
  [ "$(tree_attributes "$work/sample")" = "$(tree_attributes "$work/restore/sample")" ] ||
    fail "restored attributes differ: $(diff <(tree_attributes "$work/sample") <(tree_attributes "$work/restore/sample"))"

  # -hh is a help run and is not logged; the four others are, cleanly.
  [ "$(grep -c "$clean_runs" "$execlog")" -eq $((${logged_before:-0} + 4)) ] ||
    fail "the execution log does not show four more clean runs: $(cat "$execlog")"
  [ -z "$(grep -E '\[[WE][0-9]{3}\]' "$execlog")" ] || fail "the execution log holds warnings: $(cat "$execlog")"
}

# Edits both /etc files under ROOT, runs INSTALL-COMMAND..., and checks that
# the edits are still there.
check_edits_survive() {
  local root="$1"
  shift
  printf '#+MAXWRITES=20\n# edited by the administrator\n' >>"$root/etc/vortab"
  printf 's\t*.db\n' >>"$root/etc/vorsmartrest"
  local table_before rest_before
  table_before="$(cat "$root/etc/vortab")"
  rest_before="$(cat "$root/etc/vorsmartrest")"
  "$@" >"$scratch/reinstall.log" 2>&1 || fail "installing again failed: $(cat "$scratch/reinstall.log")"
  [ "$(cat "$root/etc/vortab")" = "$table_before" ] || fail "installing again replaced the edited /etc/vortab"
  [ "$(cat "$root/etc/vorsmartrest")" = "$rest_before" ] || fail "installing again replaced the edited /etc/vorsmartrest"
}

step "cmake --install with DESTDIR"
execlog="$scratch/execlog"
destdir="$scratch/destdir"
DESTDIR="$destdir" "$cmake" --install "$build" --prefix /usr/local >"$scratch/install.log" ||
  fail "cmake --install failed: $(cat "$scratch/install.log")"
check_installation "$destdir" "$destdir/usr/local/bin/vor" "$destdir/usr/local/share/man/man1/vor.1.gz"
check_edits_survive "$destdir" env DESTDIR="$destdir" "$cmake" --install "$build" --prefix /usr/local
grep -q 'Keeping the existing: .*/etc/vortab' "$scratch/reinstall.log" ||
  fail "installing again did not say it kept /etc/vortab: $(cat "$scratch/reinstall.log")"

if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  step "SKIPPED: the Debian package (dpkg-deb and dpkg-shlibdeps are needed)"
  exit 0
fi

step "cpack -G DEB, unpacked with dpkg -x"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$scratch/cpack.log")"
deb="$(find "$scratch/package" -maxdepth 1 -name 'vor_*.deb')"
[ -f "$deb" ] || fail "cpack made no vor package: $(cat "$scratch/cpack.log")"
[ "$(dpkg-deb -f "$deb" Package)" = vor ] || fail "the package is not named vor"
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libc6 libstdc++6; do
  [[ "$depends" == *"$library ("* ]] || fail "the package does not depend on $library: $depends"
done
dpkg-deb -e "$deb" "$scratch/control"
[ "$(cat "$scratch/control/conffiles")" = $'/etc/vortab\n/etc/vorsmartrest' ] ||
  fail "the configuration files are not /etc/vortab and /etc/vorsmartrest: $(cat "$scratch/control/conffiles")"
[ -z "$(dpkg-deb -c "$deb" | grep -v ' root/root ')" ] || fail "the package holds files not owned by root"
debroot="$scratch/debroot"
dpkg-deb -x "$deb" "$debroot"
execlog="$scratch/debroot-execlog"
check_installation "$debroot" "$debroot/usr/bin/vor" "$debroot/usr/share/man/man1/vor.1.gz"

# dpkg itself installs the package into a root of its own (the maintainer
# scripts run outside it, on DPKG_ROOT): the execution log is there after the
# installation, the edited configuration files survive a reinstallation, and
# purging leaves nothing behind.
step "dpkg --root: install, reinstall over edited configuration files, purge"
dpkgroot="$scratch/dpkgroot"
mkdir -p "$dpkgroot/var/lib/dpkg/info" "$dpkgroot/var/lib/dpkg/updates"
touch "$dpkgroot/var/lib/dpkg/status" "$dpkgroot/var/lib/dpkg/available"
scratch_dpkg=(dpkg --root="$dpkgroot" --force-script-chrootless --force-depends)
"${scratch_dpkg[@]}" -i "$deb" </dev/null >"$scratch/dpkg.log" 2>&1 || fail "dpkg -i failed: $(cat "$scratch/dpkg.log")"
[ -f "$dpkgroot/var/log/vorexeclog" ] || fail "the package left no execution log /var/log/vorexeclog"
[ "$(stat -c %a "$dpkgroot/var/log/vorexeclog")" = 640 ] || fail "the execution log is not mode 640"
execlog="$dpkgroot/var/log/vorexeclog"
check_installation "$dpkgroot" "$dpkgroot/usr/bin/vor" "$dpkgroot/usr/share/man/man1/vor.1.gz"
check_edits_survive "$dpkgroot" "${scratch_dpkg[@]}" -i "$deb"
[ -s "$dpkgroot/var/log/vorexeclog" ] || fail "reinstalling emptied the execution log"
"${scratch_dpkg[@]}" --purge vor </dev/null >"$scratch/dpkg.log" 2>&1 || fail "dpkg --purge failed: $(cat "$scratch/dpkg.log")"
left="$(cd "$dpkgroot" && find . -path ./var/lib -prune -o ! -type d -print)"
[ -z "$left" ] || fail "purging left files behind: $left"

if command -v lintian >/dev/null; then
  step "lintian"
  lintian --fail-on error,warning "$deb" || fail "lintian found errors or warnings in the package"
else
  step "SKIPPED: lintian is not installed"
fi
step "installation checks passed"
