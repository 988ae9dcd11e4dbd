#!/usr/bin/env bash
# The 500-row batch through the command line, as an operator runs it: five runs of
#   orvela-cli batch batch_500.xlsx
# in a scratch working folder; prints each run's wall time and peak resident memory, then the
# fastest and the median run and the largest peak. Extra arguments go to orvela-cli.
#   bash bench/cli_batch.sh [build folder] [orvela-cli options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
shift || true
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/resources/* "$work"/
cp "$here/bench/fixtures/batch_500.xlsx" "$work/"
cd "$work"
times=()
peaks=()
for run in 1 2 3 4 5; do
  /usr/bin/time -f "%e %M" -o time.txt "$build/run/orvela-cli" batch "$@" batch_500.xlsx >/dev/null
  read -r wall kib < time.txt
  echo "run $run: ${wall} s, $(( kib / 1024 )) MiB"
  times+=("$wall")
  peaks+=("$kib")
done
sorted=$(printf '%s\n' "${times[@]}" | sort -g)
echo "min $(echo "$sorted" | head -1) s, median $(echo "$sorted" | sed -n 3p) s," \
     "peak $(( $(printf '%s\n' "${peaks[@]}" | sort -n | tail -1) / 1024 )) MiB"
