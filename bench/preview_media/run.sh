#!/usr/bin/env bash
# media_waveform, media_filmstrip and make_proxy on a 10-minute 1080p file, against the bare FFmpeg commands.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_preview_media -j 4 >/dev/null
"./$BUILD/bench_preview_media" "${MINUTES:-10}"
