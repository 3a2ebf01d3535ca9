#!/usr/bin/env bash
# Builds the Debian package from the build tree with CPack, unpacks it into
# a scratch root and runs the programs from there: the installed shell must
# find the installed interpreter beside itself, refuse a stray argument, and
# run a line; every program must have a manual page that formats cleanly;
# the package must declare what the programs link against. Outside the
# sanitizer build, lintian must find no error and no warning, and the
# programs must carry the distribution hardening (hardening-check).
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
programs=(belkarn belkarn-command belkarn-admin)
for f in "${programs[@]}"; do
  [ -x "$bin/$f" ] || fail "/usr/bin/$f is missing from the package"
done
version="$(dpkg-deb -f "$deb" Version)"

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
grep -qF "version $version" <<<"$out" || fail "belkarn-command /C VER printed: $out"
out="$("$bin/belkarn-command" --version </dev/null 2>&1)" || fail "belkarn-command --version failed"
[ "$out" = "belkarn-command (Belkarn) $version" ] || fail "belkarn-command --version printed: $out"
out="$("$bin/belkarn-admin" --version </dev/null 2>&1)" || fail "belkarn-admin --version failed"
[ "$out" = "belkarn-admin (Belkarn) $version" ] || fail "belkarn-admin --version printed: $out"

# The installed admin tool reads the installed, stripped shell's settings.
out="$("$bin/belkarn-admin" show "$bin/belkarn" 2>&1)" || fail "belkarn-admin show on the installed shell failed: $out"
grep -qx 'LogLevel=2' <<<"$out" || fail "belkarn-admin show printed: $out"

# The installed shell runs a line through the installed interpreter beside it
# (standard input is a pipe: plain text, lines ended by CR or LF).
out="$(cd "$drive" && printf 'ver\nexit\n' | "$bin/belkarn" 2>&1)"
rc=$?
[ $rc -eq 0 ] || fail "the installed shell exited $rc: $out"
grep -qF "Belkarn Command Interpreter version $version" <<<"$out" \
  || fail "the installed shell did not run VER through its interpreter: $out"
grep -q 'User Logged Out' "$drive/quickbbs/system.log" || fail "the installed shell wrote no log-out entry"

# The manual pages: one per program, each formatting without warnings.
man_text() {
  local page="$scratch/root/usr/share/man/man1/$1.1.gz"
  [ -f "$page" ] || fail "the manual page $1(1) is missing from the package (or is not gzipped)"
  MANWIDTH=80 man --warnings -l "$page" 2>"$scratch/man.err" || fail "man -l $1.1.gz failed"
  [ ! -s "$scratch/man.err" ] || { cat "$scratch/man.err"; fail "the manual page $1(1) formats with warnings"; }
}
if command -v man >/dev/null; then
  for f in "${programs[@]}"; do man_text "$f" >/dev/null; done
  text="$(man_text belkarn)"
  for section in SYNOPSIS SCREENING "THE DRIVE" CONFIGURATION "THE ACTIVITY LOG" "THE PROTECTED-FILE LIST" \
      "CARRIER WATCH" ENVIRONMENT "EXIT STATUS" FILES "LIMITS OF THE SCREENING"; do
    grep -q "^$section" <<<"$text" || fail "the manual page has no $section section"
  done
fi

# The Debian documentation: the licence, the changelog's latest entry is this
# version, and the README and recipes that the manual pages point to, with
# the sample files they use, each as the source tree has it.
doc="$scratch/root/usr/share/doc/belkarn"
source_dir="$(cd "$(dirname "$0")/../../.." && pwd)"
[ -f "$doc/copyright" ] || fail "/usr/share/doc/belkarn/copyright is missing"
grep -qx 'License: Expat' "$doc/copyright" || fail "the copyright file names no Expat (MIT) licence"
for f in README.md:README.md recipes.md:docs/recipes.md; do
  [ -f "$doc/${f%%:*}.gz" ] || fail "/usr/share/doc/belkarn/${f%%:*}.gz is missing"
  gzip -dc "$doc/${f%%:*}.gz" | cmp -s - "$source_dir/${f#*:}" || fail "${f%%:*}.gz is not the tree's ${f#*:}"
done
for f in logrotate protect.fls belkarn-confine.conf; do
  cmp -s "$doc/examples/$f" "$source_dir/docs/examples/$f" || fail "/usr/share/doc/belkarn/examples/$f is missing"
done
[ -f "$scratch/root/etc/belkarn/boards" ] || fail "/etc/belkarn/boards is missing from the package"
dpkg-deb -I "$deb" conffiles | grep -qx '/etc/belkarn/boards' || fail "/etc/belkarn/boards is not a conffile"
top="$(gzip -dc "$doc/changelog.gz" | sed -n '1s/^belkarn (\([^)]*\)).*/\1/p')"
[ "$top" = "$version" ] || fail "the changelog's latest entry is for '$top', the package is $version"

# Declared dependencies: every shared library the programs need comes from a
# declared package or from a package that a declared one depends on.
depends="$(dpkg-deb -f "$deb" Depends)"
[ -n "$depends" ] || fail "the package declares no Depends"
echo "Depends: $depends"
if [ "$sanitized" = "ON" ]; then
  echo "note: sanitizer build: lintian, the hardening and the libraries it links are not checked"
  exit 0
fi

# What a Debian operator's tools say. Control-flow protection is not asked
# for: Debian 12's C start-up files carry no IBT/SHSTK marks, so the linker
# drops them from every program linked there.
command -v lintian >/dev/null || fail "lintian is not installed (.ci/install-deps installs it)"
command -v hardening-check >/dev/null || fail "hardening-check is not installed (.ci/install-deps installs devscripts)"
lintian --fail-on error,warning --display-info "$deb" 2>&1 | grep -v 'running with root privileges'
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian reports errors or warnings on the package"
echo "lintian: no errors, no warnings"
for f in "${programs[@]}"; do
  hardening-check --nocfprotection "$bin/$f" || fail "$f lacks some of the hardening"
done
command -v readelf >/dev/null && command -v dpkg-query >/dev/null || { echo "note: no readelf, Depends not checked"; exit 0; }
declared="$(tr ',' '\n' <<<"$depends" | sed 's/(.*//; s/|.*//; s/[[:space:]]//g' | sort -u)"
reachable="$declared"
for p in $declared; do
  more="$(dpkg-query -W -f='${Depends},${Pre-Depends}' "$p" 2>/dev/null | tr ',' '\n' | sed 's/(.*//; s/|.*//; s/:any//; s/[[:space:]]//g')"
  reachable="$(printf '%s\n%s\n' "$reachable" "$more" | sed '/^$/d' | sort -u)"
done
# What each program links, and the curses library that belkarn loads for its
# configuration screen (named inside it: it links only the C library).
needed() {
  readelf -d "$bin/$1" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p'
  [ "$1" != belkarn ] || grep -ao 'libncursesw\.so\.[0-9]*' "$bin/$1" | head -n 1
}
grep -qao 'libncursesw\.so\.[0-9]*' "$bin/belkarn" || fail "belkarn names no curses library to load"
for f in "${programs[@]}"; do
  for lib in $(needed "$f"); do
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
