#!/usr/bin/env bash
# Internet discovery timings against a real XMPP server (Prosody) and the phone's stand-in (slixmpp):
# the time from the phone's presence to the Info document arriving, and the idle CPU while signed in.
# Builds a release tree in build-bench-xmpp/ (tests on: the peers live in the test support).
# usage: bench/xmpp_info.sh [RUNS] [IDLE_SECONDS]
set -euo pipefail
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH_DIR")
BUILD=${BENCH_BUILD:-$REPO/build-bench-xmpp}
for tool in prosody prosodyctl openssl cmake ninja; do
    command -v "$tool" >/dev/null || { echo "xmpp_info: $tool is missing (scripts/install-deps)" >&2; exit 3; }
done
cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMPORT_TESTS=ON >/dev/null
ninja -C "$BUILD" xmpp_info_bench >/dev/null
"$BUILD/bin/xmpp_info_bench" "${1:-21}" "${2:-10}"
