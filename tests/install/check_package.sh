#!/usr/bin/env bash
# Makes the Debian package from the build as the README says (cpack -G DEB)
# and checks it: the games in /usr/games and the tool in /usr/bin, the
# desktop entry starting /usr/games/intro, and lintian with nothing to say
# beyond what the package's overrides explain.
#   check_package.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2/package
rm -rf "$work"
mkdir -p "$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

(cd "$build" && cpack -G DEB -B "$work") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(find "$work" -maxdepth 1 -name 'intro_*_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "FAIL: cpack wrote no package: $(cat "$work/cpack.log")" >&2; exit 1; }

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/games/intro ./usr/games/soundcfg ./usr/bin/intro-data ./usr/share/intro/game/SOUND.CON \
  ./usr/share/lintian/overrides/intro; do
  grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done
dpkg-deb -x "$deb" "$work/root"
grep -qxF "Exec=/usr/games/intro --game /usr/share/intro/game" "$work/root/usr/share/applications/org.introport.Intro.desktop" ||
  fail "the desktop entry does not start /usr/games/intro"

# Every error and warning that the overrides do not explain.
status=0
said=$(lintian --tag-display-limit 0 "$deb" 2>/dev/null) || status=$?
[ "$status" -eq 0 ] || fail "lintian ended with $status"
[ -z "$said" ] || fail "lintian says: $said"

[ "$failures" -eq 0 ] || exit 1
echo "the Debian package is laid out as Debian lays out games, and lintian has nothing to say"
