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
# One command of the given kind; flag 0 is "overwrite" for a download.
script() {
  printf 'Prikaz0=%s;bench;1;%s;%s;;;;0;0;0;0;0;%s;0;0;0;0;0;0;0;0;0\r\n' "$2" "$3" "$4" "$5" \
    >"$HOME_DIR/shop/$1.osf"
}
tranzo() {
  headless "$HOME_DIR" "$WORK/registry.ini" "$PROGRAM" "<workspace>$1.osf" SHOPDIR=shop 2>/dev/null
}
export -f tranzo headless
export HOME_DIR WORK PROGRAM

# Runs a command line given as one string; appends "<seconds> <peak KiB>" to the named list.
declare -A T M
measure() {
  local key=$1 start end
  shift
  start=$(now)
  timed "$WORK/rss" bash -c "$*" >/dev/null
  end=$(now)
  T[$key]+="$(calc "$end - $start" 3) "
  M[$key]+="$(peak_kib "$WORK/rss") "
}
same() { cmp -s "$1" "$2" || { echo "$3: $2 differs from $1"; exit 1; }; }

report() {  # report <title> <program key> <curl key> <lftp key>
  local p c l best
  p=$(echo "${T[$2]}" | median)
  c=$(echo "${T[$3]}" | median)
  l=$(echo "${T[$4]}" | median)
  best=$(awk "BEGIN { print ($c < $l) ? $c : $l }")
  printf "%-26s tranzo %7.3f s %5d MiB | curl %7.3f s %5d MiB | lftp %7.3f s %5d MiB | ratio %.2f\n" \
    "$1" "$p" "$(($(echo "${M[$2]}" | maximum) / 1024))" "$c" "$(($(echo "${M[$3]}" | maximum) / 1024))" \
    "$l" "$(($(echo "${M[$4]}" | maximum) / 1024))" "$(calc "$p / $best" 3)"
}

LOAD_BEFORE=$(load_avg)
RESULTS=()
for size in $SIZES; do
  FILE=$WORK/root/pub/big.bin
  head -c "$((size << 20))" /dev/urandom >"$FILE"
  sync -f "$FILE"
  script dl 1 big.bin '<workspace>in\big.bin' 1
  script ul 2 "$FILE" up_tranzo.bin 0
  dl_tranzo() {
    measure "dl_tranzo_$size" tranzo dl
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
    measure "ul_tranzo_$size" tranzo ul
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
  for r in $(seq "$ROUNDS"); do
    if ((r % 2)); then
      dl_tranzo; dl_curl; dl_lftp; ul_tranzo; ul_curl; ul_lftp
    else
      ul_lftp; ul_curl; ul_tranzo; dl_lftp; dl_curl; dl_tranzo
    fi
    echo "$size MiB: round $r done" >&2
  done
  RESULTS+=("$(report "download $size MiB" "dl_tranzo_$size" "dl_curl_$size" "dl_lftp_$size")")
  RESULTS+=("$(report "upload $size MiB" "ul_tranzo_$size" "ul_curl_$size" "ul_lftp_$size")")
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
script batch 13 '<workspace>list.lst' '' 1
check_batch() {
  local prefix=$1 got
  got=$(find "$WORK/root/pub/batch" -name "${prefix}_*" | wc -l)
  [ "$got" -eq "$COUNT" ] || { echo "$prefix batch: $got of $COUNT files arrived"; exit 1; }
  for f in "$WORK"/small/*.bin; do same "$f" "$WORK/root/pub/batch/${prefix}_$(basename "$f")" "$prefix batch"; done
  rm -f "$WORK/root/pub/batch/${prefix}"_*
}
b_tranzo() {
  cp "$HOME_DIR/shop/list.src" "$HOME_DIR/shop/list.lst"
  measure batch_tranzo tranzo batch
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
