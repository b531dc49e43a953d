#!/usr/bin/env bash
# Peak memory of the whole program on the encrypted paths: the demo exchange (session key,
# encrypted download of the price list, encrypted upload of the order, a batch, the import page)
# with the price list and the order replaced by files of SIZE MiB (default 1024), under
# /usr/bin/time -v. Checks that both big files arrived whole (the shop decrypts the order).
#
#   bench/secure_rss.sh [size-in-MiB]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
SIZE_MIB=${1:-1024}
PROGRAM=${TRANZO_PROGRAM:-$PWD/build/tranzo}
export TRANZO_CRYPT=${TRANZO_CRYPT:-$(dirname "$PROGRAM")/tranzo-crypt}
PYTHON=/usr/bin/python3
[ -x "$PROGRAM" ] && [ -x "$TRANZO_CRYPT" ] || { echo "build tranzo and tranzo-crypt first"; exit 1; }

make_work_dir DEMO -p "${BENCH_DIR:-/var/tmp}" tranzo-secure.XXXXXX
HOME_DIR=$DEMO/home
WORKSPACE=$DEMO/c/Kvelto/Workspaces/demo
SHOPDIR='C:\Kvelto\Workspaces\demo'
mkdir -p "$HOME_DIR" "$WORKSPACE"

"$PYTHON" tools/demo/shop_server.py --root "$DEMO/server" --workspace "$WORKSPACE" \
  --home "$HOME_DIR" >"$DEMO/server.out" 2>"$DEMO/server.err" &
watch_pid $!
for _ in $(seq 200); do
  grep -q '^READY' "$DEMO/server.out" 2>/dev/null && break
  sleep 0.1
done
grep -q '^READY' "$DEMO/server.out" || { cat "$DEMO/server.err"; exit 1; }

PRICES=$DEMO/server/ftp/obchod/texts/cenik.txt
ORDER=$WORKSPACE/data/objednavka.txt
head -c "$((SIZE_MIB << 20))" /dev/urandom >"$PRICES"
head -c "$((SIZE_MIB << 20))" /dev/urandom >"$ORDER"
cp "$ORDER" "$DEMO/order.sent"

make_home "$HOME_DIR" 30 "$DEMO/c" $'[TCPIP]\r\nWaitForSocket=1\r\n'
cp tools/demo/demo.osf "$HOME_DIR/demo.osf"
write_registry "$DEMO/registry.ini"

status=0
headless "$HOME_DIR" "$DEMO/registry.ini" timed "$DEMO/time.txt" \
  "$PROGRAM" demo.osf "SHOPDIR=$SHOPDIR" 2>/dev/null || status=$?
echo "exit status $status; file $SIZE_MIB MiB each way, encrypted"
grep -E 'Elapsed|Maximum resident' "$DEMO/time.txt"
cmp -s "$PRICES" "$WORKSPACE/prijato/cenik.txt" && echo "encrypted download: arrived whole" \
  || echo "encrypted download: DIFFERS"
cmp -s "$DEMO/order.sent" "$DEMO/server/ftp/obchod/orders/objednavka.txt" \
  && echo "encrypted upload: arrived whole (decrypted by the shop)" || echo "encrypted upload: DIFFERS"
LOG_TEXT=$(iconv -f CP1250 -t UTF-8 "$HOME_DIR/Tranzo.log.htm" 2>/dev/null || true)
if grep -q 'cenik.txt.zie' <<<"$LOG_TEXT" && ! grep -q 'Šifrovaná verze nenalezena' <<<"$LOG_TEXT"; then
  echo "the price list came encrypted (cenik.txt.zie)"
else
  echo "WARNING: the price list did not come encrypted"
fi
