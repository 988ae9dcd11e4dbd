#!/usr/bin/env bash
# CI: the same code built against Qt 6 (Debian 12's 6.4) and the whole test suite run on it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
packages=(qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libquazip1-qt6-dev libqt6sql6-sqlite libqt6sql6-psql)
bash "$here/tools/ensure-packages.sh" "${packages[@]}"
bash "$here/tools/build.sh" "$here/build-qt6" -DORVELA_QT6=ON -DORVELA_BUILD_BENCH=OFF
bash "$here/tools/ctest.sh" "$here/build-qt6"
