// Holds a file open for writing, as an editor or a sync tool may, while a
// run reads it.
//
//   holder --file FILE --share none|read|read-delete|write --ready FILE --release FILE
//
// Opens FILE for writing with the given sharing (none: no one else may open
// it; read: others may read it; read-delete: others may read and delete it;
// write: others may write it, as drovikScan shares a file it writes),
// creates the ready file, and closes FILE once the release file exists (60 s
// at most). With write FILE is created if missing. Exit code 0; 1 when FILE
// cannot be opened; 2 on a usage error.
#include <windows.h>

#include <cstring>

#include "win32_helpers.h"

int main(int argc, char** argv) {
  using namespace win32_helpers;
  const char* file = nullptr;
  const char* share = nullptr;
  const char* ready = nullptr;
  const char* release = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--file") == 0) file = argv[i + 1];
    if (std::strcmp(argv[i], "--share") == 0) share = argv[i + 1];
    if (std::strcmp(argv[i], "--ready") == 0) ready = argv[i + 1];
    if (std::strcmp(argv[i], "--release") == 0) release = argv[i + 1];
  }
  const char* synopsis = "holder --file FILE --share none|read|read-delete|write --ready FILE --release FILE";
  if (!file || !share || !ready || !release) return UsageError(synopsis);
  DWORD mode = 0;
  DWORD disposition = OPEN_EXISTING;
  if (std::strcmp(share, "read-delete") == 0) {
    mode = FILE_SHARE_READ | FILE_SHARE_DELETE;
  } else if (std::strcmp(share, "read") == 0) {
    mode = FILE_SHARE_READ;
  } else if (std::strcmp(share, "write") == 0) {
    mode = FILE_SHARE_WRITE;
    disposition = OPEN_ALWAYS;
  } else if (std::strcmp(share, "none") != 0) {
    return UsageError(synopsis);
  }
  HANDLE h = CreateFileA(file, GENERIC_WRITE, mode, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  WriteAll(ready, "held");
  for (int i = 0; i < 600 && GetFileAttributesA(release) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
  CloseHandle(h);
  return 0;
}
