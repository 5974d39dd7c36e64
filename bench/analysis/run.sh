#!/usr/bin/env bash
# Shot, silence, emphasis, beat and alignment analysis against bare FFmpeg runs
# (speed, on a 10-minute 1080p file), then the detectors' accuracy on media
# with known answers beside FFmpeg's scdet and aubio.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_analysis bench_accuracy -j 3 >/dev/null
"./$BUILD/bench_analysis" "${ROUNDS:-3}"
"./$BUILD/bench_accuracy"
