#!/usr/bin/env bash
# A background render ("blur", then "remove") of 60 s of 1080p30 against a
# pass-through pipe with the same decoder and encoder.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_background_render -j 3 >/dev/null
"./$BUILD/bench_background_render" "${ROUNDS:-3}" "$@"
