#!/usr/bin/env bash
# CI: the Debian package as a laboratory installs it. CPack makes it from the build folder; apt
# installs it; the launcher starts from a home folder under a virtual display and must show the
# window titled "ZOLANTE"; orvela-cli makes a label from an empty folder, whose five symbols are
# read back from the PDF; then the package is removed again and the home folder with it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
export DEBIAN_FRONTEND=noninteractive

tools=(xvfb xauth x11-utils poppler-utils zxing-cpp-tools)
bash "$here/tools/ensure-packages.sh" "${tools[@]}"

rm -f "$build"/barcode-generator_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/barcode-generator_*.deb)
echo "== package $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

home=$(mktemp -d)
cleanup() {
  apt-get remove -y -qq barcode-generator >/dev/null 2>&1 || true
  rm -rf "$home"
}
trap cleanup EXIT
apt-get install -y -qq "$deb" >/dev/null
command -v barcode-generator orvela-cli OrvelaApp >/dev/null
test -f /usr/share/applications/barcode-generator.desktop
test -f /usr/share/icons/hicolor/256x256/apps/barcode-generator.png

echo "== the launcher, from the home folder"
cd "$home"
HOME="$home" XDG_DATA_HOME="" xvfb-run -a sh -c '
  barcode-generator & launched=$!
  for attempt in $(seq 60); do
    if xwininfo -root -tree | grep -q "\"ZOLANTE\""; then kill $launched; exit 0; fi
    sleep 0.5
  done
  kill $launched; exit 1' || { echo "no window titled ZOLANTE"; exit 1; }
test -f "$home/.local/share/barcode-generator/background.png"
echo "window shown; working folder $home/.local/share/barcode-generator"

echo "== orvela-cli single from an empty folder"
mkdir "$home/empty" "$home/labels"
cd "$home/empty"
HOME="$home" XDG_DATA_HOME="" orvela-cli single --folder "$home/labels" --cell-sample-id 3A999001 \
  --cell-method-id 042 --cell-op B --cell-user QC7 --bot-sample-id 3B999001 --bot-user Z --user-info "CI"
pdf=$(ls "$home"/labels/*_barcode.pdf)
test -z "$(ls -A "$home/empty")"
# Each symbol's box on the 690 x 500 sheet, read from the page drawn at 150 dpi (twice that size).
expected=(3A999001042BQC7 3A999001042BQC7 3B999001Z 3B999001Z 3B999001Z)
boxes=("65 220 120" "280 220 120" "480 63 113" "525 231 108" "525 363 108")
for i in 0 1 2 3 4; do
  read -r x y size <<<"${boxes[$i]}"
  pdftoppm -r 150 -gray -png -singlefile -x $(( 2 * x - 12 )) -y $(( 2 * y - 12 )) \
    -W $(( 2 * size + 24 )) -H $(( 2 * size + 24 )) "$pdf" "$home/symbol"
  text=$(ZXingReader -format DataMatrix -bytes "$home/symbol.png")
  [ "$text" = "${expected[$i]}" ] || { echo "symbol $i reads \"$text\", not ${expected[$i]}"; exit 1; }
done
echo "five symbols read back"
