#!/usr/bin/env bash
# Builds the start-up benchmark and runs it: videotrim against a minimal libVLC + Qt program,
# alternated runs, medians and ratios. Usage: bench/startup.sh [runs] [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-7}
build=${2:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDEOTRIM_BENCH=ON >/dev/null
cmake --build "$build" --target videotrim bench_startup bench_startup_reference -j "$(nproc)" >/dev/null
# No display: a private Xvfb (no window manager, like the test suite's).
if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$build/bench/bench_startup" "$runs"
fi
exec "$build/bench/bench_startup" "$runs"
