#!/usr/bin/env bash
# A package upgrade keeps the settings of /usr/bin/belkarn. Builds the
# package twice from the build tree (this version, and the same programs as
# a newer version), installs the first with dpkg into a scratch root (its
# own dpkg database; the maintainer scripts run against that root through
# DPKG_ROOT), configures the installed shell with belkarn-admin, upgrades to
# the second and reads the settings back: with show, byte for byte in the
# record, and by starting the upgraded shell. Purging removes what the
# scripts kept.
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

mkdir -p "$root/var/lib/belkarn" && touch "$root/var/lib/belkarn/leftover"
dpkg_root --purge belkarn
[ ! -e "$root/var/lib/belkarn" ] || fail "purge left /var/lib/belkarn behind"
[ ! -e "$shell" ] || fail "purge left /usr/bin/belkarn behind"
echo "upgrade check passed: the settings survived $version -> $version+upgrade"
