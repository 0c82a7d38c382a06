#!/usr/bin/env bash
# The web page's goals against the jsdos proxy (../shared/bench/jsdos-proxy,
# or PROXY_DIR), both measured in this run: the AdLib show loads at most
# 0.6 MB compressed in all, its first frame comes at most 0.5 s after
# navigation on localhost, and the browser's CPU while it plays is at most
# a quarter of the proxy's while SPIN.COM runs (both shares from navigation
# are printed too); the page makes the demo show's film at ten times real
# time or more (film.mjs, the best of FILM_RUNS runs, default 3), in at most
# 30 MB. Builds the page first (scripts/web).
#   bench/web/measure.sh [--no-peer]      SECONDS_TO_RUN (default 25) per run;
#   BENCH_SOUND=1 starts the page's sound too (the proxy plays none)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build}
seconds=${SECONDS_TO_RUN:-25}
peer=true
[ "${1:-}" = "--no-peer" ] && peer=false

"$here/scripts/web" >/dev/null
sound=()
[ -n "${BENCH_SOUND:-}" ] && sound=(--sound)
page_line=$(node "$here/bench/web/measure.mjs" "$build/web" "$seconds" "${sound[@]}" | tee /dev/stderr | tail -n 1)
share=$(sed -n 's/^page cpu share \([0-9.]*\)% .*/\1/p' <<<"$page_line")
playing=$(sed -n 's/.*, playing \([0-9.]*\)%.*/\1/p' <<<"$page_line")
bytes=$(sed -n 's/.*loaded \([0-9]*\) bytes compressed.*/\1/p' <<<"$page_line")
first=$(sed -n 's/.*first frame after \([0-9]*\) ms.*/\1/p' <<<"$page_line")

verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi; }
echo "goal: the AdLib show loads ${bytes} bytes compressed, goal 600000: $(verdict "$bytes <= 600000")"
echo "goal: first frame after ${first} ms, goal 500: $(verdict "$first <= 500")"
film_line=$(node "$here/bench/web/film.mjs" "$build/web" "${FILM_RUNS:-3}" | tee /dev/stderr | tail -n 1)
film_show=$(sed -n 's/^film of \([0-9.]*\) s .*/\1/p' <<<"$film_line")
film_seconds=$(sed -n 's/.* made in \([0-9.]*\) s.*/\1/p' <<<"$film_line")
film_bytes=$(sed -n 's/.*real time, \([0-9]*\) bytes.*/\1/p' <<<"$film_line")
echo "goal: the demo show's film (${film_show} s) made in ${film_seconds} s, goal $(awk "BEGIN { print $film_show / 10 }") (ten times real time): $(verdict "$film_seconds * 10 <= $film_show")"
echo "goal: the film is ${film_bytes} bytes, goal 30000000: $(verdict "$film_bytes <= 30000000")"
if $peer; then
  proxy=${PROXY_DIR:-$here/../shared/bench/jsdos-proxy}
  proxy_out=$("$proxy/run.sh")
  proxy_line=$(tail -n 1 <<<"$proxy_out")
  echo "$proxy_line"
  peer_share=$(sed -n 's/^jsdos cpu share \([0-9.]*\)% .*/\1/p' <<<"$proxy_line")
  # The proxy's share while SPIN.COM runs, against the page's while it plays.
  peer_playing=$(sed -n 's/^spin window: .*, cpu \([0-9.]*\)% of one core.*/\1/p' <<<"$proxy_out")
  ratio=$(awk "BEGIN { printf \"%.3f\", $share / $peer_share }")
  playing_ratio=$(awk "BEGIN { printf \"%.3f\", $playing / $peer_playing }")
  echo "from navigation: the page's CPU ${share}% / the proxy's ${peer_share}% = ${ratio}"
  echo "goal: while playing, the page's CPU ${playing}% / the proxy's ${peer_playing}% = ${playing_ratio}, goal 0.25: $(verdict "$playing_ratio <= 0.25")"
fi
