#!/usr/bin/env bash
# Stills, scopes and LUT import against the bare FFmpeg commands with the same arguments.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_picture_services -j 4 >/dev/null
"./$BUILD/bench_picture_services" "${ROUNDS:-5}"
