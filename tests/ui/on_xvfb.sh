#!/bin/sh
# Runs a command on a private X server (Xvfb) with Qt's xcb platform. Xvfb picks a free display
# itself (-displayfd), so runs started side by side never race for one, as "xvfb-run -a" may.
set -u
dir=$(mktemp -d) || exit 1
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$dir"' EXIT INT TERM
for _ in $(seq 100); do
  [ -s "$dir/display" ] && break
  sleep 0.1
done
if ! [ -s "$dir/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
DISPLAY=":$(cat "$dir/display")" QT_QPA_PLATFORM=xcb "$@"
