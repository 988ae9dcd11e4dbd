#!/usr/bin/env bash
# CI: the zlib fallback of the page compression (output/Deflate.cpp), which every other build
# leaves out since ISA-L is installed: built with -DORVELA_WITH_ISAL=OFF, and checked by the
# render and output tests (compressed pages against zlib's own inflation, PNG pages and PDFs read
# back). Only those tests and what they need are built.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-zlib
targets=$(cd "$here/tests" && for f in render/test_*.cpp output/test_*.cpp; do basename "$f" .cpp; done)
ORVELA_TARGETS="$targets" bash "$here/tools/build.sh" "$build" -DORVELA_WITH_ISAL=OFF -DORVELA_BUILD_BENCH=OFF
# The build must really be the zlib one.
if ldd "$build/tests/test_page_pipeline" | grep -q libisal; then
  echo "ISA-L is linked into the zlib build" >&2
  exit 1
fi
# The test programs that were not built appear as *_NOT_BUILT; the fuzz regressions are not built.
bash "$here/tools/ctest.sh" "$build" -E '_NOT_BUILT$|^fuzz_regressions_'
