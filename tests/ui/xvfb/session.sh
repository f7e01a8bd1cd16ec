#!/usr/bin/env bash
# The program under a virtual X server with the virtual sound devices: it
# starts playing a file from the command line; xdotool clicks Stop, drags
# the left output slider to +18 dB and clicks Play and Stop again. What the
# virtual output received must be the file as it is, then the file with its
# left channel louder and its right channel untouched.
# Usage: session.sh QUELLIX WAVE_FILE WORK_FOLDER
set -euo pipefail
program=$1 source=$2 work=$3
rm -rf "$work" && mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export QUELLIX_AUDIO=virtual QUELLIX_VIRTUAL_OUTPUT=$work/out.wav
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
cp "$source" "$work/session.wav"

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
app=
cleanup() {
  [[ -n $app ]] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=:$(head -1 "$work/display")

"$program" /PLAY "$work/session.wav" > "$work/quellix.log" 2>&1 &
app=$!
window=$(timeout 20 xdotool search --sync --name '^Quellix - session\.wav$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$window")"
# No window manager: the window is the menu bar over the 438 x 330 panel.
top=$((HEIGHT - 330))
at() { xdotool mousemove --window "$window" "$1" $((top + $2)); }
size() { stat -c %s "$work/out.wav" 2>/dev/null || echo 0; }

for _ in $(seq 200); do (( $(size) > 100000 )) && break; sleep 0.05; done
at 346 292 && xdotool click 1                      # Play button: Stop
sleep 0.3
first=$(size)
sleep 0.5
[[ $(size) == "$first" ]] || { echo "still playing after Stop"; exit 1; }
at 357 159 && xdotool mousedown 1                  # the left output thumb
for y in 140 120 107; do at 358 $y; sleep 0.05; done
xdotool mouseup 1
at 346 292 && xdotool click 1                      # Play: from the start again
for _ in $(seq 200); do (( $(size) > first + 200000 )) && break; sleep 0.05; done
at 346 292 && xdotool click 1                      # Stop
sleep 0.3
kill "$app"; wait "$app" 2>/dev/null || true; app=

python3 - "$source" "$work/out.wav" "$first" <<'PY'
import struct, sys
def data(path):
    b = open(path, 'rb').read()
    at = 12
    while at + 8 <= len(b):
        cid, n = b[at:at+4], struct.unpack('<I', b[at+4:at+8])[0]
        if cid == b'data':
            return b[at+8:at+8+n]
        at += 8 + n + (n & 1)
    sys.exit(f'{path}: no data chunk')
src, out, first = data(sys.argv[1]), data(sys.argv[2]), int(sys.argv[3]) - 44
if first <= 0 or out[:first] != src[:first]:
    sys.exit('before the drag the output is not the file itself')
second = out[first:]
frames = len(second) // 4
if frames < 40000:
    sys.exit(f'only {frames} frames played after the drag')
s = struct.unpack(f'<{2 * len(src[:frames * 4]) // 4}h', src[:frames * 4])
o = struct.unpack(f'<{2 * frames}h', second[:frames * 4])
if o[1::2] != s[1::2]:
    sys.exit('the right channel changed')
rms = lambda v: (sum(x * x for x in v) / len(v)) ** 0.5
gain = rms(o[0::2]) / rms(s[0::2])
if gain < 4:
    sys.exit(f'left channel only {gain:.2f} x louder')
print(f'ok: {first // 4} frames as they are, then {frames} with the left channel {gain:.1f} x louder')
PY
