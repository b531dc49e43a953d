#!/usr/bin/env bash
# Many small files to and from a shop reached over SFTP at a distance: the real program's batch
# upload and batch download by list (Connections from the environment, 8 by default) against
# OpenSSH's `sftp -b` putting and getting the same files, both through
# tests/fixtures/delay_relay.py (127.0.0.2, DELAY_MS each way, so a round trip costs twice that)
# to OpenSSH's sshd on 127.0.0.1. Every file is checked after every run; the figures are medians
# of the rounds, alternating the order, and the ratio is the program's time over sftp's.
#
#   bench/sftp_wan_batch.sh [count] [size-bytes] [rounds]
#   CONNECTIONS=8 DELAY_MS=25 bench/sftp_wan_batch.sh 1000 4096 3        (the defaults)
#
# Needs root (sshd's jail under /run must belong to root).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
COUNT=${1:-1000}
SIZE=${2:-4096}
ROUNDS=${3:-3}
CONNECTIONS=${CONNECTIONS:-8}
DELAY_MS=${DELAY_MS:-25}
PROGRAM=${TRANZO_PROGRAM:-$PWD/build/tranzo}

need_tools sftp ssh-keygen
[ -x "$PROGRAM" ] || { echo "missing: $PROGRAM (build it first)"; exit 1; }

make_work_dir WORK -p "${BENCH_DIR:-/var/tmp}" tranzo-sftp-wan.XXXXXX
JAIL=/run/tranzo-sshd/bench-$$
CLEANUP_DIRS+=("$JAIL")
PORT=$(free_port)
tests/fixtures/sshd_server.sh "$PORT" "$WORK/sshd" "$JAIL" >"$WORK/sshd.out" 2>&1 &
watch_pid $!
wait_port "$PORT"
/usr/bin/python3 tests/fixtures/delay_relay.py --ports "$PORT" --delay-ms "$DELAY_MS" \
  >"$WORK/relay.out" 2>&1 &
watch_pid $!
for _ in $(seq 100); do grep -q READY "$WORK/relay.out" && break; sleep 0.05; done
grep -q READY "$WORK/relay.out" || { echo "relay did not start: $(cat "$WORK/relay.out")"; exit 1; }
HOST=127.0.0.2
SHOP=$JAIL/shop
mkdir -p "$SHOP/up" "$SHOP/down" "$WORK/small" "$WORK/got"
ssh-keygen -q -t ed25519 -N '' -f "$WORK/id"
cp "$WORK/id.pub" "$JAIL/authorized_keys"
printf '[%s]:%s %s\n' "$HOST" "$PORT" "$(cut -d' ' -f1-2 "$WORK/sshd/host_ed25519.pub")" >"$WORK/known_hosts"

for i in $(seq -w 1 "$COUNT"); do head -c "$SIZE" /dev/urandom >"$WORK/small/f$i.bin"; done
cp "$WORK"/small/*.bin "$SHOP/down/"
chown -R tranzosftp "$SHOP"

HOME_DIR=$WORK/home
make_home "$HOME_DIR" 30
printf '[Transfers]\r\nConnections=%s\r\n' "$CONNECTIONS" >>"$HOME_DIR/Tranzo.ini"
mkdir -p "$HOME_DIR/shop"
cp "$WORK/known_hosts" "$HOME_DIR/known_hosts"
printf '[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\n' >"$HOME_DIR/kvelto2.ini"
printf '[Server]\r\nFTP_Server=sftp://%s:%s\r\nFTP_Path=/shop\r\nFTP_UserName=tranzosftp\r\nSFTP_KeyFile=%s\r\n' \
  "$HOST" "$PORT" "$WORK/id" >"$HOME_DIR/shop/server.ini"
: >"$WORK/registry.ini"
: >"$HOME_DIR/shop/up.src"
: >"$HOME_DIR/shop/down.src"
: >"$WORK/put.batch"
: >"$WORK/get.batch"
for f in "$WORK"/small/*.bin; do
  n=$(basename "$f")
  printf '%s;up/t_%s;\r\n' "$f" "$n" >>"$HOME_DIR/shop/up.src"
  printf 'down/%s;<workspace>got\\%s;\r\n' "$n" "$n" >>"$HOME_DIR/shop/down.src"
  printf 'put %s up/s_%s\n' "$f" "$n" >>"$WORK/put.batch"
  printf 'get down/%s %s/got/%s\n' "$n" "$WORK" "$n" >>"$WORK/get.batch"
done
printf 'Prikaz0=13;bench;1;<workspace>up.lst;;;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0\r\n' >"$HOME_DIR/shop/up.osf"
printf 'Prikaz0=15;bench;1;<workspace>down.lst;;;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0\r\n' >"$HOME_DIR/shop/down.osf"

tranzo() {
  cp "$HOME_DIR/shop/$1.src" "$HOME_DIR/shop/$1.lst"
  headless "$HOME_DIR" "$WORK/registry.ini" "$PROGRAM" "<workspace>$1.osf" SHOPDIR=shop 2>/dev/null
}
sftp_run() {
  sftp -q -b "$WORK/$1.batch" -i "$WORK/id" -o UserKnownHostsFile="$WORK/known_hosts" \
    -o BatchMode=yes -P "$PORT" "tranzosftp@$HOST:/shop"
}
export -f tranzo headless sftp_run
export HOME_DIR WORK PROGRAM HOST PORT

declare -A T
measure() {
  local key=$1 start end
  shift
  start=$(now)
  bash -c "$*" >/dev/null
  end=$(now)
  T[$key]+="$(calc "$end - $start" 3) "
}
check_up() {
  local prefix=$1 f
  for f in "$WORK"/small/*.bin; do
    cmp -s "$f" "$SHOP/up/${prefix}_$(basename "$f")" || { echo "$prefix upload: $(basename "$f") differs"; exit 1; }
  done
  rm -f "$SHOP/up/${prefix}"_*
}
check_down() {
  local who=$1 f
  for f in "$WORK"/small/*.bin; do
    cmp -s "$f" "$HOME_DIR/shop/got/$(basename "$f")" 2>/dev/null || cmp -s "$f" "$WORK/got/$(basename "$f")" ||
      { echo "$who download: $(basename "$f") differs"; exit 1; }
  done
  rm -rf "$WORK/got"/* "$HOME_DIR/shop/got"
}
run_one() {
  case $1 in
    tranzo_up) measure "$1" tranzo up; check_up t ;;
    sftp_up) measure "$1" sftp_run put; check_up s ;;
    tranzo_down) measure "$1" tranzo down; check_down tranzo ;;
    sftp_down) measure "$1" sftp_run get; check_down sftp ;;
  esac
}

LOAD_BEFORE=$(load_avg)
for r in $(seq "$ROUNDS"); do
  order=(tranzo_up sftp_up tranzo_down sftp_down)
  if ! ((r % 2)); then mapfile -t order < <(printf '%s\n' "${order[@]}" | tac); fi
  for p in "${order[@]}"; do run_one "$p"; done
  echo "round $r done" >&2
done

report() {
  local title=$1 ours theirs
  ours=$(echo "${T[$2]}" | median)
  theirs=$(echo "${T[$3]}" | median)
  printf '%-9s tranzo %.2f s  sftp -b %.2f s | ratio %.2f\n' "$title" "$ours" "$theirs" \
    "$(calc "$ours / $theirs" 3)"
}
echo "$COUNT x $SIZE B over a ${DELAY_MS} ms (one way) relay to sshd, Connections=$CONNECTIONS, median of $ROUNDS"
echo "load average at the start: $LOAD_BEFORE, at the end: $(load_avg)"
report upload tranzo_up sftp_up
report download tranzo_down sftp_down
