#!/usr/bin/env bash
# Screen recording through the commands beside bare FFmpeg with the same
# arguments, on a private 1920x1080 Xvfb screen.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_recording -j 3 >/dev/null
"./$BUILD/bench_recording" "${SECONDS_LONG:-20}"
