#!/usr/bin/env bash
# A batch upload by list against curl: COUNT files (default 1000) of SIZE bytes (default 4096)
# are sent to one pyftpdlib server on a free loopback port, by the transfer commands' batch
# upload (one control connection for the whole list) and by one curl run with every file and
# URL in its configuration (curl too keeps its connection between the URLs), each with passive
# and with active data connections. ROUNDS rounds (default 5); prints the median time of each
# and the ratio Tranzo / curl per mode (below 1: Tranzo is faster). Every run checks that all
# files arrived intact.
#
# curl's passive uploads of many URLs stall for about a second before some data connections
# against pyftpdlib (it waits that long before connecting to the announced port), which makes
# its passive figure erratic; the active figure is the steady reference.
#
#   bench/batch_vs_curl.sh [count] [size] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
COUNT=${1:-1000}
SIZE=${2:-4096}
ROUNDS=${3:-5}
BUILD=${BUILD:-build-bench}
PY=/usr/bin/python3

need_tools curl
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRANZO_GUI=OFF >/dev/null
cmake --build "$BUILD" --target bench_batch_upload >/dev/null
CLIENT="$PWD/$BUILD/bench/bench_batch_upload"

make_work_dir WORK

mkdir -p "$WORK/root" "$WORK/files"
coproc SERVER { exec "$PY" bench/batch_ftpd.py "$WORK/root"; }
watch_pid "$SERVER_PID"
read -r word PORT <&"${SERVER[0]}"
[ "$word" = PORT ] || { echo "server did not start"; exit 1; }
URL="ftp://127.0.0.1:$PORT"

# The files, the list for Tranzo and the configuration for curl.
: >"$WORK/list.txt"
: >"$WORK/curl.cfg"
for i in $(seq -w 1 "$COUNT"); do
  head -c "$SIZE" /dev/urandom >"$WORK/files/f$i.bin"
  printf '%s;t/f%s.bin;\r\n' "$WORK/files/f$i.bin" "$i" >>"$WORK/list.txt"
  printf 'upload-file = "%s"\nurl = "%s/c/f%s.bin"\n' "$WORK/files/f$i.bin" "$URL" "$i" \
    >>"$WORK/curl.cfg"
done

fresh() { rm -rf "$WORK/root/$1"; mkdir "$WORK/root/$1"; }
check() {
  diff -r -q "$WORK/files" "$WORK/root/$1" >/dev/null || { echo "$2: files differ"; exit 1; }
}

declare -A T
for r in $(seq "$ROUNDS"); do
  for mode in passive active; do
    # Both are timed as whole processes: start, login, every file, logout.
    fresh t
    start=$(now)
    "$CLIENT" "127.0.0.1:$PORT" bench bench "$WORK/list.txt" "$mode" >/dev/null
    end=$(now)
    check t Tranzo
    t=$(echo "$end - $start" | bc -l)
    T[tranzo_$mode]+="$t "

    fresh c
    opts=(--ftp-pasv)
    [ "$mode" = active ] && opts=(--ftp-port 127.0.0.1)
    start=$(now)
    curl -sS "${opts[@]}" -u bench:bench -K "$WORK/curl.cfg"
    end=$(now)
    check c curl
    c=$(echo "$end - $start" | bc -l)
    T[curl_$mode]+="$c "
    echo "round $r $mode: Tranzo $t s, curl $c s" >&2
  done
done

echo "batch upload of $COUNT files of $SIZE bytes, median of $ROUNDS, pyftpdlib on 127.0.0.1:$PORT"
for mode in passive active; do
  t=$(echo "${T[tranzo_$mode]}" | median)
  c=$(echo "${T[curl_$mode]}" | median)
  printf "%-8s Tranzo %.3f s  curl %.3f s  ratio (Tranzo / curl) %.2f\n" "$mode" "$t" "$c" \
    "$(echo "$t / $c" | bc -l)"
done
