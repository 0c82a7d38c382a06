#!/usr/bin/env bash
# Exec to the first frame in the window: intro plays the demo game in a
# window under Xvfb, RUNS times for each choice of renderer, and the time
# from the moment it is started to the first frame the window was given
# (the timing log's first "frame" line, set against the clock that started
# it) is printed as best and median, with the time to the open window and
# the renderer that was used.
#
#   bench/live/first_frame.sh [BUILD_DIR] [RUNS]      (RUNS defaults to 10)
#
# CHOICES (default "auto software gpu") names the --renderer values to
# measure; INTRO names another intro program to run on BUILD_DIR's game.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-10}
choices=${CHOICES:-auto software gpu}
intro=${INTRO:-$build/app/intro}
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and tells it on a descriptor.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1600x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -u "$displayfd" number
exec {displayfd}>&-

# One run: prints "exec-to-frame-ms exec-to-open-ms renderer". The start time
# is taken on the monotonic clock right before the exec, as the log's are.
run() {
  local choice=$1 log=$work/timing
  rm -f "$log"
  (cd "$build/game" && DISPLAY=:$number INTRO_TIMING_LOG=$log SDL_AUDIODRIVER=disk \
     SDL_DISKAUDIOFILE=/dev/null exec /usr/bin/python3 -c 'import os, sys, time
print(time.monotonic_ns(), flush=True)
os.execv(sys.argv[1], sys.argv[1:])' "$intro" --renderer "$choice") \
    >"$work/started" 2>"$work/stderr" &
  local show=$!
  # The show is well under way after a second; SIGTERM ends it normally.
  sleep 1.2
  kill -TERM "$show" 2>/dev/null || true
  wait "$show" 2>/dev/null || true
  awk -v started="$(head -1 "$work/started")" '
    $1 == "zero" { zero = $2 } $1 == "opened" { opened = $2 } $1 == "renderer" { renderer = $2 }
    $1 == "frame" && first == "" { first = $5 }
    END {
      if (first == "" || zero == "") { print "none"; exit }
      printf "%.1f %.1f %s\n", (zero + first - started) / 1e6, (zero + opened - started) / 1e6, renderer
    }' "$log"
}

printf "%-10s %-9s %12s %12s %12s %12s\n" choice renderer "best ms" "median ms" "open best" "open median"
for choice in $choices; do
  run "$choice" >/dev/null  # warm-up: the libraries in the page cache
  : >"$work/results"
  for _ in $(seq "$runs"); do run "$choice" >>"$work/results"; done
  if grep -q none "$work/results"; then
    echo "$choice: a run showed no frame; its standard error:" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  # Best and median of one column of the results.
  stats() { cut -d' ' -f"$1" "$work/results" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f %.1f", v[1], v[int((NR + 1) / 2)] }'; }
  read -r frame_best frame_median <<<"$(stats 1)"
  read -r open_best open_median <<<"$(stats 2)"
  printf "%-10s %-9s %12s %12s %12s %12s\n" "$choice" "$(cut -d' ' -f3 "$work/results" | sort -u | tr '\n' ' ')" \
    "$frame_best" "$frame_median" "$open_best" "$open_median"
done
