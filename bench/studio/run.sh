#!/usr/bin/env bash
# The studio's "Who's talking" and transcript placement on a 2-hour, 4-camera episode, against the multicam_levels call.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
cd ui
npx rolldown ../bench/studio/bench.ts --platform node --format esm --file ../build/bench/studio.mjs --logLevel warn
KAVRA_EXE="${KAVRA_EXE:-$ROOT/build/kavra-podcast}" node ../build/bench/studio.mjs
