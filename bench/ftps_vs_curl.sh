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
SIZE_MIB=${1:-256}
ROUNDS=${2:-5}
BUILD=${BUILD:-build-bench}

for tool in vsftpd curl openssl; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps)"; exit 1; }
done
# BUILD names an existing build folder to reuse as it is configured; a new one is a release build
# without the windows.
[ -f "$BUILD/CMakeCache.txt" ] ||
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRANZO_GUI=OFF >/dev/null
cmake --build "$BUILD" --target tranzo >/dev/null
PROGRAM="$PWD/$BUILD/tranzo"

WORK=$(mktemp -d -p "${BENCH_DIR:-$PWD/$BUILD}")
VSFTPD_PID=""
cleanup() {
  [ -n "$VSFTPD_PID" ] && kill "$VSFTPD_PID" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
sh tests/fixtures/make_tls_certs.sh "$WORK/certs" >/dev/null 2>&1

mkdir -p "$WORK/root/pub" "$WORK/empty" "$WORK/home/shop"
chmod 755 "$WORK" "$WORK/root"
chmod 777 "$WORK/root/pub"
PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$WORK/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$PORT
background=NO
anonymous_enable=YES
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
anon_root=$WORK/root
ftp_username=ftp
no_anon_password=YES
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir=$WORK/empty
xferlog_enable=NO
anon_umask=022
pasv_address=127.0.0.1
ssl_enable=$([ -n "${PLAIN:-}" ] && echo NO || echo YES)
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
require_ssl_reuse=YES
rsa_cert_file=$WORK/certs/server.pem
rsa_private_key_file=$WORK/certs/server.key
CONF
vsftpd "$WORK/vsftpd.conf" >"$WORK/vsftpd.out" 2>&1 &
VSFTPD_PID=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  sleep 0.05
done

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

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
seconds() {
  local start end
  start=$(now)
  "$@" >/dev/null 2>"$WORK/err" || { cat "$WORK/err"; echo "failed: $*"; exit 1; }
  end=$(now)
  calc "$end - $start"
}
tranzo() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TRANZO_HOME="$WORK/home" \
    TRANZO_REGISTRY="$WORK/home/reg.ini" "$PROGRAM" "$1" SHOPDIR=shop
}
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

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mbps() { awk "BEGIN { printf \"%.0f\", $BYTES / $1 / 1048576 }"; }
echo "file: $SIZE_MIB MiB, $ROUNDS rounds, vsftpd $([ -n "${PLAIN:-}" ] && echo "without TLS" || echo "over explicit TLS") on 127.0.0.1:$PORT"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
for dir in dl ul; do
  c=$(echo "${T[curl_$dir]}" | median)
  t=$(echo "${T[tranzo_$dir]}" | median)
  printf "%-9s curl %5s MiB/s  tranzo %5s MiB/s  ratio (tranzo / curl) %.2f\n" \
    "$([ $dir = dl ] && echo download || echo upload)" "$(mbps "$c")" "$(mbps "$t")" \
    "$(calc "$c / $t")"
done
