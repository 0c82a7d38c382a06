#!/usr/bin/env bash
# Plays a show in real time in a window under Xvfb for at least 30 s and
# prints the live host's timing: the mean tick interval and its drift
# against 65536 / 1193182 s, the delay from tick to presented frame, the
# CPU time as a share of wall time, and the sound output's underruns.
#
#   bench/live/measure.sh [BUILD_DIR]            the fixture show with a test tone
#   bench/live/measure.sh [BUILD_DIR] --intro    intro itself in BUILD_DIR/game
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
mode=${2:-fixture}
seconds=${SECONDS_TO_RUN:-35}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A display of our own: Xvfb picks a free number and tells it on a descriptor.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -u "$displayfd" number
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=:$number
# No sound card here: SDL's disk driver takes the samples at the real rate.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk} SDL_DISKAUDIOFILE=/dev/null

xvfb_before=$(awk '{print $14 + $15}' "/proc/$xvfb/stat")
start=$(date +%s.%N)
if [ "$mode" = "--intro" ]; then
  cd "$build/game"
  INTRO_TIMING_LOG="$work/timing" "$build/intro/intro" 2>"$work/stderr" &
  show=$!
  sleep "$seconds"
  kill -TERM "$show" 2>/dev/null || true
else
  # Two scenes of 11 + hold + 11 frames: 700 frames ≈ 38 s.
  "$build/tests/host/live_show" --tone --hold 328 --timing-log "$work/timing" 2>"$work/stderr" &
  show=$!
fi
# The show's own CPU time, read while it still exists (as a zombie, once ended).
cpu=0
while kill -0 "$show" 2>/dev/null; do
  cpu=$(awk '{print $14 + $15}' "/proc/$show/stat" 2>/dev/null || echo "$cpu")
  sleep 0.2
done
wait "$show" || true
end=$(date +%s.%N)
xvfb_after=$(awk '{print $14 + $15}' "/proc/$xvfb/stat")
hz=$(getconf CLK_TCK)

awk -v wall_start="$start" -v wall_end="$end" -v cpu="$cpu" -v hz="$hz" \
    -v xcpu=$((xvfb_after - xvfb_before)) '
  function p99(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return a[int(0.99 * (n - 1)) + 1]
  }
  # The first ten ticks fall while the window opens; the run is measured after them.
  $1 == "tick" { t++; if (t <= 10) next; n++; due[n] = $2; raised[n] = $3; late = $3 - $2; if (late > maxlate) maxlate = late; lsum += late }
  $1 == "frame" && $2 > 0 && ++seen > 10 {
    f++; full[f] = ($5 - $2) / 1e6; host[f] = ($5 - $4) / 1e6; ret[f] = ($5 - $3) / 1e6
    fsum += full[f]; hsum += host[f]
  }
  $1 == "lost" { lost = $2 } $1 == "underruns" { under = $2 } $1 == "dropped" { dropped = $2 } $1 == "audio" { audio = $2 }
  END {
    ideal = 65536 / 1193182 * 1e3
    span = (raised[n] - raised[1]) / 1e6
    mean = span / (n - 1)
    wall = wall_end - wall_start
    printf "run: %.1f s wall, %d ticks, %d frames, %d ticks lost\n", wall, n, f, lost
    printf "tick interval: mean %.6f ms (ideal %.6f), drift over the run %+.3f ms\n", mean, ideal, span - (n - 1) * ideal
    printf "tick due times against the ideal rate: %+.6f ms over the run\n", (due[n] - due[1]) / 1e6 - (n - 1) * ideal
    printf "tick raised after its due time: mean %.3f ms, max %.3f ms\n", lsum / n / 1e6, maxlate / 1e6
    printf "tick to presented frame: mean %.3f ms, p99 %.3f ms (includes the wait for the virtual retrace)\n", fsum / f, p99(full, f)
    printf "retrace start to presented frame: p99 %.3f ms\n", p99(ret, f)
    printf "frame complete to presented frame (the host alone): mean %.3f ms, p99 %.3f ms\n", hsum / f, p99(host, f)
    printf "CPU: show %.2f %% of one core, Xvfb %.2f %% of one core\n", 100 * cpu / hz / wall, 100 * xcpu / hz / wall
    printf "audio: %s, underruns %d, pairs dropped against the device clock %d\n", audio, under, dropped
  }' "$work/timing"
