#!/usr/bin/env bash
# A 60 s 1080x1920 export with captions and loudness against the hand-written pair of FFmpeg commands.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target bench_export_run >/dev/null
./build/bench_export_run "${1:-3}"
