#!/usr/bin/env bash
# A fresh speaker analysis of 60 s of 1080p30 against bare FFmpeg decoding the same frames.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_reframe_analysis -j 3 >/dev/null
"./$BUILD/bench_reframe_analysis" "${ROUNDS:-3}"
