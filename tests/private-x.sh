# Sourced by the real-window test scripts: one private X server for one test.
#   . private-x.sh; start_private_x WORKDIR WIDTHxHEIGHT
# Puts HOME and the XDG folders under WORKDIR, starts Xvfb on a free display and exports
# DISPLAY for the xcb platform. At exit the server and every PID added to $children go.
# Exits 77 (skipped) without Xvfb or xdotool.

children=""
cleanup_private_x() { kill $children ${xvfb:-} 2>/dev/null; wait 2>/dev/null; }

start_private_x() {
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing: skipped"; exit 77; }
  export HOME="$1/home" XDG_CONFIG_HOME="$1/home/.config" XDG_DATA_HOME="$1/home/.local/share"
  export XDG_RUNTIME_DIR="$1/runtime"; mkdir -p "$HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
  export QT_QPA_PLATFORM=xcb
  unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
  # The server picks a free display number and writes it to the file.
  Xvfb -displayfd 3 -screen 0 "$2"x24 -nolisten tcp 3>"$1/display" >"$1/xvfb.log" 2>&1 &
  xvfb=$!
  trap cleanup_private_x EXIT
  for i in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.1; done
  [ -s "$1/display" ] || { echo "Xvfb did not start"; cat "$1/xvfb.log"; exit 1; }
  export DISPLAY=:$(cat "$1/display")
  for i in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
}
