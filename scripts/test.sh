#!/usr/bin/env bash
# Installs what is missing, builds videotrim and runs the whole test suite on real X servers:
#   1. the tests, built with gcc (build/);
#   2. the same tests built with AddressSanitizer + UBSan (build-asan/): any sanitizer report,
#      in a test or in a program a test starts, fails the run;
#   3. the libFuzzer targets of fuzz/, built with clang (build-fuzz/), each for a bounded time;
#   4. the Windows branch of the sources, compiled syntax-only with mingw-w64
#      (scripts/check-windows.sh);
#   0. before those: the Windows build. Its dependencies are built from Debian's sources once
#      and then taken from their cache (scripts/windows-deps.sh), the program, its tests and
#      its zip are built with mingw-w64 (scripts/windows-build.sh, build-windows/), the
#      tests run under wine (scripts/wine-tests.sh), and the zip, unpacked into a new wine
#      prefix, plays a video and exports it (scripts/windows-zip-check.sh). The builds of
#      1 to 3 and the compile of 4 run meanwhile, at the lowest priority.
# Every step runs even when an earlier one failed; the exit status is non-zero if any failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --test --windows

# Each test runs on an X server of its own (tests/own-display.sh) and with no D-Bus session
# (tests/CMakeLists.txt): the suite needs no display and no bus from its caller, as in CI.

cores=$(nproc)
jobs=$cores
((jobs > 8)) && jobs=8
# The tests mostly wait on the player playing in real time: on fewer than 4 cores, 4 side by
# side (the whole pass in 3.5 minutes on 2 cores instead of 6 to 8). Under the sanitizers they
# compute more than they wait, and keep to one a core.
test_jobs=$jobs
((test_jobs < 4)) && test_jobs=4
fuzz_seconds=${VIDEOTRIM_FUZZ_SECONDS:-30}
# A test function that hangs fails with QtTest's stack trace before CTest's limit of 10 minutes
# ends its program. The limit is as long as a whole test program may take: Qt 5.15's watchdog
# keeps counting from one function into the next when its thread is not woken in between, as
# on a loaded machine, so on 2 cores its time adds up over a program's functions.
export QTEST_FUNCTION_TIMEOUT=${QTEST_FUNCTION_TIMEOUT:-540000}

results=()
steps=0
failures=0
started=$SECONDS

section() { printf '\n======== %s ========\n' "$*"; }

# step NAME COMMAND...: runs one step and records its outcome in last_ok. A failed step's
# summary line is followed by what failed in it (CTest's list, QtTest's FAIL! lines and their
# places, the wine runs), as a CI log may show only the end of the output.
last_ok=1
step() {
    local name=$1 begin=$SECONDS log line out tee_pid status=0
    shift
    section "$name"
    steps=$((steps + 1))
    last_ok=0
    log=$(mktemp)
    # The step runs in this shell, not in a pipeline's: it may set variables for later steps.
    exec {out}> >(tee "$log")
    tee_pid=$!
    "$@" >&"$out" 2>&1 || status=$?
    exec {out}>&-
    # tee ends when the last writer has gone; a program the step left running that still holds
    # the output must not hold up the summary.
    for _ in $(seq 100); do
        kill -0 "$tee_pid" 2>/dev/null || break
        sleep 0.05
    done
    if ((status == 0)); then
        results+=("ok       $name ($((SECONDS - begin)) s)")
        last_ok=1
    else
        results+=("FAILED   $name ($((SECONDS - begin)) s)")
        failures=$((failures + 1))
        # QtTest's failures and their places (on Windows "FILE(LINE) : failure location" on
        # the next line), CTest's list of failed tests, the wine runs that failed.
        local failed='^(FAIL!|   Loc:)|^[[:space:]]+[0-9]+ - .*\(|Test: wine_.*(Failed|Timeout)'
        while IFS= read -r line; do
            line=${line%$'\r'}
            results+=("           ${line:0:300}")
        done < <(grep -a -E -A1 "$failed" "$log" | grep -a -E "$failed|: failure location" |
            head -n 30)
    fi
    rm -f "$log"
}

# after_build NAME COMMAND...: a step that needs the build step just before it.
after_build() {
    if ((last_ok)); then
        step "$@"
    else
        section "$1"
        echo "Skipped: its build failed."
        results+=("SKIPPED  $1 (its build failed)")
        steps=$((steps + 1))
        failures=$((failures + 1))
    fi
}

# --- 1. gcc build and tests ---------------------------------------------------------------------

build_gcc() {
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
        cmake --build "$root/build" -j "$cores"
}

run_tests() {
    (cd "$root/build" && ctest --output-on-failure -j "$test_jobs")
}

# --- 2. AddressSanitizer + UBSan ----------------------------------------------------------------

asan="$root/build-asan"
reports="$asan/sanitizer-reports"

build_asan() {
    cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDEOTRIM_SANITIZE=ON \
        -DVIDEOTRIM_BENCH=OFF >/dev/null &&
        cmake --build "$asan" -j "$cores"
}

run_tests_asan() {
    # The test videos are the same in both builds: reuse the ones the first pass made.
    if [[ -d "$root/build/test-media" ]]; then
        mkdir -p "$asan/test-media"
        cp -n "$root/build/test-media"/* "$asan/test-media/" 2>/dev/null || true
    fi
    rm -rf "$reports"
    mkdir -p "$reports"
    # Reports go to files as well as failing the process, so that one from a program a test
    # starts (the videotrim binary) fails the run even when the test does not look at its
    # exit status. dlclose is disabled (keep_modules_loaded) so that LeakSanitizer sees
    # libVLC's plugins as they were; that preload needs verify_asan_link_order=0.
    # UBSan ignores log_path when it runs inside ASan; its reports end the process (the build
    # has -fno-sanitize-recover) and are also looked for in the test output.
    # intercept_tls_get_addr=0: this gcc's LeakSanitizer misreads the dynamic TLS of glibc 2.36
    # and now and then crashes in its own scan at exit, after a test program has passed
    # (seen in 2 of 30 loaded runs of tst_sourcelist, none in 30 with the option).
    local status=0
    (cd "$asan" &&
        env LD_PRELOAD="$asan/libkeep_modules_loaded.so" \
            ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:verify_asan_link_order=0:intercept_tls_get_addr=0:log_path=$reports/report:log_exe_name=1" \
            LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0" \
            UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
            ctest --output-on-failure -j "$jobs" 2>&1 | tee "$asan/ctest.log"
        exit "${PIPESTATUS[0]}") || status=1
    if compgen -G "$reports/report*" >/dev/null; then
        echo "Sanitizer reports:"
        for report in "$reports"/report*; do
            echo "---- $(basename "$report")"
            head -n 80 "$report"
        done
        status=1
    fi
    if grep -qE 'runtime error:|ERROR: (AddressSanitizer|LeakSanitizer)' "$asan/ctest.log"; then
        echo "The test output holds a sanitizer report (see above)."
        status=1
    fi
    return $status
}

# --- 3. libFuzzer -------------------------------------------------------------------------------

fuzz="$root/build-fuzz"

build_fuzz() {
    cmake -S "$root" -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DVIDEOTRIM_FUZZ=ON >/dev/null &&
        cmake --build "$fuzz" -j "$cores"
}

# fuzz_one NAME: runs fuzz/fuzz_NAME from its seed corpus; new inputs go to the build folder,
# the committed seeds stay as they are. A crash, a sanitizer report or an input that runs
# longer than 10 s ends it with a non-zero status and leaves the input in artifacts/.
fuzz_one() {
    local name=$1
    mkdir -p "$fuzz/corpus/$name" "$fuzz/artifacts"
    LC_ALL=C.UTF-8 timeout $((fuzz_seconds + 120)) "$fuzz/fuzz/fuzz_$name" \
        -max_total_time="$fuzz_seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$fuzz/artifacts/$name-" \
        "$fuzz/corpus/$name" "$root/fuzz/corpus/$name" >"$fuzz/fuzz_$name.log" 2>&1
}

run_fuzzers() {
    local names=(settings progress) pids=() status=0 i name
    for name in "${names[@]}"; do
        fuzz_one "$name" &
        pids+=($!)
    done
    for i in "${!names[@]}"; do
        if wait "${pids[$i]}"; then
            echo "fuzz_${names[$i]}: $(grep -E '^Done [0-9]+ runs' "$fuzz/fuzz_${names[$i]}.log")"
        else
            echo "fuzz_${names[$i]} FAILED; the end of its log:"
            tail -n 60 "$fuzz/fuzz_${names[$i]}.log"
            status=1
        fi
    done
    return $status
}

# --- 4. The Windows branch, syntax only ----------------------------------------------------------

build_windows_syntax() { "$root/scripts/check-windows.sh"; }

# --- 0. Windows --------------------------------------------------------------------------------

windows_build="$root/build-windows"
windows_prefix=

build_windows_deps() {
    windows_prefix=$("$root/scripts/windows-deps.sh" | tail -n 1) && [[ -d "$windows_prefix" ]]
}

have_wine_tests() { [[ -x "$root/scripts/wine-tests.sh" ]]; }

build_windows() {
    local tests=OFF
    have_wine_tests && tests=ON
    VIDEOTRIM_WINDOWS_TESTS=$tests "$root/scripts/windows-build.sh" "$windows_build"
}

check_zip() {
    "$root/scripts/windows-zip-check.sh" "$windows_build"/videotrim-*-windows-x86_64.zip
}

# Five wine runners side by side, each with its own X server and prefix. The runs wait on
# wine and on their videos more than they use the cores (the same 13 minutes with two runners
# on 2 cores as on 15), so the longest ones are spread, each group taking 4 to 8 minutes: the
# export tests alone; the settings tests, each with layout or bad input; the export logic,
# transport and player tests; then all the others.
run_wine_tests() {
    local status=0 rest=() name
    local groups=("export" "settings-936 layout" "settings-1252 badinput"
        "export-logic export-logic-936 transport player")
    local runners=() logs=() group
    mkdir -p "$windows_build"
    for group in "${groups[@]}"; do
        for name in $group; do
            rest+=("!$name")
        done
        logs+=("$windows_build/wine-tests-${group%% *}.out")
        # shellcheck disable=SC2086 # the group is a list of run names
        "$root/scripts/wine-tests.sh" --deps "$windows_prefix" "$windows_build" $group \
            >"${logs[-1]}" 2>&1 &
        runners+=($!)
    done
    "$root/scripts/wine-tests.sh" --deps "$windows_prefix" "$windows_build" "${rest[@]}" || status=1
    for i in "${!runners[@]}"; do
        wait "${runners[$i]}" || status=1
        cat "${logs[$i]}"
    done
    return $status
}

# --- The Linux builds beside the wine runs ----------------------------------------------------

# The wine runs leave the cores idle much of the time (they wait on wine and on playback), so
# the three Linux builds and the syntax-only compile of the Windows branch run meanwhile, one
# after the other, at the lowest priority: they take only what the wine runs leave. Each
# build's step then waits for it and shows its output.
builds_log="$root/build-logs"
builds_pid=
start_linux_builds() {
    rm -rf "$builds_log"
    mkdir -p "$builds_log"
    (
        renice -n 19 -p "$BASHPID" >/dev/null || true
        for name in gcc asan fuzz windows_syntax; do
            status=0
            "build_$name" >"$builds_log/$name.out" 2>&1 || status=$?
            echo "$status" >"$builds_log/$name.status"
        done
    ) &
    builds_pid=$!
}

# await_build NAME: the outcome and output of that build, once it has ended.
await_build() {
    local name=$1
    while [[ ! -s "$builds_log/$name.status" ]] && kill -0 "$builds_pid" 2>/dev/null; do
        sleep 1
    done
    cat "$builds_log/$name.out" 2>/dev/null || true
    [[ -s "$builds_log/$name.status" ]] || { echo "The build ended without a status."; return 1; }
    return "$(cat "$builds_log/$name.status")"
}

start_linux_builds

step "Windows dependencies (from Debian's sources, cached)" build_windows_deps
after_build "Windows build and zip (mingw-w64)" build_windows
windows_built=$last_ok
after_build "The zip in a new wine prefix: plays, cuts by stream copy and h264" check_zip
if have_wine_tests; then
    last_ok=$windows_built
    after_build "Tests under wine" run_wine_tests
fi
step "Build (gcc)" await_build gcc
after_build "Tests" run_tests
step "Build with AddressSanitizer + UBSan" await_build asan
after_build "Tests under AddressSanitizer + UBSan" run_tests_asan
step "Build the fuzz targets (clang)" await_build fuzz
after_build "Fuzzing (${fuzz_seconds} s per target)" run_fuzzers
step "Windows branch compiles (mingw-w64, syntax only)" await_build windows_syntax

section "Summary ($((SECONDS - started)) s)"
printf '%s\n' "${results[@]}"
echo "steps: $((steps - failures)) passed, $failures failed"
((failures == 0))
