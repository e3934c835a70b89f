#!/usr/bin/env bash
# Runs one fuzz target for a fixed number of inputs with a fixed seed, starting
# from its seed corpus. New inputs go to a scratch folder, so the seed corpus in
# the repository stays as it is and every run starts from the same inputs.
# A crash, a leak, a sanitizer report or a failed check ends it non-zero.
# Usage: run.sh TARGET SEED_CORPUS RUNS [more libFuzzer options, e.g. -seed=2]
set -euo pipefail
target=$(realpath "$1")
seeds=$(realpath "$2")
runs=$3
shift 3
# ASan keeps 256 MB of freed memory by default; cycling through that much
# costs a page fault per page and was most of every target's time here. 16 MB
# still holds far more than one input frees. A caller's ASAN_OPTIONS come after.
export ASAN_OPTIONS="quarantine_size_mb=16${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# Some targets write small files for every input: memory is the place for them.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/drovikscan-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
# A fixed length limit: libFuzzer otherwise raises it with the corpus, and
# long inputs only slow every target down (long lines are the unit tests' part).
"$target" -runs="$runs" -seed=1 -max_len=4096 -timeout=30 -print_final_stats=1 \
  -artifact_prefix="$scratch/" "$@" "$scratch" "$seeds" || {
  status=$?
  for f in "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-*; do
    [ -e "$f" ] || continue
    echo "input that failed ($f), as hex:"
    od -An -tx1 -v "$f" | head -n 40
  done
  exit $status
}
