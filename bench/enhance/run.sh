#!/usr/bin/env bash
# The voice clean-up against the same two FFmpeg passes run bare.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_enhance -j 3 >/dev/null
"./$BUILD/bench_enhance" "${ROUNDS:-3}"
