# shellcheck shell=bash
# Shared setup of the benchmark scripts in bench/: sourced, never run. Needs bash.
#
#   . "$(dirname "$0")/lib.sh"

# --- tools -----------------------------------------------------------------------------------

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps)"; exit 1; }
  done
}

# --- cleanup ---------------------------------------------------------------------------------
# Every process and folder a script starts or makes is registered here, so that one exit trap
# ends and removes them whichever way the script leaves (error, interrupt, normal end).
# KEEP=1 leaves the folders in place for a look afterwards.

WATCHED_PIDS=()
CLEANUP_DIRS=()
cleanup() {
  kill_watched
  [ -n "${KEEP:-}" ] || [ ${#CLEANUP_DIRS[@]} -eq 0 ] || rm -rf "${CLEANUP_DIRS[@]}"
}
trap cleanup EXIT

watch_pid() { WATCHED_PIDS+=("$@"); }
kill_watched() {
  local p
  for p in "${WATCHED_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  WATCHED_PIDS=()
}

# make_work_dir VAR [mktemp options...]: a new folder, removed at exit, its name in VAR. It sets
# a variable rather than printing the name because a $(...) subshell would lose the registration.
make_work_dir() {
  local var=$1 dir
  shift
  dir=$(mktemp -d "$@")
  CLEANUP_DIRS+=("$dir")
  printf -v "$var" '%s' "$dir"
}

# --- ports and servers -----------------------------------------------------------------------

# A port free on loopback at this moment (the kernel picks it; the server binds it next).
free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# Waits up to 5 s for something to accept connections on 127.0.0.1:PORT.
wait_port() {
  local _
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  return 0
}

# ftp_tree DIR [extra folder under pub...]: DIR/root for anonymous vsftpd, DIR/empty for its
# chroot helper. vsftpd refuses a chroot that its user can write to: the root stays read-only
# and "pub" takes the uploads.
ftp_tree() {
  local dir=$1 sub
  shift
  mkdir -p "$dir/root/pub" "$dir/empty"
  chmod 755 "$dir/root"
  chmod 777 "$dir/root/pub"
  for sub in "$@"; do
    mkdir -p "$dir/root/pub/$sub"
    chmod 777 "$dir/root/pub/$sub"
  done
}

# start_vsftpd DIR [configuration line...]: anonymous vsftpd on a free loopback port serving
# DIR/root (see ftp_tree), with the given lines added to its configuration. Sets PORT and
# VSFTPD_PID and returns once the port accepts connections.
start_vsftpd() {
  local dir=$1
  shift
  PORT=$(free_port)
  {
    cat <<EOF
listen=YES
listen_address=127.0.0.1
listen_port=$PORT
background=NO
anonymous_enable=YES
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_other_write_enable=YES
anon_root=$dir/root
ftp_username=ftp
no_anon_password=YES
seccomp_sandbox=NO
secure_chroot_dir=$dir/empty
xferlog_enable=NO
anon_umask=022
EOF
    [ $# -eq 0 ] || printf '%s\n' "$@"
  } >"$dir/vsftpd.conf"
  vsftpd "$dir/vsftpd.conf" >"$dir/vsftpd.out" 2>&1 &
  VSFTPD_PID=$!
  watch_pid "$VSFTPD_PID"
  wait_port "$PORT"
}

# --- the program's folder --------------------------------------------------------------------

# make_home HOME CONNECTION-TIMEOUT [DRIVE-C [MORE-INI]]: the program's folder with its binary
# settings record (window at 0,0 640x480, the exchange log Tranzo.log.htm switched on) and
# Tranzo.ini carrying on after errors unasked; DRIVE-C maps the scripts' C: drive to a folder,
# MORE-INI is appended as it is (sections with CR LF line ends).
make_home() {
  local home=$1 timeout=$2 drive=${3:-} more=${4:-}
  mkdir -p "$home"
  /usr/bin/python3 - "$home/Tranzo.cfg" <<'EOF'
import struct, sys
record = bytearray(536)
record[276] = 1                        # SaveLog
log = b"Tranzo.log.htm"
record[277] = len(log)
record[278:278 + len(log)] = log
struct.pack_into("<4i", record, 260, 0, 0, 640, 480)
open(sys.argv[1], "wb").write(record)
EOF
  {
    printf '[FTP]\r\nAutoContinue=1\r\nConnectionTimeout=%s\r\n' "$timeout"
    [ -z "$drive" ] || printf '[Drives]\r\nC=%s\r\n' "$drive"
    printf '%s' "$more"
  } >"$home/Tranzo.ini"
}

# command_script FILE KIND SOURCE TARGET FLAG0: a script of one command (flag 0 is "overwrite"
# for a download).
command_script() {
  printf 'Prikaz0=%s;bench;1;%s;%s;;;;0;0;0;0;0;%s;0;0;0;0;0;0;0;0;0\r\n' "$2" "$3" "$4" "$5" >"$1"
}

# shop_script NAME KIND SOURCE TARGET FLAG0 and shop_run NAME: a one-command script in the
# shop's folder of the program folder HOME_DIR, and the program running it unattended (the
# caller exports HOME_DIR, WORK, PROGRAM and these functions for measure's bash).
shop_script() { command_script "$HOME_DIR/shop/$1.osf" "$2" "$3" "$4" "$5"; }
shop_run() {
  headless "$HOME_DIR" "$WORK/registry.ini" "$PROGRAM" "<workspace>$1.osf" SHOPDIR=shop 2>/dev/null
}

# The registry key that tells the program where the workspaces are (C:\Kvelto).
write_registry() {
  printf '[Software\\Orvan\\Orvan Kvelto\\2.0]\r\nWorkspacesRoot=C:\\Kvelto\r\n' >"$1"
}

# headless HOME REGISTRY command...: runs the command (the program, or a function that runs it)
# without any display, so that the program runs its script unattended and never waits for a
# window. A subshell rather than env(1), which could not run a function.
headless() {
  (
    unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
    export TRANZO_HOME="$1" TRANZO_REGISTRY="$2"
    shift 2
    "$@"
  )
}

# --- measuring -------------------------------------------------------------------------------

now() { date +%s.%N; }
# calc EXPRESSION [DECIMALS]: awk arithmetic on decimal seconds (bash has integers only).
calc() { awk "BEGIN { printf \"%.${2:-6}f\", $1 }"; }
load_avg() { cut -d' ' -f1-3 /proc/loadavg; }

# timed REPORT command...: runs the command under /usr/bin/time -v with its report in REPORT.
timed() {
  local report=$1
  shift
  /usr/bin/time -v -o "$report" "$@"
}
# Figures from a timed report. The report's first line is a note of a failed exit status when
# there was one, hence the search by label rather than by line.
peak_kib() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }
cpu_seconds() {
  echo "$(sed -n 's/.*User time (seconds): //p' "$1") + $(sed -n 's/.*System time (seconds): //p' "$1")" | bc -l
}
wall_seconds() {
  sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$1" |
    awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }'
}

# measure KEY COMMAND-LINE: runs the command line (one string, through bash) in $WORK and
# appends "<seconds> " to T[KEY] and its peak KiB to M[KEY] (associative arrays the caller
# declares).
measure() {
  local key=$1 start end
  shift
  start=$(now)
  timed "$WORK/rss" bash -c "$*" >/dev/null
  end=$(now)
  T[$key]+="$(calc "$end - $start" 3) "
  M[$key]+="$(peak_kib "$WORK/rss") "
}
# same FILE COPY WHAT: stops the script when the copy differs.
same() { cmp -s "$1" "$2" || { echo "$3: $2 differs from $1"; exit 1; }; }

# report_vs_peers TITLE PROGRAM-KEY PEER1 PEER1-KEY PEER2 PEER2-KEY: the medians of measure's
# times and the peak memory of each, and the program's time over the faster peer's.
report_vs_peers() {
  local title=$1 p a b best
  p=$(echo "${T[$2]}" | median)
  a=$(echo "${T[$4]}" | median)
  b=$(echo "${T[$6]}" | median)
  best=$(awk "BEGIN { print ($a < $b) ? $a : $b }")
  printf "%-26s tranzo %7.3f s %5d MiB | %s %7.3f s %5d MiB | %s %7.3f s %5d MiB | ratio %.2f\n" \
    "$title" "$p" "$(($(echo "${M[$2]}" | maximum) / 1024))" \
    "$3" "$a" "$(($(echo "${M[$4]}" | maximum) / 1024))" \
    "$5" "$b" "$(($(echo "${M[$6]}" | maximum) / 1024))" "$(calc "$p / $best" 3)"
}

# rounds_vs_peers SIZE PEER1 PEER2: ROUNDS rounds of the caller's dl_tranzo, dl_PEER1, dl_PEER2
# and the three uploads (ul_...), in turned-round order every other round so that no run always
# follows the same one, then report's two lines (download, upload) appended to RESULTS.
rounds_vs_peers() {
  local size=$1 a=$2 b=$3 r
  for r in $(seq "$ROUNDS"); do
    if ((r % 2)); then
      dl_tranzo; "dl_$a"; "dl_$b"; ul_tranzo; "ul_$a"; "ul_$b"
    else
      "ul_$b"; "ul_$a"; ul_tranzo; "dl_$b"; "dl_$a"; dl_tranzo
    fi
    echo "$size MiB: round $r done" >&2
  done
  RESULTS+=("$(report "download $size MiB" "dl_tranzo_$size" "dl_${a}_$size" "dl_${b}_$size")")
  RESULTS+=("$(report "upload $size MiB" "ul_tranzo_$size" "ul_${a}_$size" "ul_${b}_$size")")
}

# Median of numbers separated by spaces or lines. Of an even count it takes the lower middle,
# a figure that was measured rather than one made up between two.
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# The textbook median: the mean of the two middle ones of an even count.
median_mean() {
  sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}
maximum() { tr ' ' '\n' | grep -v '^$' | sort -g | tail -1; }
# mib_per_s BYTES SECONDS
mib_per_s() { awk "BEGIN { printf \"%.0f\", $1 / $2 / 1048576 }"; }

# start_sshd: OpenSSH's sshd (tests/fixtures/sshd_server.sh) on a free port of 127.0.0.1, jailed
# under /run (it must belong to root), with a key pair $WORK/id its account logs in with. Sets
# PORT, JAIL and SHOP (the account's folder /shop) and HOST_KEY (the server's public key).
start_sshd() {
  JAIL=/run/tranzo-sshd/bench-$$
  CLEANUP_DIRS+=("$JAIL")
  PORT=$(free_port)
  tests/fixtures/sshd_server.sh "$PORT" "$WORK/sshd" "$JAIL" >"$WORK/sshd.out" 2>&1 &
  watch_pid $!
  wait_port "$PORT"
  SHOP=$JAIL/shop
  ssh-keygen -q -t ed25519 -N '' -f "$WORK/id"
  cp "$WORK/id.pub" "$JAIL/authorized_keys"
  HOST_KEY=$(cut -d' ' -f1-2 "$WORK/sshd/host_ed25519.pub")
}

# sftp_shop_home: after start_sshd, $WORK/known_hosts with the server's key and the program
# folder HOME_DIR=$WORK/home whose shop (FTP_Server=sftp://...) logs in with the key $WORK/id;
# exports what shop_run needs (the caller sets PROGRAM).
sftp_shop_home() {
  printf '[127.0.0.1]:%s %s\n' "$PORT" "$HOST_KEY" >"$WORK/known_hosts"
  HOME_DIR=$WORK/home
  mkdir -p "$HOME_DIR/shop"
  make_home "$HOME_DIR" 30
  cp "$WORK/known_hosts" "$HOME_DIR/known_hosts"
  printf '[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\n' >"$HOME_DIR/kvelto2.ini"
  printf '[Server]\r\nFTP_Server=sftp://127.0.0.1:%s\r\nFTP_Path=/shop\r\nFTP_UserName=tranzosftp\r\nSFTP_KeyFile=%s\r\n' \
    "$PORT" "$WORK/id" >"$HOME_DIR/shop/server.ini"
  printf '' >"$WORK/registry.ini"
  export -f shop_run headless
  export HOME_DIR WORK PROGRAM
}

# start_delay_relay PORTS: tests/fixtures/delay_relay.py on 127.0.0.2 at PORTS ("21,30000-30009"),
# DELAY_MS each way, forwarding to 127.0.0.1; returns once it listens.
start_delay_relay() {
  /usr/bin/python3 tests/fixtures/delay_relay.py --ports "$1" --delay-ms "$DELAY_MS" \
    >"$WORK/relay.out" 2>&1 &
  watch_pid $!
  for _ in $(seq 100); do grep -q READY "$WORK/relay.out" && break; sleep 0.05; done
  grep -q READY "$WORK/relay.out" || { echo "relay did not start: $(cat "$WORK/relay.out")"; exit 1; }
}

# The batch benches: the files of $WORK/small sent and fetched by list.
# batch_tranzo NAME: the program runs $HOME_DIR/shop/NAME.osf on a fresh copy of NAME.src.
batch_tranzo() {
  cp "$HOME_DIR/shop/$1.src" "$HOME_DIR/shop/$1.lst"
  headless "$HOME_DIR" "$WORK/registry.ini" "$PROGRAM" "<workspace>$1.osf" SHOPDIR=shop 2>/dev/null
}
# check_batch_up FOLDER PREFIX: every file arrived as FOLDER/PREFIX_<name>; the copies go.
check_batch_up() {
  local f
  for f in "$WORK"/small/*.bin; do
    cmp -s "$f" "$1/${2}_$(basename "$f")" || { echo "$2 upload: $(basename "$f") differs"; exit 1; }
  done
  rm -f "$1/${2}"_*
}
# check_batch_down WHO: every file arrived in the program's got folder or in $WORK/got; both go.
check_batch_down() {
  local f
  for f in "$WORK"/small/*.bin; do
    cmp -s "$f" "$HOME_DIR/shop/got/$(basename "$f")" 2>/dev/null || cmp -s "$f" "$WORK/got/$(basename "$f")" ||
      { echo "$1 download: $(basename "$f") differs"; exit 1; }
  done
  rm -rf "$WORK/got"/* "$HOME_DIR/shop/got"
}
