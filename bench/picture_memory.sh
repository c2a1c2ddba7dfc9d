#!/usr/bin/env bash
# Peak memory of making one 48 x 48 thumbnail, each in a fresh process, as a connection thread makes it:
#   a. an interlaced 16384 x 16384 PNG (16-bit RGBA: 2 GiB when decoded whole),
#   b. the same picture as a progressive JPEG (1.5 GiB of coefficients),
#   c. an 8192 x 8192 BMP (read whole through the other library),
#   d. an ordinary 12 MP photo (4000 x 3000 baseline JPEG, decoded a strip at a time),
# whether the picture was made or refused, and the MiB the process wrote to files (a pixel cache spilled to
# the temporary folder shows there; the thumbnail itself is a few KB). Prints one row per picture. What
# to look for: no peak far above the picture memory budget (256 MiB), nothing spilled, the 12 MP photo
# made. Nothing is failed on.
#
# BENCH_PROGRAM=/path/to/picture_memory_bench measures another build (an older commit, say); without it
# the program is built in release mode in build-bench-img. BENCH_SIDE (16384) sets the side of a and b.
set -euo pipefail

# BENCH_DIR, REPO, log and the arithmetic of the summaries; this script keeps its own build and cleanup.
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
readonly BUILD=$REPO/build-bench-img
readonly SIDE=${BENCH_SIDE:-16384}
PROGRAM=${BENCH_PROGRAM:-$BUILD/bin/picture_memory_bench}

cleanup() { [[ -n $work ]] && rm -rf "$work"; }
trap cleanup EXIT

require_tools() {
    "$REPO/scripts/install-deps" --bench >&2  # the benchmark tools are not part of a user's install
    local missing=() tool
    for tool in cmake ninja vips; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    if ((${#missing[@]})); then
        echo "picture_memory: missing ${missing[*]} (scripts/install-deps --bench installs them)" >&2
        exit 3
    fi
}

build_bench() {
    if [[ -n ${BENCH_PROGRAM:-} ]]; then return; fi
    log "building picture_memory_bench (release) in build-bench-img"
    cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMPORT_TESTS=OFF \
        -DVELLUMPORT_SANITIZE=OFF -DVELLUMPORT_BENCH=ON >/dev/null
    cmake --build "$BUILD" -j2 --target picture_memory_bench >/dev/null
}

make_pictures() {
    local pics=$work/share
    log "making the pictures (${SIDE} x ${SIDE} interlaced PNG and progressive JPEG, 8192 x 8192 BMP, 12 MP JPEG)"
    # Smooth ramps compress to a few MB, as the pictures of the report did.
    vips xyz "$work/xy.v" "$SIDE" "$SIDE"
    vips linear "$work/xy.v" "$work/ramp.v" "$(awk -v s="$SIDE" 'BEGIN { print 65535 / s }')" 0
    vips bandjoin "$work/ramp.v $work/ramp.v" "$work/rgba.v"
    vips cast "$work/rgba.v" "$work/rgba16.v" ushort
    vips copy "$work/rgba16.v" "$work/rgb16.v" --interpretation rgb16
    vips pngsave "$work/rgb16.v" "$pics/interlaced.png" --interlace --compression 1
    vips colourspace "$work/rgb16.v" "$work/srgb.v" srgb
    vips extract_band "$work/srgb.v" "$work/rgb.v" 0 --n 3
    vips jpegsave "$work/rgb.v" "$pics/progressive.jpg" --interlace
    vips crop "$work/rgb.v" "$work/bmp.v" 0 0 8192 8192
    vips magicksave "$work/bmp.v" "$pics/big.bmp" --format bmp
    vips crop "$work/rgb.v" "$work/photo.v" 0 0 4000 3000
    vips jpegsave "$work/photo.v" "$pics/photo.jpg"
    rm -f "$work"/*.v
}

# name file: one row: the peak RSS (MiB), made or refused, seconds, MiB written to files.
measure() {
    local name=$1 file=$2 peak outcome seconds written
    read -r peak outcome seconds written < <(TMPDIR=$work/tmp "$PROGRAM" "$work/share/.thumbnail/$file" "$work/tmp")
    printf '%-40s %10d  %-8s %8s  %10d\n' "$name" "$((peak / 1024))" "$outcome" "$seconds" "$((written / 1048576))"
}

main() {
    cd "$REPO"
    # shellcheck disable=SC2119  # its own tools, no arguments
    require_tools
    build_bench
    work=$(mktemp -d "${TMPDIR:-/tmp}/picture-memory-XXXXXX")
    mkdir -p "$work/share" "$work/tmp"
    make_pictures
    log "measuring ($PROGRAM)"
    printf '%-40s %10s  %-8s %8s  %10s\n' "thumbnail of" "peak (MiB)" "result" "time (s)" "written (MiB)"
    measure "a. interlaced ${SIDE}^2 16-bit RGBA PNG" interlaced.png
    measure "b. progressive ${SIDE}^2 JPEG" progressive.jpg
    measure "c. 8192^2 BMP" big.bmp
    measure "d. 12 MP baseline JPEG" photo.jpg
}

main "$@"
