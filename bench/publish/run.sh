#!/usr/bin/env bash
# A 1 GiB chunked upload to the loopback fake Kestrow beside curl -T, peak memory, and an enqueue on 1,000 Jobs.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build -j3 --target kavra-fakes bench_publish
uptime
./build/bench_publish
