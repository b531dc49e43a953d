#!/usr/bin/env bash
# CPU time of a script pause next to "sleep" for the same time, both as whole processes: the
# interpreter alone (bench_pause_cpu) and, when it is built, the program itself running a
# one-command script unattended.
# Usage: bench/pause_cpu.sh [seconds] [build folder]   (defaults: 2, build)
set -eu
. "$(dirname "$0")/lib.sh"
seconds=${1:-2}
build=${2:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
bin="$here/$build/bench/bench_pause_cpu"
[ -x "$bin" ] || { echo "build bench_pause_cpu first: ninja -C $build bench_pause_cpu" >&2; exit 1; }
make_work_dir work

# user+system seconds and wall seconds of one command
measure() {
  timed "$work/time" "$@" >/dev/null 2>&1
  printf '%.3f %.3f\n' "$(cpu_seconds "$work/time")" "$(wall_seconds "$work/time")"
}

report() {  # name cpu wall
  awk -v n="$1" -v c="$2" -v w="$3" -v s="$sleep_cpu" 'BEGIN {
    printf "%-22s cpu %.3f s, wall %.3f s, %.2f %% of one core", n, c, w, 100 * c / w
    if (s > 0) printf ", %.1f x sleep", c / s
    printf "\n"
  }'
}

set -- $(measure sleep "$seconds")
sleep_cpu=$1
report "sleep $seconds" "$1" "$2"
set -- $(measure "$bin" "$seconds")
report "interpreter pause $seconds" "$1" "$2"

if [ -x "$here/$build/tranzo" ]; then
  home="$work/home"
  mkdir -p "$home/shop"
  printf '[Server]\r\nWWW_Server=127.0.0.1\r\n' >"$home/shop/server.ini"
  printf '[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\n' >"$home/kvelto2.ini"
  printf 'Prikaz_P=4;Pauza;1;;;;;;%s\r\n' "$seconds" >"$home/pause.osf"
  set -- $(TRANZO_HOME="$home" TRANZO_REGISTRY="$work/none.ini" measure "$here/$build/tranzo" \
    pause.osf SHOPDIR=shop)
  report "tranzo pause $seconds" "$1" "$2"
fi
[ "$sleep_cpu" = "0.000" ] && echo "(sleep used no measurable cpu: the resolution is 0.01 s)"
exit 0
