#!/usr/bin/env bash
# Reading English into phonemes against espeak-ng on the same 20,000 words, and
# speaking with the stand-in voice model against bare runs of its session;
# dubbing and translating with stand-in models against their bare model and FFmpeg runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_voice_speed bench_dub_speed -j 3 >/dev/null
"./$BUILD/bench_voice_speed" "${ROUNDS:-3}"
"./$BUILD/bench_dub_speed" "${ROUNDS:-3}"
