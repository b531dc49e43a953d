#!/usr/bin/env bash
# FTP throughput of T_FTP against curl, both talking to one vsftpd started here on a free
# loopback port with a configuration of its own. Downloads and uploads a file (256 MiB by
# default) with each client, one after the other, ROUNDS times (default 5), and prints the
# median throughput of each, their ratio (T_FTP / curl) and the peak memory of T_FTP.
#
#   bench/ftp_vs_curl.sh [size-in-MiB] [rounds]
#
# Two figures per direction: "process" times the whole run of each program (start, login,
# reading or holding the file, transfer, logout); "transfer" times only the transfer itself
# (bench_ftp_throughput times its data phase as curl's -w timers time curl's: a download
# from the first byte to the end, an upload from the ready data connection to the end).
#
# T_FTP keeps a download in memory. curl is timed twice for it: throwing the data away
# (-o /dev/null) and keeping it in memory too (a file on tmpfs, /dev/shm). Memory the system
# has not handed out lately can cost far more to take than the transfer itself (on a virtual
# machine whose host takes free memory back), and only the second curl pays for it as T_FTP does.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
SIZE_MIB=${1:-256}
ROUNDS=${2:-5}
BUILD=${BUILD:-build-bench}

need_tools vsftpd curl /usr/bin/time
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRANZO_GUI=OFF >/dev/null
cmake --build "$BUILD" --target bench_ftp_throughput >/dev/null
CLIENT="$PWD/$BUILD/bench/bench_ftp_throughput"

make_work_dir WORK
make_work_dir SHM -p /dev/shm
ftp_tree "$WORK"
start_vsftpd "$WORK" isolate=NO isolate_network=NO

FILE="$WORK/root/pub/big.bin"
head -c "$((SIZE_MIB << 20))" /dev/urandom >"$FILE"
BYTES=$(stat -c %s "$FILE")
URL="ftp://127.0.0.1:$PORT/pub"

# "<seconds> <peak KiB>" of one command; its standard output goes to $WORK/out.
run() {
  local start end
  start=$(now)
  timed "$WORK/rss" "$@" >"$WORK/out"
  end=$(now)
  echo "$(calc "$end - $start") $(peak_kib "$WORK/rss")"
}
check_upload() {
  cmp -s "$FILE" "$WORK/root/pub/$1" || { echo "upload $1 differs from the source"; exit 1; }
  rm -f "$WORK/root/pub/$1"
}

declare -A T
peak_dl=0
peak_ul=0
curl_download() {
  read -r s m < <(run curl -sS -o /dev/null -w "%{time_starttransfer} %{time_total}" "$URL/big.bin")
  read -r a b <"$WORK/out" || true
  T[curl_dl_proc]+="$s "; T[curl_dl_xfer]+="$(calc "$b - $a") "
}
curl_download_to_memory() {
  read -r s m < <(run curl -sS -o "$SHM/big.bin" -w "%{time_starttransfer} %{time_total}" "$URL/big.bin")
  read -r a b <"$WORK/out" || true
  cmp -s "$FILE" "$SHM/big.bin" || { echo "curl's download to tmpfs differs"; exit 1; }
  rm -f "$SHM/big.bin"
  T[curlmem_dl_proc]+="$s "; T[curlmem_dl_xfer]+="$(calc "$b - $a") "
}
tftp_download() {
  read -r s m < <(run "$CLIENT" download "127.0.0.1:$PORT" /pub/big.bin)
  read -r n x <"$WORK/out" || true
  [ "$n" = "$BYTES" ] || { echo "T_FTP download gave $n bytes"; exit 1; }
  T[tftp_dl_proc]+="$s "; T[tftp_dl_xfer]+="$x "; peak_dl=$((m > peak_dl ? m : peak_dl))
}
curl_upload() {
  read -r s m < <(run curl -sS -T "$FILE" -w "%{time_pretransfer} %{time_total}" "$URL/up_curl.bin")
  read -r a b <"$WORK/out" || true
  check_upload up_curl.bin
  T[curl_ul_proc]+="$s "; T[curl_ul_xfer]+="$(calc "$b - $a") "
}
tftp_upload() {
  read -r s m < <(run "$CLIENT" upload "127.0.0.1:$PORT" /pub/up_tftp.bin "$FILE")
  read -r n x <"$WORK/out" || true
  check_upload up_tftp.bin
  T[tftp_ul_proc]+="$s "; T[tftp_ul_xfer]+="$x "; peak_ul=$((m > peak_ul ? m : peak_ul))
}

LOAD_BEFORE=$(load_avg)
for r in $(seq "$ROUNDS"); do
  # What ran just before moves a run's figures (the memory it left free, for one): the order
  # is turned round every other round so that neither program always follows the same one.
  if ((r % 2)); then
    curl_download; tftp_download; curl_download_to_memory; curl_upload; tftp_upload
  else
    tftp_upload; curl_upload; curl_download_to_memory; tftp_download; curl_download
  fi
  echo "round $r done" >&2
done

echo "file: $SIZE_MIB MiB, $ROUNDS rounds, vsftpd on 127.0.0.1:$PORT"
# Other work on the machine moves these figures a great deal; the load says how much there was.
echo "load average at the start: $LOAD_BEFORE, at the end: $(load_avg)"
for ref in curl_dl curlmem_dl curl_ul; do
  case $ref in
    curl_dl) name="download (curl to /dev/null)" dir=dl ;;
    curlmem_dl) name="download (curl to tmpfs)" dir=dl ;;
    curl_ul) name="upload" dir=ul ;;
  esac
  for kind in proc xfer; do
    c=$(echo "${T[${ref}_$kind]}" | median)
    t=$(echo "${T[tftp_${dir}_$kind]}" | median)
    printf "%-29s %-8s curl %5s MiB/s  T_FTP %5s MiB/s  ratio %.2f\n" "$name" \
      "$([ $kind = proc ] && echo process || echo transfer)" "$(mib_per_s "$BYTES" "$c")" "$(mib_per_s "$BYTES" "$t")" \
      "$(calc "$c / $t")"
  done
done
echo "T_FTP peak memory: download $((peak_dl / 1024)) MiB, upload $((peak_ul / 1024)) MiB (file $SIZE_MIB MiB, limit $((SIZE_MIB + 64)) MiB)"
