#!/usr/bin/env bash
# Where an SFTP upload spends its processor time: the whole program (build/tranzo, a one-command
# script) and OpenSSH's `sftp -b` each sending one file to the same sshd on loopback, with the
# processor seconds of each client process beside the wall time. On a machine whose cores
# are shared, the stage that needs the most processor time sets the pace: the program encrypts,
# signs and sends in one process, while OpenSSH splits the client in two (sftp reads the file and
# builds the requests, ssh encrypts and sends).
#
#   bench/sftp_upload_cpu.sh [size-in-MiB] [rounds]
#   bench/sftp_upload_cpu.sh 256 5                         (the defaults)
#
# Figures are medians of the rounds (the runs alternate their order). It also prints the cipher
# and MAC each client agreed on. Needs root (sshd's jail).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
SIZE=${1:-256}
ROUNDS=${2:-5}
PROGRAM=${TRANZO_PROGRAM:-$PWD/build/tranzo}

need_tools sftp ssh ssh-keygen /usr/bin/time
[ -x "$PROGRAM" ] || { echo "missing: $PROGRAM (build it first)"; exit 1; }

make_work_dir WORK -p "${BENCH_DIR:-/var/tmp}" tranzo-sftp-cpu.XXXXXX
start_sshd
sftp_shop_home

FILE=$WORK/big.bin
head -c "$((SIZE << 20))" /dev/urandom >"$FILE"
shop_script ul 2 "$FILE" up_tranzo.bin 0
echo "put $FILE up_sftp.bin" >"$WORK/batch"
# sftp starts ssh through this, so that ssh's own seconds are told apart from sftp's.
printf '#!/bin/sh\nexec /usr/bin/time -f "%%U %%S" -o %s/ssh.time ssh "$@"\n' "$WORK" >"$WORK/ssh"
chmod +x "$WORK/ssh"
SFTP="sftp -q -S '$WORK/ssh' -b '$WORK/batch' -i '$WORK/id' -o UserKnownHostsFile='$WORK/known_hosts' -o BatchMode=yes -P $PORT tranzosftp@127.0.0.1"

declare -A T M C
# one KEY COMMAND-LINE COPY: the run (wall and client seconds), its copy checked.
one() {
  measure "$1" "$2"
  C[$1]+="$(cpu_seconds "$WORK/rss") "
  same "$FILE" "$3" "$1"
  rm -f "$3"
}
ul_tranzo() { one tranzo "shop_run ul" "$SHOP/up_tranzo.bin"; }
ul_sftp() {
  one sftp "$SFTP" "$SHOP/up_sftp.bin"
  C[ssh]+="$(awk '{ print $1 + $2 }' "$WORK/ssh.time") "
}

LOAD_BEFORE=$(load_avg)
for r in $(seq "$ROUNDS"); do
  if ((r % 2)); then ul_tranzo; ul_sftp; else ul_sftp; ul_tranzo; fi
  echo "round $r done" >&2
done

med() { echo "$1" | median; }
ssh_s=$(med "${C[ssh]}")
sftp_s=$(calc "$(med "${C[sftp]}") - $ssh_s" 2)
echo "upload $SIZE MiB to sshd on 127.0.0.1:$PORT (median of $ROUNDS rounds; processor seconds)"
echo "load average at the start: $LOAD_BEFORE, at the end: $(load_avg)"
printf "tranzo   wall %6.3f s | client %5.2f s in one process\n" \
  "$(med "${T[tranzo]}")" "$(med "${C[tranzo]}")"
printf "sftp -b  wall %6.3f s | client %5.2f s = ssh %5.2f + sftp %5.2f\n" \
  "$(med "${T[sftp]}")" "$(med "${C[sftp]}")" "$ssh_s" "$sftp_s"
echo "tranzo agreed on: $(grep -ao 'SSH, [^<]*' "$HOME_DIR/Tranzo.log.htm" | tail -1)"
echo "sftp agreed on:   $(ssh -v -i "$WORK/id" -o UserKnownHostsFile="$WORK/known_hosts" -o BatchMode=yes \
  -p "$PORT" -s tranzosftp@127.0.0.1 sftp </dev/null 2>&1 | sed -n 's/.*kex: client->server cipher: //p')"
