#!/bin/sh
# Drags a file from the shell list of one program onto a folder of another program's shell
# tree under a private X server, with the real mouse (xdotool): the file moves there.
# Usage: drag-move.sh PROBE WORKDIR
set -u
probe=$1
work=$2
rm -rf "$work"; mkdir -p "$work/from" "$work/tree/dest"
printf 'moved' > "$work/from/moved.txt"
. "$(dirname "$0")/../private-x.sh"
start_private_x "$work" 800x400

"$probe" shell-tree "$work/tree" >"$work/target.pos" 2>"$work/target.err" &
children="$children $!"
"$probe" shell-list "$work/from" >"$work/source.pos" 2>"$work/source.err" &
children="$children $!"
for i in $(seq 100); do [ -s "$work/target.pos" ] && [ -s "$work/source.pos" ] && break; sleep 0.1; done
read sx sy <"$work/source.pos" || { echo "list window did not come up"; cat "$work/source.err"; exit 1; }
read tx ty <"$work/target.pos" || { echo "tree window did not come up"; cat "$work/target.err"; exit 1; }

xdotool mousemove "$sx" "$sy"; sleep 0.3
xdotool mousedown 1; sleep 0.3
x=$sx
while [ "$x" -lt "$tx" ]; do x=$((x + 20)); xdotool mousemove "$x" "$sy"; sleep 0.05; done
xdotool mousemove "$tx" "$ty"; sleep 0.3
xdotool mousemove "$((tx + 2))" "$ty"; sleep 0.3
xdotool mouseup 1
for i in $(seq 50); do [ -e "$work/tree/dest/moved.txt" ] && break; sleep 0.1; done

[ -e "$work/tree/dest/moved.txt" ] || { echo "the file did not arrive"; cat "$work/source.err" "$work/target.err"; exit 1; }
[ "$(cat "$work/tree/dest/moved.txt")" = moved ] || { echo "the file arrived changed"; exit 1; }
[ -e "$work/from/moved.txt" ] && { echo "the file was copied, not moved"; exit 1; }
echo "drag between programs: ok"
