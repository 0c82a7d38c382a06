#!/usr/bin/env bash
# Installs the build into a fresh prefix, as a user installs into a home
# (--prefix ~/.local), and checks that every file is where it belongs, the
# programs in bin/, which that user's PATH names; that the installed programs
# run from there; that the man pages, the desktop entry and the metainfo pass
# their checkers; and that the install's manifest removes it all again.
# Under /usr/local, into a staging folder, the programs go to games/.
# The install is of the default component, whose manifest is
# install_manifest_Unspecified.txt: the build's own install_manifest.txt,
# a user's record of an install, stays as it is.
#   check_install.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
prefix=$2/prefix
rm -rf "$prefix"
said=$(cmake --install "$build" --prefix "$prefix" --component Unspecified)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

case $said in
  *"-- intro and soundcfg are in $prefix/bin, which PATH does not name: add it to PATH, or run them by their path") ;;
  *) fail "the install does not say where the programs are: $said" ;;
esac

game=$prefix/share/intro/game
app=org.introport.Intro
expected=(
  bin/intro bin/soundcfg bin/intro-data
  share/man/man6/intro.6.gz share/man/man6/soundcfg.6.gz share/man/man1/intro-data.1.gz
  "share/applications/$app.desktop" "share/metainfo/$app.metainfo.xml"
  "share/icons/hicolor/128x128/apps/$app.png"
  share/doc/intro/copyright share/doc/intro/changelog.gz
  share/intro/headlines.txt
)
# The window's module, where the build has the window.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
window=
if [ -f "$build/app/intro-window.so" ]; then
  window=$libdir/intro/intro-window.so
  expected+=("$window")
fi
# The demo game as the build wrote it, whatever its cards' drivers and tunes are.
while IFS= read -r file; do
  expected+=("share/intro/game/$file")
  cmp -s "$build/game/$file" "$game/$file" || fail "share/intro/game/$file differs from the built game"
done < <(cd "$build/game" && find . -type f | sed 's|^\./||' | sort)
[ -f "$build/game/GRAPHICS/PIC1.LBM" ] || fail "the built game has no pictures"
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for program in bin/intro bin/soundcfg bin/intro-data; do
  [ -x "$prefix/$program" ] || fail "$program is not executable"
done
# Nothing else: no stray tools or test programs in the prefix.
stray=$(cd "$prefix" && find . -type f | sed 's|^\./||' | grep -vxF -f <(printf '%s\n' "${expected[@]}") || true)
[ -z "$stray" ] || fail "unexpected files installed: $stray"

# The installed programs run from the installed game directory.
"$prefix/bin/intro-data" --help | grep -q "intro-data lbm info" || fail "intro-data --help"
"$prefix/bin/intro-data" lbm info "$game/GRAPHICS/PIC1.LBM" | grep -q "decodes 64000 of 64000 pixels" ||
  fail "intro-data lbm info on the installed PIC1.LBM"
log=$2/installed.log
(cd "$game" && "$prefix/bin/intro" --headless --frame-log "$log") || fail "the installed intro did not play"
[ "$(tail -n 1 "$log" 2>/dev/null)" = "end 0" ] || fail "the installed show did not end normally"

# Started elsewhere, it names the installed demo game in the command that plays it.
empty=$2/empty
rm -rf "$empty" && mkdir -p "$empty"
said=$(cd "$empty" && "$prefix/bin/intro" --headless 2>&1 >/dev/null || true)
case $said in
  *"the demo game is installed: intro --headless --game $game") ;;
  *) fail "no hint naming the installed game: $said" ;;
esac
said=$(cd "$empty" && "$prefix/bin/intro" --headless --game . 2>&1 >/dev/null || true)
case $said in
  *"'.' has no GRAPHICS folder; --game takes the game directory"*"intro --headless --game $game") ;;
  *) fail "no hint after --game: $said" ;;
esac
# --sound plays the installed game with another card and leaves SOUND.CON alone.
sound_con=$(od -An -tx1 "$game/SOUND.CON")
"$prefix/bin/intro" --headless --game "$game" --sound nosound --frame-log "$2/nosound.log" ||
  fail "--sound nosound on the installed game"
[ "$(od -An -tx1 "$game/SOUND.CON")" = "$sound_con" ] || fail "--sound changed SOUND.CON"
# The installed headline source is the built-in headlines' own, as export
# prints it; changed and compiled into a copy of the game, it plays there
# without an option.
headlines=$prefix/share/intro/headlines.txt
"$prefix/bin/intro-data" headlines export | cmp -s - "$headlines" || fail "headlines export differs from $headlines"
"$prefix/bin/intro-data" headlines compile "$headlines" "$2/built-in.bin" &&
  cmp -s "$2/built-in.bin" "$build/intro/text/HEADLINES.BIN" || fail "$headlines does not compile to the built-in bank"
mod=$2/mod
rm -rf "$mod"
cp -r "$game" "$mod"
sed 's/Unruhen in Karsk/Unruhen in Tarvos/' "$headlines" >"$2/news.txt"
"$prefix/bin/intro-data" headlines compile "$2/news.txt" "$mod/GRAPHICS/HEADLINE.BIN" || fail "compiling changed headlines"
(cd "$mod" && "$prefix/bin/intro" --headless --frame-log "$2/mod.log") || fail "the game with its own headlines did not play"
[ "$(tail -n 1 "$2/mod.log" 2>/dev/null)" = "end 0" ] && ! cmp -s "$2/mod.log" "$log" ||
  fail "the game's own headlines did not play"

# The installed English translation writes the headlines in English.
(cd "$2" && "$prefix/bin/intro" --headless --game "$game" --sound nosound --record en.srt \
  --translation "$game/headlines.en.txt") || fail "the installed translation did not play"
grep -q "^Unrest in Karsk: rebels seize the gold reserves.$" "$2/en.srt" || fail "the installed translation is not in the subtitles"

# A headless show loads no window library; a show in a window finds the
# installed module (SDL's dummy display: no X server needed) and ends as
# SIGTERM ends it, through the show's normal exit.
! ldd "$prefix/bin/intro" | grep -q -i sdl || fail "the installed intro links SDL itself"
if [ -n "$window" ]; then
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$prefix/bin/intro" --game "$game" --frame-log "$2/window.log" \
    2>"$2/window.err" &
  shown=$!
  sleep 1
  kill -TERM "$shown"
  status=0
  wait "$shown" || status=$?
  [ "$status" -eq 143 ] || fail "the installed window ended with $status: $(cat "$2/window.err")"
  [ "$(tail -n 1 "$2/window.log" 2>/dev/null)" = "end 0" ] && [ "$(wc -l <"$2/window.log")" -gt 5 ] ||
    fail "the installed window's show did not play and end normally"
fi

# The icon is a PNG of 128x128 pixels.
icon=$prefix/share/icons/hicolor/128x128/apps/$app.png
[ "$(pngtopnm "$icon" | head -c 2)" = "P6" ] && [ "$(pngtopnm "$icon" | pnmfile)" = "stdin:	PPM raw, 128 by 128  maxval 255" ] ||
  fail "the icon is not a 128x128 PNG: $(pngtopnm "$icon" | pnmfile)"

# Man pages without a single warning.
for page in man6/intro.6 man6/soundcfg.6 man1/intro-data.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/$page.gz" 2>&1 >/dev/null) ||
    fail "man cannot format $page"
  [ -z "$warnings" ] || fail "man --warnings on $page: $warnings"
done

# The desktop entry starts intro in the installed game directory.
desktop=$prefix/share/applications/$app.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qxF "Exec=$prefix/bin/intro --game $game" "$desktop" || fail "the desktop entry does not start intro in $game"
appstreamcli validate --no-net "$prefix/share/metainfo/$app.metainfo.xml" >/dev/null || fail "appstreamcli validate"

# The manifest removes every file the install wrote.
xargs -d '\n' rm -f -- <"$build/install_manifest_Unspecified.txt"
left=$(find "$prefix" -type f)
[ -z "$left" ] || fail "the manifest left: $left"

# Under /usr/local the programs go to games/, as Debian installs games.
staged=$2/staged
rm -rf "$staged"
DESTDIR=$staged cmake --install "$build" --prefix /usr/local --component Unspecified >/dev/null
for program in games/intro games/soundcfg bin/intro-data; do
  [ -x "$staged/usr/local/$program" ] || fail "under /usr/local, $program is not installed"
done
grep -qxF "Exec=/usr/local/games/intro --game /usr/local/share/intro/game" \
  "$staged/usr/local/share/applications/$app.desktop" || fail "the desktop entry under /usr/local"
rm -rf "$staged"

[ "$failures" -eq 0 ] || exit 1
echo "the install layout is complete"
