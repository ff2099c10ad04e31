#!/usr/bin/env bash
# Compiles the Windows branch of every source in src/, of the test kit, and of every test that
# has one, with mingw-w64's g++ in syntax-only mode: types, declarations and overloads as
# Windows sees them (WId an integer, HWND a pointer, QProcess's Windows-only calls). There is no Windows Qt or
# libVLC here, so nothing is linked or run; the system's Qt 5 and libVLC headers stand in.
# Needs no build: the form header and the tests' .moc files are made here with uic and moc.
# Usage: scripts/check-windows.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cxx=x86_64-w64-mingw32-g++-posix
if ! command -v "$cxx" >/dev/null; then
    echo "$cxx is missing; scripts/install-deps.sh --test installs it" >&2
    exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/include" "$tmp/logs"
# Only libVLC's own headers, not the rest of the Linux /usr/include.
ln -s "$(pkg-config --variable=includedir libvlc)/vlc" "$tmp/include/vlc"
# The frame decoder's libav* headers, from the system as libVLC's are.
for library in libavformat libavcodec libswscale libavutil; do
    ln -s "$(pkg-config --variable=includedir "$library")/$library" "$tmp/include/$library"
done
qt_bin=$(qmake -query QT_HOST_BINS)
"$qt_bin/uic" "$root/src/window/ui.ui" -o "$tmp/include/ui_ui.h"

mapfile -t sources < <(find "$root/src" -name "*.cpp" | sort)
# The test kit whole, with its Windows file in place of the POSIX one.
for kit in "$root"/tests/testkit*.cpp; do
    [[ "$kit" == */testkit_posix.cpp ]] || sources+=("$kit")
done
for test in $(grep -lE '_WIN32|Q_OS_WIN' "$root"/tests/tst_*.cpp || true); do
    sources+=("$test")
    # moc sees the Windows branch too.
    "$qt_bin/moc" -D_WIN32 -DWIN32 -I"$root/src" "$test" \
        -o "$tmp/include/$(basename "$test" .cpp).moc"
done

# Qt's headers count as system headers, so that their own mingw warnings do not; Qt's Windows
# builds define UNICODE.
flags=(-fsyntax-only -std=c++17 -Wall -Wextra -Werror -DUNICODE -D_UNICODE
    $(pkg-config --cflags-only-other Qt5Widgets Qt5Test)
    $(pkg-config --cflags-only-I Qt5Widgets Qt5Test | sed 's/-I/-isystem /g')
    -isystem "$tmp/include" -I"$root/src" -I"$root/tests"
    -DTESTKIT_HELPER_NAME='"testkit_helper.exe"')

pids=()
for file in "${sources[@]}"; do
    "$cxx" "${flags[@]}" "$file" >"$tmp/logs/$(echo "${file#"$root"/}" | tr / _).log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!sources[@]}"; do
    file=${sources[$i]}
    if wait "${pids[$i]}"; then
        echo "ok      ${file#"$root"/}"
    else
        echo "FAILED  ${file#"$root"/}"
        cat "$tmp/logs/$(echo "${file#"$root"/}" | tr / _).log"
        status=1
    fi
done
exit $status
