#!/usr/bin/env bash
# Runs a test program on a virtual X display of its own. Xvfb takes a free display number itself
# and tells it through -displayfd, so runs that start at once never race for one. Only holders of
# the run's random cookie may connect.
set -u
dir="$(mktemp -d "${TMPDIR:-/tmp}/kestrova-xvfb-XXXXXX")"
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

export XAUTHORITY="$dir/auth"
# A cookie for every display number (family "wild"), since the number is known only later.
: >"$XAUTHORITY"
echo "ffff 0000 0000 0012 4d49542d4d414749432d434f4f4b49452d31 0010 $(mcookie)" |
  xauth -q -f "$XAUTHORITY" nmerge -
start_xvfb() {
  rm -f "$dir/display"
  mkfifo "$dir/display"
  Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -screen 0 1400x1000x24 \
    3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb=$!
  display=""
  read -r display <"$dir/display"
}
start_xvfb
if [ -z "$display" ]; then
  # The display server itself failed: it is started once more, with the first failure kept.
  echo "xvfb-test: the virtual display did not start; starting it once more:" >&2
  cat "$dir/xvfb.log" >&2
  wait "$xvfb" 2>/dev/null
  xvfb=""
  start_xvfb
fi
if [ -z "$display" ]; then
  echo "xvfb-test: the virtual display did not start again:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
