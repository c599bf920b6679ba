#!/usr/bin/env bash
# Runs a Qt Test executable as a phone runs the guide: on the Wayland platform
# plugin, inside a headless weston whose one output is a portrait screen of
# SIZE device-independent pixels at the integer SCALE. Before it, the same
# executable runs on the offscreen platform with a screen of the same size and
# ratio, and leaves in PICTURES the pictures the other runs compare with, then
# on X11 (an Xvfb of the phone's pixels); after it, on Wayland again in a
# weston with a seat (in a window of that X server), for the focus and the
# soft keyboard.
#   run_in_weston.sh SCALE WIDTHxHEIGHT PICTURES TEST [ARGS...]
set -euo pipefail
scale=$1 size=$2 pictures=$3 test=$4
shift 4
width=${size%x*} height=${size#*x}

command -v weston >/dev/null || { echo "weston is not installed (scripts/packages.txt lists it)"; exit 1; }

# The compositor's own runtime folder: its socket and lock, nobody else's.
runtime=$(mktemp -d)
chmod 700 "$runtime"
pid=
xvfb=
cleanup()
{
  [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [[ -n $seated ]] && kill "$seated" 2>/dev/null && wait "$seated" 2>/dev/null
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT

rm -rf "$pictures"
mkdir -p "$pictures"
export ARDEVO_PHONE_SIZE=$size ARDEVO_PHONE_RATIO=$scale ARDEVO_PICTURES=$pictures
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR DISPLAY WAYLAND_DISPLAY

cat > "$runtime/offscreen.json" <<JSON
{"screens": [{"name": "phone", "x": 0, "y": 0, "width": $width, "height": $height,
              "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": $scale}]}
JSON
echo "== offscreen, ${size} at ${scale}x"
QT_QPA_PLATFORM="offscreen:configfile=$runtime/offscreen.json" "$test" "$@"

# X11: an X server of the phone's pixels, the ratio by Qt's scale factor.
xvfb=
Xvfb -displayfd 3 -screen 0 "$((width * scale))x$((height * scale))x24" -nolisten tcp -nocursor -s 0 \
  3>"$runtime/display" 2>"$pictures/xvfb.log" &
xvfb=$!
for _ in $(seq 1 600); do
  [[ -s $runtime/display ]] && break
  kill -0 "$xvfb" 2>/dev/null || { xvfb=; echo "Xvfb did not start:"; cat "$pictures/xvfb.log"; exit 1; }
  # Waiting for the X server process to come up, not for app time.
  read -r -t 0.05 <> <(:) || true
done
[[ -s $runtime/display ]] || { echo "Xvfb named no display in 30 s:"; cat "$pictures/xvfb.log"; exit 1; }
display=":$(head -n 1 "$runtime/display")"
echo "== xcb on Xvfb, ${size} at ${scale}x"
env -u DBUS_SESSION_BUS_ADDRESS DISPLAY="$display" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" "$test" "$@"

# --debug offers the screenshooter protocol, to this runtime folder's clients only.
socket=ardevo-test
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --use-pixman --socket="$socket" \
  --width="$width" --height="$height" --scale="$scale" --idle-time=0 --no-config --debug \
  --log="$pictures/weston.log" &
pid=$!
for _ in $(seq 1 600); do
  [[ -S $runtime/$socket ]] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    pid=
    echo "weston did not start:"; cat "$pictures/weston.log"; exit 1
  fi
  # Waiting for the compositor process to come up, not for app time.
  read -r -t 0.05 <> <(:) || true
done
[[ -S $runtime/$socket ]] || { echo "weston made no socket in 30 s:"; cat "$pictures/weston.log"; exit 1; }

# The headless compositor has no seat, so no keyboard and no focus: Qt's
# Wayland text input (which weston offers) dereferences the seat it assumes
# and crashes, so it is left out here; the run with a seat below has it.
echo "== wayland in weston, ${size} at ${scale}x"
XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland QT_IM_MODULE=none \
  ARDEVO_COMPOSITOR_SHOTS=1 "$test" "$@"
kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
pid=

# Weston again, in a window of the X server: its seat (the X keyboard and
# pointer) gives the guide's window the focus, and weston's own soft keyboard
# is the input method. The field then asks for it over text-input, with the
# purpose "digits" (2 in text-input-unstable-v1).
socket=ardevo-seat
rm -rf "$runtime/seat" && mkdir -m 700 "$runtime/seat"
DISPLAY=$display XDG_RUNTIME_DIR=$runtime/seat weston --backend=x11-backend.so --use-pixman \
  --socket="$socket" --width="$width" --height="$height" --scale="$scale" --idle-time=0 --no-config \
  --log="$pictures/weston-seat.log" &
seated=$!
for _ in $(seq 1 600); do
  [[ -S $runtime/seat/$socket ]] && break
  kill -0 "$seated" 2>/dev/null || { seated=; echo "weston on X11 did not start:"; cat "$pictures/weston-seat.log"; exit 1; }
  read -r -t 0.05 <> <(:) || true
done
[[ -S $runtime/seat/$socket ]] || { echo "weston on X11 made no socket in 30 s:"; cat "$pictures/weston-seat.log"; exit 1; }
echo "== wayland in weston with a seat, ${size} at ${scale}x"
# Its pictures are the headless run's: this run is for the focus and the keyboard.
XDG_RUNTIME_DIR=$runtime/seat WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland ARDEVO_SEAT=1 \
  env -u ARDEVO_PICTURES "$test" "$@"
XDG_RUNTIME_DIR=$runtime/seat WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland ARDEVO_SEAT=1 WAYLAND_DEBUG=client \
  env -u ARDEVO_PICTURES "$test" typedReading 2>"$pictures/text-input.log"
grep -Eq 'zwp_text_input_v1@[0-9]+\.set_content_type\([0-9]+, 2\)' "$pictures/text-input.log" ||
  { echo "the reading field did not ask the input method for digits"; grep text_input "$pictures/text-input.log"; exit 1; }
grep -Eq 'zwp_text_input_v1@[0-9]+\.show_input_panel\(\)' "$pictures/text-input.log" ||
  { echo "the reading field did not ask for the soft keyboard"; grep text_input "$pictures/text-input.log"; exit 1; }
echo "the reading field asked the input method for digits and for the soft keyboard"
