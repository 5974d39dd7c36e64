#!/usr/bin/env bash
# Reading English into phonemes against espeak-ng on the same 20,000 words,
# speaking with the stand-in voice model against bare runs of its session,
# dubbing and translating with stand-in models against their bare model and
# FFmpeg runs, and the writer's two benchmarks below.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_voice_speed bench_dub_speed -j 3 >/dev/null
"./$BUILD/bench_voice_speed" "${ROUNDS:-3}"
"./$BUILD/bench_dub_speed" "${ROUNDS:-3}"
# The writer with the stand-in model against bare runs of its session, and
# quick post copy against reading the words alone.
cmake --build "$BUILD" --target bench_writer_speed -j 3 >/dev/null
"./$BUILD/bench_writer_speed" "${ROUNDS:-3}"
npm --prefix ui run --silent bench:post_copy -- "${ROUNDS:-5}"
