#!/usr/bin/env bash
# A fresh speaker analysis of 60 s of 1080p30 against bare FFmpeg decoding the
# same frames; then object following, face presence and crop planning, each
# against its bare reference.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_reframe_analysis bench_framing -j 3 >/dev/null
"./$BUILD/bench_reframe_analysis" "${ROUNDS:-3}"
"./$BUILD/bench_framing" "${ROUNDS:-3}"
