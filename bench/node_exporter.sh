#!/usr/bin/env bash
# Builds the release program and the benchmark tools into build/bench, then measures the
# exposition request against Debian's prometheus-node-exporter (installed if absent, with its
# service held back; started on a free loopback port and always stopped). Extra arguments go to
# node_exporter_peer.py (for instance --rounds 100 --fill 0 --out bench/results.md).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DRAVLEN_BENCH=ON -DRAVLEN_TESTS=OFF >/dev/null
cmake --build build/bench -j2 >/dev/null

exec python3 bench/node_exporter_peer.py --build build/bench "$@"
