#!/usr/bin/env bash
# Runs one test program on an X server of its own, so that tests running side by side never
# share the pointer, the keyboard focus, popup grabs or screen positions.
# Usage: own-display.sh [--xvfb "XVFB-ARGS"] [--xrdb "RESOURCES"] [--wm WM [--wm-config FILE]]
#                       PROGRAM [ARGS...]
# The screen is 1600x1200 at 96 dpi unless XVFB-ARGS, split at blanks, bring a -screen of their
# own (e.g. --xvfb "-screen 0 3840x2160x24 -dpi 192"). RESOURCES are merged into the server's X
# resources before the program starts, as a desktop sets them (e.g. --xrdb "Xft.dpi: 144").
# WM (openbox) is started on the server, and the program once it manages the screen, so that
# windows get a frame with a title bar as on a desktop; FILE is its configuration (openbox's
# --config-file) in place of the system's.
set -euo pipefail
xvfb_args=()
resources=
wm=
wm_args=()
while (($#)); do
    case "$1" in
    --xvfb)
        read -r -a xvfb_args <<<"$2"
        shift 2
        ;;
    --xrdb)
        resources=$2
        shift 2
        ;;
    --wm)
        wm=$2
        shift 2
        ;;
    --wm-config)
        wm_args=(--config-file "$2")
        shift 2
        ;;
    *) break ;;
    esac
done
[[ " ${xvfb_args[*]} " == *" -screen "* ]] || xvfb_args+=(-screen 0 1600x1200x24)
# Xvfb resets when its last client leaves (xrdb, dropping the resources; the check below that
# a client gets in), refusing connections while it does.
xvfb_args+=(-noreset)
displayfile=$(mktemp)
Xvfb -displayfd 5 "${xvfb_args[@]}" -nolisten tcp 5>"$displayfile" 2>/dev/null &
server=$!
manager=
trap '[[ -z "$manager" ]] || { kill "$manager" 2>/dev/null; wait "$manager" 2>/dev/null; }
      kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$displayfile"' EXIT
for _ in $(seq 200); do
    [[ -s "$displayfile" ]] && break
    kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.05
done
[[ -s "$displayfile" ]] || { echo "Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$displayfile")"
unset XAUTHORITY
# The number is written once the server listens, yet on a loaded machine a first client has
# been refused then ("could not connect to display"): the program starts once one gets in.
for _ in $(seq 400); do
    xprop -root -len 0 _NET_WORKAREA >/dev/null 2>&1 && break
    kill -0 "$server" 2>/dev/null || { echo "Xvfb ended before a client could connect" >&2; exit 1; }
    sleep 0.05
done
xprop -root -len 0 _NET_WORKAREA >/dev/null 2>&1 ||
    { echo "no client could connect to $DISPLAY" >&2; exit 1; }
if [[ -n "$resources" ]]; then
    xrdb -merge <<<"$resources" || { echo "xrdb could not set the X resources" >&2; exit 1; }
fi
if [[ -n "$wm" ]]; then
    command -v "$wm" >/dev/null || { echo "no $wm (scripts/install-deps.sh --test)" >&2; exit 1; }
    "$wm" "${wm_args[@]}" >/dev/null 2>&1 &
    manager=$!
    # A window manager that has taken the screen names its check window on the root window.
    for _ in $(seq 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        kill -0 "$manager" 2>/dev/null || { echo "$wm did not start" >&2; exit 1; }
        sleep 0.05
    done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" ||
        { echo "$wm did not take the screen" >&2; exit 1; }
fi
"$@"
