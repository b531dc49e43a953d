#!/usr/bin/env bash
# Two figures of long downloads, the whole program against vsftpd on loopback:
#  (c) a SIZE_MIB file whose download the relay (tests/fixtures/delay_relay.py, 127.0.0.2) cuts
#      at half, then the same download run again: the bytes the second run received, as a share
#      of the file (the program's "Přeneseno N bytů." line), and the file checked byte for byte;
#  (d) a LIMIT_MIB file downloaded with MaxKiBps=KIBPS in [Transfers]: the rate it held
#      (the file over the run's wall time) against the limit.
#
#   bench/resume_and_limit.sh                 (SIZE_MIB=256 LIMIT_MIB=32 KIBPS=2048)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
SIZE_MIB=${SIZE_MIB:-256}
LIMIT_MIB=${LIMIT_MIB:-32}
KIBPS=${KIBPS:-2048}
PASV_BASE=${PASV_BASE:-31100}
PASV_LAST=$((PASV_BASE + 15))
PROGRAM=${TRANZO_PROGRAM:-$PWD/build/tranzo}

need_tools vsftpd
[ -x "$PROGRAM" ] || { echo "missing: $PROGRAM (build it first)"; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "vsftpd serves its anonymous folder only when started as root"; exit 1; }

make_work_dir WORK -p "${BENCH_DIR:-/var/tmp}" tranzo-resume.XXXXXX
ftp_tree "$WORK" down
start_vsftpd "$WORK" pasv_min_port=$PASV_BASE pasv_max_port=$PASV_LAST
head -c $((SIZE_MIB << 20)) /dev/urandom >"$WORK/root/pub/down/big.bin"
head -c $((LIMIT_MIB << 20)) /dev/urandom >"$WORK/root/pub/down/paced.bin"
SIZE=$((SIZE_MIB << 20))
/usr/bin/python3 tests/fixtures/delay_relay.py --ports "$PORT,$PASV_BASE-$PASV_LAST" \
  --delay-ms 0 --cut-after $((SIZE / 2)) >"$WORK/relay.out" 2>&1 &
watch_pid $!
for _ in $(seq 100); do grep -q READY "$WORK/relay.out" && break; sleep 0.05; done

# home NAME HOST MORE-INI: a program folder whose script downloads NAME from HOST into got\.
home() {
  local dir=$WORK/home-$1
  make_home "$dir" 30 "" "$3"
  mkdir -p "$dir/shop"
  printf '[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\nProxy_Passive=1\r\n' >"$dir/kvelto2.ini"
  printf '[Server]\r\nFTP_Server=%s:%s\r\nFTP_Path=/pub/down\r\nFTP_UserName=anonymous\r\nFTP_Password=bench@localhost\r\n' \
    "$2" "$PORT" >"$dir/shop/server.ini"
  printf 'Prikaz0=1;bench;1;%s;<workspace>got\\%s;;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0\r\n' "$1" "$1" >"$dir/shop/get.osf"
}
run() {
  : >"$WORK/registry.ini"
  headless "$WORK/home-$1" "$WORK/registry.ini" "$PROGRAM" "<workspace>get.osf" SHOPDIR=shop >/dev/null 2>&1 || true
}
# The exchange log is written in the Windows code page.
received() {
  iconv -f cp1250 -t utf-8 "$WORK/home-$1/Tranzo.log.htm" | grep -o 'Přeneseno [0-9]* bytů' | tail -1 | tr -dc 0-9
}

home big.bin 127.0.0.2 ""
run big.bin
grep -q CUT "$WORK/relay.out" || { echo "the relay did not cut the first run"; exit 1; }
[ ! -e "$WORK/home-big.bin/shop/got/big.bin" ] || { echo "a cut download took the target's name"; exit 1; }
rm -f "$WORK/home-big.bin/Tranzo.log.htm"
run big.bin
cmp "$WORK/root/pub/down/big.bin" "$WORK/home-big.bin/shop/got/big.bin"
SECOND=$(received big.bin)
echo "(c) ${SIZE_MIB} MiB cut at half: second run received $SECOND bytes = $(calc "100 * $SECOND / $SIZE" 1) % of the file (target <= 55 %)"

home paced.bin 127.0.0.1 $'[Transfers]\r\nMaxKiBps='"$KIBPS"$'\r\n'
START=$(now)
run paced.bin
END=$(now)
cmp "$WORK/root/pub/down/paced.bin" "$WORK/home-paced.bin/shop/got/paced.bin"
RATE=$(calc "$LIMIT_MIB * 1024 / ($END - $START)" 0)
echo "(d) ${LIMIT_MIB} MiB with MaxKiBps=$KIBPS: $RATE KiB/s over $(calc "$END - $START" 2) s = $(calc "100 * $RATE / $KIBPS" 1) % of the limit (target 90-110 %)"
