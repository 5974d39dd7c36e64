#!/usr/bin/env bash
# First paint of the desktop window, cold and warm, against the page's "ready" mark.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target bench_first_paint kavra-podcast -j 3 >/dev/null
echo "load: $(uptime | sed 's/.*load average: //')"
"./$BUILD/bench_first_paint" "./$BUILD/kavra-podcast" "${RUNS:-3}"
echo "load: $(uptime | sed 's/.*load average: //')"
