#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1, with further CMake options after
# it). ORVELA_TARGETS limits the build to the targets it names.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
launcher=()
# Rebuilds of several build folders share one compiler cache when ccache is installed: paths
# under the checkout are hashed relative to it and the compiler's folder is not hashed, so the
# build folders of the CI stages that share compiler flags reuse each other's objects.
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "${launcher[@]}" "$@" >/dev/null
targets=()
for t in ${ORVELA_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
