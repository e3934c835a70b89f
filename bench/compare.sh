#!/usr/bin/env bash
# Benchmarks that compare whole runs, A B A B, and print medians and ratios.
# Never run by the tests. After the README's test command (builds and Wine):
#
#   bash bench/compare.sh [SECTION ...]
#
# Sections (all when none is named):
#   wine-listing   the win64 exe under Wine on a 200k-entry tree, against the
#                  same exe built from BASE_REF (default: the last commit that
#                  listed folders with the ANSI API). Set BASE_REF to compare
#                  with another commit.
# Environment: RUNS (pairs, default 5), BENCH_DIR (default build/bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${RUNS:-5}
work=${BENCH_DIR:-$root/build/bench}
mkdir -p "$work"

median() { sort -g | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }

# "<wall> <cpu>" of one command: CPU is user + sys of the whole process tree.
timed() {
  local out
  out=$( { /usr/bin/time -f "%e %U %S" "$@" >/dev/null 2>/dev/null || true; } 2>&1 | tail -n 1)
  awk '{printf "%.3f %.3f\n", $1, $2 + $3}' <<<"$out"
}

tree_200k() {
  local tree=$work/tree-200k
  if [ ! -f "$tree.done" ]; then
    cmake --build --preset native --target make_tree >/dev/null
    rm -rf "$tree"
    # 25,000 folders with 7 files each: 200,000 entries.
    build/native/bench/make_tree "$tree" 25000 7 >/dev/null
    touch "$tree.done"
  fi
  echo "$tree"
}

# A program folder for a Windows exe with quiet settings and one rule.
wine_program_folder() {
  local dir=$1 exe=$2 rule=$3
  rm -rf "$dir"
  mkdir -p "$dir/data"
  cp "$exe" "$dir/drovikScan.exe"
  printf '[GENERAL]\r\nProgressShow=0\r\n' >"$dir/drovikScan.ini"
  printf '%s\r\n' "$rule" >"$dir/ScanRule.ini"
}

winpath() { echo "Z:${1//\//\\}"; }

section_wine_listing() {
  local base=${BASE_REF:-}
  if [ -z "$base" ]; then
    local first
    first=$(git log --diff-filter=A --format=%H -- src/platform/win32/entry_name.cpp | tail -n 1)
    base="$first^"
  fi
  local baseTree=$work/base-src
  rm -rf "$baseTree"
  git worktree prune
  git worktree add -q --detach "$baseTree" "$base"
  (cd "$baseTree" && cmake --preset win64 -DDROVIKSCAN_TESTS=OFF >/dev/null &&
     cmake --build --preset win64 --target drovikScan >/dev/null)
  cmake --build --preset win64 --target drovikScan >/dev/null
  local tree
  tree=$(tree_200k)
  local rule
  rule="$(winpath "$tree"),*.txt"
  wine_program_folder "$work/wine-a" "$baseTree/build/win64/drovikScan.exe" "$rule"
  wine_program_folder "$work/wine-b" "$root/build/win64/drovikScan.exe" "$rule"
  export WINEPREFIX=${WINEPREFIX:-$work/wineprefix}
  [ -d "$WINEPREFIX" ] || scripts/wine-run wineboot --init >/dev/null 2>&1
  # One server for every run, so start-up does not dominate.
  /usr/lib/wine/wineserver -p
  scripts/wine-run "$work/wine-a/drovikScan.exe" >/dev/null 2>&1 || true  # warm the caches
  : >"$work/wine-a.times"
  : >"$work/wine-b.times"
  for _ in $(seq "$runs"); do
    timed scripts/wine-run "$work/wine-a/drovikScan.exe" >>"$work/wine-a.times"
    timed scripts/wine-run "$work/wine-b/drovikScan.exe" >>"$work/wine-b.times"
  done
  /usr/lib/wine/wineserver -k || true
  git worktree remove --force "$baseTree"
  if ! cmp -s "$work/wine-a/data/path" "$work/wine-b/data/path"; then
    echo "the two indexes differ: $work/wine-a/data/path $work/wine-b/data/path"
  fi
  local aw ac bw bc
  aw=$(cut -d' ' -f1 "$work/wine-a.times" | median)
  ac=$(cut -d' ' -f2 "$work/wine-a.times" | median)
  bw=$(cut -d' ' -f1 "$work/wine-b.times" | median)
  bc=$(cut -d' ' -f2 "$work/wine-b.times" | median)
  echo
  echo "wine-listing: 200k-entry tree, rule *.txt, $(( $(wc -l <"$work/wine-b/data/path") )) finds, $runs runs each (A B A B)"
  printf '%-34s %10s %10s\n' "" "wall s" "CPU s"
  printf '%-34s %10s %10s\n' "A: ANSI listing ($base)" "$aw" "$ac"
  printf '%-34s %10s %10s\n' "B: wide listing (work tree)" "$bw" "$bc"
  printf '%-34s %10s %10s\n' "B / A" "$(awk -v a="$aw" -v b="$bw" 'BEGIN{printf "%.3f", b/a}')" \
    "$(awk -v a="$ac" -v b="$bc" 'BEGIN{printf "%.3f", b/a}')"
}

sections=("$@")
[ ${#sections[@]} -gt 0 ] || sections=(wine-listing)
for s in "${sections[@]}"; do
  case $s in
    wine-listing) section_wine_listing ;;
    *) echo "unknown section: $s"; exit 2 ;;
  esac
done
