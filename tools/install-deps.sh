#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config lld ccache
  qtbase5-dev qtbase5-dev-tools
  libdmtx-dev libquazip1-qt5-dev libpng-dev zlib1g-dev libqpdf-dev libfontconfig1-dev libisal-dev
  libzxing-dev libcups2-dev libfribidi-dev libxxhash-dev
  # the label register: Qt SQL's SQLite and PostgreSQL drivers, and the PostgreSQL server that the
  # register tests start for themselves (tools/postgres-test-server.sh)
  libqt5sql5-sqlite libqt5sql5-psql postgresql-15
  # the label fonts: Latin, Greek, Cyrillic; Arabic, Hebrew, symbols; CJK; Hangul; emoji
  fonts-liberation fonts-dejavu-core fonts-droid-fallback fonts-lexi-gulim fonts-symbola fonts-unifont
  libgtest-dev libbenchmark-dev libxlsxwriter-dev poppler-utils qpdf pngcheck
  # the readers of the searchable text layer besides poppler (pdf.js comes from npm, below)
  mupdf-tools ghostscript
  xvfb xauth
  # the print tests' private CUPS: scheduler, client programs, PDF filter, virtual IPP printers and
  # the D-Bus bus those need (tools/cups-test-server.sh)
  cups-daemon cups-client cups-filters-core-drivers cups-ipp-utils dbus-daemon
  clang libclang-rt-14-dev python3
)

# Node.js and npm for pdf.js, Debian's unless the machine has its own.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

bash "$(dirname "$0")/ensure-packages.sh" "${packages[@]}"
# pdf.js itself is installed into the build tree by the tests' fixture "pdfjs" (tools/pdfjs/install.sh).
