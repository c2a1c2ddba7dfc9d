#!/usr/bin/env bash
# Compares Vellumport Server with nginx on the same folder over loopback in the same run:
#   a. listing a folder of 10,000 files (wrk, keep-alive, requests/s): ours GET /big/.dir, nginx's XML
#      autoindex of /big/,
#   b. how the time of one listing grows from 10,000 to 100,000 files (median of curl runs),
#   c. one 1 GiB upload in one request (curl): ours POST /upload/<name>, nginx WebDAV PUT.
# a and c are medians of alternating runs (ours, nginx, ours, ...) with their spread, and the ratio is the
# median of the pairwise ratios. Prints both figures, the ratio and the goal. Misses are reported, not
# failed on; the exit status is non-zero only when a tool is missing or a server does not start.
#
# Environment: BENCH_UPLOAD_MIB (1024), BENCH_RUNS (5 runs per server of a; c takes 3),
# BENCH_WRK_SECONDS (5), BENCH_LATENCY_RUNS (15),
# BENCH_SKIP_BUILD=1 to use build-bench as is, BENCH_SERVER=/path/to/VellumportServer to measure another
# build (no build then).
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

readonly BENCH_NAME=listing_upload_compare PROBE_PATH=/hello.txt  # the prefix of messages; a file to probe
readonly UPLOAD_MIB=${BENCH_UPLOAD_MIB:-1024}
readonly WRK_SECONDS=${BENCH_WRK_SECONDS:-5}
readonly LATENCY_RUNS=${BENCH_LATENCY_RUNS:-15}
readonly WRK_RUNS=${BENCH_RUNS:-5} UPLOAD_RUNS=${BENCH_UPLOAD_RUNS:-5} UPLOAD_CAP_SECONDS=120 SETTLE_SECONDS=${BENCH_SETTLE_SECONDS:-3} SMALL_FOLDER=10000 LARGE_FOLDER=100000

require_webdav() {  # nginx serves the PUT of c only with its WebDAV module
    if ! "$NGINX" -V 2>&1 | grep -q http_dav_module; then
        echo "$BENCH_NAME: this nginx has no WebDAV module (http_dav_module)" >&2
        exit 3
    fi
}

make_files() {
    log "making folders of $SMALL_FOLDER and $LARGE_FOLDER empty files and a ${UPLOAD_MIB} MiB file of random bytes"
    mkdir -p "$work/share/upload"
    echo hello >"$work/share/hello.txt"
    python3 - "$work/share/big" "$SMALL_FOLDER" "$work/share/huge" "$LARGE_FOLDER" <<'EOF'
import os, sys
for folder, count in ((sys.argv[1], int(sys.argv[2])), (sys.argv[3], int(sys.argv[4]))):
    os.mkdir(folder)
    for i in range(count):
        os.close(os.open(f"{folder}/f{i:06d}", os.O_WRONLY | os.O_CREAT, 0o644))
EOF
    # The upload's source lies outside the shared folder and stays in the page cache.
    dd if=/dev/urandom of="$work/upload.bin" bs=1M count="$UPLOAD_MIB" status=none
    sync
    cat "$work/upload.bin" >/dev/null
}

listing_url() {  # name folder
    if [[ $1 == ours ]]; then echo "http://127.0.0.1:$ours_port/$2/.dir"; else echo "http://127.0.0.1:$nginx_port/$2/"; fi
}

check_listing() {  # name folder count: one listing must be 200 and name every file
    local code names
    code=$(curl -s --max-time 60 -u "$ACCOUNT_USER:$ACCOUNT_PASSWORD" -o "$work/listing.xml" -w '%{http_code}' \
        "$(listing_url "$1" "$2")") || true
    names=$(grep -o '>f[0-9]\{6\}</' "$work/listing.xml" | sort -u | wc -l)
    log "   $1 /$2: status $code, $names of $3 files listed, $(stat -c %s "$work/listing.xml") bytes"
    result[check]+=" $1 /$2: $code, $names/$3;"
}

run_wrk() {  # url seconds: wrk's whole output
    wrk -t2 -c4 -d"$2"s -H "Authorization: Basic $AUTH" -H 'Connection: keep-alive' "$1"
}

bench_listing_rate() {
    local run name out rps non2xx
    log "a. listing of $SMALL_FOLDER files, 4 keep-alive connections, 2 threads, $WRK_RUNS runs of" \
        "${WRK_SECONDS} s each, the servers taking turns (after a 2 s warm-up each)"
    for name in ours nginx; do
        run_wrk "$(listing_url "$name" big)" 2 >/dev/null
        result[rps_$name]="" result[non2xx_$name]=0
    done
    for run in $(seq "$WRK_RUNS"); do
        for name in ours nginx; do
            out=$(run_wrk "$(listing_url "$name" big)" "$WRK_SECONDS")
            printf '%s\n' "$out" | sed "s/^/   run $run $name | /" >&2
            rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
            result[rps_$name]+=" ${rps:-0}"
            non2xx=$(awk '/Non-2xx or 3xx/ {n = $NF} END {print n + 0}' <<<"$out")
            result[non2xx_$name]=$((${result[non2xx_$name]} + non2xx))
        done
    done
}

median_listing_ms() {  # name folder: median time of LATENCY_RUNS single listings, one connection each
    local i times=()
    for ((i = 0; i < LATENCY_RUNS; i++)); do
        times+=("$(curl -s --max-time 60 -u "$ACCOUNT_USER:$ACCOUNT_PASSWORD" -o /dev/null -w '%{time_total}' \
            "$(listing_url "$1" "$2")")")
    done
    printf '%s\n' "${times[@]}" | sort -g | awk '{t[NR] = $1} END {printf "%.1f", 1000 * t[int((NR + 1) / 2)]}'
}

bench_listing_growth() {
    local name folder
    log "b. median time of one listing, $LATENCY_RUNS runs per folder and server"
    for name in ours nginx; do
        for folder in big huge; do
            result[ms_${name}_$folder]=$(median_listing_ms "$name" "$folder")
            log "   $name /$folder: ${result[ms_${name}_$folder]} ms"
        done
        result[growth_$name]=$(ratio "${result[ms_${name}_huge]}" "${result[ms_${name}_big]}")
    done
}

# name: "<bytes/s> <bytes stored> <durable bytes/s>" of one upload of upload.bin to /upload/big.bin; the
# durable figure also counts, for nginx, a sync right after its answer (ours is durable when it answers)
upload_once() {
    local url out code size seconds stored speed=0 durable=0 status=0 start synced
    local args=(-s --max-time "$UPLOAD_CAP_SECONDS" -u "$ACCOUNT_USER:$ACCOUNT_PASSWORD" -H 'Expect:'
        -T "$work/upload.bin" -o /dev/null -w '%{http_code} %{size_upload} %{time_total}')
    if [[ $1 == ours ]]; then
        url=http://127.0.0.1:$ours_port/upload/big.bin
        args+=(-X POST)
    else
        url=http://127.0.0.1:$nginx_port/upload/big.bin
    fi
    out=$(curl "${args[@]}" "$url") || status=$?
    start=$(date +%s.%N)
    [[ $1 == nginx ]] && sync
    synced=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
    read -r code size seconds <<<"$out"
    stored=$(stat -c %s "$work/share/upload/big.bin" 2>/dev/null || echo none)
    if [[ $status != 0 || ! $code =~ ^20[0-4]$ || $stored != $((UPLOAD_MIB * 1048576)) ]]; then
        echo "$BENCH_NAME: $1 answered $code after $size bytes (curl status $status)" >&2
    else
        speed=$(awk -v b="$size" -v t="$seconds" 'BEGIN { print b / t }')
        durable=$speed
        [[ $1 == nginx ]] && durable=$(awk -v b="$size" -v t="$seconds" -v s="$synced" 'BEGIN { print b / (t + s) }')
    fi
    echo "$speed $stored $durable"
}

# Each upload starts on a quiet disk: without this one run's write-back, or the discard of its freed
# blocks, lands in the next run, and only ours waits for the disk before it answers.
settle_disk() {
    sync
    sleep "$SETTLE_SECONDS"
}

bench_upload() {
    local run name speed stored durable
    log "c. ${UPLOAD_MIB} MiB upload in one request, $UPLOAD_RUNS runs each, the servers taking turns"
    result[up_ours]="" result[up_nginx]="" result[durable_ours]="" result[durable_nginx]=""
    result[cmp_ours]="not compared"
    settle_disk
    for run in $(seq "$UPLOAD_RUNS"); do
        for name in ours nginx; do
            read -r speed stored durable < <(upload_once "$name")
            log "   run $run $name: $(mib_per_s "$speed") MiB/s ($(mib_per_s "$durable") MiB/s durable), stored $stored bytes"
            result[up_$name]+=" $speed"
            result[durable_$name]+=" $durable"
            result[stored_$name]+=" $stored"
            if [[ $name == ours && $run == 1 ]]; then
                cmp -s "$work/upload.bin" "$work/share/upload/big.bin" && result[cmp_ours]=same || result[cmp_ours]=DIFFERENT
            fi
            rm -f "$work/share/upload/big.bin"
            settle_disk
        done
    done
}

row() { printf '%-40s %24s %24s %20s  %-12s %s\n' "$@"; }

print_summary() {
    local rps_ratio up_ratio
    rps_ratio=$(ratio_median "${result[rps_ours]}" "${result[rps_nginx]}")
    up_ratio=$(ratio_median "${result[up_ours]}" "${result[up_nginx]}")
    echo
    echo "Vellumport Server (${BENCH_SERVER:-$(git -C "$REPO" describe --always --dirty 2>/dev/null)}) vs" \
        "$("$NGINX" -v 2>&1 | sed 's/.*version: //'), $(nproc) cores, loopback, CPU idle before the run" \
        "${result[idle]} % (other work on the machine lowers both figures)"
    echo "a and c: median (min-max) of alternating runs ($WRK_RUNS and $UPLOAD_RUNS each); the ratio is the" \
        "median of the pairwise ratios"
    row benchmark ours nginx ratio goal result
    # shellcheck disable=SC2086  # the lists split into their values
    row "a. $SMALL_FOLDER-file listing (requests/s)" "$(spread 1 1 ${result[rps_ours]})" \
        "$(spread 1 1 ${result[rps_nginx]})" "$(ratio_spread "${result[rps_ours]}" "${result[rps_nginx]}")" \
        ">= 1.50" "$(verdict "$rps_ratio" ">=" 1.5)"
    row "b. listing time, $LARGE_FOLDER / $SMALL_FOLDER files" "${result[growth_ours]} x" \
        "${result[growth_nginx]} x" "-" "ours <= 11 x" "$(verdict "${result[growth_ours]}" "<=" 11)"
    # shellcheck disable=SC2086
    row "c. ${UPLOAD_MIB} MiB upload (MiB/s)" "$(spread 1048576 1 ${result[up_ours]})" \
        "$(spread 1048576 1 ${result[up_nginx]})" "$(ratio_spread "${result[up_ours]}" "${result[up_nginx]}")" \
        ">= 1.00" "$(verdict "$up_ratio" ">=" 1.0)"
    # shellcheck disable=SC2086
    row "c. the same, durable on both sides" "$(spread 1048576 1 ${result[durable_ours]})" \
        "$(spread 1048576 1 ${result[durable_nginx]})" \
        "$(ratio_spread "${result[durable_ours]}" "${result[durable_nginx]}")" "-" "-"
    echo
    echo "a. non-2xx/3xx answers: ours ${result[non2xx_ours]}, nginx ${result[non2xx_nginx]}; one listing each" \
        "(status, files named/files):${result[check]}"
    echo "b. median of $LATENCY_RUNS listings, new connection each: ours ${result[ms_ours_big]} ms /" \
        "${result[ms_ours_huge]} ms, nginx ${result[ms_nginx_big]} ms / ${result[ms_nginx_huge]} ms" \
        "($SMALL_FOLDER / $LARGE_FOLDER files)"
    echo "c. ours fsyncs the file (and its folder) before it answers; nginx does not, so part of its" \
        "upload may still be in the page cache when it answers (the second row adds a sync after nginx's answer). Each run starts after a sync and ${SETTLE_SECONDS} s of quiet. Bytes stored per run: ours${result[stored_ours]}," \
        "nginx${result[stored_nginx]}; ours compared byte for byte once: ${result[cmp_ours]}."
}

main() {
    require_tools cmp
    require_webdav
    build_and_start_servers "$BENCH_DIR/nginx_listing_upload.conf.in" "$(ssha_hash "$ACCOUNT_PASSWORD")"
    result[check]=""
    check_listing ours big "$SMALL_FOLDER"
    check_listing nginx big "$SMALL_FOLDER"
    check_listing ours huge "$LARGE_FOLDER"
    check_listing nginx huge "$LARGE_FOLDER"
    bench_listing_rate
    bench_listing_growth
    bench_upload
    print_summary
}

main "$@"
