#!/usr/bin/env bash
# Runs the tests of a build folder the one way every CI stage and the README's command run them:
# offscreen, on every core, with the output of each failure. Further arguments go to ctest
# (for instance -L threads, or -E PATTERN).
#   bash tools/ctest.sh BUILD_FOLDER [CTEST_ARGUMENT...]
set -euo pipefail
build=$1; shift
cd "$build"
QT_QPA_PLATFORM=offscreen ctest -j"$(nproc)" --output-on-failure --timeout 900 "$@"
