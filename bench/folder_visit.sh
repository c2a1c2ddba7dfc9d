#!/usr/bin/env bash
# A phone's first and second visit to a folder of 200 camera photos (4000 x 3000 JPEGs, every fourth
# with the orientation tag of an upright phone): the listing, then every 48 x 48 thumbnail over 4
# keep-alive connections (folder_visit.py), timed to the last byte. Two folders of the same photos:
# "with" carries the camera's 160 x 120 preview in each EXIF block, "without" has none.
# Beside them, the floors on the same files in the same run:
#   - the decoder's: every photo decoded at an eighth of its size by `djpeg -scale 1/8`, two at a time
#     (both cores), what making the thumbnails from the pictures themselves must at least cost,
#   - the disk's: the first 64 KiB of every file read (a preview lies in them).
# Each round starts the server with an empty thumbnail cache; figures are medians (min-max) of
# BENCH_RUNS (3) rounds, visits and floors alternating. Goal: a first visit of "with" within 0.1 x the
# decoder floor. Also prints the bytes of one thumbnail as sent.
#
# Environment: BENCH_RUNS (3), BENCH_PHOTOS (200), BENCH_SKIP_BUILD=1 to use build-bench as is,
# BENCH_SERVER=/path/to/VellumportServer to measure another build (no build then).
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

readonly BENCH_NAME=folder_visit PROBE_PATH=/with/p000.jpg
readonly RUNS=${BENCH_RUNS:-3} PHOTOS=${BENCH_PHOTOS:-200}

require_visit_tools() {
    local missing=() tool
    for tool in cmake ninja curl python3 djpeg c++ pkg-config; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    if ((${#missing[@]})); then
        echo "$BENCH_NAME: missing ${missing[*]} (scripts/install-deps --bench installs them)" >&2
        exit 3
    fi
}

make_files() {
    log "making $PHOTOS camera-like 4000 x 3000 JPEGs, with and without their EXIF preview"
    # shellcheck disable=SC2046
    c++ -std=c++20 -O2 -o "$work/camera_jpegs" "$BENCH_DIR/camera_jpegs.cpp" $(pkg-config --cflags --libs vips-cpp)
    "$work/camera_jpegs" "$work/share" "$PHOTOS"
}

seconds_of() {  # command...: wall-clock seconds it took
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

decoder_floor() {  # folder
    find "$work/share/$1" -name '*.jpg' -print0 | xargs -0 -P2 -n1 sh -c 'djpeg -scale 1/8 "$0" >/dev/null'
}

read_floor() {  # folder: one process reads them all, so no process start-up is counted 200 times
    python3 -c 'import sys
for name in sys.argv[1:]:
    with open(name, "rb") as f:
        f.read(65536)' "$work/share/$1"/*.jpg
}

restart_with_empty_cache() {
    stop_process "$ours_pid"
    rm -rf "$work/ours/cache"
    start_ours
}

visit() {  # folder key: one visit, its seconds appended to result[key]
    local seconds count bytes
    read -r seconds count bytes < <(python3 "$BENCH_DIR/folder_visit.py" "$ours_port" "$1")
    if [[ $count != "$PHOTOS" ]]; then
        echo "$BENCH_NAME: $count of $PHOTOS thumbnails of /$1 came" >&2
    fi
    result[$2]+=" $seconds"
    result[bytes_$1]=$bytes
}

run_rounds() {
    local run folder
    for run in $(seq "$RUNS"); do
        log "round $run of $RUNS"
        restart_with_empty_cache
        for folder in with without; do
            visit "$folder" "first_$folder"
            visit "$folder" "second_$folder"
            result[decode_$folder]+=" $(seconds_of decoder_floor "$folder")"
            result[read_$folder]+=" $(seconds_of read_floor "$folder")"
        done
    done
}

report() {
    local folder
    echo
    echo "$SERVER ($(git -C "$REPO" rev-parse --short HEAD 2>/dev/null || echo "?") checked out), $PHOTOS photos of" \
        "4000 x 3000, 4 keep-alive connections, 2 cores; median (min-max) of $RUNS rounds, seconds"
    printf '%-10s %-22s %-22s %-22s %-22s %s\n' folder "first visit" "second visit" "decoder floor" \
        "64 KiB read floor" "first / decoder floor"
    for folder in with without; do
        printf '%-10s %-22s %-22s %-22s %-22s %s\n' "$folder" "$(spread 1 3 ${result[first_$folder]})" \
            "$(spread 1 3 ${result[second_$folder]})" "$(spread 1 3 ${result[decode_$folder]})" \
            "$(spread 1 3 ${result[read_$folder]})" \
            "$(ratio_spread "${result[first_$folder]}" "${result[decode_$folder]}")"
    done
    local ratio
    ratio=$(ratio_median "${result[first_with]}" "${result[decode_with]}")
    echo "goal: first visit of \"with\" <= 0.1 x the decoder floor: $(verdict "$ratio" "<=" 0.1)"
    echo "one thumbnail as sent: ${result[bytes_with]} bytes (with), ${result[bytes_without]} bytes (without)"
}

main() {
    require_visit_tools
    cd "$REPO" || exit
    build_server
    trap cleanup EXIT
    trap 'exit 130' INT TERM
    work=$(mktemp -d "${TMPDIR:-/tmp}/vellumport-bench.XXXXXX")
    read -r ours_port _ < <(free_ports)
    make_files
    start_ours
    run_rounds
    report
}

main "$@"
