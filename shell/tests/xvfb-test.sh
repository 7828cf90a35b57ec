#!/usr/bin/env bash
# Runs a test program on a virtual X display of its own. Two runs starting at once can pick the
# same display number; the loser is retried.
for attempt in 1 2 3 4 5 6; do
  err="$(mktemp)"
  xvfb-run -a -e "$err" -s "-screen 0 1400x1000x24" "$@"
  rc=$?
  if [ "$rc" -eq 1 ] && grep -q "Server is already active" "$err"; then
    rm -f "$err"
    sleep "0.$((RANDOM % 9 + 1))"
    continue
  fi
  rm -f "$err"
  exit "$rc"
done
echo "xvfb-test: no free display after $attempt attempts" >&2
exit 1
