#!/usr/bin/env bash
# Loading the llama3 tokenizer file and encoding 5 MB of mixed text, against the
# reference tokenizer library, rounds alternating.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_tokenizer_speed -j 3 >/dev/null
"./$BUILD/bench_tokenizer_speed" "${ROUNDS:-3}"
