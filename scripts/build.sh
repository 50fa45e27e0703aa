#!/usr/bin/env bash
# Configures and builds the suite into build/ (programs in build/bin, tests in build/tests).
# KKM_UNITY_BATCH_SIZE, when set, is the number of sources per unity source (0: a whole target).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    ${KKM_UNITY_BATCH_SIZE:+-DKKM_UNITY_BATCH_SIZE="$KKM_UNITY_BATCH_SIZE"} >/dev/null
cmake --build build --parallel "$(nproc)"
