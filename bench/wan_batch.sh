#!/usr/bin/env bash
# A batch by list over a wide-area link: COUNT files of SIZE bytes uploaded and downloaded
# through tests/fixtures/delay_relay.py (127.0.0.2, DELAY_MS each way, so a round trip costs
# twice that), vsftpd behind it on 127.0.0.1 with its passive ports relayed too. The program
# (a fresh process running one batch command, with CONNECTIONS in [Transfers] of Tranzo.ini)
# beside lftp (mput/mget, and mirror with --parallel=CONNECTIONS when CONNECTIONS > 1), curl
# (one process for all files, one connection only, so left out when CONNECTIONS > 1) and rclone
# (copy of the folder with --transfers CONNECTIONS, an on-the-fly remote and no configuration
# file; passive mode, EPSV as the server offers it, rclone's size check of each file on arrival).
# Every run is checked file by file; each figure is the median of ROUNDS and the order
# alternates between rounds. For each tool it prints the time, the round trips per file (time
# over files over the round trip of 2 x DELAY_MS, data included) and the time over the fastest
# peer's (for the program: its ratio; for a peer: how far it is from the best of the peers).
#
# TRANZO_BEFORE names another build of the program (an earlier version) to run beside it in the
# same rounds, for figures before and after a change; it is not counted among the peers.
#
#   bench/wan_batch.sh [count] [size] [rounds]        (defaults 1000 4096 3)
#   CONNECTIONS=8 DELAY_MS=25 PASV_BASE=31000 bench/wan_batch.sh
#   TRANZO_BEFORE=/var/tmp/tranzo-main bench/wan_batch.sh 60 4096 1
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
COUNT=${1:-1000}
SIZE=${2:-4096}
ROUNDS=${3:-3}
CONNECTIONS=${CONNECTIONS:-1}
DELAY_MS=${DELAY_MS:-25}
PASV_BASE=${PASV_BASE:-31000}
PASV_LAST=$((PASV_BASE + 63))
PROGRAM=${TRANZO_PROGRAM:-$PWD/build/tranzo}
BEFORE=${TRANZO_BEFORE:-}

need_tools vsftpd curl lftp rclone /usr/bin/time
[ -x "$PROGRAM" ] || { echo "missing: $PROGRAM (build it first)"; exit 1; }
[ -z "$BEFORE" ] || [ -x "$BEFORE" ] || { echo "missing: $BEFORE"; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "vsftpd serves its anonymous folder only when started as root"; exit 1; }

make_work_dir WORK -p "${BENCH_DIR:-/var/tmp}" tranzo-wan.XXXXXX
ftp_tree "$WORK" up down
mkdir -p "$WORK/home/shop" "$WORK/small" "$WORK/got"
start_vsftpd "$WORK" anon_mkdir_write_enable=YES pasv_min_port="$PASV_BASE" pasv_max_port="$PASV_LAST"
start_delay_relay "$PORT,$PASV_BASE-$PASV_LAST"
HOST=127.0.0.2
URL="ftp://$HOST:$PORT/pub"

for i in $(seq -w 1 "$COUNT"); do head -c "$SIZE" /dev/urandom >"$WORK/small/f$i.bin"; done
cp "$WORK"/small/*.bin "$WORK/root/pub/down/"

HOME_DIR=$WORK/home
make_home "$HOME_DIR" 30
# Appended, not passed through $(...), which would drop the closing line feed and leave the
# value followed by a bare CR.
printf '[Transfers]\r\nConnections=%s\r\n' "$CONNECTIONS" >>"$HOME_DIR/Tranzo.ini"
printf '[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\nProxy_Passive=1\r\n' >"$HOME_DIR/kvelto2.ini"
printf '[Server]\r\nFTP_Server=%s:%s\r\nFTP_Path=/pub\r\nFTP_UserName=anonymous\r\nFTP_Password=bench@localhost\r\n' \
  "$HOST" "$PORT" >"$HOME_DIR/shop/server.ini"
: >"$WORK/registry.ini"
: >"$HOME_DIR/shop/up.src"
: >"$HOME_DIR/shop/down.src"
: >"$WORK/curl_up.cfg"
: >"$WORK/curl_down.cfg"
for f in "$WORK"/small/*.bin; do
  n=$(basename "$f")
  printf '%s;up/t_%s;\r\n' "$f" "$n" >>"$HOME_DIR/shop/up.src"
  printf 'down/%s;<workspace>got\\%s;\r\n' "$n" "$n" >>"$HOME_DIR/shop/down.src"
  printf 'upload-file = "%s"\nurl = "%s/up/c_%s"\n' "$f" "$URL" "$n" >>"$WORK/curl_up.cfg"
  printf 'output = "%s/got/%s"\nurl = "%s/down/%s"\n' "$WORK" "$n" "$URL" "$n" >>"$WORK/curl_down.cfg"
done
# Batch upload (13) and batch download (15) by list, without a done file or a list rewrite.
printf 'Prikaz0=13;bench;1;<workspace>up.lst;;;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0\r\n' >"$HOME_DIR/shop/up.osf"
printf 'Prikaz0=15;bench;1;<workspace>down.lst;;;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0\r\n' >"$HOME_DIR/shop/down.osf"

lftp_run() {
  lftp -u anonymous,bench@localhost -e "set cmd:fail-exit yes; set net:max-retries 1; set ftp:ignore-pasv-address yes; $1; bye" "$HOST:$PORT"
}
# rclone with no configuration file: the remote is described on the command line. Its password
# must be given obscured. A failed file fails the run rather than being tried again unseen.
# After each upload rclone reads the file's entry back (a LIST of its folder: vsftpd has no
# MLST) to check its size; it also tries to set the file's time, which vsftpd cannot without
# --ftp-writing-mdtm, and says so once per file: that line alone is left out of its errors.
RCLONE_REMOTE=":ftp,host=$HOST,port=$PORT,user=anonymous,pass=$(rclone obscure bench@localhost):"
rclone_run() {
  rclone copy --config /dev/null -q --retries 1 --low-level-retries 1 \
    --transfers "$CONNECTIONS" "$@" 2> >(grep -v 'SetModTime is not supported' >&2)
}
export -f batch_tranzo headless lftp_run rclone_run
export HOME_DIR WORK PROGRAM BEFORE HOST PORT CONNECTIONS RCLONE_REMOTE

declare -A T M

PEERS_UP=(tranzo_up lftp_mput_up curl_up rclone_up)
PEERS_DOWN=(tranzo_down lftp_mget_down curl_down rclone_down)
if [ "$CONNECTIONS" -gt 1 ]; then
  PEERS_UP=(tranzo_up lftp_mirror_up rclone_up)
  PEERS_DOWN=(tranzo_down lftp_mirror_down rclone_down)
fi
OTHERS_UP=()
OTHERS_DOWN=()
if [ -n "$BEFORE" ]; then
  OTHERS_UP=(before_up)
  OTHERS_DOWN=(before_down)
fi
run_one() {
  case $1 in
    tranzo_up) measure "$1" batch_tranzo up; check_batch_up "$WORK/root/pub/up" t ;;
    lftp_mput_up)
      measure "$1" "cd '$WORK/small' && lftp_run 'mput -O /pub/up *.bin'"
      for f in "$WORK"/small/*.bin; do mv "$WORK/root/pub/up/$(basename "$f")" "$WORK/root/pub/up/l_$(basename "$f")"; done
      check_batch_up "$WORK/root/pub/up" l ;;
    lftp_mirror_up)
      measure "$1" "lftp_run 'mirror -R --parallel=$CONNECTIONS $WORK/small /pub/up/m'"
      for f in "$WORK"/small/*.bin; do mv "$WORK/root/pub/up/m/$(basename "$f")" "$WORK/root/pub/up/l_$(basename "$f")"; done
      rmdir "$WORK/root/pub/up/m"
      check_batch_up "$WORK/root/pub/up" l ;;
    rclone_up)
      measure "$1" "rclone_run '$WORK/small' '${RCLONE_REMOTE}/pub/up/r'"
      for f in "$WORK"/small/*.bin; do mv "$WORK/root/pub/up/r/$(basename "$f")" "$WORK/root/pub/up/r_$(basename "$f")"; done
      rmdir "$WORK/root/pub/up/r"
      check_batch_up "$WORK/root/pub/up" r ;;
    curl_up) measure "$1" "curl -sS --ftp-skip-pasv-ip -K '$WORK/curl_up.cfg'"; check_batch_up "$WORK/root/pub/up" c ;;
    tranzo_down) measure "$1" batch_tranzo down; check_batch_down tranzo ;;
    before_up) measure "$1" "PROGRAM='$BEFORE' batch_tranzo up"; check_batch_up "$WORK/root/pub/up" t ;;
    before_down) measure "$1" "PROGRAM='$BEFORE' batch_tranzo down"; check_batch_down tranzo ;;
    lftp_mget_down) measure "$1" "cd '$WORK/got' && lftp_run 'mget /pub/down/*.bin'"; check_batch_down lftp ;;
    lftp_mirror_down) measure "$1" "lftp_run 'mirror --parallel=$CONNECTIONS /pub/down $WORK/got'"; check_batch_down lftp ;;
    curl_down) measure "$1" "curl -sS --ftp-skip-pasv-ip -K '$WORK/curl_down.cfg'"; check_batch_down curl ;;
    rclone_down) measure "$1" "rclone_run '${RCLONE_REMOTE}/pub/down' '$WORK/got'"; check_batch_down rclone ;;
  esac
}

LOAD_BEFORE=$(load_avg)
for r in $(seq "$ROUNDS"); do
  order=("${PEERS_UP[@]}" "${OTHERS_UP[@]}" "${PEERS_DOWN[@]}" "${OTHERS_DOWN[@]}")
  if ! ((r % 2)); then
    mapfile -t order < <(printf '%s\n' "${order[@]}" | tac)
  fi
  for p in "${order[@]}"; do run_one "$p"; done
  echo "round $r done" >&2
done

# round_trips SECONDS: the round trips each file cost, data included.
round_trips() { calc "$1 / $COUNT / ($DELAY_MS * 2 / 1000)" 2; }
# report TITLE OTHER-KEYS PROGRAM-KEY PEER-KEY...: one line per tool, the program first, the
# other builds of it (a space-separated list, not counted among the peers) last.
report() {
  local title=$1 others=$2 best="" p v
  shift 2
  for p in "${@:2}"; do
    v=$(echo "${T[$p]}" | median)
    if [ -z "$best" ] || awk "BEGIN { exit !($v < $best) }"; then best=$v; fi
  done
  for p in "$@" $others; do
    v=$(echo "${T[$p]}" | median)
    printf '%-9s %-14s %8.2f s  %6s round trips per file  %5.2f x the best peer\n' \
      "$title" "${p%_*}" "$v" "$(round_trips "$v")" "$(calc "$v / $best" 3)"
  done
}
echo "$COUNT x $SIZE B over a ${DELAY_MS} ms (one way) relay to vsftpd, Connections=$CONNECTIONS, median of $ROUNDS"
echo "load average at the start: $LOAD_BEFORE, at the end: $(load_avg)"
report upload "${OTHERS_UP[*]}" "${PEERS_UP[@]}"
report download "${OTHERS_DOWN[*]}" "${PEERS_DOWN[@]}"
