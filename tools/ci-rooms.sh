#!/usr/bin/env bash
# CI: the build keeps every room to its own includes. A source added to the raster room that
# includes a header of the composer (a room raster may not use) must not compile, and one that
# includes a header of core (a room it may use) must, so that the failure is the rooms' doing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-rooms
probe() {
  ORVELA_TARGETS=orvela_raster bash "$here/tools/build.sh" "$build" -DORVELA_BUILD_TESTS=OFF \
    -DORVELA_BUILD_BENCH=OFF "-DORVELA_ROOM_PROBE=$1" >"$build/probe.log" 2>&1
}
mkdir -p "$build"
if ! probe raster:core/Result.h; then
  cat "$build/probe.log"; echo "raster could not include a header of core, which it may use" >&2; exit 1
fi
if probe raster:render/SheetLayout.h; then
  echo "raster included a header of render, a room it may not use, and it compiled" >&2; exit 1
fi
if ! grep -q "render/SheetLayout.h: No such file" "$build/probe.log"; then
  cat "$build/probe.log"; echo "the probe failed for another reason than the rooms" >&2; exit 1
fi
echo "rooms hold: raster sees core, not render"
