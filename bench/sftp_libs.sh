#!/usr/bin/env bash
# Which SSH library the SFTP client stands on: libssh2 and libssh (bench_sftp_libs), and the
# program's own client (bench_sftp_throughput, "tranzo": libssh, with SFTP requests of its own
# many in flight), against OpenSSH's own `sftp -b`, all talking to one sshd started here on a
# free loopback port (tests/fixtures/sshd_server.sh, key login, the account jailed). Downloads
# and uploads a file (256 MiB by default) with each, alternating, ROUNDS times (default 5), and
# prints per client and direction the median wall time, the ratio to sftp and the peak memory.
# Needs root (the jail).
#
#   bench/sftp_libs.sh [size-in-MiB] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
SIZE_MIB=${1:-256}
ROUNDS=${2:-5}
BUILD=${BUILD:-build-bench}

need_tools sftp ssh-keygen /usr/bin/time
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRANZO_GUI=OFF >/dev/null
cmake --build "$BUILD" --target bench_sftp_libs bench_sftp_throughput >/dev/null
CLIENT="$PWD/$BUILD/bench/bench_sftp_libs"
TRANZO="$PWD/$BUILD/bench/bench_sftp_throughput"

make_work_dir WORK
JAIL=/run/tranzo-sshd/bench-$$
CLEANUP_DIRS+=("$JAIL")
PORT=$(free_port)
tests/fixtures/sshd_server.sh "$PORT" "$WORK/sshd" "$JAIL" &
watch_pid $!
wait_port "$PORT"
ssh-keygen -q -t ed25519 -N '' -f "$WORK/id"
cp "$WORK/id.pub" "$JAIL/authorized_keys"
printf '[127.0.0.1]:%s %s\n' "$PORT" "$(cut -d' ' -f1-2 "$WORK/sshd/host_ed25519.pub")" \
  >"$WORK/known_hosts"

SHOP="$JAIL/shop"
head -c "$((SIZE_MIB << 20))" /dev/urandom >"$WORK/big.bin"
cp "$WORK/big.bin" "$SHOP/big.bin"
chown tranzosftp "$SHOP/big.bin"

# "<seconds> <peak KiB>" of one command.
run() {
  local start end
  start=$(now)
  timed "$WORK/rss" "$@" >/dev/null
  end=$(now)
  echo "$(calc "$end - $start") $(peak_kib "$WORK/rss")"
}
# OpenSSH's sftp with one batch command.
SFTP=(sftp -q -b "$WORK/batch" -i "$WORK/id" -o UserKnownHostsFile="$WORK/known_hosts"
  -o BatchMode=yes -P "$PORT" tranzosftp@127.0.0.1)
one() {  # client direction
  local client=$1 dir=$2 out="$WORK/got.bin" r
  rm -f "$out" "$SHOP/up.bin"
  if [ "$client" = sftp ]; then
    if [ "$dir" = get ]; then echo "get big.bin $out"; else echo "put $WORK/big.bin up.bin"; fi >"$WORK/batch"
    r=$(run "${SFTP[@]}")
  elif [ "$client" = tranzo ]; then
    if [ "$dir" = get ]; then
      r=$(run "$TRANZO" get "$PORT" tranzosftp "$WORK/id" "$WORK/known_hosts" big.bin "$out")
    else
      r=$(run "$TRANZO" put "$PORT" tranzosftp "$WORK/id" "$WORK/known_hosts" up.bin "$WORK/big.bin")
    fi
  else
    if [ "$dir" = get ]; then
      r=$(run "$CLIENT" "$client" get "$PORT" tranzosftp "$WORK/id" "$WORK/known_hosts" big.bin "$out")
    else
      r=$(run "$CLIENT" "$client" put "$PORT" tranzosftp "$WORK/id" "$WORK/known_hosts" up.bin "$WORK/big.bin")
    fi
  fi
  if [ "$dir" = get ]; then cmp -s "$WORK/big.bin" "$out"; else cmp -s "$WORK/big.bin" "$SHOP/up.bin"; fi ||
    { echo "$client $dir: the copy differs"; exit 1; }
  echo "$r"
}

declare -A T M
CLIENTS=(sftp libssh2 libssh tranzo)
for round in $(seq "$ROUNDS"); do
  for dir in get put; do
    for client in "${CLIENTS[@]}"; do
      read -r s m < <(one "$client" "$dir")
      T[$client.$dir]+="$s "
      M[$client.$dir]+="$m "
    done
  done
  echo "round $round done (load $(load_avg))" >&2
done

echo "SFTP, $SIZE_MIB MiB, median of $ROUNDS, loopback"
printf '%-8s %-4s %9s %8s %10s\n' client dir seconds ratio "peak KiB"
for dir in get put; do
  base=$(echo "${T[sftp.$dir]}" | median)
  for client in "${CLIENTS[@]}"; do
    t=$(echo "${T[$client.$dir]}" | median)
    printf '%-8s %-4s %9.3f %8.2f %10s\n' "$client" "$dir" "$t" "$(calc "$t / $base" 2)" \
      "$(echo "${M[$client.$dir]}" | maximum)"
  done
done
