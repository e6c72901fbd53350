#!/bin/sh
# Drags a file from the file list of one program to a window of another under a private X
# server, with the real mouse (xdotool), and checks what the other program received.
# Usage: drag-out.sh PROBE WORKDIR
set -u
probe=$1
work=$2
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing: skipped"; exit 77; }
rm -rf "$work"; mkdir -p "$work/folder" "$work/home"
printf 'dragged' > "$work/folder/dragged.txt"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/runtime"; mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS

# The server picks a free display number and writes it to the file.
Xvfb -displayfd 3 -screen 0 800x400x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
source=""; target=""
cleanup() { kill $source $target $xvfb 2>/dev/null; wait 2>/dev/null; }
trap cleanup EXIT
for i in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$(cat "$work/display")
for i in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

"$probe" target "$work/received" >"$work/target.pos" 2>"$work/target.err" &
target=$!
"$probe" source "$work/folder" >"$work/source.pos" 2>"$work/source.err" &
source=$!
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
