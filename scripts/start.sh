#!/usr/bin/env bash
# Installs what is missing, builds videotrim and starts it in the repository folder, where it
# finds icon.ico and keeps its config.ini.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target videotrim -j "$(nproc)"
cd "$root"
exec "$root/build/videotrim" "$@"
