#!/usr/bin/env bash
# Plays a show in real time in a window under Xvfb for at least 30 s and
# prints the live host's timing: the mean tick interval and its drift
# against 65536 / 1193182 s, the delay from tick to presented frame, the
# CPU time as a share of wall time, and the sound output's underruns.
#
#   bench/live/measure.sh [BUILD_DIR]            the fixture show with a test tone
#   bench/live/measure.sh [BUILD_DIR] --intro    intro itself in BUILD_DIR/game
#   bench/live/measure.sh [BUILD_DIR] --peer     intro against a DOS emulator doing
#       the same work per frame (../shared/bench/dosbox-proxy), in one run: for both
#       renderers, both OPL2 emulators and windows of 960×720 and 1280×960, intro's
#       CPU share divided by the emulator's, with the goals beside them (PROXY_DIR
#       names the proxy's folder when it is not ../shared/bench/dosbox-proxy)
#
# INTRO_RENDERER (auto, software, gpu), INTRO_OPL (mame for the lighter OPL2) and
# SCALE (the window as a multiple of 320×240) choose what --intro measures.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
mode=${2:-fixture}
seconds=${SECONDS_TO_RUN:-35}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One show in its own Xvfb; the report goes to $1.
measure() {
  local report=$1
  # A display of our own: Xvfb picks a free number and tells it on a descriptor.
  local displayfd number xvfb
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 1600x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  read -r -u "$displayfd" number
  exec {displayfd}>&-
  # No sound card here: SDL's disk driver takes the samples at the real rate.
  local xvfb_before start show cpu=0
  xvfb_before=$(awk '{print $14 + $15}' "/proc/$xvfb/stat")
  start=$(date +%s.%N)
  rm -f "$work/timing"
  if [ "$mode" = "fixture" ]; then
    # Two scenes of 11 + hold + 11 frames: 700 frames ≈ 38 s.
    DISPLAY=:$number SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk} SDL_DISKAUDIOFILE=/dev/null \
      "$build/tests/host/live_show" --tone --hold 328 --timing-log "$work/timing" \
      ${SCALE:+--scale "$SCALE"} 2>"$work/stderr" &
    show=$!
  else
    (cd "$build/game" && DISPLAY=:$number SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk} SDL_DISKAUDIOFILE=/dev/null \
       INTRO_TIMING_LOG="$work/timing" exec "$build/app/intro" ${SCALE:+--scale "$SCALE"}) 2>"$work/stderr" &
    show=$!
    (sleep "$seconds"; kill -TERM "$show" 2>/dev/null) &
  fi
  # The show's own CPU time, read while it still exists (as a zombie, once ended).
  while kill -0 "$show" 2>/dev/null; do
    cpu=$(awk '{print $14 + $15}' "/proc/$show/stat" 2>/dev/null || echo "$cpu")
    sleep 0.2
  done
  wait "$show" || true
  local end xvfb_after
  end=$(date +%s.%N)
  xvfb_after=$(awk '{print $14 + $15}' "/proc/$xvfb/stat")
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true

  awk -v wall_start="$start" -v wall_end="$end" -v cpu="$cpu" -v hz="$(getconf CLK_TCK)" \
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
    $1 == "renderer" { renderer = $2 }
    END {
      ideal = 65536 / 1193182 * 1e3
      span = (raised[n] - raised[1]) / 1e6
      mean = span / (n - 1)
      wall = wall_end - wall_start
      share = 100 * cpu / hz / wall
      host_p99 = p99(host, f)
      printf "run: %.1f s wall, %d ticks, %d frames, %d ticks lost, renderer %s\n", wall, n, f, lost, renderer
      printf "tick interval: mean %.6f ms (ideal %.6f), drift over the run %+.3f ms\n", mean, ideal, span - (n - 1) * ideal
      printf "tick due times against the ideal rate: %+.6f ms over the run\n", (due[n] - due[1]) / 1e6 - (n - 1) * ideal
      printf "tick raised after its due time: mean %.3f ms, max %.3f ms\n", lsum / n / 1e6, maxlate / 1e6
      printf "tick to presented frame: mean %.3f ms, p99 %.3f ms (includes the wait for the virtual retrace)\n", fsum / f, p99(full, f)
      printf "retrace start to presented frame: p99 %.3f ms\n", p99(ret, f)
      printf "frame complete to presented frame (the host alone): mean %.3f ms, p99 %.3f ms\n", hsum / f, host_p99
      printf "CPU: show %.2f %% of one core, Xvfb %.2f %% of one core\n", share, 100 * xcpu / hz / wall
      printf "audio: %s, underruns %d, pairs dropped against the device clock %d\n", audio, under, dropped
      printf "summary %.2f %.3f %d %d %s %.3f\n", share, host_p99, lost, under, renderer, span - (n - 1) * ideal
    }' "$work/timing" >"$report"
}

if [ "$mode" != "--peer" ]; then
  measure "$work/report"
  grep -v '^summary' "$work/report"
  exit 0
fi

mode=--intro
proxy=$("${PROXY_DIR:-$here/../shared/bench/dosbox-proxy}/run.sh" | tail -1)
echo "$proxy"
peer=$(echo "$proxy" | sed -n 's/^dosbox cpu share \([0-9.]*\)%.*/\1/p')
printf "%-9s %-6s %-9s %8s %7s %7s %13s %5s %9s %9s\n" window opl renderer "cpu %" ratio goal "host p99 ms" lost underruns "drift ms"
for scale in 3 4; do
  for opl in exact mame; do
    for renderer in software gpu; do
      if [ "$opl" = mame ]; then goal=0.25; else goal=0.5; fi
      SCALE=$scale INTRO_OPL=$([ "$opl" = mame ] && echo mame || echo "") INTRO_RENDERER=$renderer measure "$work/report"
      read -r _ share p99 lost under used drift < <(grep '^summary' "$work/report")
      ratio=$(awk -v a="$share" -v b="$peer" 'BEGIN { printf "%.3f", a / b }')
      ok=$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r <= g) ? "met" : "missed" }')
      printf "%-9s %-6s %-9s %8s %7s %7s %13s %5s %9s %9s\n" "$((320 * scale))x$((240 * scale))" "$opl" "$used" \
        "$share" "$ratio" "$goal $ok" "$p99" "$lost" "$under" "$drift"
    done
  done
done
