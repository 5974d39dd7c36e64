#!/usr/bin/env bash
# A 5 s render-cache span late in a long timeline against one at its start.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_render_cache -j 3 >/dev/null
"./$BUILD/bench_render_cache" "${MINUTES:-60}" "${LATE:-40}"
