#!/usr/bin/env bash
# Start-up of an unattended run on the console: the program on an empty script, whole process,
# against `curl --version`, in pairs (program, curl, program, curl, ...) so that a drift of the
# machine's speed falls on both. Prints each one's median wall time and the median of the
# per-pair ratios; the aim is a ratio of at most 0.5.
#
#   bench/startup_vs_curl.sh [rounds]        (default 21)
#
# TRANZO_PROGRAM names another build or the installed /usr/bin/tranzo.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
need_tools curl
PROGRAM=${TRANZO_PROGRAM:-$PWD/build/tranzo}
ROUNDS=${1:-21}
[ -x "$PROGRAM" ] || { echo "missing: $PROGRAM (cmake --build build)"; exit 1; }

HOME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tranzo-startup.XXXXXX")
CLEANUP_DIRS+=("$HOME_DIR")
mkdir -p "$HOME_DIR/shop"
printf '[Server]\r\nWWW_Server=127.0.0.1\r\n' >"$HOME_DIR/shop/server.ini"
: >"$HOME_DIR/empty.osf"
# An options record that does not save the settings at exit (as the demo's): otherwise every
# run rewrites Tranzo.cfg and Tranzo.ini, each with an fsync, and the disk is measured instead.
/usr/bin/python3 -c 'import sys; open(sys.argv[1], "wb").write(bytes(536))' "$HOME_DIR/Tranzo.cfg"

# The console run: no display, as under cron.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TRANZO_HOME="$HOME_DIR" \
  TRANZO_REGISTRY="$HOME_DIR/none.ini" /usr/bin/python3 - "$ROUNDS" "$PROGRAM" \
  "SHOPDIR=$HOME_DIR/shop" <<'PY'
import statistics, subprocess, sys, time
rounds, program, shop = int(sys.argv[1]), sys.argv[2], sys.argv[3]
commands = {"tranzo": [program, "empty.osf", shop], "curl": ["curl", "--version"]}
def wall(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start
for argv in commands.values():  # warm-up: page cache, dynamic loader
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
