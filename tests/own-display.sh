#!/usr/bin/env bash
# Runs one test program on an X server of its own, so that tests running side by side never
# share the pointer, the keyboard focus, popup grabs or screen positions.
# Usage: own-display.sh [--xvfb "XVFB-ARGS"] PROGRAM [ARGS...]
# The screen is 1600x1200 at 96 dpi unless XVFB-ARGS, split at blanks, bring a -screen of their
# own (e.g. --xvfb "-screen 0 3840x2160x24 -dpi 192").
set -euo pipefail
xvfb_args=()
if [[ "${1:-}" == "--xvfb" ]]; then
    read -r -a xvfb_args <<<"$2"
    shift 2
fi
[[ " ${xvfb_args[*]} " == *" -screen "* ]] || xvfb_args+=(-screen 0 1600x1200x24)
displayfile=$(mktemp)
Xvfb -displayfd 5 "${xvfb_args[@]}" -nolisten tcp 5>"$displayfile" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$displayfile"' EXIT
for _ in $(seq 200); do
    [[ -s "$displayfile" ]] && break
    kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.05
done
[[ -s "$displayfile" ]] || { echo "Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$displayfile")"
unset XAUTHORITY
"$@"
