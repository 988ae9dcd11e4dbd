#!/usr/bin/env bash
# CI: the suite again on a machine crowded with the fonts many desktops carry (Noto, URW base35,
# DejaVu extra, Liberation 2, pulled in by office and OCR packages). The program and its tests see
# only the declared fonts, so everything must still pass, and CliFonts compares a page drawn under
# the declared fonts with one drawn under the machine's whole set.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
crowd=(fonts-noto-core fonts-noto-mono fonts-noto-cjk fonts-urw-base35 fonts-dejavu-extra fonts-liberation2)
bash "$here/tools/ensure-packages.sh" "${crowd[@]}"
echo "font families on this machine: $(fc-list : family | sort -u | wc -l)"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest -j"$(nproc)" --output-on-failure --timeout 600
