#!/usr/bin/env bash
# Runs the shipped 32-bit exe under 32-bit Wine (qemu user-mode emulation on
# this kernel): the main job, whose index and report must be byte for byte
# the 64-bit build's on the same tree (the report but its times); one
# dialog-mode run that calibrates ProgressMax; one whose dialog is dragged
# from before its scan starts until after; one run without a rule file
# and one whose rule file cannot be read, whose boxes a 32-bit prober reads
# and answers; one with an empty rule file and ProgressShow=0, whose box
# nobody answers and which closes by itself; one in dialog mode whose index folder is missing, whose box
# must give the whole paths and say that the folder does not exist; one
# with ScanThreads=1, which must give the same index and report as the
# default threads; one with a '+' line for 64-bit Windows over a previous
# index saved with LF line ends; one started from an unquoted path
# with a blank, whose restart must start the launcher, not a planted program;
# one with a folder named path.bak, which must not keep the index out; and
# two at once, the second ending with 7 and its box.
# Each emulated process costs seconds, so it is kept to these few runs.
#
# Needs DISPLAY, the win32 and win64 builds, and the 64-bit prefix the other
# Wine tiers use (WINEPREFIX). WINEPREFIX32 is the 32-bit prefix, made when
# missing. The last line is "wine32 tier: N passed, N failed", or
# "wine32 tier: skipped: <why>" when this machine cannot run 32-bit code.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX32=${WINEPREFIX32:-$root/build/wineprefix32}
exe32=$root/build/win32/drovikScan.exe
exe64=$root/build/win64/drovikScan.exe
work=$root/build/wine32-tier
# Generous: an emulated run takes seconds, a hang must still end the tier.
limit=300

skip() {
  echo "wine32 tier: skipped: $1"
  exit 0
}

[ -x /usr/lib/wine/wine ] || skip "32-bit Wine is not installed (/usr/lib/wine/wine)"
entry=/proc/sys/fs/binfmt_misc/qemu-i386
[ -e "$entry" ] || skip "no binfmt_misc entry for qemu-i386 ($entry): the install step could not register one"
grep -qx enabled "$entry" || skip "the binfmt_misc entry for qemu-i386 is disabled"
[ -n "${DISPLAY:-}" ] || skip "DISPLAY is not set"
command -v i686-w64-mingw32-g++ >/dev/null || skip "no 32-bit MinGW compiler for the prober"
for f in "$exe32" "$exe64"; do
  [ -f "$f" ] || { echo "missing build output: $f"; echo "wine32 tier: 0 passed, 1 failed"; exit 1; }
done

passed=0
failed=0
pass() { echo "PASS $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1: $2"; failed=$((failed + 1)); }

# A Linux path as the program sees it through Wine's Z: drive.
win() { printf 'Z:%s' "${1//\//\\}"; }
hex() { od -An -tx1 -v | tr -d ' \n' | tr a-f A-F; }
now() { date +%s.%N; }
took() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.0f s", b - a }'; }
setting() { tr -d '\r' <"$1" | sed -n "s/^$2=//p"; }
# A program folder's report without its times (lines 2 and 3), its folder's
# own path as {P}: the report names the index by its whole path.
report_of() {
  sed '2,3d' "$1/data/drovikScan-report.txt" |
    P=$(win "$1") awk '{ p = ENVIRON["P"]; while ((i = index($0, p)) > 0) $0 = substr($0, 1, i - 1) "{P}" substr($0, i + length(p)); print }'
}

rm -rf "$work"
mkdir -p "$work"

start=$(now)
if [ ! -d "$WINEPREFIX32" ]; then
  t=$(now)
  "$root/scripts/wine32-run" wineboot --init >"$work/wineboot.log" 2>&1
  WINEPREFIX=$WINEPREFIX32 /usr/lib/wine/wineserver -w
  if [ ! -f "$WINEPREFIX32/system.reg" ]; then
    tail -n 20 "$work/wineboot.log"
    skip "the 32-bit prefix could not be made"
  fi
  # As for the 64-bit suites (scripts/wine-suite): Wine places and focuses
  # its windows itself, as Windows does, with no window manager to wait for.
  "$root/scripts/wine32-run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
    >>"$work/wineboot.log" 2>&1
  WINEPREFIX=$WINEPREFIX32 /usr/lib/wine/wineserver -w
  echo "32-bit prefix made in $(took "$t")"
fi
# One server for the tier, so each run does not pay for starting one.
WINEPREFIX=$WINEPREFIX32 /usr/lib/wine/wineserver -p 60

# The prober, 32-bit: it must see the box as the program's own bitness does.
prober=$work/prober32.exe
i686-w64-mingw32-g++ -std=c++17 -O2 -Wall -Wextra -Werror -DWIN32_LEAN_AND_MEAN -DNOMINMAX \
  -D_WIN32_WINNT=0x0601 -static -o "$prober" "$root/tests/win32/prober.cpp" -luser32 ||
  { echo "wine32 tier: 0 passed, 1 failed"; exit 1; }

# The tree both builds walk. Names in Japanese (code page 932 under Wine),
# a folder rule whose folder the root walk must then skip, a literal path,
# an excluded folder and a file no pattern takes.
tree=$work/tree
mkdir -p "$tree/sub" "$tree/日本語" "$tree/skip"
for f in a.txt b.doc c.exe sub/c.txt 日本語/表.txt skip/e.txt; do echo x >"$tree/$f"; done
rules=$work/ScanRule.ini
printf '%s\r\n' "; the 32-bit tier" "$(win "$tree"),*.txt,*.doc" "*$(win "$tree/sub"),*" \
  "+$(win "$tree/literal.txt")" '!*\skip\*' >"$rules"

# A program folder: the exe, the rules, settings with the given progress mode.
program_folder() {
  local dir=$1 exe=$2 show=$3
  mkdir -p "$dir/data"
  cp "$exe" "$dir/drovikScan.exe"
  cp "$rules" "$dir/ScanRule.ini"
  printf '[GENERAL]\r\nProgressShow=%s\r\n' "$show" >"$dir/drovikScan.ini"
}

# Runs an exe in its folder through a runner; the exit code is in $code.
run_in() {
  local dir=$1 runner=$2
  (cd "$dir" && timeout "$limit" "$runner" "$(win "$dir/drovikScan.exe")" >"$dir/run.out" 2>&1)
  code=$?
}

# Runs the 32-bit exe in a folder with the prober beside it, which reads and
# answers the box (more prober options may follow the folder): the exit
# codes are in $code and $probe_code.
# The exe starts only once the prober is looking: two emulated processes
# that connect to the desktop at the same moment are not what is tested.
run_probed() {
  local dir=$1 probe_pid
  shift
  (cd "$dir" && timeout "$limit" "$root/scripts/wine32-run" "$(win "$prober")" --out "$(win "$dir/probe.txt")" \
    --ready "$(win "$dir/probe.ready")" --timeout-ms 240000 "$@" >"$dir/probe.out" 2>&1) &
  probe_pid=$!
  for _ in $(seq 1200); do [ -e "$dir/probe.ready" ] && break; kill -0 "$probe_pid" 2>/dev/null || break; sleep 0.1; done
  run_in "$dir" "$root/scripts/wine32-run"
  wait "$probe_pid"
  probe_code=$?
}

# The main job, both builds on the same tree.
t=$(now)
program_folder "$work/w32" "$exe32" 0
program_folder "$work/w64" "$exe64" 0
run_in "$work/w32" "$root/scripts/wine32-run"
code32=$code
run_in "$work/w64" "$root/scripts/wine-run"
code64=$code
index32=$work/w32/data/path
index64=$work/w64/data/path
if [ "$code32" -ne 0 ] || [ "$code64" -ne 0 ]; then
  fail "main job" "exit codes: 32-bit $code32, 64-bit $code64"
elif [ ! -s "$index64" ] || [ "$(tr -cd '\n' <"$index64" | wc -c)" -ne 5 ]; then
  fail "main job" "the 64-bit build's index is not the expected 5 lines: $(hex <"$index64" 2>/dev/null)"
elif ! cmp -s "$index32" "$index64"; then
  fail "main job" "the indexes differ; 32-bit: $(hex <"$index32" 2>/dev/null), 64-bit: $(hex <"$index64")"
elif [ ! -s "$work/w32/data/drovikScan-report.txt" ] || ! cmp -s <(report_of "$work/w32") <(report_of "$work/w64"); then
  fail "main job" "the reports differ beyond their times and folders: $(diff <(report_of "$work/w32" 2>&1) \
    <(report_of "$work/w64" 2>&1) | iconv -f CP932 -t UTF-8 2>&1 | head -20)"
elif ! grep -qF "$(win "$work/w32")\data\path"$'\r' "$work/w32/data/drovikScan-report.txt"; then
  fail "main job" "the report does not name the index by its whole path"
else
  pass "main job: the 32-bit index and report are the 64-bit ones, byte for byte but the times and folders ($(took "$t"))"
fi

# One thread reading folders: the same index and report as the default's.
t=$(now)
program_folder "$work/one" "$exe32" 0
printf 'ScanThreads=1\r\n' >>"$work/one/drovikScan.ini"
run_in "$work/one" "$root/scripts/wine32-run"
if [ "$code" -ne 0 ]; then
  fail "one thread" "exit code $code: $(cat "$work/one/run.out")"
elif ! cmp -s "$work/one/data/path" "$index32"; then
  fail "one thread" "the index differs from the default threads': $(hex <"$work/one/data/path" 2>/dev/null)"
elif ! cmp -s <(report_of "$work/one") <(report_of "$work/w32"); then
  fail "one thread" "the report differs from the default threads' beyond its times"
elif ! grep -q '^ScanThreads=1'$'\r''$' "$work/one/drovikScan.ini"; then
  fail "one thread" "the ScanThreads line did not stay as written"
else
  pass "one thread: ScanThreads=1 gives the default's index and report, the line stays ($(took "$t"))"
fi

# 32-bit Windows sets no %ProgramW6432%: a '+' line naming it names no path,
# so it writes nothing and the report says the line is for 64-bit Windows.
# The previous index was saved with LF line ends: its head stays in front.
t=$(now)
dir=$work/plus64
program_folder "$dir" "$exe32" 0
printf '%s\r\n' '+%ProgramW6432%\drovik-none\tool.exe' "$(win "$tree"),*.txt" >"$dir/ScanRule.ini"
printf '%s\n' "$(win "$tree/b.doc")" "$(win "$tree/sub/c.txt")" >"$dir/data/path"
run_in "$dir" "$root/scripts/wine32-run"
printf -v kept '%s\r\n%s\r\n' "$(win "$tree/b.doc")" "$(win "$tree/sub/c.txt")"
note=$(printf '%s' 'この行は 64 ビットの Windows 用です。ここでは何も見つけませんが、それで正常です' | iconv -f UTF-8 -t CP932)
if [ "$code" -ne 0 ]; then
  fail "64-bit line" "exit code $code: $(cat "$dir/run.out")"
elif grep -q '%' "$dir/data/path"; then
  fail "64-bit line" "the '+' line's own text went into the index: $(hex <"$dir/data/path")"
elif ! cmp -s <(head -n 2 "$dir/data/path") <(printf '%s' "$kept"); then
  fail "64-bit line" "the head of the index saved with LF was not kept: $(hex <"$dir/data/path")"
elif ! grep -qF "$note" "$dir/data/drovikScan-report.txt"; then
  fail "64-bit line" "the report does not say the line is for 64-bit Windows: $(iconv -f CP932 -t UTF-8 <"$dir/data/drovikScan-report.txt" 2>&1 | head -30)"
else
  pass "64-bit line: the '+' line wrote nothing and is noted, the LF index kept its head ($(took "$t"))"
fi

# Dialog mode: the dialog runs the scan to its end and the count of matches
# becomes ProgressMax (a, b, 表, the excluded e, and c from the folder rule).
t=$(now)
program_folder "$work/dialog" "$exe32" 2
# A previous index that names nothing: replaced, and kept as path.bak.
printf 'C:\\gone.txt\r\n' >"$work/dialog/data/path"
run_in "$work/dialog" "$root/scripts/wine32-run"
ini=$work/dialog/drovikScan.ini
if [ "$code" -ne 0 ]; then
  fail "dialog" "exit code $code"
elif [ "$(setting "$ini" ProgressMax)" != 5 ] || [ -z "$(setting "$ini" ProgressDialogWidth)" ]; then
  fail "dialog" "settings after the run: $(tr -d '\r' <"$ini" | tr '\n' ' ')"
elif ! cmp -s "$work/dialog/data/path" "$index64"; then
  fail "dialog" "the index differs from the main job's: $(hex <"$work/dialog/data/path")"
elif [ "$(cat "$work/dialog/data/path.bak" 2>/dev/null)" != 'C:\gone.txt'$'\r' ]; then
  fail "dialog" "the previous index was not kept as path.bak: $(ls "$work/dialog/data")"
else
  pass "dialog: completed, ProgressMax=5, the previous index kept as path.bak ($(took "$t"))"
fi

# A folder named path.bak: the backup cannot be made, the index is written
# all the same, the folder stays, and the report says why no backup was kept.
t=$(now)
dir=$work/bakfolder
program_folder "$dir" "$exe32" 0
printf 'C:\\gone.txt\r\n' >"$dir/data/path"
mkdir -p "$dir/data/path.bak/inside"
run_in "$dir" "$root/scripts/wine32-run"
said=$(printf '前回の索引の控え (.bak): 今回は残せませんでした (' | iconv -f UTF-8 -t CP932)
if [ "$code" -ne 0 ]; then
  fail "backup folder" "exit code $code: $(cat "$dir/run.out")"
elif ! cmp -s "$dir/data/path" "$index64"; then
  fail "backup folder" "the index was not written: $(hex <"$dir/data/path" 2>/dev/null)"
elif [ ! -d "$dir/data/path.bak/inside" ]; then
  fail "backup folder" "the folder named path.bak did not stay: $(ls -R "$dir/data")"
elif ! grep -qF "$said" "$dir/data/drovikScan-report.txt"; then
  fail "backup folder" "the report does not say that no backup was kept"
else
  pass "backup folder: the index written, path.bak left as it was, the report says why ($(took "$t"))"
fi

# Pressed on its surface before the scan starts and let go after the start
# timer has fired: the run still ends by itself, the dialog where it was let
# go. The 32-bit dialog probe says where to press and what the status line
# showed while the button was held (the scan had not begun).
t=$(now)
i686-w64-mingw32-g++ -std=c++17 -O2 -Wall -Wextra -Werror -DWIN32_LEAN_AND_MEAN -DNOMINMAX \
  -D_WIN32_WINNT=0x0601 -static -o "$work/dialog_probe32.exe" "$root/tests/win32/dialog_probe.cpp" \
  -luser32 -lcomctl32 || { echo "wine32 tier: $passed passed, $((failed + 1)) failed"; exit 1; }
dir=$work/drag
program_folder "$dir" "$exe32" 2
(cd "$dir" && timeout "$limit" "$root/scripts/wine32-run" "$(win "$work/dialog_probe32.exe")" \
  --out "$(win "$dir/probe.txt")" wait-dialog 120000 info@first surface signal "$(win "$dir/press-now")" \
  wait-file "$(win "$dir/pressed")" 120000 status@held wait-file "$(win "$dir/released")" 120000 \
  wait-gone 120000 >"$dir/probe.out" 2>&1) &
probe_pid=$!
for _ in $(seq 1200); do grep -q '^started=1' "$dir/probe.txt" 2>/dev/null && break; sleep 0.1; done
(cd "$dir" && timeout "$limit" "$root/scripts/wine32-run" "$(win "$dir/drovikScan.exe")" >"$dir/run.out" 2>&1) &
run_pid=$!
for _ in $(seq 2400); do [ -e "$dir/press-now" ] && break; kill -0 "$probe_pid" 2>/dev/null || break; sleep 0.05; done
at=$(sed -n 's/^surface\.at=//p' "$dir/probe.txt")
x=${at%,*}
y=${at#*,}
if [ -n "$at" ]; then
  xdotool mousemove "$x" "$y"
  for _ in $(seq 100); do xdotool getmouselocation | grep -q "^x:$x y:$y " && break; sleep 0.02; done
  xdotool mousedown 1
  for step in 1 2 3 4; do sleep 0.03; xdotool mousemove $((x + 10 * step)) $((y + 8 * step)); done
  touch "$dir/pressed"
  sleep 1.6
  xdotool mouseup 1
  touch "$dir/released"
fi
wait "$run_pid"
code=$?
wait "$probe_pid"
probe_code=$?
ini=$dir/drovikScan.ini
first=$(sed -n 's/^first\.rect=//p' "$dir/probe.txt")
held=$(sed -n 's/^held\.status=//p' "$dir/probe.txt")
if [ "$probe_code" -ne 0 ] || [ -z "$at" ]; then
  fail "drag at start" "the probe failed (exit $probe_code): $(cat "$dir/probe.txt" "$dir/probe.out" 2>/dev/null)"
elif [ "$held" != "$(printf '\x8f\x80\x94\xf5\x92\x86\x81\x63' | hex)" ]; then
  fail "drag at start" "the press came after the scan had started: the status held $held"
elif [ "$code" -ne 0 ]; then
  fail "drag at start" "exit code $code"
elif ! cmp -s "$dir/data/path" "$index64"; then
  fail "drag at start" "the index differs from the main job's: $(hex <"$dir/data/path" 2>/dev/null)"
elif [ "$(setting "$ini" ProgressMax)" != 5 ] ||
  [ "$(setting "$ini" ProgressDialogPosX)" != $((${first%%,*} + 40)) ] ||
  [ "$(setting "$ini" ProgressDialogPosY)" != $(($(echo "$first" | cut -d, -f2) + 32)) ]; then
  fail "drag at start" "settings after the run (the dialog was at $first): $(tr -d '\r' <"$ini" | tr '\n' ' ')"
else
  pass "drag at start: let go after the start timer, the run ended by itself where it was let go ($(took "$t"))"
fi

# No rule file, or one with no rule in it: the box, read and answered by the
# prober; nothing written, the index left as it was. In dialog mode (no
# settings file) the box tells an emptied file from a missing one.
missing_text=$(printf 'ScanRule.ini \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD' | hex)
expected_caption=$(printf '\x83\x47\x83\x89\x81\x5B' | hex)
for case in missing emptied; do
  t=$(now)
  dir=$work/$case
  mkdir -p "$dir"
  cp "$exe32" "$dir/drovikScan.exe"
  if [ "$case" = emptied ]; then
    printf '; nothing here yet\r\n\r\n' >"$dir/ScanRule.ini"
    mkdir -p "$dir/data"
    printf 'old\r\n' >"$dir/data/path"
  fi
  run_probed "$dir"
  expected_text=$missing_text
  if [ "$case" = emptied ]; then
    expected_text=$missing_text$(printf '\n%s に規則が 1 行もありません。' "$(win "$dir/ScanRule.ini")" |
      iconv -f UTF-8 -t CP932 | hex)
  fi
  text=$(sed -n 's/^text=//p' "$dir/probe.txt" 2>/dev/null | tr -d '\r')
  caption=$(sed -n 's/^caption=//p' "$dir/probe.txt" 2>/dev/null | tr -d '\r')
  if [ "$probe_code" -ne 0 ]; then
    fail "$case rules" "the prober found no box (exit $probe_code): $(cat "$dir/probe.out" "$dir/probe.txt" 2>/dev/null); the run: exit $code, $(cat "$dir/run.out")"
  elif [ "$text" != "$expected_text" ] || [ "$caption" != "$expected_caption" ]; then
    fail "$case rules" "box caption $caption text $text"
  elif [ "$code" -ne 0 ]; then
    fail "$case rules" "exit code $code after OK"
  elif [ -e "$dir/drovikScan.ini" ] || { [ "$case" = missing ] && [ -e "$dir/data" ]; }; then
    fail "$case rules" "the run wrote files: $(ls "$dir")"
  elif [ "$case" = emptied ] && { [ "$(ls "$dir/data")" != path ] || [ "$(cat "$dir/data/path")" != $'old\r' ]; }; then
    fail "$case rules" "the index folder changed: $(ls "$dir/data")"
  else
    pass "$case rules: the box, exit 0, nothing written ($(took "$t"))"
  fi
done

# A rule file with no rule in it and ProgressShow=0, as a scheduled task
# has it: nobody answers the box, which closes by itself after 60 s with
# its one line; the run ends with 0 and writes nothing.
t=$(now)
dir=$work/unwatched
mkdir -p "$dir/data"
cp "$exe32" "$dir/drovikScan.exe"
printf '; nothing here yet\r\n' >"$dir/ScanRule.ini"
printf 'old\r\n' >"$dir/data/path"
printf '[GENERAL]\r\nProgressShow=0\r\n' >"$dir/drovikScan.ini"
run_probed "$dir" --watch-ms 150000
text=$(sed -n 's/^text=//p' "$dir/probe.txt" 2>/dev/null | tr -d '\r')
gone=$(sed -n 's/^gone-by-itself=//p' "$dir/probe.txt" 2>/dev/null | tr -d '\r')
shown=$(sed -n 's/^shown-ms=//p' "$dir/probe.txt" 2>/dev/null | tr -d '\r')
if [ "$probe_code" -ne 0 ]; then
  fail "unwatched box" "the prober found no box (exit $probe_code): $(cat "$dir/probe.out" "$dir/probe.txt" 2>/dev/null); the run: exit $code, $(cat "$dir/run.out")"
elif [ "$text" != "$missing_text" ]; then
  fail "unwatched box" "box text $text, expected $missing_text"
elif [ "$gone" != 1 ] || [ "${shown:-0}" -lt 50000 ]; then
  fail "unwatched box" "the box did not close by itself after its 60 s: gone-by-itself=$gone after $shown ms"
elif [ "$code" -ne 0 ]; then
  fail "unwatched box" "exit code $code"
elif [ "$(ls "$dir/data")" != path ] || [ "$(cat "$dir/data/path")" != $'old\r' ] ||
  [ "$(cat "$dir/drovikScan.ini")" != $'[GENERAL]\r\nProgressShow=0\r' ]; then
  fail "unwatched box" "the run wrote files: $(ls "$dir" "$dir/data")"
else
  pass "unwatched box: closed by itself after $shown ms, exit 0, nothing written ($(took "$t"))"
fi

# A rule file that is there and cannot be read (a folder stands in its
# place): the box names it, the run ends with 3 and the index stays.
t=$(now)
dir=$work/unreadable
mkdir -p "$dir/ScanRule.ini" "$dir/data"
cp "$exe32" "$dir/drovikScan.exe"
printf 'old\r\n' >"$dir/data/path"
printf '[GENERAL]\r\nProgressShow=0\r\n' >"$dir/drovikScan.ini"
run_probed "$dir"
expected_head=$(printf '%s \x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\n' \
  "$(win "$dir/ScanRule.ini")" | hex)
text=$(sed -n 's/^text=//p' "$dir/probe.txt" 2>/dev/null | tr -d '\r')
if [ "$probe_code" -ne 0 ]; then
  fail "unreadable rules" "the prober found no box (exit $probe_code): $(cat "$dir/probe.out" "$dir/probe.txt" 2>/dev/null); the run: exit $code, $(cat "$dir/run.out")"
elif [ "${text#"$expected_head"}" = "$text" ] || [ "${#text}" -le "${#expected_head}" ]; then
  fail "unreadable rules" "box text $text, expected it to start with $expected_head and give a reason"
elif [ "$code" -ne 3 ]; then
  fail "unreadable rules" "exit code $code after OK"
elif [ "$(cat "$dir/data/path")" != "$(printf 'old\r')" ]; then
  fail "unreadable rules" "the index changed: $(hex <"$dir/data/path")"
else
  pass "unreadable rules: the box names the file, exit 3, the index kept ($(took "$t"))"
fi

# Dialog mode with the index's folder missing: the box names the index and
# the report by their whole paths and says that the folder does not exist.
t=$(now)
dir=$work/nofolder
mkdir -p "$dir"
cp "$exe32" "$dir/drovikScan.exe"
cp "$rules" "$dir/ScanRule.ini"
printf '[GENERAL]\r\nProgressShow=2\r\nPathFilePath=.\\missing\\path\r\n' >"$dir/drovikScan.ini"
run_probed "$dir"
expected_text=$(printf '%s\n%s\n%s\n%s' '索引を書き込めませんでした' "$(win "$dir/missing/path")" \
  "索引のフォルダーにファイルを作れません: フォルダー $(win "$dir/missing") がありません" \
  "報告: $(win "$dir/drovikScan-report.txt")" | iconv -f UTF-8 -t CP932 | hex)
text=$(sed -n 's/^text=//p' "$dir/probe.txt" 2>/dev/null | tr -d '\r')
if [ "$probe_code" -ne 0 ]; then
  fail "missing index folder" "the prober found no box (exit $probe_code): $(cat "$dir/probe.out" "$dir/probe.txt" 2>/dev/null); the run: exit $code, $(cat "$dir/run.out")"
elif [ "$text" != "$expected_text" ]; then
  fail "missing index folder" "box text $text, expected $expected_text"
elif [ "$code" -ne 2 ]; then
  fail "missing index folder" "exit code $code after OK"
elif [ -e "$dir/missing" ] || [ ! -s "$dir/drovikScan-report.txt" ]; then
  fail "missing index folder" "files after the run: $(ls "$dir")"
else
  pass "missing index folder: the box gives the whole paths and the missing folder, exit 2 ($(took "$t"))"
fi

# A program folder with a blank in its name, the launcher (our stand-in) in
# it and a planted app.exe beside it. The exe is started without quotes, as
# a shortcut may start it: a full run from the rule file. The restart starts
# the launcher from its unquoted path, never the plant.
t=$(now)
for helper in standin_main:-mwindows starter:; do
  name=${helper%%:*}
  i686-w64-mingw32-g++ -std=c++17 -O2 -Wall -Wextra -Werror -DWIN32_LEAN_AND_MEAN -DNOMINMAX \
    -D_WIN32_WINNT=0x0601 -static ${helper#*:} -o "$work/${name}32.exe" "$root/tests/win32/$name.cpp" -luser32 -lshell32 ||
    { echo "wine32 tier: $passed passed, $((failed + 1)) failed"; exit 1; }
done
dir="$work/app dir"
program_folder "$dir" "$exe32" 0
cp "$work/standin_main32.exe" "$dir/drovik.exe"
cp "$work/standin_main32.exe" "$work/app.exe"
printf '[GENERAL]\r\nProgressShow=0\r\ndrovikCommandLine=%s\r\n' "$(win "$dir/drovik.exe")" >"$dir/drovikScan.ini"
(cd "$dir" && timeout "$limit" "$root/scripts/wine32-run" "$(win "$dir/drovik.exe")" >"$dir/standin.out" 2>&1) &
for _ in $(seq 600); do grep -q '^ready ' "$dir/standin.log" 2>/dev/null && break; sleep 0.1; done
(cd "$dir" && timeout "$limit" "$root/scripts/wine32-run" "$(win "$work/starter32.exe")" \
  --app "$(win "$dir/drovikScan.exe")" --cmdline "$(win "$dir/drovikScan.exe")" >"$dir/run.out" 2>&1)
code=$?
for _ in $(seq 600); do [ "$(grep -c '^ready ' "$dir/standin.log" 2>/dev/null)" -ge 2 ] && break; sleep 0.1; done
starts=$(grep -c '^start ' "$dir/standin.log" 2>/dev/null)
if [ "$code" -ne 0 ]; then
  fail "unquoted start" "exit code $code: $(cat "$dir/run.out")"
elif ! cmp -s "$dir/data/path" "$index64"; then
  fail "unquoted start" "not a full run from the rules: $(hex <"$dir/data/path" 2>/dev/null)"
elif [ -e "$work/standin.log" ]; then
  fail "unquoted start" "the planted app.exe ran"
elif [ "$starts" != 2 ]; then
  fail "unquoted start" "the launcher started $starts times: $(cat "$dir/standin.log")"
else
  pass "unquoted start: a full run, the launcher restarted, the plant never ran ($(took "$t"))"
fi
# A copy unzipped beside the launcher's folder and run from there while the
# launcher runs: no data folder, no drovik.exe. The launcher is left running
# and never asked to close; nothing is written but the report.
t=$(now)
home="$work/drovik"
copy="$work/試し"
mkdir -p "$home" "$copy"
cp "$work/standin_main32.exe" "$home/drovik.exe"
cp "$exe32" "$copy/drovikScan.exe"
cp "$rules" "$copy/ScanRule.ini"
printf '[GENERAL]\r\nProgressShow=0\r\n' >"$copy/drovikScan.ini"
(cd "$home" && timeout "$limit" "$root/scripts/wine32-run" "$(win "$home/drovik.exe")" >"$home/standin.out" 2>&1) &
standin_pid=$!
for _ in $(seq 600); do grep -q '^ready ' "$home/standin.log" 2>/dev/null && break; sleep 0.1; done
run_in "$copy" "$root/scripts/wine32-run"
if [ "$code" -ne 2 ]; then
  fail "copy elsewhere" "exit code $code: $(cat "$copy/run.out")"
elif grep -q '^quit ' "$home/standin.log" 2>/dev/null || ! kill -0 "$standin_pid" 2>/dev/null; then
  fail "copy elsewhere" "the launcher was asked to close or is gone: $(cat "$home/standin.log")"
elif [ -e "$copy/data" ] || [ ! -s "$copy/drovikScan-report.txt" ]; then
  fail "copy elsewhere" "files after the run: $(ls "$copy")"
else
  pass "copy elsewhere: the launcher left running, exit 2, only the report written ($(took "$t"))"
fi

# Two runs at once while the launcher (the stand-in, which takes 15 s to
# close) runs: the second, started as the first waits, ends with 7 and its
# box; the launcher is asked to close and started again once. (The first
# also asks the stand-in the row above left running, as it asks every
# window of the class.)
t=$(now)
dir=$work/tworuns
program_folder "$dir" "$exe32" 2
printf 'old\r\n' >"$dir/data/path"
cp "$work/standin_main32.exe" "$dir/drovik.exe"
printf '[standin]\r\nQuitDelayMs=15000\r\n' >"$dir/standin.ini"
(cd "$dir" && timeout "$limit" "$root/scripts/wine32-run" "$(win "$dir/drovik.exe")" >"$dir/standin.out" 2>&1) &
for _ in $(seq 600); do grep -q '^ready ' "$dir/standin.log" 2>/dev/null && break; sleep 0.1; done
(cd "$dir" && timeout "$limit" "$root/scripts/wine32-run" "$(win "$dir/drovikScan.exe")" >"$dir/first.out" 2>&1) &
first_pid=$!
for _ in $(seq 1200); do grep -q '^quit ' "$dir/standin.log" 2>/dev/null && break; sleep 0.1; done
run_probed "$dir"
wait "$first_pid"
first_code=$?
for _ in $(seq 600); do [ "$(grep -c '^ready ' "$dir/standin.log" 2>/dev/null)" -ge 2 ] && break; sleep 0.1; done
expected_text=$(printf 'drovikScan はすでに実行中のため、今回は何もしないで終了しました。' | iconv -f UTF-8 -t CP932 | hex)
text=$(sed -n 's/^text=//p' "$dir/probe.txt" 2>/dev/null | tr -d '\r')
if [ "$probe_code" -ne 0 ]; then
  fail "two runs" "the prober found no box (exit $probe_code): $(cat "$dir/probe.out" "$dir/probe.txt" 2>/dev/null); the second run: exit $code"
elif [ "$text" != "$expected_text" ]; then
  fail "two runs" "box text $text, expected $expected_text"
elif [ "$code" -ne 7 ] || [ "$first_code" -ne 0 ]; then
  fail "two runs" "exit codes: the first $first_code, the second $code"
elif [ "$(grep -c '^quit ' "$dir/standin.log")" != 1 ] || [ "$(grep -c '^start ' "$dir/standin.log")" != 2 ]; then
  fail "two runs" "the launcher was not closed and started again once: $(cat "$dir/standin.log")"
else
  pass "two runs: the second ended with 7 and its box, the launcher restarted once ($(took "$t"))"
fi

WINEPREFIX=$WINEPREFIX32 /usr/lib/wine/wineserver -k >/dev/null 2>&1
echo "wine32 tier took $(took "$start")"
echo "wine32 tier: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
