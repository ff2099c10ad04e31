#!/usr/bin/env bash
# Checks the Windows zip as a user gets it: unpacked into a new wine prefix with nothing else
# installed, videotrim.exe starts, opens a video through its open dialog, plays it, and exports
# the marked span by stream copy and with h264 (ffmpeg.exe found beside the program); ffprobe
# reads both files, and the program, still playing, closes with Alt+F4 and exit status 0.
#
# The window is driven with the mouse at the places of its buttons, measured from its top-left
# corner on the default layout (a change of the layout means measuring them again), on an
# Xvfb of its own. Under wine, Direct3D is switched off in the prefix, so that libVLC draws
# with wingdi (its direct3d9 output draws black there); the zip keeps every plugin.
# Usage: scripts/windows-zip-check.sh ZIP
set -euo pipefail
zip=$(realpath "$1")
limit=120

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
server= program=
cleanup() {
    wineserver -k 2>/dev/null || true
    [[ -z "$program" ]] || wait "$program" 2>/dev/null || true
    [[ -z "$server" ]] || { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; }
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    [[ -n "${DISPLAY:-}" ]] && import -window root "${zip%.zip}-check-failure.png" 2>/dev/null &&
        echo "the screen is in ${zip%.zip}-check-failure.png" >&2
    exit 1
}
# until SECONDS COMMAND...: polls COMMAND until it succeeds, or fails after SECONDS.
until_true() {
    local seconds=$1 begin=$SECONDS
    shift
    until "$@"; do
        ((SECONDS - begin < seconds)) || return 1
        sleep 0.2
    done
}

Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp 5>"$scratch/display" 2>/dev/null &
server=$!
until_true 20 test -s "$scratch/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$scratch/display")"
unset XAUTHORITY WAYLAND_DISPLAY

mkdir -p "$scratch/media" "$scratch/out"
# MPEG-4 part 2 in the source, so that a stream copy and an h264 cut differ in the file.
ffmpeg -v error -f lavfi -i testsrc=size=640x360:rate=25:duration=120 \
    -f lavfi -i sine=frequency=440:duration=120 -c:v mpeg4 -q:v 3 -g 25 -c:a aac -shortest \
    "$scratch/media/clip.mp4"

wineboot --init >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /d no3d /f >/dev/null 2>&1
unzip -q "$zip" -d "$WINEPREFIX/drive_c"
folder=$(find "$WINEPREFIX/drive_c" -maxdepth 2 -name videotrim.exe -printf '%h\n' -quit)
[[ -n "$folder" ]] || fail "no videotrim.exe in the zip"
# The open dialog starts in the video's folder, the exports go to out/.
printf '[Setting]\r\nfilepath = %s\r\nsavepath = %s\r\n\r\n' "$(winepath -w "$scratch/media")" \
    "$(winepath -w "$scratch/out")" >"$folder/config.ini"

(cd "$folder" && exec wine videotrim.exe) >"$scratch/program.log" 2>&1 &
program=$!
window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
has_window() { [[ -n "$(window "$1")" ]]; }
until_true $limit has_window 视频裁剪 || fail "no window came up"
main=$(window 视频裁剪)
eval "$(xdotool getwindowgeometry --shell "$main")"
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
# Places of the controls, from the window's top-left corner.
open_button=(51 582) in_button=(332 554) out_button=(535 554) export_button=(814 582)
codec_box=(727 582) list_space=(897 400)
# The mean grey of a part of the video's area.
picture_mean() {
    import -window root -crop "300x200+$((X + 200))+$((Y + 100))" -colorspace gray \
        -format '%[fx:mean]' info: 2>/dev/null
}

click "${open_button[@]}"
until_true $limit has_window 打开文件 || fail "the open dialog did not come up"
xdotool type --delay 20 clip.mp4
xdotool key Return
shows_video() { awk -v mean="$(picture_mean)" 'BEGIN { exit !(mean > 0.2) }'; }
until_true $limit shows_video || fail "the video does not show"
# Back from the dialog, wine takes the first click as the window's activation.
click "${list_space[@]}"
click "${in_button[@]}"
# Out once the time shown moved on twice: the span is not empty.
time_label() { import -window root -crop "120x16+$X+$((Y + 498))" -format '%#' info: 2>/dev/null; }
for _ in 1 2; do
    shown=$(time_label)
    time_moved() { [[ "$(time_label)" != "$shown" ]]; }
    until_true $limit time_moved || fail "the video does not play"
done
click "${out_button[@]}"

# cut_done KIND: the export's file is there and ffprobe reads video of codec KIND from it.
cut_done() {
    local file
    file=$(find "$scratch/out" -name 'clip-*.mp4' -print -quit)
    [[ -n "$file" ]] && [[ "$(ffprobe -v error -select_streams v:0 -show_entries \
        stream=codec_name -of csv=p=0 "$file" 2>/dev/null)" == "$1" ]]
}
# The start button is disabled while a batch runs, its caption then grey: a cut is checked
# after its file is there, and a press before the batch has ended is lost.
export_enabled() {
    import -window root -crop "50x12+$((X + ${export_button[0]} - 25))+$((Y + ${export_button[1]} - 6))" \
        -colorspace gray -format '%[fx:minima]' info: 2>/dev/null |
        awk '{ exit !($1 < 0.2) }'
}
click "${export_button[@]}"
until_true $limit cut_done mpeg4 || fail "the stream copy did not give an mpeg4 file"
until_true $limit export_enabled || fail "the stream copy's batch did not end"
mkdir "$scratch/copies"
mv "$scratch/out"/clip-*.mp4 "$scratch/copies/"

# The codec box: its list is "选择编码", None, h264, hevc.
click "${codec_box[@]}"
xdotool key Down Down Return
click "${export_button[@]}"
until_true $limit cut_done h264 || fail "the h264 export did not give an h264 file"

# Closed while the video plays: libVLC's wingdi output has a window thread of its own.
shown=$(time_label)
until_true $limit time_moved || fail "the video stopped playing"
xdotool windowfocus "$main" key alt+F4
ended() { ! kill -0 "$program" 2>/dev/null; }
until_true $limit ended || fail "the program did not close"
status=0
wait "$program" || status=$?
program=
((status == 0)) || fail "the program exited with status $status"
grep -q $'^savepath = .*\r$' "$folder/config.ini" || fail "config.ini lost its CR LF lines"
echo "zip check passed: $(basename "$zip") played a video and exported a stream copy and an h264 cut under $(wine --version)"
