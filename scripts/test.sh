#!/usr/bin/env bash
# Installs what is missing, builds videotrim and runs the whole test suite on a real X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --test

# No display (CI): run this script again inside a private Xvfb.
if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$0" "$@"
fi

jobs=$(nproc)
((jobs > 8)) && jobs=8

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)"
(cd "$root/build" && ctest --output-on-failure -j "$jobs")
