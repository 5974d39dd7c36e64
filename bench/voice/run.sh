#!/usr/bin/env bash
# Reading English into phonemes against espeak-ng on the same 20,000 words, and
# speaking with the stand-in voice model against bare runs of its session.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_voice_speed -j 3 >/dev/null
"./$BUILD/bench_voice_speed" "${ROUNDS:-3}"
