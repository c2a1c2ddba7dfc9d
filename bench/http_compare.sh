#!/usr/bin/env bash
# Compares Vellumport Server with nginx serving the same folder over loopback in the same run:
#   a. one 1 GiB download on one connection (curl, MiB/s),
#   b. a 4 KiB file over 8 keep-alive connections (wrk, requests/s),
#   c. extra resident memory for 100 idle keep-alive connections,
#   d. resident memory with 2,000 idle connections and a normal client's time per request meanwhile.
# a and b are medians of alternating runs (ours, nginx, ours, ...) with their spread, and the ratio is
# the median of the pairwise ratios. Prints both figures, the ratio ours/nginx and the goal. Misses are
# reported, not failed on; the exit status is non-zero only when a tool is missing or a server does not start.
#
# Environment: BENCH_BIG_MIB (1024), BENCH_RUNS (5, runs per server of a and b), BENCH_WRK_SECONDS (5),
# BENCH_SKIP_BUILD=1 to use build-bench as is,
# BENCH_SERVER=/path/to/VellumportServer to measure another build (no build then), BENCH_NGINX_HASH=ssha|apr1
# (ssha: nginx checks the password with one SHA-1, as cheap as our check; apr1: 1000 rounds of MD5 on
# every request, which caps nginx's small-file rate far below its serving speed).
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

readonly BENCH_NAME=http_compare PROBE_PATH=/small.bin  # the prefix of messages; a file to probe
readonly BIG_MIB=${BENCH_BIG_MIB:-1024}
readonly WRK_SECONDS=${BENCH_WRK_SECONDS:-5}
readonly RUNS=${BENCH_RUNS:-5}
readonly DOWNLOAD_CAP_SECONDS=60 IDLE_CONNECTIONS=100 MANY_CONNECTIONS=2000 LATENCY_REQUESTS=200
readonly NGINX_HASH=${BENCH_NGINX_HASH:-ssha}

make_files() {
    log "writing the test files (${BIG_MIB} MiB and 4 KiB of random bytes)"
    mkdir -p "$work/share"
    dd if=/dev/urandom of="$work/share/big.bin" bs=1M count="$BIG_MIB" status=none
    head -c 4096 /dev/urandom >"$work/share/small.bin"
    sync "$work/share/big.bin"  # no write-back competes with the measurements
    cat "$work/share/big.bin" >/dev/null  # both servers start with the file in the page cache
}

password_hash() {  # password: an htpasswd hash in the scheme NGINX_HASH names
    if [[ $NGINX_HASH == apr1 ]]; then
        openssl passwd -apr1 "$1"
    else
        ssha_hash "$1"
    fi
}

download_speed() {  # port: bytes/s of one download of big.bin; "<speed> partial" when it hit the time cap
    local out code size speed status=0
    out=$(curl -s --max-time "$DOWNLOAD_CAP_SECONDS" -u "$ACCOUNT_USER:$ACCOUNT_PASSWORD" -o /dev/null \
        -w '%{http_code} %{size_download} %{speed_download}' "http://127.0.0.1:$1/big.bin") || status=$?
    read -r code size speed <<<"$out"
    if ((status == 28)); then
        echo "$speed partial"
    elif [[ $status != 0 || $code != 200 || $size != $((BIG_MIB * 1048576)) ]]; then
        echo "$BENCH_NAME: port $1 answered $code with $size bytes (curl status $status)" >&2
        echo 0
    else
        echo "$speed"
    fi
}

bench_download() {
    local run name port speed partial
    log "a. ${BIG_MIB} MiB download, $RUNS runs each, the servers taking turns (a download is cut after" \
        "$DOWNLOAD_CAP_SECONDS s and its average so far counts)"
    result[dl_ours]="" result[dl_nginx]="" result[dl_note]=""
    for run in $(seq "$RUNS"); do
        for name in ours nginx; do
            port=${name}_port
            read -r speed partial < <(download_speed "${!port}")
            log "   run $run $name: $(mib_per_s "$speed") MiB/s${partial:+ (cut after $DOWNLOAD_CAP_SECONDS s)}"
            result[dl_$name]+=" $speed"
            if [[ $partial ]]; then
                result[dl_note]+="a. $name run $run: cut after $DOWNLOAD_CAP_SECONDS s, the figure is its average rate so far. "
            fi
        done
    done
}

run_wrk() {  # port seconds: wrk's whole output
    wrk -t2 -c8 -d"$2"s -H "Authorization: Basic $AUTH" -H 'Connection: keep-alive' \
        "http://127.0.0.1:$1/small.bin"
}

bench_small_requests() {
    local run name port out rps non2xx
    log "b. 4 KiB file, 8 keep-alive connections, 2 threads, $RUNS runs of ${WRK_SECONDS} s each, the" \
        "servers taking turns (after a 2 s warm-up each)"
    for name in ours nginx; do
        port=${name}_port
        run_wrk "${!port}" 2 >/dev/null
        result[rps_$name]="" result[non2xx_$name]=0 result[sockerr_$name]=""
    done
    for run in $(seq "$RUNS"); do
        for name in ours nginx; do
            port=${name}_port
            out=$(run_wrk "${!port}" "$WRK_SECONDS")
            printf '%s\n' "$out" | sed "s/^/   run $run $name | /" >&2
            rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
            result[rps_$name]+=" ${rps:-0}"
            non2xx=$(awk '/Non-2xx or 3xx/ {n = $NF} END {print n + 0}' <<<"$out")
            result[non2xx_$name]=$((${result[non2xx_$name]} + non2xx))
            result[sockerr_$name]+=$(sed -n "s/^ *Socket errors: */ run $run: /p" <<<"$out")
        done
    done
}

process_tree() {  # pid: the pid and its children's, one a line
    echo "$1"
    pgrep -P "$1" || true
}

bench_idle_memory() {
    local name port pid before after open pids
    log "c. resident memory for $IDLE_CONNECTIONS idle keep-alive connections"
    for name in ours nginx; do
        port=${name}_port
        pid=${name}_pid
        mapfile -t pids < <(process_tree "${!pid}")
        read -r before after open < <(python3 "$BENCH_DIR/idle_connections.py" "${!port}" /small.bin "$AUTH" \
            --count "$IDLE_CONNECTIONS" --pids "${pids[@]}")
        log "   $name: VmRSS $before KiB before, $after KiB with $open connections open"
        result[rss_before_$name]=$before result[rss_extra_$name]=$((after - before)) result[open_$name]=$open
        sleep 1  # the connections are closed; let the server notice before the next one
    done
}

bench_many_idle() {
    local name port pid before after open ms pids
    log "d. $MANY_CONNECTIONS idle keep-alive connections: resident memory, and a normal client's" \
        "median time per request ($LATENCY_REQUESTS requests) while they are open"
    for name in ours nginx; do
        port=${name}_port
        pid=${name}_pid
        mapfile -t pids < <(process_tree "${!pid}")
        read -r before after open ms < <(python3 "$BENCH_DIR/idle_connections.py" "${!port}" /small.bin "$AUTH" \
            --count "$MANY_CONNECTIONS" --latency "$LATENCY_REQUESTS" --pids "${pids[@]}") || true
        log "   $name: VmRSS $after KiB with ${open:-0} connections open, ${ms:-n/a} ms per request"
        result[many_rss_$name]=${after:-0} result[many_open_$name]=${open:-0} result[many_ms_$name]=${ms:-n/a}
        sleep 2  # the connections are closed; let the server notice before the next one
    done
}

row() { printf '%-36s %24s %24s %20s  %-9s %s\n' "$@"; }

print_summary() {
    local dl_ratio rps_ratio extra_mib nginx_extra_mib
    dl_ratio=$(ratio_median "${result[dl_ours]}" "${result[dl_nginx]}")
    rps_ratio=$(ratio_median "${result[rps_ours]}" "${result[rps_nginx]}")
    extra_mib=$(awk -v k="${result[rss_extra_ours]}" 'BEGIN { printf "%.1f", k / 1024 }')
    nginx_extra_mib=$(awk -v k="${result[rss_extra_nginx]}" 'BEGIN { printf "%.1f", k / 1024 }')
    echo
    echo "Vellumport Server (${BENCH_SERVER:-$(git -C "$REPO" describe --always --dirty 2>/dev/null)}) vs" \
        "$("$NGINX" -v 2>&1 | sed 's/.*version: //') ($NGINX_HASH password), $(nproc) cores, loopback," \
        "CPU idle before the run ${result[idle]} % (other work on the machine lowers both figures)"
    echo "a and b: median (min-max) of $RUNS alternating runs each; the ratio is the median of the pairwise ratios"
    row benchmark ours nginx "ratio" goal result
    # shellcheck disable=SC2086  # the lists split into their values
    row "a. ${BIG_MIB} MiB download (MiB/s)" "$(spread 1048576 1 ${result[dl_ours]})" \
        "$(spread 1048576 1 ${result[dl_nginx]})" "$(ratio_spread "${result[dl_ours]}" "${result[dl_nginx]}")" \
        ">= 1.00" "$(verdict "$dl_ratio" ">=" 1.0)"
    # shellcheck disable=SC2086
    row "b. 4 KiB keep-alive (requests/s)" "$(spread 1 0 ${result[rps_ours]})" "$(spread 1 0 ${result[rps_nginx]})" \
        "$(ratio_spread "${result[rps_ours]}" "${result[rps_nginx]}")" ">= 1.20" "$(verdict "$rps_ratio" ">=" 1.2)"
    row "c. extra RSS, $IDLE_CONNECTIONS idle conns (MiB)" "$extra_mib" "$nginx_extra_mib" "-" "< 40 MiB" \
        "$(verdict "$extra_mib" "<" 40)"
    row "d. RSS, $MANY_CONNECTIONS idle conns (MiB)" "$((result[many_rss_ours] / 1024))" \
        "$((result[many_rss_nginx] / 1024))" "-" "-" "(was 139)"
    row "d. a client's request meanwhile (ms)" "${result[many_ms_ours]}" "${result[many_ms_nginx]}" "-" "-" \
        "(was 10)"
    echo
    echo "b. non-2xx/3xx answers: ours ${result[non2xx_ours]}, nginx ${result[non2xx_nginx]};" \
        "socket errors: ours${result[sockerr_ours]:- none}; nginx${result[sockerr_nginx]:- none}"
    if [[ -n ${result[dl_note]} ]]; then echo "${result[dl_note]% }"; fi
    echo "c. idle RSS before: ours $((result[rss_before_ours] / 1024)) MiB, nginx" \
        "$((result[rss_before_nginx] / 1024)) MiB (master + workers); connections still open at the" \
        "measurement: ours ${result[open_ours]}, nginx ${result[open_nginx]} of $IDLE_CONNECTIONS"
    echo "d. connections still open at the measurement: ours ${result[many_open_ours]}," \
        "nginx ${result[many_open_nginx]} of $MANY_CONNECTIONS"
}

main() {
    # shellcheck disable=SC2119  # no tools beyond the common ones
    require_tools
    build_and_start_servers "$BENCH_DIR/nginx.conf.in" "$(password_hash "$ACCOUNT_PASSWORD")"
    # Memory first, while both servers are fresh.
    bench_idle_memory
    bench_many_idle
    bench_download
    bench_small_requests
    print_summary
}

main "$@"
