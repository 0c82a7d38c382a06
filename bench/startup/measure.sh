#!/usr/bin/env bash
# Times intro as a process, from exec to exit, with hyperfine (10 runs after
# a warm-up, no shell between): best and median of
#   - the whole demo show headless (`intro --headless` in the demo game, for
#     the AdLib and the Roland card), as a multiple of real time: the show is
#     2,982 ticks of 65536 / 1193182 s, 163.8 s; the goal is 5,000x or more;
#   - start-up, exec to the first picture load: the demo game without its
#     first picture, where intro ends at that load with its "not found"
#     message (the goal is 5 ms or less);
#   - `intro --help`, and /bin/true as the floor of an exec on this machine.
#
#   bench/startup/measure.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-10}
intro=$build/app/intro
command -v hyperfine >/dev/null || { echo "hyperfine is missing: scripts/deps --test installs it" >&2; exit 1; }
[ -x "$intro" ] && [ -d "$build/game/GRAPHICS" ] || { echo "no intro or demo game in $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A copy of the demo game for each case, so that nothing of the build changes.
game() {
  local dir=$work/$1
  cp -r "$build/game" "$dir"
  echo "$dir"
}
adlib=$(game adlib)
printf '\x01\x00' >"$adlib/SOUND.CON"
roland=$(game roland)
printf '\x02\x00' >"$roland/SOUND.CON"
# The first picture the show loads is PIC1.LBM.
nopicture=$(game nopicture)
rm "$nopicture/GRAPHICS/PIC1.LBM"

# measure NAME DIR COMMAND...: one line of hyperfine's CSV (name, min, median in seconds).
# A run that ends with a failure counts only for the start-up, which ends so.
measure() {
  local name=$1 dir=$2 ignore=()
  shift 2
  [ "$name" = startup ] && ignore=(--ignore-failure)
  (cd "$dir" && hyperfine -N "${ignore[@]}" --style none --warmup 1 --runs "$runs" --export-csv "$work/$name.csv" \
    --command-name "$name" -- "$(printf '%q ' "$@")" 2>&1 >/dev/null | grep -v -e '^ *Warning:' -e '^ *$' >&2 || true)
  awk -F, -v name="$name" 'NR == 2 { print name, $7, $4 }' "$work/$name.csv"
}

{
  measure show-adlib "$adlib" "$intro" --headless
  measure show-roland "$roland" "$intro" --headless
  measure startup "$nopicture" "$intro" --headless
  measure help "$work" "$intro" --help
  measure true "$work" /bin/true
} >"$work/results"

awk -v runs="$runs" '
  BEGIN { show = 2982 * 65536 / 1193182 }
  { best[$1] = $2; median[$1] = $3 }
  END {
    printf "%d runs each, whole process from exec to exit\n", runs
    printf "%-34s %10s %10s %12s %12s\n", "", "best ms", "median ms", "best x rt", "median x rt"
    for (card = 1; card <= 2; card++) {
      name = card == 1 ? "show-adlib" : "show-roland"
      label = "whole show headless, " ((card == 1) ? "AdLib" : "Roland")
      verdict = (show / median[name] >= 5000) ? "met" : "missed"
      printf "%-34s %10.1f %10.1f %12.0f %12.0f   goal >= 5000x: %s\n", label,
        1e3 * best[name], 1e3 * median[name], show / best[name], show / median[name], verdict
    }
    verdict = (median["startup"] <= 0.005) ? "met" : "missed"
    printf "%-34s %10.2f %10.2f %12s %12s   goal <= 5 ms: %s\n", "start-up to the first picture load",
      1e3 * best["startup"], 1e3 * median["startup"], "", "", verdict
    printf "%-34s %10.2f %10.2f\n", "intro --help", 1e3 * best["help"], 1e3 * median["help"]
    printf "%-34s %10.2f %10.2f\n", "/bin/true (the floor of an exec)", 1e3 * best["true"], 1e3 * median["true"]
  }' "$work/results"
