#!/usr/bin/env bash
# Serve mode under load: 200 clients calling a cheap command, alone and with 100 open event streams.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_serve_load kavra-podcast -j 4 >/dev/null
"./$BUILD/bench_serve_load" "./$BUILD/kavra-podcast" "${SECONDS_PER_PHASE:-30}"
