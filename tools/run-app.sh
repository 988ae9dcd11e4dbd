#!/usr/bin/env bash
# Installs what is missing, builds, and starts Barcode Generator in its working folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/install-deps.sh"
bash "$here/tools/build.sh" "$here/build"
cd "$here/build/run"
exec ./OrvelaApp "$@"
