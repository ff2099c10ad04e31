#!/usr/bin/env bash
# Runs tests as on a slow, busy machine: ctest and every program it starts pinned to two cores
# that two busy loops keep loaded, for as long as the run takes.
# Usage: scripts/test-loaded.sh [--cores A,B] [--repeat N] [CTEST_ARGUMENTS...]
# from a build folder (ctest's own arguments pick the tests, e.g. -R tst_export).
set -euo pipefail
cores=2,3
repeat=1
while (($#)); do
    case $1 in
    --cores) cores=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    *) break ;;
    esac
done
loops=()
stop_loops() {
    for pid in "${loops[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap stop_loops EXIT
for _ in 1 2; do
    taskset -c "$cores" sh -c 'while :; do :; done' &
    loops+=($!)
done
status=0
for ((run = 1; run <= repeat; ++run)); do
    echo "== loaded run $run of $repeat on cores $cores"
    taskset -c "$cores" ctest --output-on-failure "$@" || status=1
done
exit $status
