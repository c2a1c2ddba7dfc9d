#!/usr/bin/env bash
# upnp_mapping.sh: how fast our server maps its HTTP port on a home router through UPnP, and removes it
# again, next to the peer client upnpc on the same router in the same run; and the UPnP worker's CPU
# while it idles with the mapping in place. The router is a real IGD daemon (miniupnpd) in network
# namespaces of this script's own, as the tests build it. Needs root.
set -euo pipefail

BENCH_NAME=upnp_mapping
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

readonly RUNS=${BENCH_RUNS:-5} IDLE_SECONDS=${BENCH_IDLE_SECONDS:-20} PORT=${BENCH_UPNP_PORT:-38240}
readonly STUN="$REPO/tests/support/fake_stun.py"
readonly URL=http://192.168.77.1:5000/rootDesc.xml
suffix=$$
WAN=vpbench-wan-$suffix ROUTER=vpbench-router-$suffix PC=vpbench-pc-$suffix
router_pid="" stun_pid="" server_pid=""

missing=()
for tool in ip python3 upnpc cmake ninja; do [[ -n $(find_tool "$tool") ]] || missing+=("$tool"); done
[[ -x /usr/sbin/miniupnpd ]] || missing+=(miniupnpd)
/usr/bin/python3 -c "import nftables" 2>/dev/null || missing+=(python3-nftables)
if ((${#missing[@]})); then
    echo "$BENCH_NAME: missing ${missing[*]} (scripts/install-deps installs them)" >&2
    exit 3
fi
if [[ $(id -u) -ne 0 ]]; then
    echo "$BENCH_NAME: needs root (network namespaces)" >&2
    exit 3
fi

cleanup_rig() {
    stop_process "$server_pid"
    stop_process "$router_pid"
    stop_process "$stun_pid"
    for ns in "$PC" "$ROUTER" "$WAN"; do ip netns del "$ns" 2>/dev/null || true; done
    [[ -n $work ]] && rm -rf "$work"
}
trap cleanup_rig EXIT

now_ms() { date +%s%3N; }

wait_for() {  # limit_ms command...: polls every 10 ms; fails when the limit passes
    local limit=$1 start
    shift
    start=$(now_ms)
    until "$@"; do
        (($(now_ms) - start < limit)) || return 1
        sleep 0.01
    done
}

mapped() { grep -q "^TCP:$PORT:" "$work/upnp.leases" 2>/dev/null; }
unmapped() { ! mapped; }

build_rig() {
    log "namespaces, NAT rules, STUN answer and the IGD daemon"
    for ns in "$WAN" "$ROUTER" "$PC"; do ip netns add "$ns" && ip -n "$ns" link set lo up; done
    ip -n "$ROUTER" link add r-wan type veth peer name w-up netns "$WAN"
    ip -n "$ROUTER" link add r-lan type veth peer name p-eth netns "$PC"
    ip -n "$WAN" addr add 198.51.100.1/24 dev w-up
    ip -n "$ROUTER" addr add 198.51.100.2/24 dev r-wan
    ip -n "$ROUTER" addr add 192.168.77.1/24 dev r-lan
    ip -n "$PC" addr add 192.168.77.10/24 dev p-eth
    ip -n "$WAN" link set w-up multicast on up
    ip -n "$ROUTER" link set r-wan multicast on up
    ip -n "$ROUTER" link set r-lan multicast on up
    ip -n "$PC" link set p-eth multicast on up
    ip -n "$ROUTER" route add default via 198.51.100.1
    ip -n "$PC" route add default via 192.168.77.1
    ip netns exec "$ROUTER" sysctl -qw net.ipv4.ip_forward=1
    cat >"$work/router.nft" <<'NFT'
flush ruleset
table inet filter {
    chain forward {
        type filter hook forward priority 0; policy drop;
        ct state established,related accept
        iifname "r-lan" oifname "r-wan" accept
        jump miniupnpd
    }
    chain miniupnpd { }
    chain prerouting { type nat hook prerouting priority -100; policy accept; jump prerouting_miniupnpd; }
    chain postrouting {
        type nat hook postrouting priority 100; policy accept;
        jump postrouting_miniupnpd
        oifname "r-wan" masquerade
    }
    chain prerouting_miniupnpd { }
    chain postrouting_miniupnpd { }
}
NFT
    ip netns exec "$ROUTER" /usr/bin/python3 -c 'import nftables,sys; n=nftables.Nftables(); rc,o,e=n.cmd(open(sys.argv[1]).read()); sys.stderr.write(e); sys.exit(rc)' "$work/router.nft"
    ip netns exec "$WAN" /usr/bin/python3 -u "$STUN" 198.51.100.1 3478 >"$work/stun.log" 2>&1 &
    stun_pid=$!
    cat >"$work/miniupnpd.conf" <<CONF
ext_ifname=r-wan
listening_ip=r-lan
http_port=5000
enable_natpmp=no
enable_upnp=yes
secure_mode=yes
system_uptime=yes
notify_interval=30
lease_file=$work/upnp.leases
friendly_name=Bench Router
uuid=7c0f21cf-2af3-4feb-af42-9642c30db8bb
allow 1024-65535 192.168.77.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
ext_perform_stun=yes
ext_stun_host=198.51.100.1
ext_stun_port=3478
CONF
    sleep 0.3
    ip netns exec "$ROUTER" /usr/sbin/miniupnpd -d -f "$work/miniupnpd.conf" -P "$work/miniupnpd.pid" \
        >"$work/miniupnpd.log" 2>&1 &
    router_pid=$!
    wait_for 15000 grep -q 'Port forwarding is now enabled' "$work/miniupnpd.log" ||
        { cat "$work/miniupnpd.log" >&2; exit 1; }
}

private() {  # the server's own settings and runtime folders
    env XDG_CONFIG_HOME="$work/ours/cfg" XDG_RUNTIME_DIR="$work/ours/run" HOME="$work/ours/home" \
        TMPDIR="$work/ours/tmp" "$@"
}

configure_ours() {
    mkdir -p "$work/ours/cfg" "$work/ours/run" "$work/ours/home" "$work/ours/tmp" "$work/share"
    chmod 700 "$work/ours/run"
    printf %s "$ACCOUNT_PASSWORD" | private "$SERVER" --user "$ACCOUNT_USER" --password-stdin \
        --folder "$work/share" --port "$PORT" >/dev/null
    private "$SERVER" --internet-discovery on --auto-signin on >/dev/null
}

worker_ticks() {  # user+system clock ticks of the server's UPnP worker thread
    local task
    for task in /proc/"$server_pid"/task/*; do
        if [[ $(cat "$task/comm" 2>/dev/null) == vp-upnp ]]; then
            awk '{ print $14 + $15 }' "$task/stat"
            return
        fi
    done
    echo 0
}

process_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }

run_ours() {  # appends to ours_map, ours_unmap, idle_worker, idle_process
    : >"$work/ours/stdout.log"
    ip netns exec "$PC" env XDG_CONFIG_HOME="$work/ours/cfg" XDG_RUNTIME_DIR="$work/ours/run" \
        HOME="$work/ours/home" TMPDIR="$work/ours/tmp" "$SERVER" --headless \
        >"$work/ours/stdout.log" 2>"$work/ours/stderr.log" &
    server_pid=$!
    wait_for 20000 grep -q "Server Start" "$work/ours/stdout.log" || { cat "$work/ours/stderr.log" >&2; exit 1; }
    local started done
    started=$(now_ms)
    wait_for 30000 mapped || { echo "$BENCH_NAME: our server mapped nothing" >&2; cat "$work/ours/stdout.log" >&2; exit 1; }
    done=$(now_ms)
    ours_map+=($((done - started)))

    sleep 1
    local w0 p0 w1 p1 hz
    hz=$(getconf CLK_TCK)
    w0=$(worker_ticks) p0=$(process_ticks)
    sleep "$IDLE_SECONDS"
    w1=$(worker_ticks) p1=$(process_ticks)
    idle_worker+=("$(awk -v t=$((w1 - w0)) -v hz="$hz" -v s="$IDLE_SECONDS" 'BEGIN { printf "%.3f", 100 * t / hz / s }')")
    idle_process+=("$(awk -v t=$((p1 - p0)) -v hz="$hz" -v s="$IDLE_SECONDS" 'BEGIN { printf "%.3f", 100 * t / hz / s }')")

    started=$(now_ms)
    kill -TERM "$server_pid"
    wait_for 10000 unmapped || { echo "$BENCH_NAME: our mapping stayed after the stop" >&2; exit 1; }
    done=$(now_ms)
    ours_unmap+=($((done - started)))
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}

run_peer() {  # appends to peer_map, peer_unmap (from scratch: discovery included), peer_map_url
    local started done
    started=$(now_ms)
    # -i: this router's WAN address lies in a documentation range, which upnpc takes for "not connected".
    ip netns exec "$PC" upnpc -i -r "$PORT" TCP >"$work/upnpc.log" 2>&1 || true
    wait_for 5000 mapped || { echo "$BENCH_NAME: upnpc mapped nothing" >&2; cat "$work/upnpc.log" >&2; exit 1; }
    done=$(now_ms)
    peer_map+=($((done - started)))
    started=$(now_ms)
    ip netns exec "$PC" upnpc -i -d "$PORT" TCP >>"$work/upnpc.log" 2>&1 || true
    wait_for 5000 unmapped || { echo "$BENCH_NAME: upnpc left its mapping" >&2; exit 1; }
    done=$(now_ms)
    peer_unmap+=($((done - started)))
    # The same without its discovery, given the description URL: what the mapping itself costs.
    started=$(now_ms)
    ip netns exec "$PC" upnpc -u "$URL" -r "$PORT" TCP >>"$work/upnpc.log" 2>&1 || true
    wait_for 5000 mapped || exit 1
    done=$(now_ms)
    peer_map_url+=($((done - started)))
    ip netns exec "$PC" upnpc -u "$URL" -d "$PORT" TCP >>"$work/upnpc.log" 2>&1 || true
    wait_for 5000 unmapped || exit 1
}

summary() {  # name values...: median (min-max)
    local name=$1
    shift
    python3 - "$name" "$@" <<'PY'
import statistics, sys
name, values = sys.argv[1], [float(v) for v in sys.argv[2:]]
print(f"{name:<48} {statistics.median(values):>9.3f}   ({min(values):.3f}-{max(values):.3f})   n={len(values)}")
PY
}

build_server
work=$(mktemp -d "${TMPDIR:-/tmp}/vellumport-upnp.XXXXXX")
build_rig
configure_ours

ours_map=() ours_unmap=() idle_worker=() idle_process=() peer_map=() peer_unmap=() peer_map_url=()
for run in $(seq "$RUNS"); do
    log "run $run of $RUNS: ours, then upnpc"
    run_ours
    run_peer
done

echo
echo "UPnP mapping on the same router, $RUNS alternating runs: median (min-max)"
summary "ours: Server Start -> mapping in the router, ms" "${ours_map[@]}"
summary "upnpc -i -r PORT TCP from scratch -> mapping, ms" "${peer_map[@]}"
summary "upnpc -u URL -r PORT TCP (no discovery), ms" "${peer_map_url[@]}"
summary "ours: SIGTERM -> mapping gone, ms" "${ours_unmap[@]}"
summary "upnpc -i -d PORT TCP from scratch -> gone, ms" "${peer_unmap[@]}"
summary "ours: UPnP worker CPU while mapped and idle, %" "${idle_worker[@]}"
summary "ours: whole server CPU while mapped and idle, %" "${idle_process[@]}"
