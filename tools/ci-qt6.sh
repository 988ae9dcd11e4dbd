#!/usr/bin/env bash
# CI: the same code built against Qt 6 (Debian 12's 6.4) with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the whole test suite run on it: one build and one run check both
# the second toolkit and the memory and undefined-behaviour errors of every test (the Qt 5 build
# of the README's command runs the suite without them). Any report fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
packages=(qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libquazip1-qt6-dev libqt6sql6-sqlite libqt6sql6-psql)
bash "$here/tools/ensure-packages.sh" "${packages[@]}"
source "$here/tools/sanitizers/options.sh"
build=${ORVELA_QT6_BUILD:-$here/build-qt6}
bash "$here/tools/build.sh" "$build" -DORVELA_QT6=ON -DORVELA_SANITIZE=address,undefined -DORVELA_BUILD_BENCH=OFF
bash "$here/tools/ctest.sh" "$build"
