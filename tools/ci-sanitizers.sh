#!/usr/bin/env bash
# Builds the project with AddressSanitizer + UndefinedBehaviorSanitizer and runs the whole test
# suite under them; then builds with ThreadSanitizer the test programs labelled "threads" (the
# worker, the cross-thread status and progress channels, symbols read back on several threads,
# deliveries racing for one name, the window's printing off the GUI thread, the thread helpers,
# page bands compressed on two threads) and runs them. Any report fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/sanitizers/options.sh"
stage=${1:-all}

if [ "$stage" = all ] || [ "$stage" = asan ]; then
  start=$(date +%s)
  bash "$here/tools/build.sh" "$here/build-asan" -DORVELA_SANITIZE=address,undefined -DORVELA_BUILD_BENCH=OFF
  bash "$here/tools/ctest.sh" "$here/build-asan"
  echo "ASan+UBSan stage: $(( $(date +%s) - start )) s"
fi

if [ "$stage" = all ] || [ "$stage" = tsan ]; then
  start=$(date +%s)
  # Configures (building the base library), then builds the test programs labelled "threads"
  # (tests/CMakeLists.txt), and the window's program that some of them start, and runs every test
  # of theirs.
  ORVELA_TARGETS=orvela_base bash "$here/tools/build.sh" "$here/build-tsan" -DORVELA_SANITIZE=thread -DORVELA_BUILD_BENCH=OFF
  ORVELA_TARGETS="OrvelaApp $(cat "$here/build-tsan/thread-test-programs.txt")" bash "$here/tools/build.sh" "$here/build-tsan"
  bash "$here/tools/ctest.sh" "$here/build-tsan" -L threads
  echo "TSan stage: $(( $(date +%s) - start )) s"
fi
