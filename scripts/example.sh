#!/usr/bin/env bash
# The main job on an example: builds the native program, makes a program
# folder with a small tree and a rule file, runs drovikScan and prints the index.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cmake --preset native >/dev/null
cmake --build --preset native --target drovikScan >/dev/null

example="$root/build/example"
rm -rf "$example"
mkdir -p "$example/data" "$example/tree/Docs/Old" "$example/tree/Docs/Letters" \
         "$example/tree/Tools/bin" "$example/tree/Docs/Temp"
touch "$example/tree/Docs/report.txt" "$example/tree/Docs/notes.doc" \
      "$example/tree/Docs/Old/old.txt" "$example/tree/Docs/Letters/letter.txt" \
      "$example/tree/Docs/Temp/scratch.txt" "$example/tree/Tools/run.exe" \
      "$example/tree/Tools/readme.txt" "$example/tree/Tools/bin/helper.exe"
cp build/native/drovikScan "$example/"
t="$example/tree"
printf '%s\r\n' \
  "; drovikScan example rules: one line of each kind" \
  "-$t/Docs/Old" \
  "*$t/Tools,*.exe" \
  "+$t/Tools/readme.txt" \
  "!*/Temp/*" \
  "$t,*.txt,*.doc" \
  > "$example/ScanRule.ini"
# A previous index: its head is kept while the paths still exist.
printf '%s\r\n' "$t/Docs/notes.doc" "$t/gone.txt" > "$example/data/path"
printf '[GENERAL]\r\nProgressShow=0\r\n' > "$example/drovikScan.ini"

echo "rules ($example/ScanRule.ini):"
sed 's/\r$//; s/^/  /' "$example/ScanRule.ini"
echo
# Started from another folder on purpose: it works in its own folder.
rc=0
(cd /tmp && "$example/drovikScan") || rc=$?
echo "exit code: $rc"
echo
echo "index ($example/data/path):"
sed 's/\r$//; s/^/  /' "$example/data/path"
echo
echo "settings ($example/drovikScan.ini):"
sed 's/\r$//; s/^/  /' "$example/drovikScan.ini"
