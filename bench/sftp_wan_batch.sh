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
start_sshd
start_delay_relay "$PORT"
HOST=127.0.0.2
mkdir -p "$SHOP/up" "$SHOP/down" "$WORK/small" "$WORK/got"
printf '[%s]:%s %s\n' "$HOST" "$PORT" "$HOST_KEY" >"$WORK/known_hosts"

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

sftp_run() {
  sftp -q -b "$WORK/$1.batch" -i "$WORK/id" -o UserKnownHostsFile="$WORK/known_hosts" \
    -o BatchMode=yes -P "$PORT" "tranzosftp@$HOST:/shop"
}
export -f batch_tranzo headless sftp_run
export HOME_DIR WORK PROGRAM HOST PORT

declare -A T M
run_one() {
  case $1 in
    tranzo_up) measure "$1" batch_tranzo up; check_batch_up "$SHOP/up" t ;;
    sftp_up) measure "$1" sftp_run put; check_batch_up "$SHOP/up" s ;;
    tranzo_down) measure "$1" batch_tranzo down; check_batch_down tranzo ;;
    sftp_down) measure "$1" sftp_run get; check_batch_down sftp ;;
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
