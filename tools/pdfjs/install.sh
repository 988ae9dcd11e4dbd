#!/usr/bin/env bash
# Installs pdf.js (pdfjs-dist, the version below, which runs on Node.js 20) into the folder given,
# from the npm registry, unless it is there already. The text layer's tests read PDFs with it.
#   bash tools/pdfjs/install.sh FOLDER
set -euo pipefail
version=4.10.38
folder=$1
installed=$folder/node_modules/pdfjs-dist/package.json
if [ -f "$installed" ] && grep -q "\"version\": \"$version\"" "$installed"; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "npm is missing (tools/install-deps.sh installs it): the tests that read PDFs with pdf.js are skipped"
  exit 0
fi
mkdir -p "$folder"
cd "$folder"
[ -f package.json ] || echo '{"private": true}' > package.json
npm install --no-audit --no-fund --save-exact "pdfjs-dist@$version" >/dev/null
