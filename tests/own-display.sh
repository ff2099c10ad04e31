#!/usr/bin/env bash
# Runs one test program on an X server of its own, so that tests running side by side never
# share the pointer, the keyboard focus, popup grabs or screen positions.
# Usage: own-display.sh PROGRAM [ARGS...]
set -euo pipefail
displayfile=$(mktemp)
Xvfb -displayfd 5 -screen 0 1600x1200x24 -nolisten tcp 5>"$displayfile" 2>/dev/null &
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
