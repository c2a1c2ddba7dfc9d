# shellcheck shell=bash
# What the benchmarks that compare Vellumport Server with nginx share: the account, the build, starting
# and stopping both servers, the free ports, the idle CPU and the arithmetic of the summary.
# Sourced by http_compare.sh and listing_upload_compare.sh after their `set -euo pipefail`.
#
# The sourcing script sets, before it calls these functions:
#   BENCH_NAME   the prefix of its messages (http_compare, ...),
#   PROBE_PATH   a file in the shared folder that wait_until_serving asks for (/small.bin, ...),
# and in build_and_start_servers: work (mktemp -d), ours_port and nginx_port (free_ports).
# Variables the sourcing script assigns or reads, checked through it (shellcheck -x on the script).
# shellcheck disable=SC2154,SC2034

readonly ACCOUNT_USER=u ACCOUNT_PASSWORD=pw
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH_DIR")
AUTH=$(printf %s "$ACCOUNT_USER:$ACCOUNT_PASSWORD" | base64)
readonly BENCH_DIR REPO AUTH
readonly SERVER=${BENCH_SERVER:-$REPO/build-bench/bin/VellumportServer}

work=""
ours_pid=""
nginx_pid=""
NGINX=""
declare -A result=()

log() { printf '== %s\n' "$*" >&2; }

find_tool() {  # prints the path of a tool, looking in sbin too (nginx lives there)
    PATH=$PATH:/usr/sbin:/sbin command -v "$1" || true
}

require_tools() {  # [extra tool ...]: exits 3 when one is missing; sets NGINX
    "$REPO/scripts/install-deps" --bench >&2  # the benchmark tools are not part of a user's install
    local missing=() tool
    for tool in cmake ninja nginx wrk curl openssl python3 base64 "$@"; do
        [[ -n $(find_tool "$tool") ]] || missing+=("$tool")
    done
    if ((${#missing[@]})); then
        echo "$BENCH_NAME: missing ${missing[*]} (scripts/install-deps --bench installs them)" >&2
        exit 3
    fi
    NGINX=$(find_tool nginx)
}

build_server() {  # one release build in build-bench for every benchmark
    if [[ -n ${BENCH_SERVER:-} || (${BENCH_SKIP_BUILD:-} == 1 && -x $SERVER) ]]; then return; fi
    log "building the server (release) in build-bench"
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMPORT_TESTS=OFF \
        -DVELLUMPORT_SANITIZE=OFF >/dev/null
    cmake --build build-bench -j2 >/dev/null
}

stop_process() {  # SIGTERM, then up to 5 s for the process to end, then SIGKILL
    local pid=$1 _
    [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {  # the EXIT trap: stops both servers and removes the work folder
    if [[ -n $ours_pid ]] && ! kill -0 "$ours_pid" 2>/dev/null; then
        echo "$BENCH_NAME: our server ended by itself; the end of its output:" >&2
        tail -n 20 "$work/ours/stdout.log" "$work/ours/stderr.log" >&2 || true
    fi
    stop_process "$ours_pid"
    stop_process "$nginx_pid"
    if [[ -n $work ]]; then rm -rf "$work"; fi
}

free_ports() {  # two distinct free loopback ports
    python3 -c '
import socket
a, b = socket.socket(), socket.socket()
a.bind(("127.0.0.1", 0)); b.bind(("127.0.0.1", 0))
print(a.getsockname()[1], b.getsockname()[1])'
}

wait_until_serving() {  # port: up to 10 s for an authenticated answer for PROBE_PATH
    local _
    for _ in $(seq 100); do
        curl -sf --max-time 2 -o /dev/null -u "$ACCOUNT_USER:$ACCOUNT_PASSWORD" "http://127.0.0.1:$1$PROBE_PATH" && return 0
        sleep 0.1
    done
    echo "$BENCH_NAME: nothing serves on port $1" >&2
    return 1
}

start_ours() {  # serves $work/share on ours_port
    # Private settings and runtime folders; env execs the server, so $! is the server's own pid.
    local private=(env XDG_CONFIG_HOME="$work/ours/cfg" XDG_RUNTIME_DIR="$work/ours/run"
        XDG_CACHE_HOME="$work/ours/cache" HOME="$work/ours/home" TMPDIR="$work/ours/tmp")
    mkdir -p "$work/ours/cfg" "$work/ours/home" "$work/ours/tmp" "$work/ours/run"
    chmod 0700 "$work/ours/run"
    printf %s "$ACCOUNT_PASSWORD" | "${private[@]}" "$SERVER" --user "$ACCOUNT_USER" --password-stdin \
        --folder "$work/share" --port "$ours_port" >/dev/null
    "${private[@]}" "$SERVER" --headless >"$work/ours/stdout.log" 2>"$work/ours/stderr.log" &
    ours_pid=$!
    wait_until_serving "$ours_port"
}

ssha_hash() {  # password: an htpasswd {SSHA} entry, one salted SHA-1
    local salt
    salt=$(openssl rand -hex 4)
    printf '{SSHA}%s' "$({ printf %s "$1$salt" | openssl dgst -sha1 -binary; printf %s "$salt"; } | base64 -w0)"
}

start_nginx() {  # template hash: nginx in the foreground on nginx_port, the account's password as hash
    local template=$1 hash=$2 prefix=$work/nginx user_line=""
    mkdir -p "$prefix"
    # Workers read the files as we do; the directive is only allowed to a master started by root.
    [[ $(id -u) == 0 ]] && user_line="user $(id -un) $(id -gn);"
    printf '%s:%s\n' "$ACCOUNT_USER" "$hash" >"$prefix/htpasswd"
    sed -e "s|@USER_LINE@|$user_line|" -e "s|@PREFIX@|$prefix|g" -e "s|@PORT@|$nginx_port|" \
        -e "s|@ROOT@|$work/share|" "$template" >"$prefix/nginx.conf"
    "$NGINX" -p "$prefix" -e "$prefix/error.log" -c "$prefix/nginx.conf" 2>"$prefix/stderr.log" &
    nginx_pid=$!
    wait_until_serving "$nginx_port"
}

idle_cpu_percent() {  # share of idle CPU time over one second
    local a b
    a=$(awk '/^cpu / {print $5 + $6, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9}' /proc/stat)
    sleep 1
    b=$(awk '/^cpu / {print $5 + $6, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9}' /proc/stat)
    awk -v a="$a" -v b="$b" 'BEGIN { split(a, x, " "); split(b, y, " ")
        printf "%.0f", 100 * (y[1] - x[1]) / (y[2] - x[2]) }'
}

max() { awk -v a="$1" -v b="$2" 'BEGIN { print (b + 0 > a + 0) ? b : a }'; }

# Figures are lists of values, one a run, the two servers taking turns run by run (A B A B ...), so that
# other work on the machine hits both alike. A figure is quoted as its median with the spread (min-max),
# never as its best run; a ratio is taken pair by pair (run i of ours against run i of the peer).
stats() {  # value...: "median min max" (the middle two averaged for an even count); "n/a" for none
    printf '%s\n' "$@" | sort -g | awk 'NF { v[++n] = $1 } END {
        if (n == 0) { print "n/a n/a n/a"; exit }
        m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2; print m, v[1], v[n] }'
}
median() { local m _; read -r m _ < <(stats "$@"); echo "$m"; }
pair_ratios() {  # "a1 a2 ..." "b1 b2 ...": a_i / b_i, one a line (pairs with a 0 left out)
    awk -v a="$1" -v b="$2" 'BEGIN { n = split(a, x, " "); split(b, y, " ")
        for (i = 1; i <= n; i++) if (y[i] + 0 > 0 && x[i] + 0 > 0) printf "%.4f\n", x[i] / y[i] }'
}
spread() {  # divisor decimals value...: "median (min-max)", each value divided by divisor
    local divisor=$1 decimals=$2 m lo hi
    shift 2
    read -r m lo hi < <(stats "$@")
    awk -v m="$m" -v lo="$lo" -v hi="$hi" -v d="$divisor" -v p="$decimals" 'BEGIN {
        if (m == "n/a") { print "n/a"; exit }
        f = "%." p "f"; printf f " (" f "-" f ")", m / d, lo / d, hi / d }'
}
ratio_spread() {  # "ours values" "peer values": the median pairwise ratio with its spread
    local ratios
    mapfile -t ratios < <(pair_ratios "$1" "$2")
    spread 1 2 "${ratios[@]}"
}
ratio_median() {  # "ours values" "peer values": the median pairwise ratio alone, or n/a
    local ratios
    mapfile -t ratios < <(pair_ratios "$1" "$2")
    median "${ratios[@]}"
}
mib_per_s() { awk -v v="$1" 'BEGIN { printf "%.1f", v / 1048576 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 > 0) printf "%.2f", a / b; else print "n/a" }'; }
verdict() {  # value op limit, op one of >=, <=, <: met, MISSED or n/a (no value)
    awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN {
        ok = (op == ">=") ? (v + 0 >= l + 0) : (op == "<=") ? (v + 0 <= l + 0) : (v + 0 < l + 0)
        print (v == "n/a") ? "n/a" : ok ? "met" : "MISSED" }'
}

# Builds the server, makes the work folder with the script's files (make_files) and starts both
# servers: ours, and nginx from the config template $1 with the password hash $2.
build_and_start_servers() {
    cd "$REPO" || exit
    build_server
    trap cleanup EXIT
    trap 'exit 130' INT TERM
    work=$(mktemp -d "${TMPDIR:-/tmp}/vellumport-bench.XXXXXX")
    read -r ours_port nginx_port < <(free_ports)
    make_files
    result[idle]=$(idle_cpu_percent)
    log "starting our server on 127.0.0.1:$ours_port and nginx on 127.0.0.1:$nginx_port"
    start_ours
    start_nginx "$1" "$2"
}
