#!/usr/bin/env bash
# The reel plan's front-end work on a two-hour transcript against the cached replay of its 40 chunks.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_reelplan -j 3 >/dev/null
mkdir -p "$BUILD/bench"
(cd ui && npx rolldown ../bench/reelplan/frontend.ts --platform node --format esm --file "../$BUILD/bench/reelplan.mjs" --logLevel warn)
"./$BUILD/bench_reelplan" "${ROUNDS:-3}" "$BUILD/bench/reelplan.mjs"
