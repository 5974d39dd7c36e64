#!/usr/bin/env bash
# Runs every benchmark: each folder under bench/ with a run.sh compares its
# subject against a reference in the same run and prints both.
set -euo pipefail
cd "$(dirname "$0")/.."
for script in bench/*/run.sh; do
  echo "== ${script%/run.sh}"
  bash "$script"
done
