#!/usr/bin/env bash
# Where the time of one whole-process upload goes, the program beside curl: the same file sent
# to vsftpd on loopback as in bench/program_vs_peers.sh (checked and removed after each run),
# each run under a light strace (seccomp filter: only execve, connect, recvfrom, shutdown and
# exit_group stop the process, never a block's read or send), cut into phases by the replies:
#
#   start   exec to the control connection's connect
#   login   connect to the "150" reply (greeting, login, data connection, STOR)
#   data    "150" to the "226" reply (the file's bytes; the server stores them as they come)
#   server  "226" to the next reply (SIZE for the program, QUIT for curl): the server closing
#           the stored file, which on ext4 starts the writeback of the whole file
#   exit    that reply to the end of the process
#
#   bench/upload_phases.sh [size-in-MiB] [rounds]        (defaults: 256 15)
#
# Figures are medians of the rounds in milliseconds; the strace stops add a little to start and
# login of both. The order of the two alternates from round to round.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
SIZE=${1:-256}
ROUNDS=${2:-15}
PROGRAM=${TRANZO_PROGRAM:-$PWD/build/tranzo}

need_tools vsftpd curl strace /usr/bin/python3
[ -x "$PROGRAM" ] || { echo "missing: $PROGRAM (build it first)"; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "vsftpd serves its anonymous folder only when started as root"; exit 1; }

make_work_dir WORK -p "${BENCH_DIR:-/var/tmp}" tranzo-phases.XXXXXX
ftp_tree "$WORK"
mkdir -p "$WORK/home/shop" "$WORK/traces"
start_vsftpd "$WORK"
HOME_DIR=$WORK/home
make_home "$HOME_DIR" 30
printf '[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\nProxy_Passive=1\r\n' >"$HOME_DIR/kvelto2.ini"
printf '[Server]\r\nFTP_Server=127.0.0.1:%s\r\nFTP_Path=/pub\r\nFTP_UserName=anonymous\r\nFTP_Password=bench@localhost\r\n' \
  "$PORT" >"$HOME_DIR/shop/server.ini"
printf '' >"$WORK/registry.ini"
FILE=$WORK/root/pub/big.bin
head -c "$((SIZE << 20))" /dev/urandom >"$FILE"
sync -f "$FILE"
shop_script ul 2 "$FILE" up_tranzo.bin 0

traced() {  # traced TRACE-FILE command...
  local out=$1
  shift
  strace -f --seccomp-bpf -ttt -e trace=execve,connect,recvfrom,shutdown,exit_group -o "$out" "$@"
}
program_run() {
  headless "$HOME_DIR" "$WORK/registry.ini" traced "$WORK/traces/tranzo.$1" "$PROGRAM" \
    '<workspace>ul.osf' SHOPDIR=shop >/dev/null 2>&1
  same "$FILE" "$WORK/root/pub/up_tranzo.bin" "tranzo upload"
  rm -f "$WORK/root/pub/up_tranzo.bin"
}
curl_run() {
  traced "$WORK/traces/curl.$1" curl -sS -T "$FILE" "ftp://127.0.0.1:$PORT/pub/up_curl.bin"
  same "$FILE" "$WORK/root/pub/up_curl.bin" "curl upload"
  rm -f "$WORK/root/pub/up_curl.bin"
}

LOAD_BEFORE=$(load_avg)
for r in $(seq "$ROUNDS"); do
  if ((r % 2)); then program_run "$r"; curl_run "$r"; else curl_run "$r"; program_run "$r"; fi
done

/usr/bin/python3 - "$WORK/traces" <<'EOF'
import glob, re, statistics, sys

def phases(path):
    events = []
    for line in open(path):
        m = re.match(r'\d+\s+(\d+\.\d+) (.*)', line)
        if m and 'EAGAIN' not in m.group(2):
            events.append((float(m.group(1)), m.group(2)))
    def first(test, after=0.0):
        return next(t for t, s in events if t >= after and test(s))
    begin, end = events[0][0], events[-1][0]
    connect = first(lambda s: s.startswith('connect(') and 'AF_INET' in s)
    reply150 = first(lambda s: '"150 ' in s)
    reply226 = first(lambda s: '"226 ' in s)
    following = first(lambda s: re.search(r'"\d{3} ', s) and '"226 ' not in s, reply226)
    return {'start': connect - begin, 'login': reply150 - connect, 'data': reply226 - reply150,
            'server': following - reply226, 'exit': end - following, 'total': end - begin}

for who in ('tranzo', 'curl'):
    rows = [phases(p) for p in glob.glob(f'{sys.argv[1]}/{who}.*')]
    print(f'{who:7s}' + ''.join(f'  {k} {statistics.median(r[k] for r in rows) * 1000:6.1f}'
                                for k in rows[0]) + f'  ms (n={len(rows)})')
EOF
echo "load average at the start: $LOAD_BEFORE, at the end: $(load_avg)"
