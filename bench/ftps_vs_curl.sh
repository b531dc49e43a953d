#!/usr/bin/env bash
# FTP over explicit TLS: the whole program against curl --ssl-reqd, both talking to one vsftpd
# (ssl_enable, require_ssl_reuse) started here on a free loopback port with certificates made
# here. Downloads and uploads a file (256 MiB by default) with each, alternating which goes
# first, ROUNDS times (default 5), and prints the median throughput of each and their ratio.
#
#   bench/ftps_vs_curl.sh [size-in-MiB] [rounds]
#
# PLAIN=1 runs the same comparison without TLS (plain FTP, curl without --ssl-reqd), which
# tells what of a difference is TLS's.
#
# Both are timed as whole processes writing to (or reading from) the same disk: the program
# runs a one-command script unattended (start-up, settings, log, login, TLS, the transfer into
# a temporary file renamed into place); curl writes its file with -o. The program checks the
# server's certificate against the test authority (SSL_CERT_FILE), curl with --cacert.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
SIZE_MIB=${1:-256}
ROUNDS=${2:-5}
BUILD=${BUILD:-build-bench}

need_tools vsftpd curl openssl
# BUILD names an existing build folder to reuse as it is configured; a new one is a release build
# without the windows.
[ -f "$BUILD/CMakeCache.txt" ] ||
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRANZO_GUI=OFF >/dev/null
cmake --build "$BUILD" --target tranzo >/dev/null
PROGRAM="$PWD/$BUILD/tranzo"

make_work_dir WORK -p "${BENCH_DIR:-$PWD/$BUILD}"
sh tests/fixtures/make_tls_certs.sh "$WORK/certs" >/dev/null 2>&1

ftp_tree "$WORK"
mkdir -p "$WORK/home/shop"
chmod 755 "$WORK"
start_vsftpd "$WORK" anon_world_readable_only=NO isolate=NO isolate_network=NO \
  pasv_address=127.0.0.1 "ssl_enable=$([ -n "${PLAIN:-}" ] && echo NO || echo YES)" \
  allow_anon_ssl=YES force_anon_logins_ssl=YES force_anon_data_ssl=YES require_ssl_reuse=YES \
  "rsa_cert_file=$WORK/certs/server.pem" "rsa_private_key_file=$WORK/certs/server.key"

FILE="$WORK/root/pub/big.bin"
head -c "$((SIZE_MIB << 20))" /dev/urandom >"$FILE"
cp "$FILE" "$WORK/home/shop/up.bin"
BYTES=$(stat -c %s "$FILE")
URL="ftp://127.0.0.1:$PORT/pub"
export SSL_CERT_FILE="$WORK/certs/ca.pem"

# The shop: its FTP server over explicit TLS, and a script of one command per direction.
SCHEME=ftpes://
CURL_TLS=(--ssl-reqd --cacert "$SSL_CERT_FILE")
[ -n "${PLAIN:-}" ] && SCHEME="" && CURL_TLS=()
printf '[Server]\r\nFTP_Server=%s127.0.0.1:%s\r\nFTP_Path=/pub/\r\nWWW_Server=127.0.0.1\r\n' \
  "$SCHEME" "$PORT" >"$WORK/home/shop/server.ini"
printf '[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\nProxy_Passive=1\r\n' >"$WORK/home/kvelto2.ini"
printf 'Prikaz_1=1;Stazeni;1;big.bin;<workspace>\\down.bin;;;;0;0;0;0;0;1\r\n' >"$WORK/home/down.osf"
printf 'Prikaz_1=2;Odeslani;1;shop\\up.bin;up_tranzo.bin\r\n' >"$WORK/home/up.osf"

seconds() {
  local start end
  start=$(now)
  "$@" >/dev/null 2>"$WORK/err" || { cat "$WORK/err"; echo "failed: $*"; exit 1; }
  end=$(now)
  calc "$end - $start"
}
tranzo() { headless "$WORK/home" "$WORK/home/reg.ini" "$PROGRAM" "$1" SHOPDIR=shop; }
# The program makes a download durable before it takes its name (fsync); curl's download is
# timed with a sync of its file so that both pay for that.
curl_get_durable() { curl -sS "${CURL_TLS[@]}" -o "$1" "$2" && sync "$1"; }
same() { cmp -s "$1" "$2" || { echo "$2 differs from $1"; exit 1; }; }

declare -A T
for r in $(seq "$ROUNDS"); do
  order=(curl tranzo)
  ((r % 2)) || order=(tranzo curl)
  for who in "${order[@]}"; do
    if [ "$who" = curl ]; then
      T[curl_dl]+="$(seconds curl_get_durable "$WORK/home/shop/down_curl.bin" "$URL/big.bin") "
      same "$FILE" "$WORK/home/shop/down_curl.bin"
      rm -f "$WORK/home/shop/down_curl.bin"
      T[curl_ul]+="$(seconds curl -sS "${CURL_TLS[@]}" -T "$WORK/home/shop/up.bin" "$URL/up_curl.bin") "
      same "$FILE" "$WORK/root/pub/up_curl.bin"
      rm -f "$WORK/root/pub/up_curl.bin"
    else
      T[tranzo_dl]+="$(seconds tranzo down.osf) "
      same "$FILE" "$WORK/home/shop/down.bin"
      rm -f "$WORK/home/shop/down.bin"*
      T[tranzo_ul]+="$(seconds tranzo up.osf) "
      same "$FILE" "$WORK/root/pub/up_tranzo.bin"
      rm -f "$WORK/root/pub/up_tranzo.bin"
    fi
  done
  echo "round $r done" >&2
done

echo "file: $SIZE_MIB MiB, $ROUNDS rounds, vsftpd $([ -n "${PLAIN:-}" ] && echo "without TLS" || echo "over explicit TLS") on 127.0.0.1:$PORT"
echo "load average at the end: $(load_avg)"
for dir in dl ul; do
  c=$(echo "${T[curl_$dir]}" | median)
  t=$(echo "${T[tranzo_$dir]}" | median)
  printf "%-9s curl %5s MiB/s  tranzo %5s MiB/s  ratio (tranzo / curl) %.2f\n" \
    "$([ $dir = dl ] && echo download || echo upload)" "$(mib_per_s "$BYTES" "$c")" "$(mib_per_s "$BYTES" "$t")" \
    "$(calc "$c / $t")"
done
