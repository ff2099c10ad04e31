#!/usr/bin/env bash
# Runs the test programs of a Windows build under wine: the tests whose behaviour has a Windows
# side (config.ini in the ANSI code page with CR LF, drive roots and backslashes, ffmpeg.exe's
# one command line and a whole export with it, the player in a real window, the keys and the
# jog slider), against the Windows Qt, libVLC, ffmpeg.exe and ffprobe.exe they were built with.
#
# Usage: scripts/wine-tests.sh [--deps PREFIX] [--limit SECONDS] BUILD_DIR [RUN...]
#   BUILD_DIR  a Windows build of this project with its tests (tests/*.exe)
#   PREFIX     the Windows dependencies (Qt, libVLC, ffmpeg.exe); by default the Qt prefix the
#              build was configured with
#   RUN        runs to make, by the names listed below (all by default), e.g. settings-936;
#              NAME:FUNCTION,... runs only those test functions of it; !NAME leaves that run out
#   SECONDS    the time limit of one test program (default 900)
#
# One X server (Xvfb) and one new wine prefix serve the whole invocation, and go with it. Wine
# hands no QT_* variable from the Unix environment to a Windows program, so the test
# environment is set in the prefix's HKCU\Environment. libVLC's direct3d outputs draw black
# (direct3d9) or do not open (direct3d11) under wine: the runs get a plugin folder without
# them, so that libVLC draws with wingdi. Wine's ANSI code page follows LANG: each run chooses
# its own (936 under zh_CN.UTF-8, 1252 under en_US.UTF-8). Prints a summary like CTest's and
# exits non-zero when a run failed; each run's output is in BUILD_DIR/wine-tests/RUN.log.
set -euo pipefail
# Run as root, wine would write past the permissions the tests set (a read-only folder): the
# run gives up root's file override, as the Linux tests do around such checks.
if ((EUID == 0)) && [[ -z "${VIDEOTRIM_WINE_NO_OVERRIDE:-}" ]] && command -v setpriv >/dev/null; then
    exec env VIDEOTRIM_WINE_NO_OVERRIDE=1 setpriv --inh-caps=-dac_override,-dac_read_search \
        --bounding-set=-dac_override,-dac_read_search "$0" "$@"
fi

# name, test program, LANG, arguments (test functions; none runs them all)
runs_table=(
    "player-paths tst_player_paths en_US.UTF-8"
    "export-logic tst_export_logic en_US.UTF-8"
    "export-logic-936 tst_export_logic zh_CN.UTF-8"
    "timetext tst_timetext en_US.UTF-8"
    "platform tst_platform en_US.UTF-8"
    "keyframes tst_keyframes en_US.UTF-8"
    "settings-936 tst_settings zh_CN.UTF-8"
    "settings-1252 tst_settings en_US.UTF-8"
    "export tst_export zh_CN.UTF-8"
    "badinput tst_badinput zh_CN.UTF-8"
    "player tst_player en_US.UTF-8"
    "transport tst_transport zh_CN.UTF-8"
    "jog tst_jog zh_CN.UTF-8"
    "slider tst_slider zh_CN.UTF-8"
    "clips tst_clips zh_CN.UTF-8"
    "loop tst_loop zh_CN.UTF-8"
    "sourcelist tst_sourcelist zh_CN.UTF-8"
    "layout tst_layout zh_CN.UTF-8"
)

deps=
limit=900
while (($#)); do
    case "$1" in
    --deps)
        deps=$2
        shift 2
        ;;
    --limit)
        limit=$2
        shift 2
        ;;
    -h | --help)
        sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'
        exit 0
        ;;
    *) break ;;
    esac
done
(($#)) || { echo "usage: $0 [--deps PREFIX] [--limit SECONDS] BUILD_DIR [RUN...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
wanted=("$@")

# The 64-bit loader itself: Debian's wine wrapper asks for wine32 on every start.
wine=/usr/lib/wine/wine64
[[ -x "$wine" ]] || wine=wine
for tool in "$wine" wineboot wineserver winepath Xvfb; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (wine64, xvfb)" >&2; exit 1; }
done
if [[ -z "$deps" ]]; then
    qt_dir=$(sed -n 's/^Qt5_DIR:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
    [[ -n "$qt_dir" ]] || { echo "$build: no Qt5_DIR in CMakeCache.txt; give --deps" >&2; exit 1; }
    # PREFIX/lib/cmake/Qt5
    deps=$(cd "$qt_dir/../../.." && pwd)
fi

# The folder of the first file of that name under the prefix (or the build), or nothing.
folder_of() {
    local found
    found=$(find "$deps" "$build" -name "$1" -print -quit 2>/dev/null)
    [[ -n "$found" ]] && dirname "$found"
}
qt_bin=$(folder_of Qt5Core.dll) || { echo "no Qt5Core.dll under $deps" >&2; exit 1; }
qt_plugins=$(dirname "$(folder_of qwindows.dll)") || { echo "no qwindows.dll" >&2; exit 1; }
vlc_bin=$(folder_of libvlccore.dll) || { echo "no libvlccore.dll under $deps" >&2; exit 1; }
vlc_plugins=$(dirname "$(folder_of libavcodec_plugin.dll)") || { echo "no VLC plugins" >&2; exit 1; }
ffmpeg_bin=$(folder_of ffmpeg.exe) || { echo "no ffmpeg.exe under $deps" >&2; exit 1; }
[[ -e "$ffmpeg_bin/ffprobe.exe" ]] || { echo "no ffprobe.exe beside $ffmpeg_bin/ffmpeg.exe" >&2; exit 1; }
# The mingw runtime, where the Qt prefix does not hold it.
mingw_dirs=()
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    [[ -e "$qt_bin/$dll" ]] && continue
    found=$(find /usr/lib/gcc/x86_64-w64-mingw32 /usr/x86_64-w64-mingw32/lib -name "$dll" \
        -path '*posix*' -print -quit 2>/dev/null || true)
    [[ -n "$found" ]] || found=$(find /usr/lib/gcc/x86_64-w64-mingw32 /usr/x86_64-w64-mingw32/lib \
        -name "$dll" -print -quit 2>/dev/null || true)
    [[ -n "$found" ]] && mingw_dirs+=("$(dirname "$found")")
done

out="$build/wine-tests"
mkdir -p "$out"
scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix"
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs in the new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
server=
cleanup() {
    wineserver -k 2>/dev/null || true
    [[ -z "$server" ]] || { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; }
    rm -rf "$scratch"
}
trap cleanup EXIT

# libVLC without its direct3d outputs: it loads the plugins beside libvlccore.dll.
vlc="$scratch/vlc"
mkdir -p "$vlc"
cp "$vlc_bin"/libvlc*.dll "$vlc/"
cp -r "$vlc_plugins" "$vlc/plugins"
find "$vlc/plugins" -name 'libdirect3d*' -delete
rm -f "$vlc/plugins/plugins.dat"

displayfile="$scratch/display"
Xvfb -displayfd 5 -screen 0 1600x1200x24 -nolisten tcp 5>"$displayfile" 2>/dev/null &
server=$!
for _ in $(seq 200); do
    [[ -s "$displayfile" ]] && break
    kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.05
done
[[ -s "$displayfile" ]] || { echo "Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$displayfile")"
unset XAUTHORITY WAYLAND_DISPLAY

started=$SECONDS
# One wine server for the whole run, ended at its end.
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot --init >/dev/null 2>&1
echo "wine prefix: $("$wine" --version 2>/dev/null), made in $((SECONDS - started)) s"
windows_path() { winepath -w "$1" 2>/dev/null; }
set_variable() { "$wine" reg add 'HKCU\Environment' /v "$1" /d "$2" /f >/dev/null 2>&1; }
mkdir -p "$build/test-media"
# QtTest logs to OutputDebugString when there is no console. The limit of one test function
# is that of the whole program, as on Linux (scripts/test.sh).
set_variable QT_FORCE_STDERR_LOGGING 1
set_variable QT_PLUGIN_PATH "$(windows_path "$qt_plugins")"
set_variable QTEST_FUNCTION_TIMEOUT "$((limit * 1000))"
set_variable VIDEOTRIM_TEST_MEDIA "$(windows_path "$build/test-media")"
set_variable VLC_VERBOSE -1
# Qt's own catalogues, which the zip carries: the test programs take Debian's, named by a
# qt.conf beside them (the Windows Qt was built without them).
printf '[Paths]\r\nTranslations = %s\r\n' \
    "$(windows_path /usr/share/qt5/translations | tr '\\' /)" >"$build/tests/qt.conf"
# The programs' DLLs, and ffmpeg.exe / ffprobe.exe on PATH, not beside the programs: a test's
# logging ffmpeg goes first on PATH, and the program would find one beside it first.
winepath_dirs=("$vlc" "$qt_bin" "${mingw_dirs[@]}" "$ffmpeg_bin")
WINEPATH=$(for dir in "${winepath_dirs[@]}"; do windows_path "$dir"; done | paste -sd ';')
export WINEPATH

results=()
failed=0
count=0
total=0
# The test functions a RUN argument asks for: "-" when the run is not wanted, "" for all.
wanted_functions() {
    local want any_included=false
    for want in "${wanted[@]}"; do
        [[ "$want" == "!$1" ]] && { echo -; return; }
    done
    for want in "${wanted[@]}"; do
        [[ "$want" == '!'* ]] && continue
        any_included=true
        if [[ "$want" == "$1" ]]; then
            echo ""
            return
        elif [[ "$want" == "$1:"* ]]; then
            echo "${want#*:}" | tr ',' ' '
            return
        fi
    done
    if $any_included; then echo -; else echo ""; fi
}
for row in "${runs_table[@]}"; do
    read -r name _ <<<"$row"
    [[ "$(wanted_functions "$name")" == - ]] || total=$((total + 1))
done
((total > 0)) || { echo "no such run: ${wanted[*]}" >&2; exit 2; }
for row in "${runs_table[@]}"; do
    read -r name program locale arguments <<<"$row"
    functions=$(wanted_functions "$name")
    [[ "$functions" == - ]] && continue
    [[ -z "$functions" ]] || arguments=$functions
    count=$((count + 1))
    exe="$build/tests/$program.exe"
    log="$out/$name.log"
    begin=$SECONDS
    if [[ ! -e "$exe" ]]; then
        echo "$exe was not built" >"$log"
        status=127
    else
        status=0
        # shellcheck disable=SC2086
        (cd "$build/tests" && LANG=$locale LC_ALL= LANGUAGE= \
            timeout --kill-after=20 "$limit" "$wine" "$exe" $arguments) >"$log" 2>&1 || status=$?
    fi
    seconds=$((SECONDS - begin))
    verdict=Passed
    if ((status == 124 || status == 137)); then
        verdict="Timeout"
    elif ((status != 0)); then
        verdict="Failed ($status)"
    fi
    line=$(printf '%3d/%d Test: wine_%-18s %s' "$count" "$total" "$name" "$verdict")
    printf '%-52s %4d s\n' "$line" "$seconds"
    results+=("$name $verdict")
    if [[ $verdict != Passed ]]; then
        failed=$((failed + 1))
        # A failure's place follows it: "   Loc: [FILE(LINE)]", or on Windows
        # "FILE(LINE) : failure location" (also printed after a skip).
        grep -a -E -A1 '^(FAIL!|   Loc:|QWARN|QFATAL|Totals:)' "$log" |
            grep -a -E '^(FAIL!|   Loc:|QWARN|QFATAL|Totals:)|: failure location' |
            head -n 40 || tail -n 40 "$log"
    fi
done

echo
echo "$(( (total - failed) * 100 / total ))% tests passed, $failed tests failed out of $total"
echo "Total Test time (real) = $((SECONDS - started)) s; logs in $out"
((failed == 0))
