#!/usr/bin/env bash
# A shop reached over SFTP, whole process against whole process: the real program (build/tranzo
# running a one-command script with FTP_Server=sftp://..., a fresh process each time) downloading
# and uploading one file from and to OpenSSH's sshd on loopback, beside OpenSSH's `sftp -b` and
# `curl sftp://` doing the same with the same file. All three log in with the same key and check
# the server's key (known_hosts; curl: --hostpubsha256).
#
#   bench/sftp_program_vs_peers.sh [sizes-in-MiB] [rounds]
#   bench/sftp_program_vs_peers.sh "256 1024" 5              (the defaults)
#
# Every run is checked (the file arrived whole) and timed with its peak memory (/usr/bin/time).
# The program makes a download durable before it takes its name (fsync), so the peers'
# downloads are timed followed by `sync` of their file. The runs alternate their order from round
# to round; each figure is the median of the rounds, and the ratio is the program's time over
# the faster peer's (at most 1.0: as fast or faster). The local files live under BENCH_DIR
# (default /var/tmp); the server's folder is sshd's jail under /run (it must belong to root), the
# same for every client. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
SIZES=${1:-256 1024}
ROUNDS=${2:-5}
PROGRAM=${TRANZO_PROGRAM:-$PWD/build/tranzo}

need_tools sftp curl ssh-keygen /usr/bin/time
curl -V | grep -qw sftp || { echo "this curl has no sftp"; exit 1; }
[ -x "$PROGRAM" ] || { echo "missing: $PROGRAM (build it first)"; exit 1; }

make_work_dir WORK -p "${BENCH_DIR:-/var/tmp}" tranzo-sftp-bench.XXXXXX
start_sshd
sftp_shop_home
HOST_SHA256=$(ssh-keygen -lf "$WORK/sshd/host_ed25519.pub" | awk '{print $2}' | sed 's/^SHA256://')
mkdir -p "$WORK/peer"
SFTP="sftp -q -b '$WORK/batch' -i '$WORK/id' -o UserKnownHostsFile='$WORK/known_hosts' -o BatchMode=yes -P $PORT tranzosftp@127.0.0.1"
CURL="curl -sS --key '$WORK/id' --pubkey '$WORK/id.pub' --hostpubsha256 '$HOST_SHA256' -u tranzosftp:"
URL="sftp://127.0.0.1:$PORT/shop"

declare -A T M

report() {  # report <title> <program key> <sftp key> <curl key>
  report_vs_peers "$1" "$2" "sftp -b" "$3" curl "$4"
}

LOAD_BEFORE=$(load_avg)
RESULTS=()
for size in $SIZES; do
  FILE=$WORK/big.bin
  head -c "$((size << 20))" /dev/urandom >"$FILE"
  cp "$FILE" "$SHOP/big.bin"
  chown tranzosftp "$SHOP/big.bin"
  sync -f "$FILE"
  shop_script dl 1 big.bin '<workspace>in\big.bin' 1
  shop_script ul 2 "$FILE" up_tranzo.bin 0
  # one KEY COMMAND-LINE COPY: the run, then its copy of the file checked and removed.
  one() { measure "$1" "$2"; same "$FILE" "$3" "$1"; rm -f "$3"; }
  peer=$WORK/peer/big.bin
  dl_tranzo() { one "dl_tranzo_$size" "shop_run dl" "$HOME_DIR/shop/in/big.bin"; }
  dl_sftp() {
    echo "get big.bin $peer" >"$WORK/batch"
    one "dl_sftp_$size" "$SFTP && sync '$peer'" "$peer"
  }
  dl_curl() { one "dl_curl_$size" "$CURL -o '$peer' '$URL/big.bin' && sync '$peer'" "$peer"; }
  ul_tranzo() { one "ul_tranzo_$size" "shop_run ul" "$SHOP/up_tranzo.bin"; }
  ul_sftp() {
    echo "put $FILE up_sftp.bin" >"$WORK/batch"
    one "ul_sftp_$size" "$SFTP" "$SHOP/up_sftp.bin"
  }
  ul_curl() { one "ul_curl_$size" "$CURL -T '$FILE' '$URL/up_curl.bin'" "$SHOP/up_curl.bin"; }
  rounds_vs_peers "$size" sftp curl
  rm -f "$FILE" "$SHOP/big.bin"
done

echo "sshd on 127.0.0.1:$PORT, local files under $WORK (median of $ROUNDS rounds; peak RSS)"
echo "load average at the start: $LOAD_BEFORE, at the end: $(load_avg)"
printf '%s\n' "${RESULTS[@]}"
