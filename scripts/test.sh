#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test (virtual time: no test waits real
# seconds).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" "$@"
