#!/usr/bin/env bash
# The real program against broken and hostile peers and damaged input: for each case a fresh
# program folder and shop workspace, a two-step script (the case's command, then an INI write
# that shows the run went on), build/tranzo run unattended under /usr/bin/time -v. Prints one
# table row per case: exit status, wall time, peak resident memory, whether the next command
# ran, and the exchange-log line that tells what happened.
#
#   bench/hostile_peers.sh [case ...]      (no argument: every case)
#
# The default limits are used throughout, except for the stalled download, whose default idle
# limit is 300 s: it runs with [Limits] IdleSeconds=5 (and says so in its row), or with
# STALL_IDLE=<seconds>, or STALL_IDLE=default for the default limit.
set -uo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
REPO=$PWD
PROGRAM=${TRANZO_PROGRAM:-$REPO/build/tranzo}
PY=/usr/bin/python3
[ -x "$PROGRAM" ] || { echo "missing $PROGRAM: build first" >&2; exit 2; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

make_work_dir WORK "${TMPDIR:-/tmp}/tranzo-hostile.XXXXXX"
export XDG_RUNTIME_DIR=$WORK/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Starts a fixture that prints "PORT <n>"; sets PORT and remembers the process.
start_peer() {
  local out="$WORK/peer.$RANDOM"
  "$@" >"$out" 2>/dev/null &
  watch_pid $!
  for _ in $(seq 100); do
    PORT=$(sed -n 's/^PORT //p' "$out" 2>/dev/null)
    [ -n "$PORT" ] && return 0
    sleep 0.1
  done
  echo "fixture did not start: $*" >&2
  return 1
}
stop_peers() { kill_watched; }

# A program folder $HOME_DIR and workspace $WS for a shop on the given FTP and web servers.
prepare() {
  local ftp=$1 www=$2 limits=${3:-}
  CASE_DIR=$WORK/$CASE
  HOME_DIR=$CASE_DIR/home
  DRIVE_C=$CASE_DIR/c
  WS=$DRIVE_C/Kvelto/Workspaces/t
  mkdir -p "$HOME_DIR" "$WS/data" "$WS/prijato"
  make_home "$HOME_DIR" 0 "$DRIVE_C" "$limits"
  write_registry "$CASE_DIR/registry.ini"
  printf '[Server]\r\nWWW_Server=%s\r\nFTP_Server=%s\r\nFTP_Path=/\r\nFTP_UserName=u\r\nFTP_Password=p\r\nFTP_Encrypting=0\r\nKveltoPassword=x\r\n' \
    "$www" "$ftp" >"$WS/server.ini"
  printf '[Global]\r\nClient_Version=3.1.27\r\n[Net]\r\nProxy_Enabled=0\r\nProxy_Passive=1\r\nDialUp_Enabled=0\r\nAutoDial=0\r\n' \
    >"$HOME_DIR/kvelto2.ini"
}

# The script: the case's command line (after "Prikaz_Krok="), then the INI write.
script_text() {
  printf 'TITUL=Test\r\nACTION_1=Krok;Krok\r\nPrikaz_Krok=%s\r\nACTION_2=Dalsi;Dalsi\r\nPrikaz_Dalsi=11;Dalsi;1;stav.ini;Stav;Dalsi;ano\r\n' "$1"
}

ROWS=()
# Runs the program on $HOME_DIR/test.osf and records the row of case $CASE.
run() {
  local note=${1:-}
  rm -f "$HOME_DIR/stav.ini"
  (
    # A wrapper that limits the file size needs the signal of a refused write ignored: then a
    # write fails as on a full disk. The disposition passes on to the program.
    trap '' XFSZ
    TRANZO_HOME=$HOME_DIR TRANZO_REGISTRY=$CASE_DIR/registry.ini \
      timed "$CASE_DIR/time.txt" timeout 900 ${PROGRAM_WRAPPER:-} "$PROGRAM" test.osf \
      'SHOPDIR=C:\Kvelto\Workspaces\t' >"$CASE_DIR/out.txt" 2>&1
  )
  local status=$?
  local wall rss next line
  wall=$(wall_seconds "$CASE_DIR/time.txt")
  rss=$(peak_kib "$CASE_DIR/time.txt")
  next=no
  grep -q 'Dalsi=ano' "$HOME_DIR/stav.ini" 2>/dev/null && next=yes
  line=$(iconv -f cp1250 -t utf-8 "$HOME_DIR/Tranzo.log.htm" 2>/dev/null | sed 's/<br>/\n/g; s/<[^>]*>//g' |
    grep -oE "(${PATTERN:-Chyba: |Neúspěšně\. }).*" | head -1 | cut -c1-200)
  [ -z "$line" ] && line=$(tr -d '\r' <"$CASE_DIR/out.txt" | grep -v '^$' | head -1)
  ROWS+=("$(printf '| %s | %s | %.2f | %.1f | %s | %s%s |' "$CASE" "$status" "$wall" \
    "$(echo "$rss / 1024" | bc -l)" "$next" "$line" "${note:+ ($note)}")")
  echo "${ROWS[-1]}" >&2
}

http_case() {  # mode
  start_peer "$PY" tests/fixtures/hostile_peer.py "$1" || return
  prepare 127.0.0.1:1 "127.0.0.1:$PORT"
  script_text "3;Odkaz;1;http://127.0.0.1:$PORT/x.asp;;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0" \
    >"$HOME_DIR/test.osf"
  run "${2:-}"
  stop_peers
}

ftp_case() {  # mode [limits] [note]
  start_peer "$PY" tests/fixtures/hostile_peer.py "$1" || return
  prepare "127.0.0.1:$PORT" 127.0.0.1:1 "${2:-}"
  script_text '1;Stahnout;1;x.txt;<workspace>\prijato\x.txt;;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0' \
    >"$HOME_DIR/test.osf"
  run "${3:-}"
  stop_peers
}

pyftpd() {  # host: starts pyftpdlib serving $WORK/ftp-$CASE
  mkdir -p "$WORK/ftp-$CASE"
  start_peer "$PY" tests/fixtures/ftp_server.py --user u --password p --root "$WORK/ftp-$CASE" \
    --host "$1"
}

case_endless_http_body() { CASE=endless-http-body http_case http_endless_body; }
case_body_past_length() {
  CASE=body-past-content-length PATTERN="Přečetl" http_case http_more_than_announced
}
case_long_header_line() { CASE=100MB-header-line http_case http_endless_header_line; }
case_endless_ftp_line() { CASE=endless-ftp-line ftp_case ftp_endless_line; }
case_endless_multiline() { CASE=endless-multiline-reply ftp_case ftp_endless_multiline; }
case_stalled_download() {
  if [ "${STALL_IDLE:-5}" = default ]; then
    CASE=stalled-download ftp_case ftp_stalled_download "" "default idle limit of 300 s"
  else
    CASE=stalled-download ftp_case ftp_stalled_download \
      "[Limits]"$'\r\n'"IdleSeconds=${STALL_IDLE:-5}"$'\r\n' \
      "idle limit shortened to ${STALL_IDLE:-5} s; default 300 s"
  fi
}

case_crash_mid_batch() {
  CASE=crash-mid-batch
  pyftpd 127.0.0.1 || return
  prepare "127.0.0.1:$PORT" 127.0.0.1:1
  : >"$WS/data/upload.lst"
  for i in $(seq -w 1 400); do
    head -c 20000 /dev/urandom >"$WS/data/f$i.bin"
    printf '<workspace>\\data\\f%s.bin;f%s.bin;SMAZAT=1\r\n' "$i" "$i" >>"$WS/data/upload.lst"
  done
  script_text '13;Davka;1;<workspace>\data\upload.lst;<workspace>\data\odeslano.lst;;;;0;0;0;0;0;0;1;0;0;0;0;0;0;0;0' \
    >"$HOME_DIR/test.osf"
  # The first run is killed once part of the list has arrived; the measured run is the next.
  TRANZO_HOME=$HOME_DIR TRANZO_REGISTRY=$CASE_DIR/registry.ini "$PROGRAM" test.osf \
    'SHOPDIR=C:\Kvelto\Workspaces\t' >/dev/null 2>&1 &
  local victim=$!
  for _ in $(seq 300); do
    [ "$(ls "$WORK/ftp-$CASE" | wc -l)" -ge 150 ] && break
    sleep 0.05
  done
  kill -9 "$victim"
  wait "$victim" 2>/dev/null
  local before=$(ls "$WORK/ftp-$CASE" | wc -l)
  PATTERN="dokončena podle záznamu" run "killed after $before of 400 files"
  local left=$(tr -d '\r' <"$WS/data/upload.lst" | grep -c .)
  local sources=$(ls "$WS/data" | grep -c '^f.*\.bin$')
  ROWS[-1]="${ROWS[-1]% |} ; after the rerun: $left lines in the list, $sources sources left, $(ls "$WORK/ftp-$CASE" | wc -l) files on the server |"
  stop_peers
}

case_symlinked_log() {
  CASE=symlinked-Tranzo.log
  start_peer "$PY" tests/fixtures/hostile_peer.py http_directive || return
  prepare 127.0.0.1:1 "127.0.0.1:$PORT"
  ln -s "$CASE_DIR/outside.txt" "$HOME_DIR/Tranzo.log"
  script_text "3;Odkaz;1;http://127.0.0.1:$PORT/x.asp;;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0" \
    >"$HOME_DIR/test.osf"
  PATTERN="Chyba: " run
  ROWS[-1]="${ROWS[-1]% |} ; outside file $([ -e "$CASE_DIR/outside.txt" ] && echo WRITTEN || echo untouched) |"
  stop_peers
}

# The batch dies after 150 of 400 SMAZAT=1 lines; before the rerun the shop application edits
# the list: 20 new lines in front, the last 50 lines dropped.
case_crash_edited_list() {
  CASE=crash-then-list-edited
  pyftpd 127.0.0.1 || return
  prepare "127.0.0.1:$PORT" 127.0.0.1:1
  : >"$WS/data/upload.lst"
  for i in $(seq -w 1 420); do head -c 20000 /dev/urandom >"$WS/data/f$i.bin"; done
  for i in $(seq -w 21 420); do
    printf '<workspace>\\data\\f%s.bin;f%s.bin;SMAZAT=1\r\n' "$i" "$i" >>"$WS/data/upload.lst"
  done
  script_text '13;Davka;1;<workspace>\data\upload.lst;<workspace>\data\odeslano.lst;;;;0;0;0;0;0;0;1;0;0;0;0;0;0;0;0' \
    >"$HOME_DIR/test.osf"
  TRANZO_HOME=$HOME_DIR TRANZO_REGISTRY=$CASE_DIR/registry.ini "$PROGRAM" test.osf \
    'SHOPDIR=C:\Kvelto\Workspaces\t' >/dev/null 2>&1 &
  local victim=$!
  for _ in $(seq 300); do
    [ "$(ls "$WORK/ftp-$CASE" | wc -l)" -ge 150 ] && break
    sleep 0.05
  done
  kill -9 "$victim"
  wait "$victim" 2>/dev/null
  local before=$(ls "$WORK/ftp-$CASE" | wc -l)
  {
    for i in $(seq -f '%03g' 1 20); do printf '<workspace>\\data\\f%s.bin;f%s.bin;SMAZAT=1\r\n' "$i" "$i"; done
    head -n 350 "$WS/data/upload.lst"
  } >"$WS/data/upload.new" && mv "$WS/data/upload.new" "$WS/data/upload.lst"
  PATTERN="dokončena podle záznamu" run "killed after $before of 400 files; then 20 lines added, 50 dropped"
  local left=$(tr -d '\r' <"$WS/data/upload.lst" | grep -c .)
  local sources=$(ls "$WS/data" | grep -c '^f.*\.bin$')
  local sent=$(ls "$WORK/ftp-$CASE" | wc -l)
  ROWS[-1]="${ROWS[-1]% |} ; after the rerun: $left lines in the list, $sources sources left (the 50 dropped lines'), $sent files on the server (of 370 listed) |"
  stop_peers
}

# Peer text with a <script> element: counted in the exchange log as it is written.
script_rows() {
  local scripts
  scripts=$(iconv -f cp1250 -t utf-8 "$HOME_DIR/Tranzo.log.htm" 2>/dev/null | grep -oiE '<script|javascript:|onerror=|onload=' | wc -l)
  ROWS[-1]="${ROWS[-1]% |} ; active content in the log: $scripts |"
}
case_script_ftp_reply() {
  CASE=script-in-ftp-reply PATTERN="Neúspěšně\. " ftp_case ftp_script_reply && script_rows
}
case_script_page_answer() {
  CASE=script-in-page-answer PATTERN="Import hotov" http_case http_script_answer && script_rows
}
case_page_cut_short() { CASE=page-cut-short-of-its-length PATTERN="Chyba: " http_case http_cut_short; }

# 750,000 notes in a loop: the log's memory is a bounded tail, the file has every line.
case_long_loop() {
  CASE=750000-notes
  prepare 127.0.0.1:1 127.0.0.1:1
  printf 'TITUL=Test\r\nACTION_1=Krok;Krok\r\nPrikaz_L=7;Cyklus;1;;;;;;750000;9\r\nPrikaz_N=0;Poznamka;1\r\nPrikaz_E=8;Konec cyklu;1\r\nACTION_2=Dalsi;Dalsi\r\nPrikaz_Dalsi=11;Dalsi;1;stav.ini;Stav;Dalsi;ano\r\n' \
    >"$HOME_DIR/test.osf"
  # Without a display: the window's "Log" page is bounded on its own (WITH_WINDOW=1 shows it).
  if [ -n "${WITH_WINDOW:-}" ]; then
    PATTERN="Vykonávám příkaz Dalsi" run "with the window"
  else
    PROGRAM_WRAPPER="env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY" \
      PATTERN="Vykonávám příkaz Dalsi" run "no display"
  fi
  ROWS[-1]="${ROWS[-1]% |} ; log file $(($(stat -c %s "$HOME_DIR/Tranzo.log.htm") >> 20)) MiB |"
}

# A list of 1,600,000 lines (about 100 MB) whose sources are missing: every line fails at once,
# so the row shows what the list itself costs.
case_big_list() {
  CASE=1600000-line-list
  prepare 127.0.0.1:1 127.0.0.1:1
  /usr/bin/python3 - "$WS/data/upload.lst" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    for i in range(1600000):
        f.write(b"<workspace>\\data\\chybi\\soubor-s-delsim-jmenem-%07d.csv;import/%07d.csv;\r\n" % (i, i))
PY
  script_text '13;Davka;1;<workspace>\data\upload.lst;<workspace>\data\odeslano.lst;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0' \
    >"$HOME_DIR/test.osf"
  PROGRAM_WRAPPER="env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY" \
    PATTERN="Počet souborů" run "list of $(($(stat -c %s "$WS/data/upload.lst") >> 20)) MiB, no display"
}

# A download killed while it arrives, then a rerun against a server that sends the file.
case_kill_mid_download() {
  CASE=kill-mid-download-then-rerun
  start_peer "$PY" tests/fixtures/hostile_peer.py ftp_stalled_download || return
  prepare "127.0.0.1:$PORT" 127.0.0.1:1
  script_text '1;Stahnout;1;x.txt;<workspace>\prijato\x.txt;;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0' \
    >"$HOME_DIR/test.osf"
  TRANZO_HOME=$HOME_DIR TRANZO_REGISTRY=$CASE_DIR/registry.ini "$PROGRAM" test.osf \
    'SHOPDIR=C:\Kvelto\Workspaces\t' >/dev/null 2>&1 &
  local victim=$!
  for _ in $(seq 200); do
    ls -A "$WS/prijato" | grep -q '^\.~' && break
    sleep 0.05
  done
  local left=$(ls -A "$WS/prijato" | grep -c '^\.~')
  kill -9 "$victim"
  wait "$victim" 2>/dev/null
  stop_peers
  pyftpd 127.0.0.1 || return
  echo "cely soubor" >"$WORK/ftp-$CASE/x.txt"
  sed -i "s/^FTP_Server=.*/FTP_Server=127.0.0.1:$PORT\r/" "$WS/server.ini"
  PATTERN="Úspěšně dokončil stažení" run "killed with $left partial file(s) beside the target"
  ROWS[-1]="${ROWS[-1]% |} ; after the rerun: $(ls -A "$WS/prijato" | grep -c '^\.~') hidden partial file(s), target $(cmp -s "$WORK/ftp-$CASE/x.txt" "$WS/prijato/x.txt" && echo whole || echo WRONG) |"
  stop_peers
}

# The exchange log cannot grow past 8 KiB (RLIMIT_FSIZE, SIGXFSZ ignored: a full disk as the
# program sees it) while a loop of 200 notes writes about 50 KiB of it: the run must not end as
# a success, and standard error says why (without a display: the console's status lines).
case_log_full_disk() {
  CASE=exchange-log-on-a-full-disk
  prepare 127.0.0.1:1 127.0.0.1:1
  printf 'TITUL=Test\r\nACTION_1=Krok;Krok\r\nPrikaz_L=7;Cyklus;1;;;;;;200;9\r\nPrikaz_N=0;Poznamka;1\r\nPrikaz_E=8;Konec cyklu;1\r\nACTION_2=Dalsi;Dalsi\r\nPrikaz_Dalsi=11;Dalsi;1;stav.ini;Stav;Dalsi;ano\r\n' \
    >"$HOME_DIR/test.osf"
  PROGRAM_WRAPPER="env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY prlimit --fsize=8192" \
    run "file size limit 8 KiB, no display"
  ROWS[-1]="${ROWS[-1]% |} ; log file $(stat -c %s "$HOME_DIR/Tranzo.log.htm" 2>/dev/null || echo no) bytes; stderr: $(tr -d '\r' <"$CASE_DIR/out.txt" | grep -a 'Protokol' | head -1 | cut -c1-140) |"
}

case_pause() {
  CASE=pause--2147483648
  prepare 127.0.0.1:1 127.0.0.1:1
  script_text '4;Pauza;1;;;;;;-2147483648;0;0;0;0;0;0;0;0;0;0;0;0;0;0' >"$HOME_DIR/test.osf"
  run
}

script_case() {  # name, transformation of the script's bytes
  CASE=$1
  prepare 127.0.0.1:1 127.0.0.1:1
  script_text '4;Pauza;1;;;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0' | eval "$2" >"$HOME_DIR/test.osf"
  run
}
case_script_bom() { script_case script-utf8-bom "{ printf '\xEF\xBB\xBF'; cat; }"; }
case_script_cr() { script_case script-cr-line-ends "tr '\n' '\r' | sed 's/\r\r/\r/g'"; }
case_script_utf16() { script_case script-utf16 "iconv -f cp1250 -t UTF-16"; }

case_nul_list_line() {
  CASE=nul-list-line
  pyftpd 127.0.0.1 || return
  prepare "127.0.0.1:$PORT" 127.0.0.1:1
  echo a >"$WS/data/a.txt"
  echo b >"$WS/data/b.txt"
  printf '<workspace>\\data\\a.txt\0.bak;a.txt;\r\n<workspace>\\data\\b.txt;b.txt;\r\n' \
    >"$WS/data/upload.lst"
  script_text '13;Davka;1;<workspace>\data\upload.lst;<workspace>\data\odeslano.lst;;;;0;0;0;0;0;0;1;0;0;0;0;0;0;0;0' \
    >"$HOME_DIR/test.osf"
  PATTERN="nulový" run
  ROWS[-1]="${ROWS[-1]% |} ; list keeps $(tr -d '\r' <"$WS/data/upload.lst" | grep -ac .) line(s) |"
  stop_peers
}

case_bad_port() {
  CASE=bad-port
  prepare 127.0.0.1:99999999 127.0.0.1:1
  script_text '1;Stahnout;1;x.txt;<workspace>\prijato\x.txt;;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0' \
    >"$HOME_DIR/test.osf"
  PATTERN="portu" run
}

case_ipv6_literal() {
  CASE=ipv6-literal
  pyftpd ::1 || return
  echo "pres IPv6" >"$WORK/ftp-$CASE/x.txt"
  prepare "[::1]:$PORT" 127.0.0.1:1
  script_text '1;Stahnout;1;x.txt;<workspace>\prijato\x.txt;;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0' \
    >"$HOME_DIR/test.osf"
  PATTERN="Download do souboru|Chyba: " run
  ROWS[-1]="${ROWS[-1]% |} ; file $(cmp -s "$WORK/ftp-$CASE/x.txt" "$WS/prijato/x.txt" && echo arrived || echo MISSING) |"
  stop_peers
}

# A download past the size the server announced, and one without an announced size past
# DownloadMiB (shortened to 64 so that the case writes little, or UNSIZED_MIB=<MiB>, or
# UNSIZED_MIB=default for the default of 2048).
case_endless_download() {
  CASE=endless-download-announced-10 ftp_case ftp_endless_download
  ROWS[-1]="${ROWS[-1]% |} ; prijato holds $(ls -A "$WS/prijato" | wc -l) file(s) |"
}
case_endless_unsized() {
  local mib=${UNSIZED_MIB:-64}
  if [ "$mib" = default ]; then
    CASE=endless-download-unsized ftp_case ftp_endless_unsized "" "default DownloadMiB of 2048"
  else
    CASE=endless-download-unsized ftp_case ftp_endless_unsized \
      "[Limits]"$'\r\n'"DownloadMiB=$mib"$'\r\n' "DownloadMiB=$mib; default 2048"
  fi
  ROWS[-1]="${ROWS[-1]% |} ; prijato holds $(ls -A "$WS/prijato" | wc -l) file(s) |"
}

# A batch of four downloads from a server that answers ABOR with 502.
case_abor_refused() {
  CASE=abor-refused-batch
  start_peer "$PY" tests/fixtures/hostile_peer.py ftp_abor_refused || return
  prepare "127.0.0.1:$PORT" 127.0.0.1:1
  : >"$WS/data/get.lst"
  for f in a b c d; do printf '%s.txt;<workspace>\\prijato\\%s.txt\r\n' $f $f >>"$WS/data/get.lst"; done
  script_text '15;Davka;1;<workspace>\data\get.lst;<workspace>\data\stazeno.lst;;;;0;0;0;0;0;0;1;0;0;0;0;0;0;0;0' \
    >"$HOME_DIR/test.osf"
  PATTERN="Protocol busy|Úspěšně dokončil stahování souboru d|Chyba: " run
  ROWS[-1]="${ROWS[-1]% |} ; $(ls "$WS/prijato" | wc -l) of 4 files arrived |"
  stop_peers
}

# One upload to a server that takes the file and never answers: 11 attempts, each ending at
# UploadIdleSeconds (shortened to 1, or SILENT_UPLOAD_IDLE=<seconds>; default 30).
case_silent_after_upload() {
  CASE=silent-after-upload
  local idle=${SILENT_UPLOAD_IDLE:-1}
  start_peer "$PY" tests/fixtures/hostile_peer.py ftp_silent_after_stor || return
  prepare "127.0.0.1:$PORT" 127.0.0.1:1 "[Limits]"$'\r\n'"UploadIdleSeconds=$idle"$'\r\n'
  mkdir -p "$HOME_DIR/data"
  head -c 100000 /dev/urandom >"$HOME_DIR/data/up.bin"
  script_text '2;Odeslat;1;data\up.bin;up.bin;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0' \
    >"$HOME_DIR/test.osf"
  run "UploadIdleSeconds=$idle; default 30"
  ROWS[-1]="${ROWS[-1]% |} ; $(iconv -f cp1250 -t utf-8 "$HOME_DIR/Tranzo.log.htm" | grep -o '[0-9]*\. pokus' | tail -1) |"
  stop_peers
}

ALL=(endless_http_body body_past_length long_header_line endless_ftp_line endless_multiline
  stalled_download crash_mid_batch symlinked_log pause script_bom script_cr script_utf16
  nul_list_line bad_port ipv6_literal crash_edited_list script_ftp_reply script_page_answer
  page_cut_short long_loop big_list kill_mid_download log_full_disk endless_download
  endless_unsized abor_refused silent_after_upload)
[ $# -gt 0 ] && ALL=("$@")
for c in "${ALL[@]}"; do "case_$c"; done

echo "| case | exit | wall s | peak RSS MiB | next command ran | what the log says |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${ROWS[@]}"
