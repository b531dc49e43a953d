#!/usr/bin/env bash
# Start-up of a one-pause script on the console with "save at exit" on, whole process, against
# `curl --version`, in pairs (program, curl, program, curl, ...) so that a drift of the
# machine's speed falls on both. The options record is written by a first run, as it is on a
# machine in use; the runs measured then find settings that have not changed. Prints each one's
# median wall time, the median of the per-pair ratios (the aim is at most 0.5), the system calls
# of one run and the libraries the program loads at start.
#
#   bench/startup_pause_vs_curl.sh [rounds]        (default 61)
#
# TRANZO_PROGRAM names another build or the installed /usr/bin/tranzo. With farm-bench on PATH
# the pairs are also timed by it (its A/B wall median is the figure to quote).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
need_tools curl
PROGRAM=${TRANZO_PROGRAM:-$PWD/build/tranzo}
ROUNDS=${1:-61}
[ -x "$PROGRAM" ] || { echo "missing: $PROGRAM (cmake --build build)"; exit 1; }

make_work_dir HOME_DIR "${TMPDIR:-/tmp}/tranzo-startup-pause.XXXXXX"
mkdir -p "$HOME_DIR/shop"
printf '[Server]\r\nWWW_Server=127.0.0.1\r\n' >"$HOME_DIR/shop/server.ini"
printf 'Prikaz_P=4;Pauza;1;;;;;;0\r\n' >"$HOME_DIR/pause.osf"
# "Save at exit" is the record's first byte.
/usr/bin/python3 -c 'import sys; r = bytearray(536); r[0] = 1; open(sys.argv[1], "wb").write(r)' \
  "$HOME_DIR/Tranzo.cfg"

# The console run: no display, as under cron; started from the program folder.
cd "$HOME_DIR"
console() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TRANZO_HOME="$HOME_DIR" \
    TRANZO_REGISTRY="$HOME_DIR/none.ini" "$@"
}
console "$PROGRAM" pause.osf SHOPDIR=shop >/dev/null 2>&1 || { echo "the first run failed"; exit 1; }

console /usr/bin/python3 - "$ROUNDS" "$PROGRAM" <<'PY'
import statistics, subprocess, sys, time
rounds, program = int(sys.argv[1]), sys.argv[2]
commands = {"tranzo": [program, "pause.osf", "SHOPDIR=shop"], "curl": ["curl", "--version"]}
def wall(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start
for _ in range(3):  # warm-up: page cache, dynamic loader
    for argv in commands.values():
        wall(argv)
times = {name: [] for name in commands}
ratios = []
for _ in range(rounds):
    pair = {name: wall(argv) for name, argv in commands.items()}
    for name, t in pair.items():
        times[name].append(t)
    ratios.append(pair["tranzo"] / pair["curl"])
for name, values in times.items():
    print(f"{name:8s} median {statistics.median(values) * 1000:7.2f} ms"
          f"  (min {min(values) * 1000:.2f}, max {max(values) * 1000:.2f}, {rounds} runs)")
print(f"ratio tranzo/curl, median of pairs: {statistics.median(ratios):.2f}")
PY

if command -v farm-bench >/dev/null; then
  console farm-bench -n "$(( ROUNDS > 100 ? 100 : ROUNDS ))" --warmup 3 --vs 'curl --version' -- \
    "$PROGRAM" pause.osf SHOPDIR=shop 2>&1 | grep -E '^A/B (cpu|wall)' | sed 's/^/farm-bench /'
fi
if command -v strace >/dev/null; then
  console strace -f -c -o "$HOME_DIR/strace.txt" "$PROGRAM" pause.osf SHOPDIR=shop >/dev/null 2>&1
  echo "system calls of one run: $(awk '$NF == "total" {print $(NF-2)}' "$HOME_DIR/strace.txt")"
fi
# A library loaded at start that the run does not need costs more than the rest of the run.
echo "libraries loaded at start: $(LD_TRACE_LOADED_OBJECTS=1 "$PROGRAM" | grep -c '=>')" \
  "(libssh among them: $(LD_TRACE_LOADED_OBJECTS=1 "$PROGRAM" | grep -q libssh && echo yes || echo no))"
