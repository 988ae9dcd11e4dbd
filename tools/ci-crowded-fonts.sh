#!/usr/bin/env bash
# CI: crowds the machine with the fonts many desktops carry (Noto, URW base35, DejaVu extra,
# Liberation 2, pulled in by office and OCR packages) before the suite runs. The program and its
# tests see only the declared fonts, so everything must still pass, and CliFonts compares a page
# drawn under the declared fonts with one drawn under the machine's whole, crowded set.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
crowd=(fonts-noto-core fonts-noto-mono fonts-noto-cjk fonts-urw-base35 fonts-dejavu-extra fonts-liberation2)
bash "$here/tools/ensure-packages.sh" "${crowd[@]}"
if command -v fc-list >/dev/null; then
  echo "font families on this machine: $(fc-list : family | sort -u | wc -l)"
fi
