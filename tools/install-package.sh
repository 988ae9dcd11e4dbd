#!/usr/bin/env bash
# Installs what is missing, builds, makes the Debian package with CPack and installs it with apt
# (as root). Afterwards "Barcode Generator" is in the desktop menu and barcode-generator,
# orvela-cli are on the PATH; apt remove barcode-generator takes it away again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/install-deps.sh"
bash "$here/tools/build.sh" "$here/build"
rm -f "$here"/build/barcode-generator_*.deb
(cd "$here/build" && cpack -G DEB)
DEBIAN_FRONTEND=noninteractive apt-get install -y "$(ls "$here"/build/barcode-generator_*.deb)"
