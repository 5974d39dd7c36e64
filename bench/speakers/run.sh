#!/usr/bin/env bash
# "Follow the speaker" over a 50-clip project of one source with a held
# analysis, against the 50 plan_crop round trips it makes, in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/../.."
node bench/speakers/bench.mjs
