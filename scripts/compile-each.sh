#!/usr/bin/env bash
# Compiles every source of the suite on its own, without unity sources or precompiled headers,
# and links nothing: the everyday build (scripts/build.sh) puts several sources into one
# compilation and gives each the precompiled Qt headers, which hides a source that misses an
# include of its own. Warnings are errors here, as the suite builds without any. The objects go
# to build-each/ (optimisation off, no debug information: a compile check, not a build to run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-each -G Ninja -DCMAKE_BUILD_TYPE=None -DKKM_FAST_BUILD=OFF \
    -DCMAKE_CXX_FLAGS="-O0 -g0 -Werror" >/dev/null
# Every object file of every target; moc and the other generated sources come with them.
mapfile -t objects < <(ninja -C build-each -t targets all | sed -n 's/^\(.*\.o\): .*/\1/p')
if [ "${#objects[@]}" -eq 0 ]; then
    echo "compile-each: the build lists no object files" >&2
    exit 1
fi
ninja -C build-each -j "$(nproc)" "${objects[@]}"
echo "compile-each: ${#objects[@]} sources compiled on their own"
