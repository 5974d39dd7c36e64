#!/usr/bin/env bash
# probe_media over 50 files and a 10 s raw frame read, against the bare ffprobe/ffmpeg commands.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_probe_read -j 4 >/dev/null
"./$BUILD/bench_probe_read" "${ROUNDS:-5}"
