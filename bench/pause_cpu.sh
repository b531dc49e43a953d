#!/bin/sh
# CPU time of a script pause next to "sleep" for the same time, both as whole processes.
# Usage: bench/pause_cpu.sh [seconds] [build folder]   (defaults: 2, build)
set -eu
seconds=${1:-2}
build=${2:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
bin="$here/$build/bench/bench_pause_cpu"
[ -x "$bin" ] || { echo "build bench_pause_cpu first: ninja -C $build bench_pause_cpu" >&2; exit 1; }

# user+system seconds and wall seconds of one command
measure() {
  /usr/bin/time -f "%U %S %e" -o /tmp/pause_cpu.$$ "$@" >/dev/null
  awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' /tmp/pause_cpu.$$
  rm -f /tmp/pause_cpu.$$
}

set -- $(measure "$bin" "$seconds")
pause_cpu=$1 pause_wall=$2
set -- $(measure sleep "$seconds")
sleep_cpu=$1 sleep_wall=$2

echo "pause $seconds s : cpu ${pause_cpu} s, wall ${pause_wall} s"
echo "sleep $seconds s : cpu ${sleep_cpu} s, wall ${sleep_wall} s"
awk -v p="$pause_cpu" -v pw="$pause_wall" -v s="$sleep_cpu" 'BEGIN {
  printf "pause uses %.2f %% of one core", 100 * p / pw
  if (s > 0) printf "; cpu ratio pause/sleep %.1f", p / s
  else printf "; sleep used no measurable cpu (resolution 0.01 s)"
  printf "\n"
}'
