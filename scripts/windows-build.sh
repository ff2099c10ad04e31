#!/usr/bin/env bash
# Builds videotrim for 64-bit Windows with mingw-w64 and makes its zip,
# videotrim-<version>-windows-x86_64.zip, in the build folder.
#
# The Windows Qt, libVLC and ffmpeg come from scripts/windows-deps.sh (built once, then taken
# from its cache). The zip is checked to hold every DLL its programs and plugins load, apart
# from Windows' own (those wine provides).
# VIDEOTRIM_WINDOWS_TESTS=ON builds the test programs as well.
# Usage: scripts/windows-build.sh [BUILD_FOLDER]   (default: build-windows in the repository)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows}
host=x86_64-w64-mingw32

prefix=$("$root/scripts/windows-deps.sh" | tail -n 1)
[[ -f "$prefix/.complete" ]] || { echo "no Windows dependencies in '$prefix'" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DVIDEOTRIM_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DVIDEOTRIM_TESTS="${VIDEOTRIM_WINDOWS_TESTS:-OFF}" -DVIDEOTRIM_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/videotrim-*-windows-x86_64.zip
(cd "$build" && cpack -G ZIP >/dev/null)
zip=$(ls "$build"/videotrim-*-windows-x86_64.zip)

# Every DLL named in an import table of the zip's programs and libraries must be in the zip
# or be one of Windows' own.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
wine_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
declare -A present
while IFS= read -r -d '' file; do
    name=$(basename "$file")
    present[${name,,}]=1
done < <(find "$unpacked" "$wine_dlls" -iname '*.dll' -print0)
missing=0
while IFS= read -r -d '' binary; do
    while read -r dll; do
        if [[ -z "${present[${dll,,}]:-}" && "${dll,,}" != api-ms-win-* ]]; then
            echo "${binary#"$unpacked"/} needs $dll, which is neither in the zip nor Windows'" >&2
            missing=1
        fi
    done < <($host-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$unpacked" \( -iname '*.dll' -o -iname '*.exe' \) -print0)
((missing == 0)) || exit 1

echo "$zip ($(du -m "$zip" | cut -f1) MB; unpacked $(du -sm "$unpacked" | cut -f1) MB)"
