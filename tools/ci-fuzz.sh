#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for a bounded time, seeded from the shared workbook corpus (the folder that
# ORVELA_XLSX_CORPUS names, if any), the test fixtures and the inputs kept from earlier findings.
# A crash, a hang, a leak or a broken settings round trip fails the run; the input is printed
# (base64) so it can be kept under fuzz/regressions/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-fuzz"
seconds=${FUZZ_SECONDS:-60}
start=$(date +%s)

CC=clang CXX=clang++ ORVELA_TARGETS="fuzz_workbook fuzz_settings fuzz_cells fuzz_ods fuzz_text" \
  bash "$here/tools/build.sh" "$build" \
  -DORVELA_BUILD_FUZZ=ON -DORVELA_BUILD_TESTS=OFF -DORVELA_BUILD_BENCH=OFF -DORVELA_SANITIZE=address,undefined
source "$here/tools/sanitizers/options.sh"
corpus_dir=${ORVELA_XLSX_CORPUS:-}
if [ -z "$corpus_dir" ] || [ ! -d "$corpus_dir" ]; then
  echo "No shared .xlsx corpus (ORVELA_XLSX_CORPUS): the workbook fuzzer starts from the fixtures"
  corpus_dir=
fi

run_target() {
  local name=$1; shift
  local work="$build/corpus/$name" artifacts="$build/artifacts"
  rm -rf "$work"; mkdir -p "$work" "$artifacts"
  local seeds=()
  for d in "$@" "$here/fuzz/regressions/$name"; do [ -d "$d" ] && seeds+=("$d"); done
  echo "== fuzz_$name for ${seconds} s"
  if ! (cd "$build" && ./fuzz/fuzz_"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
          -max_len=1048576 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$work" "${seeds[@]}"); then
    for f in "$artifacts/$name"-*; do
      [ -f "$f" ] || continue
      echo "Finding kept as $f; add it to fuzz/regressions/$name/. Its bytes (base64):"
      base64 -w 0 "$f"; echo
    done
    return 1
  fi
}

status=0
run_target workbook "$corpus_dir" "$here/tests/fixtures/xlsx" || status=1
run_target settings "$here/fuzz/seeds/settings" || status=1
run_target cells || status=1
# The two further workbook kinds get half the time each, so that the stage grows by one target's.
seconds=$(( (seconds + 1) / 2 ))
run_target ods "$here/tests/fixtures/kinds" || status=1
run_target text "$here/fuzz/seeds/text" || status=1
echo "Fuzz stage: $(( $(date +%s) - start )) s"
exit $status
