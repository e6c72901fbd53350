#!/bin/sh
# Drags a file from the file list of one program to a window of another under a private X
# server, with the real mouse (xdotool), and checks what the other program received.
# Usage: drag-out.sh PROBE WORKDIR
set -u
probe=$1
work=$2
rm -rf "$work"; mkdir -p "$work/folder"
printf 'dragged' > "$work/folder/dragged.txt"
. "$(dirname "$0")/../private-x.sh"
start_private_x "$work" 800x400

"$probe" target "$work/received" >"$work/target.pos" 2>"$work/target.err" &
children="$children $!"
"$probe" source "$work/folder" >"$work/source.pos" 2>"$work/source.err" &
children="$children $!"
for i in $(seq 100); do [ -s "$work/target.pos" ] && [ -s "$work/source.pos" ] && break; sleep 0.1; done
read sx sy <"$work/source.pos" || { echo "source window did not come up"; cat "$work/source.err"; exit 1; }
read tx ty <"$work/target.pos" || { echo "target window did not come up"; cat "$work/target.err"; exit 1; }

# Presses on the file, moves over to the other window, then runs $1 there.
drag() {
  xdotool mousemove "$sx" "$sy"; sleep 0.3
  xdotool mousedown 1; sleep 0.3
  x=$sx
  while [ "$x" -lt "$tx" ]; do x=$((x + 20)); xdotool mousemove "$x" "$sy"; sleep 0.05; done
  xdotool mousemove "$tx" "$ty"; sleep 0.5
  "$@"
}

# Escape over the target cancels: nothing arrives, not even when the button goes up.
drag xdotool key Escape
sleep 0.3; xdotool mouseup 1; sleep 1
[ -e "$work/received" ] && { echo "a cancelled drag dropped"; cat "$work/received"; exit 1; }

drag xdotool mouseup 1
for i in $(seq 50); do [ -s "$work/received" ] && break; sleep 0.1; done

[ -s "$work/received" ] || { echo "nothing was dropped"; cat "$work/source.err" "$work/target.err"; exit 1; }
cat "$work/received"
grep -qx "format application/x-vrel-shell-idlist-array" "$work/received" || { echo "no item list"; exit 1; }
grep -qx "url file://$work/folder/dragged.txt" "$work/received" || { echo "wrong URL"; exit 1; }
[ "$(cat "$work/folder/dragged.txt")" = dragged ] || { echo "the source file changed"; exit 1; }
echo "drag out: ok"
