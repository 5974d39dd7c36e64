#!/usr/bin/env bash
# Shot, silence, emphasis, beat and alignment analysis against bare FFmpeg runs and peer detectors.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_analysis -j 3 >/dev/null
"./$BUILD/bench_analysis" "${ROUNDS:-3}"
