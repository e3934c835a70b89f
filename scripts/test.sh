#!/usr/bin/env bash
# The test command: installs what is missing, builds every preset and runs
# every tier: unit, native and Wine end-to-end (64-bit build), sanitized,
# fuzz, and last the shipped 32-bit exe under 32-bit Wine. Non-zero on any
# failure.
#
# The Wine suites wait far more than they compute (on the program's own
# pauses, on windows and processes), so they run side by side, each on a
# Wine prefix and an X display of its own (scripts/wine-suite), while the
# sanitized and fuzz presets are built and run beside them. A compiler cache
# (ccache) serves repeated runs on one machine. Each phase prints its wall
# time, and a table of them closes the run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# What the user can mend, said in one line before anything is spent on it.
preflight() {
  if ! { mkdir -p "$root/build" && touch "$root/build/.writable" && rm -f "$root/build/.writable"; } 2>/dev/null; then
    echo "test.sh: cannot write in $root/build: clone the project into a folder you may write to"
    exit 1
  fi
  local tmp=${TMPDIR:-/tmp}
  if ! { t=$(mktemp -d "$tmp/drovikscan-check-XXXXXX") && rmdir "$t"; } 2>/dev/null; then
    echo "test.sh: cannot make folders in the temporary folder $tmp: set TMPDIR to one you may write to"
    exit 1
  fi
  local free_kb
  free_kb=$(df -Pk "$root/build" | awk 'NR == 2 { print $4 }')
  if [ -n "$free_kb" ] && [ "$free_kb" -lt 4000000 ]; then
    echo "test.sh: $((free_kb / 1024)) MB free where the project is cloned; the builds and tests need about 4 GB"
    exit 1
  fi
}
preflight

run_start=$(date +%s)
phase_names=()
phase_walls=()
# phase NAME SECONDS: records and prints a phase's wall time.
phase() {
  phase_names+=("$1")
  phase_walls+=("$2")
  echo "== $1: $2 s"
}
since() { echo $(($(date +%s) - $1)); }

t=$(date +%s)
bash scripts/install-deps.sh || { echo "installing dependencies failed"; exit 1; }
phase "install" "$(since "$t")"

if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$root
fi

logs=$root/build/test-logs
rm -rf "$logs" "$root/build/wine-suites"
mkdir -p "$logs"
export DROVIKSCAN_WINE_SUITES=$root/build/wine-suites
export DROVIKSCAN_WIN64_DIR=$root/build/win64

# The template prefix every Wine suite copies, booted while the builds run.
bash scripts/wine-suite true >"$logs/wine-template.log" 2>&1 &
template_pid=$!

# asan: the native program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer; tsan: the walk's tests with ThreadSanitizer;
# fuzz: the libFuzzer targets (clang). Warning-free is part of passing: the
# builds use -Werror.
nice_cmd=()
build() {
  local preset=$1 log="$logs/build-$1.log" t
  t=$(date +%s)
  "${nice_cmd[@]}" cmake --preset "$preset" >"$log" 2>&1 && "${nice_cmd[@]}" cmake --build --preset "$preset" >>"$log" 2>&1
  local status=$?
  # The release zip (win32) and its 64-bit twin that Wine here can run.
  if [ $status -eq 0 ] && { [ "$preset" = win32 ] || [ "$preset" = win64 ]; }; then
    cmake --build --preset "$preset" --target package >>"$log" 2>&1
    status=$?
  fi
  if [ $status -ne 0 ]; then
    tail -n 60 "$log"
    echo "build of $preset failed"
    return 1
  fi
  phase "build $preset" "$(since "$t")"
}

passed=0
failed=0
# Counts a finished ctest run from its output file.
count_ctest() {
  local out=$1 status=$2 line f total
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -n 1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    return
  fi
  f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  total=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/')
  passed=$((passed + total - f))
  failed=$((failed + f))
  [ "$status" -eq 0 ] || [ "$f" -gt 0 ] || failed=$((failed + 1))
}

# Runs a preset's tests into a log; the status goes to <log>.status and the
# wall time to <log>.wall.
run_ctest_to() {
  local preset=$1 out=$2
  shift 2
  local t
  t=$(date +%s)
  "${nice_cmd[@]}" ctest --preset "$preset" "$@" >"$out" 2>&1
  echo $? >"$out.status"
  since "$t" >"$out.wall"
}

report_ctest() {
  local name=$1 out=$2
  echo "== tests: $name"
  cat "$out"
  count_ctest "$out" "$(cat "$out.status" 2>/dev/null || echo 1)"
  phase "tests $name" "$(cat "$out.wall" 2>/dev/null || echo 0)"
}

# The sanitizer presets: every report (from a test or from the program it
# runs) lands in build/<preset>/sanitizer-reports and fails the run, even
# where a test would not notice the program's exit code.
sanitizer_reports() {
  local preset=$1 report
  for report in "$root/build/$preset/sanitizer-reports"/*; do
    [ -e "$report" ] || continue
    echo "== sanitizer report: $report"
    cat "$report"
    failed=$((failed + 1))
  done
}

builds_ok=1
for preset in native win64 win32; do
  build "$preset" || { builds_ok=0; break; }
done
if [ $builds_ok -eq 0 ]; then
  kill "$template_pid" 2>/dev/null
  exit 1
fi
wait "$template_pid" || { cat "$logs/wine-template.log"; echo "the Wine template prefix could not be made"; exit 1; }

# The native preset holds the Wine suites: all of it side by side, the
# longest first. The win64 unit tests run under Wine too.
(
  run_ctest_to win64 "$logs/win64.log" -j2
  run_ctest_to native "$logs/native.log" -j10
) &
wine_tier_pid=$!

# Beside them: the other presets, built and run at a lower priority, so the
# suites that wait on windows are served first.
nice_cmd=(nice -n 10)
sanitized_ok=1
for preset in asan tsan fuzz; do
  build "$preset" || { sanitized_ok=0; break; }
done
if [ $sanitized_ok -eq 1 ]; then
  for preset in asan tsan; do
    rm -rf "$root/build/$preset/sanitizer-reports"
    mkdir -p "$root/build/$preset/sanitizer-reports"
    run_ctest_to "$preset" "$logs/$preset.log" -j2
  done
  run_ctest_to fuzz "$logs/fuzz.log" -j2
fi
nice_cmd=()

# The shipped 32-bit exe under 32-bit Wine, on prefixes of its own. A
# machine that cannot run 32-bit code skips it in one line.
t=$(date +%s)
rm -rf "$root/build/test-wineprefix32"
WINEPREFIX32=$root/build/test-wineprefix32 bash scripts/wine-suite bash tests/wine32/tier.sh >"$logs/wine32.log" 2>&1
wine32_status=$?
wine32_wall=$(since "$t")

wait "$wine_tier_pid"

report_ctest win64 "$logs/win64.log"
report_ctest native "$logs/native.log"
if [ $sanitized_ok -eq 1 ]; then
  report_ctest asan "$logs/asan.log"
  sanitizer_reports asan
  report_ctest tsan "$logs/tsan.log"
  sanitizer_reports tsan
  report_ctest fuzz "$logs/fuzz.log"
else
  failed=$((failed + 1))
fi

echo "== tests: wine32"
cat "$logs/wine32.log"
line=$(grep -E '^wine32 tier: ' "$logs/wine32.log" | tail -n 1)
if [[ $line =~ ^wine32\ tier:\ ([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
  passed=$((passed + BASH_REMATCH[1]))
  failed=$((failed + BASH_REMATCH[2]))
  [ $wine32_status -eq 0 ] || [ "${BASH_REMATCH[2]}" -gt 0 ] || failed=$((failed + 1))
elif [[ ! $line =~ ^wine32\ tier:\ skipped ]] || [ $wine32_status -ne 0 ]; then
  failed=$((failed + 1))
fi
phase "tests wine32" "$wine32_wall"

echo
echo "wall time of each phase (the tests of win64 and native ran beside the later builds and tiers):"
for i in "${!phase_names[@]}"; do
  printf '  %-14s %5s s\n' "${phase_names[$i]}" "${phase_walls[$i]}"
done
printf '  %-14s %5s s\n' "whole run" "$(since "$run_start")"
echo "all tiers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
