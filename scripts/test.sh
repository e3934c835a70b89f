#!/usr/bin/env bash
# The test command: installs what is missing, builds every preset and runs
# every tier: unit, native and Wine end-to-end (64-bit build), sanitized,
# fuzz, and last the shipped 32-bit exe under 32-bit Wine. Non-zero on any
# failure.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh || { echo "installing dependencies failed"; exit 1; }

# asan: the native program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer; tsan: the walk's tests with ThreadSanitizer;
# fuzz: the libFuzzer targets (clang).
for preset in native win32 win64 asan tsan fuzz; do
  echo "== build $preset"
  cmake --preset "$preset" >"build-$preset.log" 2>&1 && cmake --build --preset "$preset" >>"build-$preset.log" 2>&1
  status=$?
  # The release zip (win32) and its 64-bit twin that Wine here can run.
  if [ $status -eq 0 ] && { [ "$preset" = win32 ] || [ "$preset" = win64 ]; }; then
    cmake --build --preset "$preset" --target package >>"build-$preset.log" 2>&1
    status=$?
  fi
  if [ $status -ne 0 ]; then
    tail -n 60 "build-$preset.log"
    rm -f "build-$preset.log"
    echo "build of $preset failed"
    exit 1
  fi
  # Warning-free is part of passing: the builds use -Werror.
  rm -f "build-$preset.log"
done

# A display and a Wine prefix of this run's own.
display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display number"; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
export WINEPREFIX="$root/build/test-wineprefix"
export DROVIKSCAN_WIN64_DIR="$root/build/win64"
export WINEPREFIX32="$root/build/test-wineprefix32"
cleanup() {
  WINEPREFIX="$WINEPREFIX" /usr/lib/wine/wineserver -k >/dev/null 2>&1
  WINEPREFIX="$WINEPREFIX32" /usr/lib/wine/wineserver -k >/dev/null 2>&1
  kill "$xvfb_pid" >/dev/null 2>&1
}
trap cleanup EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

rm -rf "$WINEPREFIX"
echo "== preparing the Wine prefix"
scripts/wine-run wineboot --init >/dev/null 2>&1
WINEPREFIX="$WINEPREFIX" /usr/lib/wine/wineserver -w

passed=0
failed=0
run_ctest() {
  local preset=$1
  echo "== tests: $preset"
  local out
  out=$(ctest --preset "$preset" 2>&1)
  local status=$?
  echo "$out"
  local line
  line=$(echo "$out" | grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' | tail -n 1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    return
  fi
  local f t
  f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  t=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/')
  passed=$((passed + t - f))
  failed=$((failed + f))
  [ $status -eq 0 ] || [ "$f" -gt 0 ] || failed=$((failed + 1))
}
run_ctest win64
run_ctest native

# The sanitized build runs the unit tests and the native end-to-end tiers.
# Every sanitizer report (from a test or from the program it runs) lands in
# build/asan/sanitizer-reports and fails the run, even where a test would
# not notice the program's exit code.
run_sanitized() {
  local preset=$1 reports="$root/build/$1/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  run_ctest "$preset"
  for report in "$reports"/*; do
    [ -e "$report" ] || continue
    echo "== sanitizer report: $report"
    cat "$report"
    failed=$((failed + 1))
  done
}
run_sanitized asan

# The walk's threads under ThreadSanitizer: its unit tests and the native
# end-to-end suite; a report fails the run as above.
run_sanitized tsan

# Each fuzz target for a fixed number of inputs with a fixed seed.
run_ctest fuzz

# The shipped 32-bit exe under 32-bit Wine, on a prefix of this run's own.
# A machine that cannot run 32-bit code skips it in one line.
echo "== tests: wine32"
rm -rf "$WINEPREFIX32"
out=$(bash tests/wine32/tier.sh 2>&1)
status=$?
echo "$out"
line=$(echo "$out" | grep -E '^wine32 tier: ' | tail -n 1)
if [[ $line =~ ^wine32\ tier:\ ([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
  passed=$((passed + BASH_REMATCH[1]))
  failed=$((failed + BASH_REMATCH[2]))
  [ $status -eq 0 ] || [ "${BASH_REMATCH[2]}" -gt 0 ] || failed=$((failed + 1))
elif [[ ! $line =~ ^wine32\ tier:\ skipped ]] || [ $status -ne 0 ]; then
  failed=$((failed + 1))
fi

echo
echo "all tiers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
