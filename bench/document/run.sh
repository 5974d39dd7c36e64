#!/usr/bin/env bash
# 1,000 edits on a 500-clip document through the undo history, against a deep copy per edit.
set -euo pipefail
cd "$(dirname "$0")/../../ui"
npm run --silent bench:document
