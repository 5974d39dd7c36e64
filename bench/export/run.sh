#!/usr/bin/env bash
# A realistic 60 s reel against FFmpeg commands written by hand (rounds alternate after a warm-up of each side).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target bench_export_run >/dev/null
./build/bench_export_run "${1:-3}"
