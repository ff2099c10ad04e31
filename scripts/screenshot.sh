#!/usr/bin/env bash
# Makes docs/screenshot.png: the real videotrim window on a private X server, paused in a
# generated video with a keyframe every 10 s, its keyframes, marks and clips drawn on the
# sliders and the clips in the clip list. The program has no options, so it is
# driven from outside with xdotool, as a user would drive it with the mouse.
# Usage: scripts/screenshot.sh [build-folder]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")

# Always a private Xvfb of a fixed size, so the window looks the same on every run.
if [[ -z "${VIDEOTRIM_SCREENSHOT_XVFB:-}" ]]; then
    "$root/scripts/install-deps.sh" --test
    VIDEOTRIM_SCREENSHOT_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
        "$0" "$build"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target videotrim -j "$(nproc)" >/dev/null

work=$(mktemp -d)
pid=
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Two minutes of test picture with a tone and a keyframe every 10 s, as in a screen
# recording; the open dialog starts in its folder.
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=120 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=120 \
    -c:v libx264 -preset ultrafast -g 250 -keyint_min 250 -sc_threshold 0 -pix_fmt yuv420p \
    -c:a aac "$work/holiday.mp4"
printf '[Setting]\nfilepath = %s\nsavepath = \n\n' "$work" >"$work/config.ini"
cp "$root/icon.ico" "$work/"

cd "$work"
QT_QPA_PLATFORMTHEME= VLC_VERBOSE=-1 XDG_CURRENT_DESKTOP= "$build/videotrim" >/dev/null 2>&1 &
pid=$!
window=$(timeout 30 xdotool search --sync --name '^视频裁剪$' | head -n 1)

# Spots of the window's controls, in window coordinates of its default size of 1070x602.
click() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
    sleep 0.3
}
open_button=(56 579)
in_button=(333 552)
add_button=(434 552)
out_button=(535 552)
clip_tab=(950 14)

click "${open_button[@]}"
dialog=$(timeout 30 xdotool search --sync --name '^打开文件$' | head -n 1)
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 holiday.mp4
xdotool key Return
sleep 1

# Paused near the start, the marks are set by seeking with the arrow keys: two clips, then
# marks whose in mark lies 5 s after a keyframe, where a stream copy would start.
xdotool windowfocus --sync "$window"
key() {
    xdotool key "$@"
    sleep 0.4
}
key space
key Up
click "${in_button[@]}"
key Up Up
click "${out_button[@]}"
click "${add_button[@]}"
key Up Up Up
click "${in_button[@]}"
key Up Up
click "${out_button[@]}"
click "${add_button[@]}"
key Up Right
click "${in_button[@]}"
key Up Right
click "${out_button[@]}"
click "${clip_tab[@]}"
sleep 1.5

mkdir -p "$root/docs"
import -window "$window" "$work/shot.png"
convert "$work/shot.png" -strip -colors 256 -define png:compression-level=9 \
    "PNG8:$root/docs/screenshot.png"
echo "docs/screenshot.png: $(stat -c %s "$root/docs/screenshot.png") bytes"
