#!/usr/bin/env bash
# A package upgrade keeps the settings of /usr/bin/belkarn. Builds the
# package twice from the build tree (this version, and the same programs as
# a newer version), installs the first with dpkg into a scratch root (its
# own dpkg database; the maintainer scripts run against that root through
# DPKG_ROOT), configures the installed shell with belkarn-admin, upgrades to
# the second and reads the settings back: with show, byte for byte in the
# record, and by starting the upgraded shell. A board's own copy listed in
# /etc/belkarn/boards is refreshed by the upgrade, its settings kept. Purging
# removes what the scripts kept.
# Usage: upgrade_check.sh BUILD_DIR
# Exit 77 (skipped) when a packaging tool is missing.
set -uo pipefail
build="$1"

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }
command -v cpack >/dev/null || skip "cpack is not installed"
command -v dpkg >/dev/null || skip "dpkg is not installed"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"

package() {  # package OUT_DIR [VERSION]
  local args=(--config "$build/CPackConfig.cmake" -G DEB -B "$1")
  [ -n "${2:-}" ] && args+=(-D "CPACK_PACKAGE_VERSION=$2")
  cpack "${args[@]}" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack failed"; }
  ls "$1"/*.deb
}
# The scratch root has none of the libraries the package depends on (the
# host's serve the programs), and dpkg runs the scripts without chroot:
# they find the root through DPKG_ROOT.
dpkg_root() {
  dpkg --root="$root" --force-script-chrootless --force-depends --force-not-root \
    --log="$scratch/dpkg.log" "$@" >"$scratch/dpkg.out" 2>&1 || { cat "$scratch/dpkg.out"; fail "dpkg $*"; }
}

old="$(package "$scratch/old")"
version="$(dpkg-deb -f "$old" Version)"
new="$(package "$scratch/new" "$version+upgrade")"
dpkg_root -i "$old"
admin="$root/usr/bin/belkarn-admin"
shell="$root/usr/bin/belkarn"
[ -x "$admin" ] && [ -x "$shell" ] || fail "the package did not install belkarn and belkarn-admin"

"$admin" set "$shell" "LockedReply=Kept across the upgrade." LockedCommands3=ZAP LogLevel=3 CarrierCheck=N4 \
  || fail "belkarn-admin set on the installed shell failed"
before_show="$("$admin" show "$shell")"
"$admin" export "$shell" >"$scratch/before.rec" || fail "export before the upgrade failed"

# A board's own copy of the programs, listed in the operator's boards file,
# as an older build (a few bytes more at the end) with settings of its own;
# and a listed board that is gone, which the upgrade says and passes over.
board="$root/opt/bbs/bin"
mkdir -p "$board"
for f in belkarn belkarn-command; do
  { cat "$root/usr/bin/$f"; printf 'an older build'; } >"$board/$f" && chmod 755 "$board/$f"
done
"$admin" set "$board/belkarn" "LockedReply=The board's own." LogLevel=1 || fail "belkarn-admin set on the board failed"
board_show="$("$admin" show "$board/belkarn")"
[ -f "$root/etc/belkarn/boards" ] || fail "the package installed no /etc/belkarn/boards"
grep -qx '/etc/belkarn/boards' "$root/var/lib/dpkg/info/belkarn.conffiles" || fail "/etc/belkarn/boards is not a conffile"
printf '# boards\n/opt/bbs/bin\n  /opt/gone/bin  \n' >>"$root/etc/belkarn/boards"

dpkg_root -i "$new"
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version}' belkarn)" = "$version+upgrade" ] \
  || fail "the newer package is not the installed one"
after_show="$("$admin" show "$shell")"
[ "$after_show" = "$before_show" ] || fail "the settings changed in the upgrade:
before:
$before_show
after:
$after_show"
"$admin" export "$shell" >"$scratch/after.rec" || fail "export after the upgrade failed"
cmp -s "$scratch/before.rec" "$scratch/after.rec" || fail "the record is not the same byte for byte"
[ ! -e "$root/var/lib/belkarn/belkarn.record" ] || fail "postinst left the saved record behind"

drive="$scratch/drive"
mkdir -p "$drive/quickbbs"
out="$(cd "$drive" && printf 'zap\nexit\n' | "$shell" 2>&1)"
grep -qF "Kept across the upgrade." <<<"$out" || fail "the upgraded shell did not use the kept settings: $out"

# The board: both programs are the installed ones now, the shell with the
# board's own record in it (the installed shell with that record imported,
# byte for byte), and the upgrade said what it did.
cmp -s "$board/belkarn-command" "$root/usr/bin/belkarn-command" || fail "the board's belkarn-command was not refreshed"
[ "$("$admin" show "$board/belkarn")" = "$board_show" ] || fail "the board's settings changed in the refresh"
cp "$root/usr/bin/belkarn" "$scratch/expected" && "$admin" export "$board/belkarn" >"$scratch/board.rec" \
  && "$admin" import "$scratch/expected" <"$scratch/board.rec" || fail "could not make the expected board shell"
cmp -s "$board/belkarn" "$scratch/expected" || fail "the board's belkarn is not the installed one with its own settings"
grep -qF "$board/belkarn refreshed from $root/usr/bin/belkarn, its own settings kept" "$scratch/dpkg.out" \
  || fail "the upgrade did not say that it refreshed the board: $(cat "$scratch/dpkg.out")"
grep -qF "the board in /opt/gone/bin was not refreshed" "$scratch/dpkg.out" \
  || fail "the upgrade did not say that a listed board is gone: $(cat "$scratch/dpkg.out")"

mkdir -p "$root/var/lib/belkarn" && touch "$root/var/lib/belkarn/leftover"
dpkg_root --purge belkarn
[ ! -e "$root/var/lib/belkarn" ] || fail "purge left /var/lib/belkarn behind"
[ ! -e "$root/etc/belkarn/boards" ] || fail "purge left the conffile /etc/belkarn/boards behind"
[ ! -e "$shell" ] || fail "purge left /usr/bin/belkarn behind"
echo "upgrade check passed: the settings survived $version -> $version+upgrade"
