#!/usr/bin/env bash
# The user's job, whole process against whole process: the real program (build/tranzo running a
# one-command script, a fresh process each time) downloading and uploading one file from and to
# vsftpd on loopback, beside curl and lftp doing the same with the same file on the same disk;
# then a batch of COUNT small files sent by list, beside curl and lftp sending the same files.
#
#   bench/program_vs_peers.sh [sizes-in-MiB] [rounds] [count] [file-size]
#   bench/program_vs_peers.sh "256 1024" 5 1000 4096        (the defaults; count 0: no batch)
#
# Every run is checked (the file or files arrived whole) and timed with its peak memory
# (/usr/bin/time). The program makes a download durable before it takes its name (fsync), so
# the peers' downloads are timed followed by `sync` of their file: both sides pay for it.
# The runs alternate their order from round to round; each figure is the median of the rounds,
# and the ratio is the program's time over the faster peer's (at most 1.0: as fast or faster).
# Files live under BENCH_DIR (default /var/tmp), on the normal disk, not tmpfs.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
SIZES=${1:-256 1024}
ROUNDS=${2:-5}
COUNT=${3:-1000}
SMALL=${4:-4096}
PROGRAM=${TRANZO_PROGRAM:-$PWD/build/tranzo}

need_tools vsftpd curl lftp /usr/bin/time
[ -x "$PROGRAM" ] || { echo "missing: $PROGRAM (build it first)"; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "vsftpd serves its anonymous folder only when started as root"; exit 1; }

make_work_dir WORK -p "${BENCH_DIR:-/var/tmp}" tranzo-bench.XXXXXX
ftp_tree "$WORK" batch
mkdir -p "$WORK/home/shop" "$WORK/peer" "$WORK/small"
start_vsftpd "$WORK" anon_mkdir_write_enable=YES
URL="ftp://127.0.0.1:$PORT/pub"
# An lftp command line running the given commands, as one string for measure.
lftp_line() {
  echo "lftp -u anonymous,bench@localhost -e 'set cmd:fail-exit yes; set net:max-retries 1; $1; bye' 127.0.0.1:$PORT"
}

# The program folder and the shop: its FTP account is vsftpd's anonymous one, passive mode.
HOME_DIR=$WORK/home
make_home "$HOME_DIR" 30
printf '[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\nProxy_Passive=1\r\n' >"$HOME_DIR/kvelto2.ini"
printf '[Server]\r\nFTP_Server=127.0.0.1:%s\r\nFTP_Path=/pub\r\nFTP_UserName=anonymous\r\nFTP_Password=bench@localhost\r\n' \
  "$PORT" >"$HOME_DIR/shop/server.ini"
printf '' >"$WORK/registry.ini"
export -f shop_run headless
export HOME_DIR WORK PROGRAM

# The figures of measure (bench/lib.sh), by key.
declare -A T M

report() {  # report <title> <program key> <curl key> <lftp key>
  report_vs_peers "$1" "$2" curl "$3" lftp "$4"
}

LOAD_BEFORE=$(load_avg)
RESULTS=()
for size in $SIZES; do
  FILE=$WORK/root/pub/big.bin
  head -c "$((size << 20))" /dev/urandom >"$FILE"
  sync -f "$FILE"
  shop_script dl 1 big.bin '<workspace>in\big.bin' 1
  shop_script ul 2 "$FILE" up_tranzo.bin 0
  dl_tranzo() {
    measure "dl_tranzo_$size" shop_run dl
    same "$FILE" "$HOME_DIR/shop/in/big.bin" "tranzo download"
    rm -f "$HOME_DIR/shop/in/big.bin"
  }
  dl_curl() {
    measure "dl_curl_$size" "curl -sS -o '$WORK/peer/big.bin' '$URL/big.bin' && sync '$WORK/peer/big.bin'"
    same "$FILE" "$WORK/peer/big.bin" "curl download"
    rm -f "$WORK/peer/big.bin"
  }
  dl_lftp() {
    measure "dl_lftp_$size" "$(lftp_line "get -O $WORK/peer /pub/big.bin") && sync '$WORK/peer/big.bin'"
    same "$FILE" "$WORK/peer/big.bin" "lftp download"
    rm -f "$WORK/peer/big.bin"
  }
  ul_tranzo() {
    measure "ul_tranzo_$size" shop_run ul
    same "$FILE" "$WORK/root/pub/up_tranzo.bin" "tranzo upload"
    rm -f "$WORK/root/pub/up_tranzo.bin"
  }
  ul_curl() {
    measure "ul_curl_$size" "curl -sS -T '$FILE' '$URL/up_curl.bin'"
    same "$FILE" "$WORK/root/pub/up_curl.bin" "curl upload"
    rm -f "$WORK/root/pub/up_curl.bin"
  }
  ul_lftp() {
    measure "ul_lftp_$size" "$(lftp_line "put $FILE -o /pub/up_lftp.bin")"
    same "$FILE" "$WORK/root/pub/up_lftp.bin" "lftp upload"
    rm -f "$WORK/root/pub/up_lftp.bin"
  }
  rounds_vs_peers "$size" curl lftp
  rm -f "$FILE"
done

# The batch: COUNT files of SMALL bytes, by list for the program, all in one run for each peer.
[ "$COUNT" -gt 0 ] || { printf '%s\n' "${RESULTS[@]}"; exit 0; }
for i in $(seq -w 1 "$COUNT"); do head -c "$SMALL" /dev/urandom >"$WORK/small/f$i.bin"; done
: >"$WORK/curl.cfg"
: >"$HOME_DIR/shop/list.src"
for f in "$WORK"/small/*.bin; do
  n=$(basename "$f")
  printf 'upload-file = "%s"\nurl = "%s/batch/c_%s"\n' "$f" "$URL" "$n" >>"$WORK/curl.cfg"
  printf '%s;batch/t_%s;\r\n' "$f" "$n" >>"$HOME_DIR/shop/list.src"
done
shop_script batch 13 '<workspace>list.lst' '' 1
check_batch() {
  local prefix=$1 got
  got=$(find "$WORK/root/pub/batch" -name "${prefix}_*" | wc -l)
  [ "$got" -eq "$COUNT" ] || { echo "$prefix batch: $got of $COUNT files arrived"; exit 1; }
  for f in "$WORK"/small/*.bin; do same "$f" "$WORK/root/pub/batch/${prefix}_$(basename "$f")" "$prefix batch"; done
  rm -f "$WORK/root/pub/batch/${prefix}"_*
}
b_tranzo() {
  cp "$HOME_DIR/shop/list.src" "$HOME_DIR/shop/list.lst"
  measure batch_tranzo shop_run batch
  check_batch t
}
b_curl() {
  measure batch_curl "curl -sS -K '$WORK/curl.cfg'"
  check_batch c
}
b_lftp() {
  measure batch_lftp "cd '$WORK/small' && $(lftp_line "mput -O /pub/batch *.bin")"
  for f in "$WORK"/small/*.bin; do mv "$WORK/root/pub/batch/$(basename "$f")" "$WORK/root/pub/batch/l_$(basename "$f")"; done
  check_batch l
}
for r in $(seq "$ROUNDS"); do
  if ((r % 2)); then b_tranzo; b_curl; b_lftp; else b_lftp; b_curl; b_tranzo; fi
  echo "batch: round $r done" >&2
done
RESULTS+=("$(report "batch $COUNT x $SMALL B" batch_tranzo batch_curl batch_lftp)")

echo "vsftpd on 127.0.0.1:$PORT, files under $WORK (median of $ROUNDS rounds; peak RSS)"
echo "load average at the start: $LOAD_BEFORE, at the end: $(load_avg)"
printf '%s\n' "${RESULTS[@]}"
