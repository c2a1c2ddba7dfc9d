#!/usr/bin/env bash
# Compares making derived pictures in Vellumport Server's process with vipsthumbnail run as a whole
# process on the same 4000 x 3000 JPEG in the same run:
#   a. a 48 x 48 thumbnail (".thumbnail") against `vipsthumbnail -s 48x48!`,
#   b. a 1024 x 768 copy (".large") against `vipsthumbnail -s 1024x768`,
#   c. the throughput of two requests at once against one at a time.
# Prints the figures, the ratios and the goals (a, b: ours <= 0.5 x vipsthumbnail; c: >= 1.6 x). Misses are
# reported, not failed on; the exit status is non-zero only when a tool is missing or the build fails.
#
# Every figure is a median: of BENCH_RUNS (20) whole vipsthumbnail runs per size, and of BENCH_REPETITIONS
# (5) in-process measurements of BENCH_MIN_TIME (0.5) seconds each. BENCH_SKIP_BUILD=1 uses
# build-bench-img as it is.
set -euo pipefail

# BENCH_DIR, REPO, log and the arithmetic of the summaries; this script keeps its own build and cleanup.
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
readonly BUILD=$REPO/build-bench-img
readonly RUNS=${BENCH_RUNS:-20}
readonly MIN_TIME=${BENCH_MIN_TIME:-0.5}
readonly REPETITIONS=${BENCH_REPETITIONS:-5}

cleanup() { [[ -n $work ]] && rm -rf "$work"; }
trap cleanup EXIT

require_tools() {
    "$REPO/scripts/install-deps" --bench >&2  # the benchmark tools are not part of a user's install
    local missing=() tool
    for tool in cmake ninja vips vipsthumbnail python3; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    if ((${#missing[@]})); then
        echo "pictures_compare: missing ${missing[*]} (scripts/install-deps --bench installs them)" >&2
        exit 3
    fi
    if ! grep -q 'VELLUMPORT_BENCH' "$REPO/CMakeLists.txt"; then
        echo "pictures_compare: the top-level CMakeLists.txt does not include bench/ (option VELLUMPORT_BENCH)" >&2
        exit 3
    fi
}

build_bench() {
    if [[ ${BENCH_SKIP_BUILD:-} == 1 && -x $BUILD/bin/pictures_bench ]]; then return; fi
    log "building pictures_bench (release) in build-bench-img"
    cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMPORT_TESTS=OFF \
        -DVELLUMPORT_SANITIZE=OFF -DVELLUMPORT_BENCH=ON >/dev/null
    cmake --build "$BUILD" -j2 --target pictures_bench >/dev/null
}

# A 4000 x 3000 picture with photo-like detail (smoothed noise in three bands), saved with the JPEG
# writer's defaults.
make_photo() {
    log "making a 4000 x 3000 JPEG"
    local band
    for band in r g b; do vips gaussnoise "$work/$band.v" 4000 3000 --sigma 40 --mean 128; done
    vips bandjoin "$work/r.v $work/g.v $work/b.v" "$work/noise.v"
    vips gaussblur "$work/noise.v" "$work/smooth.v" 1.2
    vips cast "$work/smooth.v" "$work/pixels.v" uchar
    vips copy "$work/pixels.v" "$work/photos/photo.jpg" --interpretation srgb
    rm -f "$work"/*.v
}

# Median wall time in ms of one whole vipsthumbnail process for the size argument (the median, as for our
# side, so that a burst of other work on the machine does not decide the ratio).
time_vipsthumbnail() {
    local size=$1 command
    command="vipsthumbnail '$work/photos/photo.jpg' -s '$size' -o '$work/peer/out.jpg'"
    if command -v hyperfine >/dev/null; then
        hyperfine --warmup 3 --runs "$RUNS" --export-json "$work/hyperfine.json" "$command" >/dev/null
        python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"] * 1000)' \
            "$work/hyperfine.json"
        return
    fi
    local i start end times=()
    for i in 1 2 3; do eval "$command"; done
    for ((i = 0; i < RUNS; i++)); do
        start=$(date +%s%N)
        eval "$command"
        end=$(date +%s%N)
        times+=($((end - start)))
    done
    python3 -c 'import statistics,sys; print(statistics.median(map(int, sys.argv[1:])) / 1e6)' "${times[@]}"
}

main() {
    cd "$REPO"
    # shellcheck disable=SC2119  # its own tools, no arguments
    require_tools
    build_bench
    work=$(mktemp -d "${TMPDIR:-/tmp}/pictures-compare-XXXXXX")
    mkdir -p "$work/photos" "$work/tmp" "$work/peer"
    make_photo

    log "timing MakeDerivedImage in the process (median of $REPETITIONS runs of ${MIN_TIME} s per case)"
    "$BUILD/bin/pictures_bench" --benchmark_min_time="$MIN_TIME" --benchmark_repetitions="$REPETITIONS" \
        --benchmark_report_aggregates_only=true --benchmark_out="$work/ours.json" \
        --benchmark_out_format=json "$work/photos/photo.jpg" "$work/tmp" >&2
    log "timing vipsthumbnail, $RUNS whole runs per size"
    local peer_thumbnail peer_large
    peer_thumbnail=$(time_vipsthumbnail '48x48!')
    peer_large=$(time_vipsthumbnail '1024x768')

    python3 - "$work/ours.json" "$peer_thumbnail" "$peer_large" <<'PY'
import json, sys

ours = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
peer = {"thumbnail": float(sys.argv[2]), "large": float(sys.argv[3])}
label = {"thumbnail": "48 x 48 thumbnail", "large": ".large 1024 x 768"}

def case(name, threads):
    return ours[f"{name}/real_time/threads:{threads}"]

def verdict(met):
    return "met" if met else "MISSED"

print("4000 x 3000 JPEG            ours (ms)  vipsthumbnail (ms)  ratio  goal <= 0.50")
for name in ("thumbnail", "large"):
    mine = case(name, 1)["real_time"]
    ratio = mine / peer[name]
    print(f"{label[name]:<26} {mine:9.1f}  {peer[name]:18.1f}  {ratio:5.2f}  {verdict(ratio <= 0.5)}")
print()
print("2 requests at once          1 thread (/s)  2 threads (/s)  ratio  goal >= 1.60")
for name in ("thumbnail", "large"):
    one = case(name, 1)["items_per_second"]
    two = case(name, 2)["items_per_second"]
    print(f"{label[name]:<26} {one:13.1f}  {two:14.1f}  {two / one:5.2f}  {verdict(two / one >= 1.6)}")
PY
}

main "$@"
