#!/usr/bin/env bash
# The editor in headless Chromium on a 500-clip, 8-lane episode: edits, scrolling, zooming, opening.
set -euo pipefail
cd "$(dirname "$0")/../.."
node bench/editor/bench.mjs
