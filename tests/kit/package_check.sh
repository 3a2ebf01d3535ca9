#!/usr/bin/env bash
# Builds the Debian package from the build tree with CPack, unpacks it into
# a scratch root and runs the programs from there: the installed shell must
# find the installed interpreter beside itself, refuse a stray argument, and
# run a line; the manual page must be there and format cleanly; the package
# must declare what the programs link against.
# Usage: package_check.sh BUILD_DIR sanitized(ON|OFF)
# Exit 77 (skipped) when a packaging tool is missing.
set -uo pipefail
build="$1"
sanitized="${2:-OFF}"

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }
command -v cpack >/dev/null || skip "cpack is not installed"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (Debian package: dpkg)"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The package, built into the scratch directory so parallel runs never share it.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
deb="$(ls "$scratch"/out/*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || fail "cpack made no .deb"
dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb -x failed"
bin="$scratch/root/usr/bin"
for f in belkarn belkarn-command; do
  [ -x "$bin/$f" ] || fail "/usr/bin/$f is missing from the package"
done

# A stray argument: the refusal message, exit 0, nothing logged.
drive="$scratch/drive"
mkdir -p "$drive/quickbbs"
out="$(cd "$drive" && "$bin/belkarn" X CONFIG </dev/null 2>&1)"
rc=$?
[ $rc -eq 0 ] || fail "belkarn X CONFIG exited $rc"
grep -qF 'Parameter not recognized... type "BELKARN CONFIG" for configuration menu' <<<"$out" \
  || fail "no refusal message for a stray argument: $out"
[ ! -e "$drive/quickbbs/system.log" ] || fail "a refused argument left a log"

# The interpreter on its own.
out="$("$bin/belkarn-command" "/C VER" </dev/null 2>&1)" || fail "belkarn-command /C VER failed"
grep -q 'version 1.01' <<<"$out" || fail "belkarn-command /C VER printed: $out"

# The installed shell runs a line through the installed interpreter beside it
# (standard input is a pipe: plain text, lines ended by CR or LF).
out="$(cd "$drive" && printf 'ver\nexit\n' | "$bin/belkarn" 2>&1)"
rc=$?
[ $rc -eq 0 ] || fail "the installed shell exited $rc: $out"
grep -q 'Belkarn Command Interpreter version 1.01' <<<"$out" \
  || fail "the installed shell did not run VER through its interpreter: $out"
grep -q 'User Logged Out' "$drive/quickbbs/system.log" || fail "the installed shell wrote no log-out entry"

# The manual page: present, and formats without warnings.
page="$scratch/root/usr/share/man/man1/belkarn.1"
[ -f "$page" ] || page="$page.gz"
[ -f "$page" ] || fail "the manual page belkarn(1) is missing from the package"
if command -v man >/dev/null; then
  text="$(MANWIDTH=80 man --warnings -l "$page" 2>"$scratch/man.err")" || fail "man -l failed"
  [ ! -s "$scratch/man.err" ] || { cat "$scratch/man.err"; fail "the manual page formats with warnings"; }
  for section in SYNOPSIS SCREENING "THE DRIVE" CONFIGURATION "THE ACTIVITY LOG" "THE PROTECTED-FILE LIST" \
      "CARRIER WATCH" ENVIRONMENT "EXIT STATUS" FILES "LIMITS OF THE SCREENING"; do
    grep -q "^$section" <<<"$text" || fail "the manual page has no $section section"
  done
fi

# Declared dependencies: every shared library the programs need comes from a
# declared package or from a package that a declared one depends on.
depends="$(dpkg-deb -f "$deb" Depends)"
[ -n "$depends" ] || fail "the package declares no Depends"
echo "Depends: $depends"
if [ "$sanitized" = "ON" ]; then
  echo "note: sanitizer build, the libraries it links are not checked against Depends"
  exit 0
fi
command -v readelf >/dev/null && command -v dpkg-query >/dev/null || { echo "note: no readelf, Depends not checked"; exit 0; }
declared="$(tr ',' '\n' <<<"$depends" | sed 's/(.*//; s/|.*//; s/[[:space:]]//g' | sort -u)"
reachable="$declared"
for p in $declared; do
  more="$(dpkg-query -W -f='${Depends},${Pre-Depends}' "$p" 2>/dev/null | tr ',' '\n' | sed 's/(.*//; s/|.*//; s/:any//; s/[[:space:]]//g')"
  reachable="$(printf '%s\n%s\n' "$reachable" "$more" | sed '/^$/d' | sort -u)"
done
for f in belkarn belkarn-command; do
  for lib in $(readelf -d "$bin/$f" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p'); do
    path="$(ldconfig -p | awk -v l="$lib" '$1 == l { print $NF; exit }')"
    [ -n "$path" ] || fail "$f needs $lib, which this machine does not have"
    owner="$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n 1 | cut -d: -f1)"
    [ -n "$owner" ] || owner="$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1)"
    [ -n "$owner" ] || fail "no package owns $path ($lib, needed by $f)"
    grep -qx "$owner" <<<"$reachable" || fail "$f needs $lib from $owner, which Depends does not bring"
    grep -qx "$owner" <<<"$declared" || echo "note: $f needs $lib from $owner, declared only through another package"
  done
done
echo "package check passed"
