#!/usr/bin/env bash
# Runs every benchmark one after the other and prints their summaries together: each row with our
# figure, the peer's beside it and the goal. Progress goes to standard error as each runs. The exit
# status is the first non-zero one of the benchmarks (3: a tool is missing).
set -uo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly BENCH_DIR
summaries=$(mktemp)
trap 'rm -f "$summaries"' EXIT
status=0
for script in http_compare.sh listing_upload_compare.sh thumbnails_compare.sh picture_memory.sh; do
    printf '== %s\n' "$script" >&2
    { printf '\n## %s\n' "$script"; "$BENCH_DIR/$script"; } >>"$summaries"
    code=$?
    ((status == 0 && code != 0)) && status=$code
    export BENCH_SKIP_BUILD=1  # one release build serves the scripts after the first
done
cat "$summaries"
exit "$status"
