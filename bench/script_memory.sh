#!/usr/bin/env bash
# Peak memory of the whole program for a long script as the editor writes it: COUNT note
# commands (default 750000) run unattended on the console, and the same script of COUNT disabled
# downloads (two paths and a Czech description each, loaded and passed over), under
# /usr/bin/time -v; with Xvfb also the editor opened on the notes. Each figure is given beside
# the script's size and as a ratio to it (the aim is at most 3).
#
#   bench/script_memory.sh [count]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
COUNT=${1:-750000}
PROGRAM=${TRANZO_PROGRAM:-$PWD/build/tranzo}
[ -x "$PROGRAM" ] || { echo "build tranzo first"; exit 1; }
need_tools /usr/bin/time

make_work_dir WORK -p "${BENCH_DIR:-/var/tmp}" tranzo-script-memory.XXXXXX
HOME_DIR=$WORK/home
mkdir -p "$HOME_DIR/shop"
printf '[Server]\r\nWWW_Server=127.0.0.1\r\n' >"$HOME_DIR/shop/server.ini"
printf '[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\n' >"$HOME_DIR/kvelto2.ini"
write_registry "$WORK/registry.ini"

/usr/bin/python3 - "$HOME_DIR" "$COUNT" <<'PY'
import sys
home, count = sys.argv[1], int(sys.argv[2])
head = "".join(k + "=\r\n" for k in ("Server", "FTPServer", "Lokalni cesta", "Vzdalena cesta",
    "FTP Vzdalena cesta", "Jmeno", "Heslo", "Proxy", "FTPPort", "HTTPPort")) + "PasivniMod=0\r\n"
with open(home + "/notes.osf", "w", encoding="cp1250", newline="") as f:
    f.write(head)
    for i in range(count):
        f.write("Prikaz%d=0;Poznamka %d;1;;;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0\r\n" % (i, i))
with open(home + "/downloads.osf", "w", encoding="cp1250", newline="") as f:
    f.write(head)
    for i in range(count):
        f.write("Prikaz%d=1;Stáhnout ceník %d;0;/www/data/cenik%d.txt;data\\cenik%d.txt;;;;"
                "0;0;0;0;0;1;0;0;0;0;0;0;0;0;0\r\n" % (i, i, i, i))
PY

report() {
  local what=$1 script=$2 kib=$3 bytes
  bytes=$(stat -c %s "$HOME_DIR/$script")
  echo "$what: $script $bytes bytes, peak $kib KiB, $(calc "$kib * 1024 / $bytes" 2) x its size"
}

for script in notes.osf downloads.osf; do
  status=0
  (cd "$HOME_DIR" && headless "$HOME_DIR" "$WORK/registry.ini" timed "$WORK/time.txt" \
    "$PROGRAM" -q "$script" SHOPDIR=shop >/dev/null 2>&1) || status=$?
  [ "$status" -eq 0 ] || { echo "$script: exit status $status"; exit 1; }
  report "console run" "$script" "$(peak_kib "$WORK/time.txt")"
done

# The editor keeps running: its peak is read once it has stood still for two seconds.
if command -v xvfb-run >/dev/null && [ -x "$(dirname "$PROGRAM")/tranzo-gui" ]; then
  (cd "$HOME_DIR" && env -u QT_QPA_PLATFORM TRANZO_HOME="$HOME_DIR" \
    TRANZO_REGISTRY="$WORK/registry.ini" xvfb-run -a "$(dirname "$PROGRAM")/tranzo-gui" \
    --edit notes.osf >/dev/null 2>&1) &
  watch_pid $!
  editor=""
  for _ in $(seq 100); do
    sleep 0.2
    editor=$(pgrep -f "tranzo-gui --edit notes.osf" | while read -r p; do
      [ "$(readlink "/proc/$p/cwd")" = "$HOME_DIR" ] && [ "$(cat "/proc/$p/comm")" = tranzo-gui ] \
        && echo "$p"; done | head -1)
    [ -n "$editor" ] && break
  done
  [ -n "$editor" ] || { echo "editor: did not start"; exit 1; }
  watch_pid "$editor"
  last=-1 still=0
  for _ in $(seq 120); do
    sleep 1
    now=$(awk '/^VmHWM:/ {print $2}' "/proc/$editor/status")
    if [ "$now" = "$last" ]; then still=$((still + 1)); else still=0; fi
    [ "$still" -ge 2 ] && break
    last=$now
  done
  report "editor" notes.osf "$now"
fi
