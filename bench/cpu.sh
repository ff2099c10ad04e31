#!/bin/sh
# CPU of videotrim playing and paused against the libVLC floor, on a private X server.
# Usage: bench/cpu.sh BUILD_DIR [bench_cpu options]
set -e
build=${1:?usage: bench/cpu.sh BUILD_DIR [--rounds N] [--play-seconds S] [--pause-seconds S]}
shift
command -v xdotool >/dev/null || { echo "xdotool is needed (apt-get install xdotool)" >&2; exit 1; }
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bench/bench_cpu" "$@"
