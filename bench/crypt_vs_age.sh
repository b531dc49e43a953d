#!/usr/bin/env bash
# File encryption of Tranzo's crypto component against age and openssl enc -chacha20 on one
# file (256 MiB by default): each tool encrypts and decrypts it as a whole process, the tools
# taking turns in every round, ROUNDS times (default 5); prints the median throughput of each
# direction, the ratio to age, and the peak memory (maximum resident set, /usr/bin/time -v).
#
#   bench/crypt_vs_age.sh [size-in-MiB] [rounds]
#
# BENCH_DIR names the folder for the files (default the temporary folder); /dev/shm leaves the
# disk out.
#
# The component's processes are tranzo-crypt encrypt / decrypt, the server's tool, which runs
# the very file cipher that operations 4 and 5 call; bench_crypto_make runs operations 4 and 5
# through Make in one process and is reported beside them (timed inside the process).
# age and the component both seal 64 KiB chunks with ChaCha20-Poly1305; openssl enc -chacha20
# is the bare stream cipher without authentication, a floor rather than a rival.
# Elapsed time is what a user waits for; the processor time (user + system) beside it is what
# the process itself spent, and it is the steadier figure on a machine that is busy otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
SIZE_MIB=${1:-256}
ROUNDS=${2:-5}
BUILD=${BUILD:-build-bench}

need_tools age age-keygen openssl /usr/bin/time
if [ ! -x "$BUILD/tranzo-crypt" ] || [ ! -x "$BUILD/bench/bench_crypto_make" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRANZO_GUI=OFF >/dev/null
fi
cmake --build "$BUILD" --target tranzo-crypt bench_crypto_make >/dev/null
CRYPT="$PWD/$BUILD/tranzo-crypt"
MAKE="$PWD/$BUILD/bench/bench_crypto_make"

make_work_dir WORK -p "${BENCH_DIR:-${TMPDIR:-/tmp}}"
cd "$WORK"
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom >plain

# Keys: the server's pair and a session agreed as the program agrees it; age's identity;
# a passphrase for openssl.
"$CRYPT" keygen server.pub server.sec
"$MAKE" "$WORK/server.pub" "$WORK/plain" >/dev/null
"$CRYPT" open-session server.pub server.sec plain.session session.key >/dev/null
age-keygen -o age.key 2>/dev/null
AGE_RECIPIENT=$(age-keygen -y age.key)
echo "bench-passphrase" >openssl.pass

# run NAME DIRECTION command...: appends "seconds peak-KiB cpu-seconds" to NAME.DIRECTION.
run() {
  local name=$1 dir=$2
  shift 2
  sync
  local start end
  start=$(now)
  timed time.out "$@" >/dev/null
  end=$(now)
  echo "$(echo "$end - $start" | bc -l) $(peak_kib time.out) $(cpu_seconds time.out)" >>"$name.$dir"
}

for round in $(seq "$ROUNDS"); do
  # Every tool writes a new file. The component renames its output into place, and on ext4
  # renaming over an existing file first writes the new file's data out (so that a crash
  # cannot leave an empty file); that cost belongs to replacing a file, not to the cipher.
  rm -f t.zie a.age o.enc t.out a.out o.out plain.zie plain.out
  run tranzo encrypt "$CRYPT" encrypt --as-client session.key plain plain t.zie
  run age encrypt age -r "$AGE_RECIPIENT" -o a.age plain
  run openssl encrypt openssl enc -chacha20 -pbkdf2 -pass file:openssl.pass -in plain -out o.enc
  run tranzo decrypt "$CRYPT" decrypt session.key plain t.zie t.out
  run age decrypt age -d -i age.key -o a.out a.age
  run openssl decrypt openssl enc -d -chacha20 -pbkdf2 -pass file:openssl.pass -in o.enc -out o.out
  "$MAKE" "$WORK/server.pub" "$WORK/plain" >>make.times
  timed make.time "$MAKE" "$WORK/server.pub" "$WORK/plain" >/dev/null
  peak_kib make.time >>make.rss
  cmp -s plain t.out && cmp -s plain a.out && cmp -s plain o.out && cmp -s plain plain.out ||
    { echo "round $round: a decrypted file differs"; exit 1; }
  echo "round $round of $ROUNDS done" >&2
done

mibs() { echo "scale=1; $SIZE_MIB / $1" | bc -l; }

echo
echo "File of $SIZE_MIB MiB, median of $ROUNDS alternating rounds, whole processes:"
printf '%-10s %-8s %9s %8s %10s %9s %10s %10s\n' tool way seconds MiB/s "ratio/age" \
  "cpu s" "cpu ratio" "peak KiB"
for dir in encrypt decrypt; do
  age_s=$(cut -d' ' -f1 "age.$dir" | median_mean)
  age_cpu=$(cut -d' ' -f3 "age.$dir" | median_mean)
  for name in tranzo age openssl; do
    s=$(cut -d' ' -f1 "$name.$dir" | median_mean)
    cpu=$(cut -d' ' -f3 "$name.$dir" | median_mean)
    rss=$(cut -d' ' -f2 "$name.$dir" | sort -n | tail -1)
    printf '%-10s %-8s %9.3f %8s %10.2f %9.2f %10.2f %10s\n' "$name" "$dir" "$s" "$(mibs "$s")" \
      "$(echo "$age_s / $s" | bc -l)" "$cpu" "$(echo "$age_cpu / $cpu" | bc -l)" "$rss"
  done
done
echo "(ratio/age above 1: faster than age; cpu: user + system seconds of the process, which a"
echo " busy machine disturbs less than the elapsed time)"
m4=$(awk '{print $2}' make.times | median_mean)
m5=$(awk '{print $4}' make.times | median_mean)
echo
echo "Make(4) / Make(5) inside one process: $(mibs "$m4") / $(mibs "$m5") MiB/s" \
  "(median), peak $(sort -n make.rss | tail -1) KiB for the whole process"
