#!/usr/bin/env bash
# Benchmarks that compare whole runs, A B A B, and print medians and ratios.
# Never run by the tests. After the README's test command (builds and Wine):
#
#   bash bench/compare.sh [SECTION ...]
#
# Sections (all when none is named; bench/README.md says how to read them):
#   native-walk    the native program on a 200k-entry tree, rule *.txt, against
#                  find -iname '*.txt' and against bare_walk (a walk that
#                  lists every folder and prints nothing).
#   native-scale   literal rules of 1M and 4M paths (a full run), an
#                  addition run over a previous index of 1M and 4M lines, and
#                  the full run of 1M again over the index it wrote; with
#                  BASE_REF set, the program built from that commit runs too,
#                  interleaved (A B A B).
#   native-literals  rule files of 250k and 1M literal paths, none of which
#                  exists, with the run report: CPU, peak RSS, the report's
#                  size and 1M / 250k; with BASE_REF set, the program built
#                  from that commit runs too, interleaved (A B A B).
#   native-kinds   rule files of 1M lines of one other kind each: '!'
#                  patterns, '-' folders, '*' rules on folders that do not
#                  exist, walk rules whose variable is not set; as
#                  native-literals, BASE_REF too.
#   wine-cmd       the win64 exe under Wine on the 200k-entry tree against
#                  cmd /c dir /s /b under the same Wine; and the exe with 200k
#                  literal paths at the default HashSize and at 1048573.
#   wine-listing   the win64 exe under Wine on a 200k-entry tree, against the
#                  same exe built from BASE_REF (default: the last commit that
#                  listed folders with the ANSI API). Set BASE_REF to compare
#                  with another commit, and NEW_REF to build the other side
#                  from a commit too instead of the work tree.
#   native-ref     the native program on the 200k-entry tree against the same
#                  program built from BASE_REF (required), A B A B: the CPU
#                  a change costs. NEW_REF builds the other side from a
#                  commit too instead of the work tree.
#   native-parallel  the native program on the 200k-entry tree with the default
#                  ScanThreads and with ScanThreads=1, against bare_walk and
#                  fd -j 1, 2 and 8 (fdfind, from scripts/install-deps.sh).
#   native-latency the same two settings with every folder open made 2 ms
#                  slower (bench/slow_open_shim.c, preloaded), on a smaller
#                  tree of LATENCY_FOLDERS folders; and the default under
#                  ulimit -n 64 (fewer folders read ahead).
#   wine-parallel  the win64 exe under Wine on the 200k-entry tree, default
#                  ScanThreads against ScanThreads=1.
#   native-cold    default, ScanThreads=1, bare_walk and fd -j 8 with the page
#                  cache dropped before every run; needs a writable
#                  /proc/sys/vm/drop_caches, and runs only when named.
#   wine-dialog    the win64 exe under Wine on the 200k-entry tree in the
#                  default dialog mode (ProgressShow=2) against ProgressShow=0:
#                  what showing progress costs. Needs an X display (DISPLAY),
#                  such as Xvfb's.
# Environment: RUNS (rounds, default 5), BENCH_DIR (default build/bench),
#   SCALE_SIZES and ADD_SIZES (path counts of native-scale, default "1M 4M"),
#   AGAIN_SIZES (path counts of native-scale's full run again, default "1M"),
#   LITERAL_SIZES (path counts of native-literals, default "250k 1M"),
#   KIND_SIZES (line counts of native-kinds, default "1M"),
#   RUNS_4M (rounds at 4M, default RUNS), LATENCY_FOLDERS (folders of the
#   native-latency tree, default 2500; 25000 takes the 200k-entry tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${RUNS:-5}
work=${BENCH_DIR:-$root/build/bench}
mkdir -p "$work"

median() { sort -g | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }

# "<wall s> <cpu s> <peak RSS MiB>" of one command: CPU is user + sys of the
# process and the children it waited for; RSS is the largest of them.
timed() {
  local out
  /usr/bin/time -o "$work/.time" -f '%e %U %S %M' "$@" >/dev/null 2>/dev/null || true
  out=$(cat "$work/.time")
  case $out in *"exited with non-zero status"*) echo "warning: non-zero exit: $*" >&2 ;; esac
  out=$(tail -n 1 <<<"$out")
  awk '{printf "%.3f %.3f %.1f\n", $1, $2 + $3, $4 / 1024}' <<<"$out"
}

# The median of column N (1 wall, 2 CPU, 3 RSS) of a .times file.
med() { cut -d' ' -f"$2" "$1" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{if (b > 0) printf "%.2f", a / b; else print "-"}'; }
ratio3() { awk -v a="$1" -v b="$2" 'BEGIN{if (b > 0) printf "%.3f", a / b; else print "-"}'; }

# rounds TAG RUNS WARM V1 V2 ...: V1 V2 ... V1 V2 ..., RUNS times. Before each
# timed run prep_V puts the program folder back as it was and sets RUN_ARGS;
# the preparation is not timed. WARM=1 runs each once first, untimed.
RUN_ARGS=()
rounds() {
  local tag=$1 n=$2 warm=$3 v
  shift 3
  if [ "$warm" = 1 ]; then
    for v; do "prep_$v"; "${RUN_ARGS[@]}" >/dev/null 2>&1 || true; done
  fi
  for v; do : >"$work/$tag-$v.times"; done
  for _ in $(seq "$n"); do
    for v; do
      "prep_$v"
      timed "${RUN_ARGS[@]}" >>"$work/$tag-$v.times"
    done
  done
}

# One table row: label, then the medians of wall, CPU and peak RSS.
row() { printf '%-44s %9s %9s %11s\n' "$1" "$(med "$2" 1)" "$(med "$2" 2)" "$(med "$2" 3)"; }
header() { printf '%-44s %9s %9s %11s\n' "" "wall s" "CPU s" "peak RSS MiB"; }

build_native() {
  cmake --preset native >/dev/null
  cmake --build --preset native --target drovikScan make_tree bare_walk make_paths >/dev/null
}
build_win64() {
  cmake --preset win64 >/dev/null
  cmake --build --preset win64 --target drovikScan >/dev/null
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

# A program folder for the native program. Its settings file is written again
# before every run (the program writes it back), so each run starts the same.
quiet_settings() { printf '[GENERAL]\r\nProgressShow=0\r\n%s' "${1:-}" >"$2/drovikScan.ini"; }
native_program_folder() {
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir/data"
  cp build/native/drovikScan "$dir/drovikScan"
  quiet_settings "" "$dir"
}

# "1M" -> 1000000, "200k" -> 200000.
count_of() {
  local n=$1
  case $n in
    *M) echo $(( ${n%M} * 1000000 )) ;;
    *k) echo $(( ${n%k} * 1000 )) ;;
    *) echo "$n" ;;
  esac
}

# paths_file NAME COUNT SEED ROOT SEP DUPS PREFIX: a path list made once and
# kept (the same seed gives the same bytes, so a kept file is still right).
paths_file() {
  local file=$work/$1
  if [ ! -f "$file" ]; then
    build/native/bench/make_paths "$2" "$3" "$4" "$5" "$6" "$7" >"$file.part"
    mv "$file.part" "$file"
  fi
  echo "$file"
}

# One Wine server for every run of a section, so start-up does not dominate.
wine_up() {
  export WINEPREFIX=${WINEPREFIX:-$work/wineprefix}
  if [ ! -d "$WINEPREFIX" ]; then
    scripts/wine-run wineboot --init >/dev/null 2>&1
    /usr/lib/wine/wineserver -w
  fi
  # A server left from an earlier run of this script may not persist: start afresh.
  /usr/lib/wine/wineserver -p 2>/dev/null || {
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -w
    /usr/lib/wine/wineserver -p
  }
  trap wine_down EXIT
}
wine_down() { /usr/lib/wine/wineserver -k 2>/dev/null || true; }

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
  local newExe=$root/build/win64/drovikScan.exe newTree=""
  if [ -n "${NEW_REF:-}" ]; then
    newTree=$work/new-src
    rm -rf "$newTree"
    git worktree add -q --detach "$newTree" "$NEW_REF"
    (cd "$newTree" && cmake --preset win64 -DDROVIKSCAN_TESTS=OFF >/dev/null &&
       cmake --build --preset win64 --target drovikScan >/dev/null)
    newExe=$newTree/build/win64/drovikScan.exe
  else
    cmake --build --preset win64 --target drovikScan >/dev/null
  fi
  local tree
  tree=$(tree_200k)
  local rule
  rule="$(winpath "$tree"),*.txt"
  wine_program_folder "$work/wine-a" "$baseTree/build/win64/drovikScan.exe" "$rule"
  wine_program_folder "$work/wine-b" "$newExe" "$rule"
  wine_up
  scripts/wine-run "$work/wine-a/drovikScan.exe" >/dev/null 2>&1 || true  # warm the caches
  : >"$work/wine-a.times"
  : >"$work/wine-b.times"
  for _ in $(seq "$runs"); do
    timed scripts/wine-run "$work/wine-a/drovikScan.exe" >>"$work/wine-a.times"
    timed scripts/wine-run "$work/wine-b/drovikScan.exe" >>"$work/wine-b.times"
  done
  wine_down
  git worktree remove --force "$baseTree"
  [ -z "$newTree" ] || git worktree remove --force "$newTree"
  if ! cmp -s "$work/wine-a/data/path" "$work/wine-b/data/path"; then
    echo "the two indexes differ: $work/wine-a/data/path $work/wine-b/data/path"
  fi
  local aw ac bw bc
  aw=$(med "$work/wine-a.times" 1)
  ac=$(med "$work/wine-a.times" 2)
  bw=$(med "$work/wine-b.times" 1)
  bc=$(med "$work/wine-b.times" 2)
  echo
  echo "wine-listing: 200k-entry tree, rule *.txt, $(( $(wc -l <"$work/wine-b/data/path") )) finds, $runs runs each (A B A B)"
  printf '%-34s %10s %10s\n' "" "wall s" "CPU s"
  printf '%-34s %10s %10s\n' "A: ANSI listing ($base)" "$aw" "$ac"
  printf '%-34s %10s %10s\n' "B: wide listing (${NEW_REF:-work tree})" "$bw" "$bc"
  printf '%-34s %10s %10s\n' "B / A" "$(awk -v a="$aw" -v b="$bw" 'BEGIN{printf "%.3f", b/a}')" \
    "$(awk -v a="$ac" -v b="$bc" 'BEGIN{printf "%.3f", b/a}')"
}

# The native program of a commit, built in a worktree of its own under $work.
native_of_ref() {
  local ref=$1 tree=$2
  rm -rf "$tree"
  git worktree prune
  git worktree add -q --detach "$tree" "$ref"
  (cd "$tree" && cmake --preset native -DDROVIKSCAN_TESTS=OFF >/dev/null &&
     cmake --build --preset native --target drovikScan >/dev/null)
}

section_native_ref() {
  [ -n "${BASE_REF:-}" ] || { echo "native-ref: set BASE_REF to the commit to compare with"; return 1; }
  build_native
  local tree baseTree=$work/ref-base-src newTree=""
  tree=$(tree_200k)
  native_of_ref "$BASE_REF" "$baseTree"
  local newExe=$root/build/native/drovikScan
  if [ -n "${NEW_REF:-}" ]; then
    newTree=$work/ref-new-src
    native_of_ref "$NEW_REF" "$newTree"
    newExe=$newTree/build/native/drovikScan
  fi
  native_program_folder "$work/ref-a"
  native_program_folder "$work/ref-b"
  cp "$baseTree/build/native/drovikScan" "$work/ref-a/drovikScan"
  cp "$newExe" "$work/ref-b/drovikScan"
  printf '%s\r\n' "$tree,*.txt" >"$work/ref-a/ScanRule.ini"
  cp "$work/ref-a/ScanRule.ini" "$work/ref-b/ScanRule.ini"
  prep_refa() { quiet_settings "" "$work/ref-a"; rm -f "$work/ref-a/data/path"; RUN_ARGS=(env -C "$work/ref-a" ./drovikScan); }
  prep_refb() { quiet_settings "" "$work/ref-b"; rm -f "$work/ref-b/data/path"; RUN_ARGS=(env -C "$work/ref-b" ./drovikScan); }
  rounds ref "$runs" 1 refa refb
  git worktree remove --force "$baseTree"
  [ -z "$newTree" ] || git worktree remove --force "$newTree"
  cmp -s "$work/ref-a/data/path" "$work/ref-b/data/path" ||
    echo "the two indexes differ: $work/ref-a/data/path $work/ref-b/data/path"
  echo
  echo "native-ref: 200k-entry tree, rule *.txt, $(wc -l <"$work/ref-b/data/path") finds, $runs runs each (A B A B)"
  header
  row "A: $BASE_REF" "$work/ref-refa.times"
  row "B: ${NEW_REF:-work tree}" "$work/ref-refb.times"
  printf '%-44s %9s %9s %11s\n' "B / A" "$(ratio3 "$(med "$work/ref-refb.times" 1)" "$(med "$work/ref-refa.times" 1)")" \
    "$(ratio3 "$(med "$work/ref-refb.times" 2)" "$(med "$work/ref-refa.times" 2)")" \
    "$(ratio3 "$(med "$work/ref-refb.times" 3)" "$(med "$work/ref-refa.times" 3)")"
  echo "  the native run waits one second for the launcher: compare the CPU column."
}

section_native_walk() {
  build_native
  local tree dir
  tree=$(tree_200k)
  dir=$work/native-walk
  native_program_folder "$dir"
  printf '%s,*.txt\r\n' "$tree" >"$dir/ScanRule.ini"
  # Every run starts without a previous index.
  prep_program() { quiet_settings "" "$dir"; rm -f "$dir/data/path"; RUN_ARGS=("$dir/drovikScan"); }
  prep_find() { RUN_ARGS=(find "$tree" -iname '*.txt'); }
  prep_bare() { RUN_ARGS=(build/native/bench/bare_walk "$tree"); }
  rounds walk "$runs" 1 program find bare
  local finds found listed
  finds=$(wc -l <"$dir/data/path")
  found=$(find "$tree" -iname '*.txt' | wc -l)
  listed=$(build/native/bench/bare_walk "$tree" --count)
  local p=$work/walk-program.times f=$work/walk-find.times b=$work/walk-bare.times
  echo
  echo "native-walk: $tree"
  echo "  bare_walk: $listed; rule *.txt: $finds finds (find: $found); $runs runs each (A B C A B C ...)"
  header
  row "A: drovikScan, rule TREE,*.txt" "$p"
  row "B: find TREE -iname '*.txt' >/dev/null" "$f"
  row "C: bare_walk TREE (lists, prints nothing)" "$b"
  printf '%-44s %9s %9s %11s\n' "A / B" "$(ratio "$(med "$p" 1)" "$(med "$f" 1)")" \
    "$(ratio "$(med "$p" 2)" "$(med "$f" 2)")" "$(ratio "$(med "$p" 3)" "$(med "$f" 3)")"
  printf '%-44s %9s %9s %11s\n' "A / C (CPU target: at most 1.3)" "$(ratio "$(med "$p" 1)" "$(med "$b" 1)")" \
    "$(ratio "$(med "$p" 2)" "$(med "$b" 2)")" "$(ratio "$(med "$p" 3)" "$(med "$b" 3)")"
}

section_native_scale() {
  build_native
  local sizes=${SCALE_SIZES:-1M 4M} adds=${ADD_SIZES:-1M 4M} agains=${AGAIN_SIZES:-1M}
  local size n count rules index dir side baseTree=$work/scale-base-src exe
  local -a done_rows=() sides=(new)
  if [ -n "${BASE_REF:-}" ]; then
    native_of_ref "$BASE_REF" "$baseTree"
    sides=(base new)
  fi
  for size in $(printf '%s\n' $sizes $adds $agains | awk '!seen[$0]++'); do
    count=$(count_of "$size")
    n=$runs
    [ "$size" != 4M ] || n=${RUNS_4M:-$runs}
    local -a vs=()
    for side in "${sides[@]}"; do
      exe=$root/build/native/drovikScan
      [ "$side" = new ] || exe=$baseTree/build/native/drovikScan
      if [[ " $sizes " == *" $size "* ]]; then
        # A full run: N literal rules, 5 in 1000 of them an earlier path in other
        # letter case; no previous index.
        rules=$(paths_file "rules-$size.txt" "$count" 1 /data/library / 5 +)
        dir=$work/scale-${side}-full-$size
        native_program_folder "$dir"
        cp "$exe" "$dir/drovikScan"
        ln -s "$rules" "$dir/ScanRule.ini"
        eval "prep_${side}_full_$size() { quiet_settings '' '$dir'; rm -f '$dir/data/path'; RUN_ARGS=('$dir/drovikScan'); }"
        vs+=("${side}_full_$size")
      fi
      if [[ " $adds " == *" $size "* ]]; then
        # An addition run: one literal rule on the command line over a previous
        # index of N lines, which is copied back before every run.
        index=$(paths_file "index-$size.txt" "$count" 2 /data/library / 0 "")
        dir=$work/scale-${side}-add-$size
        native_program_folder "$dir"
        cp "$exe" "$dir/drovikScan"
        printf '; not read by an addition run\r\n' >"$dir/ScanRule.ini"
        eval "prep_${side}_add_$size() { quiet_settings '' '$dir'; cp '$index' '$dir/data/path'; RUN_ARGS=('$dir/drovikScan' '+/data/added/one more.txt'); }"
        vs+=("${side}_add_$size")
      fi
      if [[ " $agains " == *" $size "* ]]; then
        # The full run again, over the index it wrote: every path found again,
        # each compared with the previous index.
        rules=$(paths_file "rules-$size.txt" "$count" 1 /data/library / 5 +)
        dir=$work/scale-${side}-again-$size
        native_program_folder "$dir"
        cp "$exe" "$dir/drovikScan"
        ln -s "$rules" "$dir/ScanRule.ini"
        if [ ! -f "$work/again-$size.txt" ]; then
          (cd "$dir" && ./drovikScan >/dev/null 2>&1) || true
          mv "$dir/data/path" "$work/again-$size.txt"
        fi
        eval "prep_${side}_again_$size() { quiet_settings '' '$dir'; cp '$work/again-$size.txt' '$dir/data/path'; RUN_ARGS=('$dir/drovikScan'); }"
        vs+=("${side}_again_$size")
      fi
    done
    echo "native-scale: $size paths, $n runs each (${vs[*]})" >&2
    rounds scale "$n" 0 "${vs[@]}"
    done_rows+=("${vs[@]}")
  done
  [ -z "${BASE_REF:-}" ] || git worktree remove --force "$baseTree"
  echo
  echo "native-scale: default settings; full = literal '+' rules in ScanRule.ini, no previous"
  echo "  index; add = one '+' rule on the command line over a previous index (data/path);"
  echo "  again = the full run over the index it wrote. text MiB = bytes of the rule file (full,"
  echo "  again) or of the previous index (add). base = ${BASE_REF:-(not run: set BASE_REF)}, new = the"
  echo "  work tree; every row of a size interleaved with the others (A B A B)."
  printf '%-18s %6s %10s %9s %9s %11s %9s\n' "" "runs" "text MiB" "wall s" "CPU s" "peak RSS MiB" "RSS/text"
  local v t text rss rest kind
  for v in "${done_rows[@]}"; do
    t=$work/scale-$v.times
    side=${v%%_*}
    rest=${v#*_}
    kind=${rest%%_*}
    size=${rest#*_}
    if [ "$kind" = add ]; then text=$(stat -c %s "$work/index-$size.txt"); else text=$(stat -c %s "$work/rules-$size.txt"); fi
    rss=$(med "$t" 3)
    printf '%-18s %6s %10s %9s %9s %11s %9s\n' "$side $kind $size" "$(wc -l <"$t")" \
      "$(awk -v b="$text" 'BEGIN{printf "%.1f", b / 1048576}')" "$(med "$t" 1)" "$(med "$t" 2)" "$rss" \
      "$(awk -v r="$rss" -v b="$text" 'BEGIN{printf "%.2f", r * 1048576 / b}')"
  done
  local a b
  for v in "${done_rows[@]}"; do
    [[ $v == new_* ]] || continue
    rest=${v#new_}
    a=$work/scale-base_$rest.times
    b=$work/scale-new_$rest.times
    [ -f "$a" ] && [[ " ${done_rows[*]} " == *" base_$rest "* ]] || continue
    printf '%-18s %6s %10s %9s %9s %11s\n' "new/base ${rest/_/ }" "" "" "$(ratio3 "$(med "$b" 1)" "$(med "$a" 1)")" \
      "$(ratio3 "$(med "$b" 2)" "$(med "$a" 2)")" "$(ratio3 "$(med "$b" 3)" "$(med "$a" 3)")"
  done
  for side in "${sides[@]}"; do
    for kind in full add again; do
      a=$work/scale-${side}_${kind}_1M.times
      b=$work/scale-${side}_${kind}_4M.times
      if [ -f "$a" ] && [ -f "$b" ] && [[ " ${done_rows[*]} " == *" ${side}_${kind}_4M "* ]]; then
        printf '%-18s %6s %10s %9s %9s %11s\n' "$side $kind 4M / 1M" "" "" "$(ratio "$(med "$b" 1)" "$(med "$a" 1)")" \
          "$(ratio "$(med "$b" 2)" "$(med "$a" 2)")" "$(ratio "$(med "$b" 3)" "$(med "$a" 3)")"
      fi
    done
  done
  echo "  targets: CPU at most 1.5 s for full 1M and add 1M; 4M / 1M CPU at most 4.5; RSS/text at most 2;"
  echo "  new/base CPU at most 1.1."
}

# Literal rules alone, as a generated list gives them: the report must stay
# small and the run near what it was before the report counted each line.
section_native_literals() {
  build_native
  local sizes=${LITERAL_SIZES:-250k 1M} size count rules baseTree=$work/lit-base-src side
  local -a sides=(new) vs=()
  if [ -n "${BASE_REF:-}" ]; then
    native_of_ref "$BASE_REF" "$baseTree"
    sides=(base new)
  fi
  for size in $sizes; do
    count=$(count_of "$size")
    rules=$(paths_file "rules-$size.txt" "$count" 1 /data/library / 5 +)
    for side in "${sides[@]}"; do
      local dir=$work/lit-${side}_$size
      native_program_folder "$dir"
      [ "$side" = new ] || cp "$baseTree/build/native/drovikScan" "$dir/drovikScan"
      ln -s "$rules" "$dir/ScanRule.ini"
      eval "prep_${side}_$size() { quiet_settings '' '$dir'; rm -f '$dir/data/path' '$dir/data/drovikScan-report.txt'; RUN_ARGS=('$dir/drovikScan'); }"
      vs+=("${side}_$size")
    done
  done
  echo "native-literals: ${vs[*]}, $runs runs each, interleaved" >&2
  rounds lit "$runs" 0 "${vs[@]}"
  [ -z "${BASE_REF:-}" ] || git worktree remove --force "$baseTree"
  echo
  echo "native-literals: default settings, ProgressShow=0; a rule file of N literal '+' paths"
  echo "  (none exists; 5 in 1000 an earlier path in other letter case), no previous index;"
  echo "  base = ${BASE_REF:-(not run: set BASE_REF)}, new = the work tree; $runs runs each, interleaved."
  printf '%-14s %10s %9s %9s %11s %9s %13s\n' "" "text MiB" "wall s" "CPU s" "peak RSS MiB" "RSS/text" "report bytes"
  local v t text rss report
  for v in "${vs[@]}"; do
    t=$work/lit-$v.times
    size=${v#*_}
    text=$(stat -c %s "$work/rules-$size.txt")
    rss=$(med "$t" 3)
    report=$(stat -c %s "$work/lit-$v/data/drovikScan-report.txt" 2>/dev/null || echo -)
    printf '%-14s %10s %9s %9s %11s %9s %13s\n' "${v/_/ }" \
      "$(awk -v b="$text" 'BEGIN{printf "%.1f", b / 1048576}')" "$(med "$t" 1)" "$(med "$t" 2)" "$rss" \
      "$(awk -v r="$rss" -v b="$text" 'BEGIN{printf "%.2f", r * 1048576 / b}')" "$report"
  done
  local first last
  first=$(awk '{print $1}' <<<"$sizes")
  last=$(awk '{print $NF}' <<<"$sizes")
  if [ "$first" != "$last" ]; then
    for side in "${sides[@]}"; do
      printf '%-14s %10s %9s %9s %11s\n' "$side $last/$first" "" \
        "$(ratio "$(med "$work/lit-${side}_$last.times" 1)" "$(med "$work/lit-${side}_$first.times" 1)")" \
        "$(ratio "$(med "$work/lit-${side}_$last.times" 2)" "$(med "$work/lit-${side}_$first.times" 2)")" \
        "$(ratio "$(med "$work/lit-${side}_$last.times" 3)" "$(med "$work/lit-${side}_$first.times" 3)")"
    done
  fi
  if [ -n "${BASE_REF:-}" ]; then
    for size in $sizes; do
      cmp -s "$work/lit-base_$size/data/path" "$work/lit-new_$size/data/path" ||
        echo "  the two indexes differ: $work/lit-base_$size/data/path $work/lit-new_$size/data/path"
    done
  fi
  echo "  targets (new, 1M): CPU at most 1.5 s, RSS/text at most 2, report at most 1 MB; $last/$first CPU at most 4.5."
}

# A rule file of N lines of one kind, made once from N literal paths (all
# different, none of which exists) and kept.
kind_rules() {
  local kind=$1 size=$2 file=$work/kinds-$1-$2.txt paths
  if [ ! -f "$file" ]; then
    paths=$(paths_file "paths-$size.txt" "$(count_of "$size")" 1 /data/library / 0 "")
    case $kind in
      exclude) sed 's/^/!/' "$paths" ;;
      skip) sed 's/^/-/' "$paths" ;;
      folder) sed 's/\r$/,*.txt\r/; s/^/*/' "$paths" ;;
      unset) sed 's/\r$/,*.txt\r/; s/^/%DROVIK_BENCH_UNSET%/' "$paths" ;;
    esac >"$file.part"
    mv "$file.part" "$file"
  fi
  echo "$file"
}

# Every kind of rule line at scale, as native-literals does for '+' lines:
# the report must stay small and the run near what a '+' line costs.
section_native_kinds() {
  build_native
  local sizes=${KIND_SIZES:-1M} size rules kind side baseTree=$work/kinds-base-src
  local -a sides=(new) vs=()
  if [ -n "${BASE_REF:-}" ]; then
    native_of_ref "$BASE_REF" "$baseTree"
    sides=(base new)
  fi
  for size in $sizes; do
    for kind in exclude skip folder unset; do
      rules=$(kind_rules "$kind" "$size")
      for side in "${sides[@]}"; do
        local dir=$work/kinds-${side}_${kind}_$size
        native_program_folder "$dir"
        [ "$side" = new ] || cp "$baseTree/build/native/drovikScan" "$dir/drovikScan"
        ln -s "$rules" "$dir/ScanRule.ini"
        eval "prep_${side}_${kind}_$size() { quiet_settings '' '$dir'; rm -f '$dir/data/path' '$dir/data/drovikScan-report.txt'; RUN_ARGS=(env -u DROVIK_BENCH_UNSET '$dir/drovikScan'); }"
        vs+=("${side}_${kind}_$size")
      done
    done
  done
  echo "native-kinds: ${vs[*]}, $runs runs each, interleaved" >&2
  rounds kinds "$runs" 0 "${vs[@]}"
  [ -z "${BASE_REF:-}" ] || git worktree remove --force "$baseTree"
  echo
  echo "native-kinds: default settings, ProgressShow=0; a rule file of N lines of one kind, made"
  echo "  from N different paths none of which exists: exclude '!PATH', skip '-PATH', folder"
  echo "  '*PATH,*.txt', unset '%DROVIK_BENCH_UNSET%PATH,*.txt'; no previous index;"
  echo "  base = ${BASE_REF:-(not run: set BASE_REF)}, new = the work tree; $runs runs each, interleaved."
  printf '%-20s %10s %9s %9s %11s %9s %13s\n' "" "text MiB" "wall s" "CPU s" "peak RSS MiB" "RSS/text" "report bytes"
  local v t text rss report rest
  for v in "${vs[@]}"; do
    t=$work/kinds-$v.times
    rest=${v#*_}
    text=$(stat -c %s "$work/kinds-${rest%_*}-${rest#*_}.txt")
    rss=$(med "$t" 3)
    report=$(stat -c %s "$work/kinds-$v/data/drovikScan-report.txt" 2>/dev/null || echo -)
    printf '%-20s %10s %9s %9s %11s %9s %13s\n' "${v//_/ }" \
      "$(awk -v b="$text" 'BEGIN{printf "%.1f", b / 1048576}')" "$(med "$t" 1)" "$(med "$t" 2)" "$rss" \
      "$(awk -v r="$rss" -v b="$text" 'BEGIN{printf "%.2f", r * 1048576 / b}')" "$report"
  done
  if [ -n "${BASE_REF:-}" ]; then
    for v in "${vs[@]}"; do
      [[ $v == new_* ]] || continue
      rest=${v#new_}
      printf '%-20s %10s %9s %9s %11s\n' "new/base ${rest//_/ }" "" \
        "$(ratio3 "$(med "$work/kinds-new_$rest.times" 1)" "$(med "$work/kinds-base_$rest.times" 1)")" \
        "$(ratio3 "$(med "$work/kinds-new_$rest.times" 2)" "$(med "$work/kinds-base_$rest.times" 2)")" \
        "$(ratio3 "$(med "$work/kinds-new_$rest.times" 3)" "$(med "$work/kinds-base_$rest.times" 3)")"
      cmp -s "$work/kinds-base_$rest/data/path" "$work/kinds-new_$rest/data/path" ||
        echo "  the two indexes differ: $work/kinds-base_$rest/data/path $work/kinds-new_$rest/data/path"
    done
  fi
  echo "  targets (new, 1M): CPU at most 1.5 s, RSS/text at most 2.5, report at most 1 MB."
}

section_wine_cmd() {
  build_native
  build_win64
  local tree exe=$root/build/win64/drovikScan.exe
  tree=$(tree_200k)
  local wtree out=$work/cmd-out.txt
  wtree=$(winpath "$tree")
  wine_program_folder "$work/wine-tree" "$exe" "$wtree,*.txt"
  local lit
  lit=$(paths_file "rules-win-200k.txt" 200000 1 'Z:\data\library' '\' 5 +)
  wine_program_folder "$work/wine-lit-default" "$exe" ""
  wine_program_folder "$work/wine-lit-big" "$exe" ""
  cp "$lit" "$work/wine-lit-default/ScanRule.ini"
  cp "$lit" "$work/wine-lit-big/ScanRule.ini"
  wine_up
  prep_exe_tree() {
    quiet_settings "" "$work/wine-tree"; rm -f "$work/wine-tree/data/path"
    RUN_ARGS=(scripts/wine-run "$work/wine-tree/drovikScan.exe")
  }
  # cmd's own redirection, so the output goes through Wine like the index does.
  prep_cmd_tree() {
    rm -f "$out"
    RUN_ARGS=(scripts/wine-run cmd /c dir /s /b "$wtree\\*.txt" '>' "$(winpath "$out")")
  }
  prep_exe_lit_default() {
    quiet_settings "" "$work/wine-lit-default"; rm -f "$work/wine-lit-default/data/path"
    RUN_ARGS=(scripts/wine-run "$work/wine-lit-default/drovikScan.exe")
  }
  prep_exe_lit_big() {
    quiet_settings $'HashSize=1048573\r\n' "$work/wine-lit-big"; rm -f "$work/wine-lit-big/data/path"
    RUN_ARGS=(scripts/wine-run "$work/wine-lit-big/drovikScan.exe")
  }
  rounds wine "$runs" 1 exe_tree cmd_tree exe_lit_default exe_lit_big
  wine_down
  local a=$work/wine-exe_tree.times b=$work/wine-cmd_tree.times
  local c=$work/wine-exe_lit_default.times d=$work/wine-exe_lit_big.times
  echo
  echo "wine-cmd: the win64 exe under one running Wine server, $runs runs each (A B C D A B C D ...)"
  echo "  tree $wtree: exe $(wc -l <"$work/wine-tree/data/path") finds, cmd $(tr -cd '\n' <"$out" | wc -c) lines"
  echo "  200k literal paths: $(wc -l <"$work/wine-lit-default/data/path") written (default), $(wc -l <"$work/wine-lit-big/data/path") (big)"
  header
  row "A: exe, rule TREE,*.txt" "$a"
  row "B: cmd /c dir /s /b TREE\\*.txt > out" "$b"
  printf '%-44s %9s\n' "A / B (wall target: at most 0.5)" "$(ratio "$(med "$a" 1)" "$(med "$b" 1)")"
  row "C: exe, 200k literals, default HashSize" "$c"
  row "D: exe, 200k literals, HashSize=1048573" "$d"
  printf '%-44s %9s %9s %11s\n' "C / D (wall target: at most 1.1)" "$(ratio "$(med "$c" 1)" "$(med "$d" 1)")" \
    "$(ratio "$(med "$c" 2)" "$(med "$d" 2)")" "$(ratio "$(med "$c" 3)" "$(med "$d" 3)")"
  echo "  cmd's CPU is mostly in the Wine server, which no column counts: compare wall time there."
}

# The program's default thread count, as its settings header states it.
default_threads() { sed -n 's/.*kDefaultScanThreads = \([0-9]*\);.*/\1/p' src/core/settings.h; }

# A copy of a .times file with the run's fixed pause (seconds) taken off the
# wall column; prints the copy's name.
less_pause() {
  local out=${1%.times}-net.times
  awk -v s="$2" '{printf "%.3f %s %s\n", $1 - s, $2, $3}' "$1" >"$out"
  echo "$out"
}

# Two program folders on one tree with the same rule: the default thread
# count and ScanThreads=1.
thread_program_folders() {
  local a=$1 b=$2 rule=$3
  native_program_folder "$a"
  native_program_folder "$b"
  printf '%s\r\n' "$rule" >"$a/ScanRule.ini"
  cp "$a/ScanRule.ini" "$b/ScanRule.ini"
}
same_index() {
  cmp -s "$1/data/path" "$2/data/path" || echo "the two indexes differ: $1/data/path $2/data/path"
}

# fd is Debian's fd-find, installed by scripts/install-deps.sh, never here.
have_fd() {
  command -v fdfind >/dev/null && return 0
  echo "fdfind not found: its rows are left out (bash scripts/install-deps.sh installs fd-find)"
  return 1
}

section_native_parallel() {
  build_native
  local tree a=$work/par-default b=$work/par-one threads
  tree=$(tree_200k)
  threads=$(default_threads)
  thread_program_folders "$a" "$b" "$tree,*.txt"
  prep_default() { quiet_settings "" "$a"; rm -f "$a/data/path"; RUN_ARGS=("$a/drovikScan"); }
  prep_one() { quiet_settings $'ScanThreads=1\r\n' "$b"; rm -f "$b/data/path"; RUN_ARGS=("$b/drovikScan"); }
  prep_bare() { RUN_ARGS=(build/native/bench/bare_walk "$tree"); }
  prep_fd1() { RUN_ARGS=(fdfind -j 1 -u -g '*.txt' "$tree"); }
  prep_fd2() { RUN_ARGS=(fdfind -j 2 -u -g '*.txt' "$tree"); }
  prep_fd8() { RUN_ARGS=(fdfind -j 8 -u -g '*.txt' "$tree"); }
  local -a vs=(default one bare)
  local fd=0 fdnote
  if fdnote=$(have_fd); then fd=1; vs+=(fd1 fd2 fd8); fi
  rounds par "$runs" 1 "${vs[@]}"
  same_index "$a" "$b"
  local p1 p2 c=$work/par-bare.times found=""
  p1=$(less_pause "$work/par-default.times" 1)
  p2=$(less_pause "$work/par-one.times" 1)
  [ "$fd" = 0 ] || found=", fd: $(fdfind -u -g '*.txt' "$tree" | wc -l)"
  echo
  echo "native-parallel: $tree, warm cache, $runs runs each (A B C ... A B C ...)"
  echo "  bare_walk: $(build/native/bench/bare_walk "$tree" --count); rule *.txt: $(wc -l <"$a/data/path") finds$found"
  [ "$fd" = 1 ] || echo "  $fdnote"
  header
  row "A: drovikScan, default threads ($threads)" "$p1"
  row "B: drovikScan, ScanThreads=1" "$p2"
  row "C: bare_walk TREE (lists, prints nothing)" "$c"
  if [ "$fd" = 1 ]; then
    row "D: fdfind -j 1 -u -g '*.txt' TREE" "$work/par-fd1.times"
    row "E: fdfind -j 2 -u -g '*.txt' TREE" "$work/par-fd2.times"
    row "F: fdfind -j 8 -u -g '*.txt' TREE" "$work/par-fd8.times"
  fi
  printf '%-44s %9s %9s %11s\n' "A / B" "$(ratio "$(med "$p1" 1)" "$(med "$p2" 1)")" \
    "$(ratio "$(med "$p1" 2)" "$(med "$p2" 2)")" "$(ratio "$(med "$p1" 3)" "$(med "$p2" 3)")"
  printf '%-44s %9s %9s\n' "B / C (CPU)" "" "$(ratio "$(med "$p2" 2)" "$(med "$c" 2)")"
  echo "  wall of A and B: less the fixed one-second pause for the launcher (measured wall - 1 s)."
}

# A tree of N folders with 7 files each, made once and kept; 25000 is the
# 200k-entry tree itself.
tree_of_folders() {
  local n=$1
  if [ "$n" = 25000 ]; then tree_200k; return; fi
  local tree=$work/tree-$n-folders
  if [ ! -f "$tree.done" ]; then
    cmake --build --preset native --target make_tree >/dev/null
    rm -rf "$tree"
    build/native/bench/make_tree "$tree" "$n" 7 >/dev/null
    touch "$tree.done"
  fi
  echo "$tree"
}

section_native_latency() {
  build_native
  cmake --build --preset native --target slow_open_shim >/dev/null
  local folders=${LATENCY_FOLDERS:-2500} tree a=$work/lat-default b=$work/lat-one c=$work/lat-limited threads
  local shim=$root/build/native/bench/libslow_open_shim.so
  tree=$(tree_of_folders "$folders")
  threads=$(default_threads)
  thread_program_folders "$a" "$b" "$tree,*.txt"
  thread_program_folders "$c" "$b" "$tree,*.txt"
  prep_default() { quiet_settings "" "$a"; rm -f "$a/data/path"; RUN_ARGS=(env LD_PRELOAD="$shim" "$a/drovikScan"); }
  prep_one() { quiet_settings $'ScanThreads=1\r\n' "$b"; rm -f "$b/data/path"; RUN_ARGS=(env LD_PRELOAD="$shim" "$b/drovikScan"); }
  # The default threads with 64 files open at most: fewer folders read ahead.
  prep_limited() {
    quiet_settings "" "$c"
    rm -f "$c/data/path"
    RUN_ARGS=(prlimit --nofile=64 -- env LD_PRELOAD="$shim" "$c/drovikScan")
  }
  rounds lat "$runs" 1 default one limited
  same_index "$a" "$b"
  same_index "$c" "$b"
  local p1 p2 p3
  p1=$(less_pause "$work/lat-default.times" 1)
  p2=$(less_pause "$work/lat-one.times" 1)
  p3=$(less_pause "$work/lat-limited.times" 1)
  echo
  echo "native-latency: $tree, every folder open 2 ms slower (slow_open_shim), $runs runs each (A B A B)"
  echo "  bare_walk: $(build/native/bench/bare_walk "$tree" --count); rule *.txt: $(wc -l <"$a/data/path") finds"
  echo "  $folders folders x 2 ms = $(awk -v n="$folders" 'BEGIN{printf "%.1f", n * 0.002}') s of waiting in one thread"
  header
  row "A: drovikScan, default threads ($threads)" "$p1"
  row "B: drovikScan, ScanThreads=1" "$p2"
  row "C: default threads, ulimit -n 64" "$p3"
  printf '%-44s %9s %9s %11s\n' "A / B (wall target: at most 0.1)" "$(ratio3 "$(med "$p1" 1)" "$(med "$p2" 1)")" \
    "$(ratio3 "$(med "$p1" 2)" "$(med "$p2" 2)")" "$(ratio3 "$(med "$p1" 3)" "$(med "$p2" 3)")"
  printf '%-44s %9s %9s %11s\n' "C / B" "$(ratio3 "$(med "$p3" 1)" "$(med "$p2" 1)")" \
    "$(ratio3 "$(med "$p3" 2)" "$(med "$p2" 2)")" "$(ratio3 "$(med "$p3" 3)" "$(med "$p2" 3)")"
  echo "  wall: measured wall - 1 s (the fixed pause for the launcher)."
}

section_wine_parallel() {
  build_native
  build_win64
  local tree a=$work/wine-par-default b=$work/wine-par-one threads exe=$root/build/win64/drovikScan.exe
  tree=$(tree_200k)
  threads=$(default_threads)
  wine_program_folder "$a" "$exe" "$(winpath "$tree"),*.txt"
  wine_program_folder "$b" "$exe" "$(winpath "$tree"),*.txt"
  wine_up
  # ProgressShow=0 in both: no dialog, so no dialog start-up second either.
  prep_default() { quiet_settings "" "$a"; rm -f "$a/data/path"; RUN_ARGS=(scripts/wine-run "$a/drovikScan.exe"); }
  prep_one() { quiet_settings $'ScanThreads=1\r\n' "$b"; rm -f "$b/data/path"; RUN_ARGS=(scripts/wine-run "$b/drovikScan.exe"); }
  rounds wpar "$runs" 1 default one
  wine_down
  same_index "$a" "$b"
  local p1 p2
  p1=$(less_pause "$work/wpar-default.times" 1)
  p2=$(less_pause "$work/wpar-one.times" 1)
  echo
  echo "wine-parallel: the win64 exe under one running Wine server, $(winpath "$tree"), rule *.txt,"
  echo "  $(wc -l <"$a/data/path") finds, ProgressShow=0, $runs runs each (A B A B)"
  header
  row "A: exe, default threads ($threads)" "$p1"
  row "B: exe, ScanThreads=1" "$p2"
  printf '%-44s %9s %9s %11s\n' "A / B" "$(ratio3 "$(med "$p1" 1)" "$(med "$p2" 1)")" \
    "$(ratio3 "$(med "$p1" 2)" "$(med "$p2" 2)")" "$(ratio3 "$(med "$p1" 3)" "$(med "$p2" 3)")"
  echo "  wall: measured wall - 1 s (the pause for the launcher; with ProgressShow=0 there is no"
  echo "  dialog and so no second one). The Wine server's own CPU is in no column."
}

# Empties the page cache of the whole machine; false where that is not allowed.
drop_caches() { sync && { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; }

section_native_cold() {
  if [ ! -w /proc/sys/vm/drop_caches ] || ! drop_caches; then
    echo "native-cold: skipped: /proc/sys/vm/drop_caches is not writable here (it needs root outside a read-only /proc/sys)"
    return 0
  fi
  build_native
  local tree a=$work/cold-default b=$work/cold-one threads
  tree=$(tree_200k)
  threads=$(default_threads)
  thread_program_folders "$a" "$b" "$tree,*.txt"
  # The folder is put back first, so the dropped cache also loses its writes.
  prep_default() { quiet_settings "" "$a"; rm -f "$a/data/path"; drop_caches; RUN_ARGS=("$a/drovikScan"); }
  prep_one() { quiet_settings $'ScanThreads=1\r\n' "$b"; rm -f "$b/data/path"; drop_caches; RUN_ARGS=("$b/drovikScan"); }
  prep_bare() { drop_caches; RUN_ARGS=(build/native/bench/bare_walk "$tree"); }
  prep_fd8() { drop_caches; RUN_ARGS=(fdfind -j 8 -u -g '*.txt' "$tree"); }
  local -a vs=(default one bare)
  local fd=0 fdnote
  if fdnote=$(have_fd); then fd=1; vs+=(fd8); fi
  rounds cold "$runs" 0 "${vs[@]}"
  same_index "$a" "$b"
  local p1 p2 c=$work/cold-bare.times d=$work/cold-fd8.times
  p1=$(less_pause "$work/cold-default.times" 1)
  p2=$(less_pause "$work/cold-one.times" 1)
  echo
  echo "native-cold: $tree, page cache dropped before every run, $runs runs each (A B C D A B C D ...)"
  [ "$fd" = 1 ] || echo "  $fdnote"
  header
  row "A: drovikScan, default threads ($threads)" "$p1"
  row "B: drovikScan, ScanThreads=1" "$p2"
  row "C: bare_walk TREE (lists, prints nothing)" "$c"
  [ "$fd" = 0 ] || row "D: fdfind -j 8 -u -g '*.txt' TREE" "$d"
  printf '%-44s %9s %9s %11s\n' "A / B" "$(ratio "$(med "$p1" 1)" "$(med "$p2" 1)")" \
    "$(ratio "$(med "$p1" 2)" "$(med "$p2" 2)")" "$(ratio "$(med "$p1" 3)" "$(med "$p2" 3)")"
  printf '%-44s %9s\n' "A / C (wall)" "$(ratio "$(med "$p1" 1)" "$(med "$c" 1)")"
  [ "$fd" = 0 ] || printf '%-44s %9s\n' "A / D (wall)" "$(ratio "$(med "$p1" 1)" "$(med "$d" 1)")"
  echo "  wall of A and B: measured wall - 1 s (the fixed pause for the launcher)."
}

section_wine_dialog() {
  [ -n "${DISPLAY:-}" ] || { echo "wine-dialog: the dialog needs an X display: start Xvfb and set DISPLAY"; return 1; }
  build_native
  build_win64
  local tree exe=$root/build/win64/drovikScan.exe rule empty=$work/empty-folder
  tree=$(tree_200k)
  mkdir -p "$empty"
  rule="$(winpath "$tree"),*.txt"
  wine_program_folder "$work/wine-dialog-shown" "$exe" "$rule"
  wine_program_folder "$work/wine-dialog-none" "$exe" "$rule"
  wine_program_folder "$work/wine-dialog-shown-empty" "$exe" "$(winpath "$empty"),*.txt"
  wine_program_folder "$work/wine-dialog-none-empty" "$exe" "$(winpath "$empty"),*.txt"
  wine_up
  # The dialog writes its rectangle and ProgressMax back: every run starts
  # from the same settings, the defaults' bar of 0 … 1000 included.
  dialog_prep() {
    printf '[GENERAL]\r\nProgressShow=%s\r\n' "$2" >"$1/drovikScan.ini"
    rm -f "$1/data/path"
    RUN_ARGS=(scripts/wine-run "$1/drovikScan.exe")
  }
  prep_shown() { dialog_prep "$work/wine-dialog-shown" 2; }
  prep_none() { dialog_prep "$work/wine-dialog-none" 0; }
  prep_shown_empty() { dialog_prep "$work/wine-dialog-shown-empty" 2; }
  prep_none_empty() { dialog_prep "$work/wine-dialog-none-empty" 0; }
  rounds dialog "$runs" 1 shown none shown_empty none_empty
  wine_down
  cmp -s "$work/wine-dialog-shown/data/path" "$work/wine-dialog-none/data/path" ||
    echo "the two indexes differ: $work/wine-dialog-shown/data/path $work/wine-dialog-none/data/path"
  local a=$work/dialog-shown.times b=$work/dialog-none.times
  local c=$work/dialog-shown_empty.times d=$work/dialog-none_empty.times
  # Wall time less the fixed pauses: the dialog's start timer (1 s) and the
  # wait for the launcher that is not running (1 s, in both modes).
  less_pauses() { awk -v w="$(med "$1" 1)" -v p="$2" 'BEGIN{printf "%.3f", w - p}'; }
  local aw bw cw dw
  aw=$(less_pauses "$a" 2)
  bw=$(less_pauses "$b" 1)
  cw=$(less_pauses "$c" 2)
  dw=$(less_pauses "$d" 1)
  line() { printf '%-40s %9s %11s %9s %11s\n' "$@"; }
  echo
  echo "wine-dialog: the win64 exe under one running Wine server, rule FOLDER,*.txt, $runs runs each"
  echo "  (A B C D A B C D ...); the 200k-entry tree: $(wc -l <"$work/wine-dialog-none/data/path") finds"
  line "" "wall s" "less pauses" "CPU s" "peak RSS MiB"
  line "A: ProgressShow=2 (dialog), tree" "$(med "$a" 1)" "$aw" "$(med "$a" 2)" "$(med "$a" 3)"
  line "B: ProgressShow=0, tree" "$(med "$b" 1)" "$bw" "$(med "$b" 2)" "$(med "$b" 3)"
  line "A / B (target: at most 1.15)" "" "$(ratio "$aw" "$bw")" \
    "$(ratio "$(med "$a" 2)" "$(med "$b" 2)")" "$(ratio "$(med "$a" 3)" "$(med "$b" 3)")"
  line "C: ProgressShow=2, empty folder" "$(med "$c" 1)" "$cw" "$(med "$c" 2)" "$(med "$c" 3)"
  line "D: ProgressShow=0, empty folder" "$(med "$d" 1)" "$dw" "$(med "$d" 2)" "$(med "$d" 3)"
  line "(A - C) / (B - D): the walk alone" "" \
    "$(awk -v a="$aw" -v b="$bw" -v c="$cw" -v d="$dw" 'BEGIN{if (b > d) printf "%.2f", (a - c) / (b - d); else print "-"}')" "" ""
  echo "  less pauses: wall time less 2 s (A, C: the dialog's start timer and the wait for the"
  echo "  launcher) or 1 s (B, D: the wait). C and D are what each mode costs with nothing to walk:"
  echo "  under Xvfb, with no window manager, Wine waits for one for 2 s as the dialog closes."
  echo "  The pump's and the dialog's work is mostly in the Wine server, which no column counts:"
  echo "  compare wall times."
}

sections=("$@")
[ ${#sections[@]} -gt 0 ] ||
  sections=(native-walk native-scale native-literals native-kinds wine-cmd wine-listing native-parallel native-latency wine-parallel wine-dialog)
for s in "${sections[@]}"; do
  case $s in
    native-walk) section_native_walk ;;
    native-scale) section_native_scale ;;
    native-literals) section_native_literals ;;
    native-kinds) section_native_kinds ;;
    wine-cmd) section_wine_cmd ;;
    wine-listing) section_wine_listing ;;
    native-ref) section_native_ref ;;
    native-parallel) section_native_parallel ;;
    native-latency) section_native_latency ;;
    wine-parallel) section_wine_parallel ;;
    native-cold) section_native_cold ;;
    wine-dialog) section_wine_dialog ;;
    *) echo "unknown section: $s"; exit 2 ;;
  esac
done
