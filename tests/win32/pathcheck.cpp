// Opens every line of an index the way the launcher would, with the ANSI API.
//
//   pathcheck --in INDEX --out REPORT
//
// For each CR LF line of INDEX, REPORT gets "<hex of the line> <attributes in
// hex>" or "<hex of the line> missing" when GetFileAttributesA finds nothing.
// Exit code 0 when every line opens, 1 when one does not, 2 on a usage error.
#include <windows.h>

#include <cstring>
#include <string>

#include "win32_helpers.h"

int main(int argc, char** argv) {
  using namespace win32_helpers;
  const char* in = nullptr;
  const char* out = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--in") == 0) in = argv[i + 1];
    if (std::strcmp(argv[i], "--out") == 0) out = argv[i + 1];
  }
  std::string index;
  if (!in || !out || !ReadAll(in, &index)) return UsageError("pathcheck --in INDEX --out REPORT");
  std::string report;
  bool allOpen = true;
  for (size_t start = 0, end; (end = index.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    const std::string line = index.substr(start, end - start);
    const DWORD attributes = GetFileAttributesA(line.c_str());
    const bool open = attributes != INVALID_FILE_ATTRIBUTES;
    allOpen = allOpen && open;
    report += Hex(line) + " " + (open ? HexNumber(attributes) : std::string("missing")) + "\n";
  }
  if (!WriteAll(out, report)) return 2;
  return allOpen ? 0 : 1;
}
