#!/usr/bin/env bash
# The real program's memory over a long capture: starts the simulator on
# loopback and the built `quorvel` (offscreen) carrying on a 2 s capture
# from a prepared state, as a start after a break does, samples its resident
# size once a minute and prints the growth per day from a least-squares fit
# after a warm-up, against the target of 1 MiB a day beyond the chart's
# points (about 23 bytes each). The capture file starts with --prefill
# earlier records, which the resume plots again: 5000 fill the chart past
# its width, as hours of capturing do, so the drawing's bounded start-up
# growth is not taken for a leak (--prefill 0 measures that start).
# --speed N runs the program and the simulator under libfaketime with their
# clocks N times as fast, so hours of polls, periods, records and redraws
# pass in a fraction of the time; minutes and records are then the program's.
#   bench/window/window_memory.sh [--minutes N] [--warmup M] [--prefill N] [--speed N] [--build DIR]
set -euo pipefail
minutes=240
warmup=10
prefill=5000
speed=1
build=$(cd "$(dirname "$0")/../.." && pwd)/build
while [[ $# -gt 0 ]]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --prefill) prefill=$2; shift 2 ;;
    --speed) speed=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: $0 [--minutes N] [--warmup M] [--prefill N] [--speed N] [--build DIR]" >&2; exit 64 ;;
  esac
done
[[ $speed =~ ^[1-9][0-9]*$ ]] || { echo "window_memory: --speed takes a whole number from 1" >&2; exit 64; }
fast=()
if (( speed > 1 )); then
  # The library itself, not the faketime command, which would run the
  # program as its child and leave the pid sampled here its own. The
  # multi-threaded variant: the capture's writer runs on a thread of its own.
  lib=$(compgen -G '/usr/lib/*/faketime/libfaketimeMT.so.1' | head -n 1 || true)
  [[ -n $lib ]] || { echo "window_memory: --speed needs libfaketime (scripts/install-deps.sh)" >&2; exit 1; }
  fast=(env LD_PRELOAD="$lib" FAKETIME="+0 x$speed")
fi
(( minutes > warmup + 10 )) || { echo "window_memory: --minutes must exceed $((warmup + 10))" >&2; exit 64; }

work=$(mktemp -d)
sim_pid="" win_pid=""
cleanup() {
  [[ -n $win_pid ]] && kill "$win_pid" 2>/dev/null
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"${fast[@]}" "$build/tools/k4sim/k4sim" --port 0 --fixed-smh 151 >"$work/sim.out" 2>/dev/null &
sim_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/sim.out" && break; sleep 0.1; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.out")
[[ -n $port ]] || { echo "window_memory: the simulator did not start" >&2; exit 1; }

mkdir -p "$work/data/Quorvel" "$work/config" "$work/captures"
capture=$work/captures/121326-000000-bench.csv
now=$(date +%s)
for ((i = prefill; i > 0; i--)); do
  date -d "@$((now - 2 * i))" '+%m/%d/%y,%H:%M:%S,151,123'
done | sed 's/$/\r/' >"$capture"
began=$(date --iso-8601=seconds)
cat >"$work/data/Quorvel/capture-state.json" <<JSON
{"format":"quorvel-capture-state","version":1,"host":"127.0.0.1","port":"$port","periodSeconds":2,
 "suffix":"bench","file":"$capture","began":"$began","unplotted":[]}
JSON
(cd "$work/captures" && exec env QT_QPA_PLATFORM=offscreen LC_ALL=C XDG_DATA_HOME="$work/data" \
   XDG_CONFIG_HOME="$work/config" "${fast[@]}" "$build/src/app/quorvel" --resume) 2>"$work/quorvel.err" &
win_pid=$!

echo "window_memory: the real window capturing at 2 s for $minutes min (warm-up $warmup min), pid $win_pid"
(( speed > 1 )) && echo "window_memory: its clock runs $speed times as fast; the minutes below are its own"
tick=$(awk -v s="$speed" 'BEGIN { printf "%.3f", 60 / s }')
samples=()
for ((m = 1; m <= minutes; m++)); do
  sleep "$tick"
  kill -0 "$win_pid" 2>/dev/null || { echo "window_memory: the program ended at minute $m" >&2; exit 1; }
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$win_pid/status")
  anon=$(awk '/^RssAnon:/ {print $2}' "/proc/$win_pid/status")
  file=$(awk '/^RssFile:/ {print $2}' "/proc/$win_pid/status")
  records=$(wc -l <"$capture")
  printf 'minute %4d  RSS %8d KiB  anon %8d KiB  file %8d KiB  records %6d\n' "$m" "$rss" "$anon" "$file" "$records"
  (( m > warmup )) && samples+=("$m $rss $anon $records")
done

printf '%s\n' "${samples[@]}" | awk -v target=1.0 '
  # Beyond the chart: the points the chart holds cost about 23 bytes each.
  { x[NR] = $1; r[NR] = $2; a[NR] = $3; b[NR] = $2 - $4 * 23 / 1024; n = NR }
  function slope(y,   i, sx, sy, sxx, sxy) {
    for (i = 1; i <= n; i++) { sx += x[i]; sy += y[i]; sxx += x[i] * x[i]; sxy += x[i] * y[i] }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx)
  }
  END {
    rss = slope(r) * 1440 / 1024; anon = slope(a) * 1440 / 1024; beyond = slope(b) * 1440 / 1024
    printf "RSS growth after the warm-up: %+.2f MiB/day (anonymous %+.2f MiB/day) over %d samples\n", rss, anon, n
    printf "RSS growth beyond the chart'"'"'s points: %+.2f MiB/day; target <= %.1f MiB/day: %s\n",
           beyond, target, (beyond <= target ? "met" : "NOT MET")
    exit (beyond <= target ? 0 : 1)
  }'
