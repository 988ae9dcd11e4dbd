#!/usr/bin/env bash
# Builds the project with AddressSanitizer + UndefinedBehaviorSanitizer and runs the whole test
# suite under them; then builds with ThreadSanitizer and runs the tests of the worker, of the
# cross-thread status and progress channels, of symbols read back on several threads, of
# deliveries racing for one name, of the window's printing off the GUI thread, of the thread
# helpers and of page bands compressed on two threads. Any report fails the run.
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
  ORVELA_TARGETS="test_batch_mode test_window test_composer_batch test_page_pipeline test_batch_pass test_window_aids test_symbol_check test_delivery test_print_window test_worker_thread test_deflate" \
    bash "$here/tools/build.sh" "$here/build-tsan" -DORVELA_SANITIZE=thread -DORVELA_BUILD_BENCH=OFF
  bash "$here/tools/ctest.sh" "$here/build-tsan" \
      -R 'BatchModeTest|WindowTest\.(LinesFromAnotherThread|LogPaneKeepsItsPlaceForQueuedLines)|BatchLoop|BatchStop|BatchFailure|FastPages|StreamedPdf|ChangedFolder|BatchPass|WindowAidsTest\.(NewStatusLines|LogMenu)|ReadBack\.SheetsAreRead|FreeNameDelivery\.RacingDeliveries|PrintWindowTest|HelperThread|WorkerThread|TemplateBands\.BandsSharedBetweenTwoThreads'
  echo "TSan stage: $(( $(date +%s) - start )) s"
fi
