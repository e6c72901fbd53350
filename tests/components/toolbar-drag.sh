#!/bin/sh
# Drags a toolbar between docks and out to float with the real mouse (xdotool) under a
# private X server, docks it again by a double click on its caption and closes it with its
# close box; the probe logs each state and pictures the screen.
# Usage: toolbar-drag.sh PROBE WORKDIR
set -u
probe=$1
work=$2
rm -rf "$work"; mkdir -p "$work"
. "$(dirname "$0")/../private-x.sh"
start_private_x "$work" 800x600

"$probe" "$work" >"$work/probe.out" 2>"$work/probe.err" &
children="$children $!"

# Waits for log line $1 and sets state, gx gy (grip or caption), cx cy (close box).
wait_line() {
  for i in $(seq 100); do
    [ "$(wc -l 2>/dev/null <"$work/log" || echo 0)" -ge "$1" ] && break
    sleep 0.1
  done
  line=$(sed -n "$1p" "$work/log")
  [ -n "$line" ] || { echo "no state $1"; cat "$work/log" "$work/probe.err" 2>/dev/null; exit 1; }
  state=$(echo "$line" | sed 's/ [-0-9]* [-0-9]* [-0-9]* [-0-9]* [0-9]*$//')
  set -- $(echo "$line" | awk '{print $(NF-4), $(NF-3), $(NF-2), $(NF-1)}')
  gx=$1; gy=$2; cx=$3; cy=$4
  echo "state $state (grip $gx,$gy)"
}
expect() { case "$state" in $1) ;; *) echo "expected $1, got $state"; cat "$work/log"; exit 1;; esac; }

# Presses at the grip, moves in steps to ($1,$2) and releases there.
drag() {
  xdotool mousemove "$gx" "$gy"; sleep 0.3
  xdotool mousedown 1; sleep 0.2
  x=$gx; y=$gy
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((gx + ($1 - gx) * step / 8)) $((gy + ($2 - gy) * step / 8)); sleep 0.05
  done
  sleep 0.2
  xdotool mouseup 1
}

wait_line 1; expect "docked-left row=0*"
# Into the top dock's first row, right of the other toolbar.
drag 400 52
wait_line 2; expect "docked-top row=0*"
# Out into the middle of the form: floating.
drag 350 300
wait_line 3; expect "floating*"
# A double click on the caption docks it into its default dock, the left one.
xdotool mousemove "$gx" "$gy"; sleep 0.3; xdotool click --repeat 2 --delay 80 1
wait_line 4; expect "docked-left row=0 x=0 y=0"
# Floated by a double click on its grip, then closed with its close box.
xdotool mousemove "$gx" "$gy"; sleep 0.3; xdotool click --repeat 2 --delay 80 1
wait_line 5; expect "floating*"
xdotool mousemove "$cx" "$cy"; sleep 0.3; xdotool click 1
wait_line 6; expect "hidden"
cat "$work/log"
echo "toolbar drags: ok"
