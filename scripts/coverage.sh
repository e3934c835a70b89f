#!/usr/bin/env bash
# Coverage of the native tiers (unit, native end-to-end, faults): builds the
# coverage preset, runs them and prints a per-file table of the product's
# sources with gcovr. No threshold; not part of the test command.
set -uo pipefail
cd "$(dirname "$0")/.."
command -v gcovr >/dev/null || bash scripts/install-deps.sh
cmake --preset coverage >/dev/null && cmake --build --preset coverage || exit 1
find build/coverage -name '*.gcda' -delete
ctest --preset coverage
status=$?
gcovr --root . --object-directory build/coverage --filter 'src/' \
  --exclude '.*_test\.cpp' --exclude 'src/platform/win32/' --exclude 'src/progress/progress_dialog_win32\.cpp' \
  --sort-percentage --print-summary
exit $status
