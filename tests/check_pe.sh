#!/usr/bin/env bash
# The shipped exe: PE32 for i386, GUI subsystem, importing system DLLs only.
set -u
exe=$1
[ -f "$exe" ] || { echo "missing: $exe (build the win32 preset)"; exit 1; }
dump=$(i686-w64-mingw32-objdump -p "$exe") || exit 1
fail=0
echo "$dump" | grep -q 'file format pei-i386' || { echo "not a PE32 i386 image"; fail=1; }
echo "$dump" | grep -qE '^Magic[[:space:]]+010b' || { echo "not PE32 (optional header magic)"; fail=1; }
echo "$dump" | grep -qE '^Subsystem[[:space:]]+00000002' || { echo "not the GUI subsystem"; fail=1; }
allowed='^(kernel32|user32|gdi32|shlwapi|comctl32|msvcrt|advapi32|shell32|ole32)\.dll$'
dlls=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$dlls" ] || { echo "no imports found"; fail=1; }
for d in $dlls; do
  echo "$d" | grep -qE "$allowed" || { echo "imports a non-system DLL: $d"; fail=1; }
done
echo "imports: $(echo $dlls)"
exit $fail
