#!/usr/bin/env bash
# The time from a new WAN address at a real home router (miniupnpd in network namespaces) to the phone's
# stand-in holding the Info document that names it, with the XMPP server (Prosody) on the internet side.
# Builds a release tree in build-bench-internet/ (tests on: the rigs live in the test support). Needs root.
# usage: bench/internet_info.sh [RUNS]
set -euo pipefail
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH_DIR")
BUILD=${BENCH_BUILD:-$REPO/build-bench-internet}
for tool in prosody prosodyctl openssl upnpc cmake ninja; do
    command -v "$tool" >/dev/null || { echo "internet_info: $tool is missing (scripts/install-deps)" >&2; exit 3; }
done
[[ -x /usr/sbin/miniupnpd ]] || { echo "internet_info: miniupnpd is missing (scripts/install-deps)" >&2; exit 3; }
cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMPORT_TESTS=ON >/dev/null
ninja -C "$BUILD" internet_info_bench >/dev/null
"$BUILD/bin/internet_info_bench" "${1:-9}"
