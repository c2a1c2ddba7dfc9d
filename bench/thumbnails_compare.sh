#!/usr/bin/env bash
# Times a 48 x 48 thumbnail of a 12 MP JPEG over HTTP from Vellumport Server in the same run as the
# decoder's floor, `djpeg -scale 1/8` (the JPEG decoded at an eighth of its size, the least work any
# thumbnail of it needs):
#   a. a first visit: the picture changed before each request, so the thumbnail is made afresh (and
#      kept); the server's time against the whole djpeg process, runs alternating,
#   b. the same thumbnail asked for again, answered from the cache: the server's time.
# The server's time runs from the request sent to the first byte of the answer (curl's
# time_starttransfer - time_pretransfer): curl's own start-up, which varies by tens of ms on a busy
# machine, stays out.
# Figures are medians (min-max) of BENCH_RUNS (15) runs; a's ratio is the median of the pairwise ratios.
# Misses are reported, not failed on; the exit status is non-zero only when a tool is missing or the
# server does not start.
#
# Environment: BENCH_RUNS (15), BENCH_SKIP_BUILD=1 to use build-bench as is, BENCH_SERVER=/path/to/
# VellumportServer to measure another build (no build then).
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

readonly BENCH_NAME=thumbnails_compare PROBE_PATH=/photo.jpg  # the prefix of messages; a file to probe
readonly RUNS=${BENCH_RUNS:-15}
readonly THUMBNAIL=/.thumbnail/photo.jpg

require_picture_tools() {
    local missing=() tool
    for tool in cmake ninja curl vips python3 base64; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    # Without djpeg, the same decode through the same library: jpeg_floor.cpp, built here.
    command -v djpeg >/dev/null || command -v c++ >/dev/null || missing+=("djpeg or c++")
    if ((${#missing[@]})); then
        echo "$BENCH_NAME: missing ${missing[*]} (scripts/install-deps installs them)" >&2
        exit 3
    fi
}

floor_command() {  # sets FLOOR (and NICE): the command that decodes a JPEG at 1/8 and throws the pixels away
    NICE=()
    if nice -n -2 true 2>/dev/null && [[ $(nice -n -2 nice) == -2 ]]; then NICE=(nice -n -2); fi
    if command -v djpeg >/dev/null; then
        FLOOR=(djpeg -scale 1/8)
        FLOOR_NAME="djpeg -scale 1/8"
    else
        c++ -O2 -o "$work/jpeg_floor" "$BENCH_DIR/jpeg_floor.cpp" -ljpeg
        FLOOR=("$work/jpeg_floor")
        FLOOR_NAME="jpeg_floor.cpp (djpeg -scale 1/8 with the same library; no djpeg installed)"
    fi
}

# A 4000 x 3000 picture with photo-like detail (smoothed noise in three bands), saved with the JPEG
# writer's defaults.
make_files() {
    log "making a 4000 x 3000 JPEG"
    local band
    mkdir -p "$work/share" "$work/pixels"
    for band in r g b; do vips gaussnoise "$work/pixels/$band.v" 4000 3000 --sigma 40 --mean 128; done
    vips bandjoin "$work/pixels/r.v $work/pixels/g.v $work/pixels/b.v" "$work/pixels/noise.v"
    vips gaussblur "$work/pixels/noise.v" "$work/pixels/smooth.v" 1.2
    vips cast "$work/pixels/smooth.v" "$work/pixels/cast.v" uchar
    vips copy "$work/pixels/cast.v" "$work/share/photo.jpg" --interpretation srgb
    rm -rf "$work/pixels"
}

now_ns() { date +%s%N; }

server_ms() {  # the server's time for one thumbnail, in ms; fails on anything but a 200
    local out code pre first
    out=$(curl -s -u "$ACCOUNT_USER:$ACCOUNT_PASSWORD" -o "$work/thumbnail.jpg" \
        -w '%{http_code} %{time_pretransfer} %{time_starttransfer}' "http://127.0.0.1:$ours_port$THUMBNAIL")
    read -r code pre first <<<"$out"
    awk -v p="$pre" -v f="$first" 'BEGIN { printf "%.3f", (f - p) * 1000 }'
    [[ $code == 200 ]]
}

djpeg_ms() {
    local start
    start=$(now_ns)
    # At the priority the server makes pictures at (nice -2, where allowed), so that other work on the
    # machine weighs on both alike.
    "${NICE[@]}" "${FLOOR[@]}" "$work/share/photo.jpg" >/dev/null
    awk -v s="$start" -v e="$(now_ns)" 'BEGIN { printf "%.2f", (e - s) / 1e6 }'
}

bench_first_visit() {
    local run ms floor
    log "a. first visit: $RUNS runs each, taking turns: $THUMBNAIL (picture touched before each), the floor"
    result[first_ours]="" result[first_floor]=""
    server_ms >/dev/null && djpeg_ms >/dev/null  # warm-up: the file in the page cache, the library loaded
    for run in $(seq "$RUNS"); do
        touch "$work/share/photo.jpg"  # a changed picture: made again, not found in the cache
        sleep 0.01                      # a new modification time, whatever the file system's resolution
        ms=$(server_ms) || { echo "$BENCH_NAME: the thumbnail was not answered 200" >&2; exit 1; }
        floor=$(djpeg_ms)
        result[first_ours]+=" $ms" result[first_floor]+=" $floor"
        log "   run $run: ours $ms ms, floor $floor ms"
    done
}

bench_repeat() {
    local run ms
    log "b. the same thumbnail again: $RUNS requests"
    result[again]=""
    cp "$work/thumbnail.jpg" "$work/made.jpg"
    for run in $(seq "$RUNS"); do
        ms=$(server_ms) || { echo "$BENCH_NAME: the thumbnail was not answered 200" >&2; exit 1; }
        result[again]+=" $ms"
    done
    cmp -s "$work/thumbnail.jpg" "$work/made.jpg" && result[same]=same || result[same]=DIFFERENT
    result[kept]=$(find "$work/ours/cache" -type f | wc -l)
}

row() { printf '%-44s %22s %22s %18s  %-8s %s\n' "$@"; }

print_summary() {
    local first_ratio again_ms
    first_ratio=$(ratio_median "${result[first_ours]}" "${result[first_floor]}")
    # shellcheck disable=SC2086  # the list splits into its values
    again_ms=$(median ${result[again]})
    echo
    echo "Vellumport Server (${BENCH_SERVER:-$(git -C "$REPO" describe --always --dirty 2>/dev/null)}), 4000 x 3000" \
        "JPEG, $(nproc) cores, loopback, CPU idle before the run ${result[idle]} %; median (min-max) of $RUNS runs"
    row benchmark ours peer ratio goal result
    # shellcheck disable=SC2086  # the lists split into their values
    row "a. 48 x 48 thumbnail, first visit (ms)" "$(spread 1 1 ${result[first_ours]})" \
        "$(spread 1 1 ${result[first_floor]})" "$(ratio_spread "${result[first_ours]}" "${result[first_floor]}")" \
        "<= 1.10" "$(verdict "$first_ratio" "<=" 1.1)"
    # shellcheck disable=SC2086
    row "b. the same again (ms)" "$(spread 1 2 ${result[again]})" "-" "-" "<= 2 ms" \
        "$(verdict "$again_ms" "<=" 2)"
    echo
    echo "a. ours: the server's time for a thumbnail made afresh; peer: a whole process of $FLOOR_NAME" \
        "on the same file."
    echo "b. the answer from the cache is byte for byte the thumbnail made at the first visit:" \
        "${result[same]}; pictures in the cache folder: ${result[kept]} (one a visit of a)."
}

main() {
    require_picture_tools
    cd "$REPO" || exit
    build_server
    trap cleanup EXIT
    trap 'exit 130' INT TERM
    work=$(mktemp -d "${TMPDIR:-/tmp}/vellumport-bench.XXXXXX")
    read -r ours_port _ < <(free_ports)
    make_files
    floor_command
    result[idle]=$(idle_cpu_percent)
    log "starting our server on 127.0.0.1:$ours_port"
    start_ours
    bench_first_visit
    bench_repeat
    print_summary
}

main "$@"
