#!/usr/bin/env bash
# The first build of the built-in sounds against the bare FFmpeg commands, and a
# large library download against curl, in one run.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_library -j 3 >/dev/null
uptime
"./$BUILD/bench_library" "${MEGABYTES:-200}"
