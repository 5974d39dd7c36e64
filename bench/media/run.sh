#!/usr/bin/env bash
# probe_media over 50 files (in process and over HTTP in serve mode) and a 10 s raw frame read, against the bare
# ffprobe/ffmpeg commands, rounds alternating.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_probe_read kavra-podcast -j 3 >/dev/null
"./$BUILD/bench_probe_read" "${ROUNDS:-5}"
