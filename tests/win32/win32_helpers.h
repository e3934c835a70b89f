// Small pieces the Win32 test helpers (tracer, prober, dialog_probe,
// standin_main) share: window texts, hex, whole-file reads and writes.
// Header only, so each helper stays one static exe with nothing beside it.
#ifndef DROVIKSCAN_TESTS_WIN32_WIN32_HELPERS_H_
#define DROVIKSCAN_TESTS_WIN32_WIN32_HELPERS_H_

#include <windows.h>

#include <cstdio>
#include <string>

namespace win32_helpers {

// Bytes as upper-case hex digits, two a byte, nothing between.
inline std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A number in lower-case hex, no prefix.
inline std::string HexNumber(unsigned long long n) {
  char b[32];
  std::snprintf(b, sizeof b, "%llx", n);
  return b;
}

// A window's text as the ANSI code page delivers it.
inline std::string TextOf(HWND window) {
  char buf[8192];
  int n = GetWindowTextA(window, buf, sizeof buf);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// A window's text through the wide API, as UTF-8: what the user sees,
// whatever the ANSI code page can hold.
inline std::string Utf8TextOf(HWND window) {
  wchar_t buf[8192];
  const int n = GetWindowTextW(window, buf, sizeof buf / sizeof buf[0]);
  if (n <= 0) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, buf, n, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buf, n, &text[0], size, nullptr, nullptr);
  return text;
}

inline std::string ClassOf(HWND window) {
  char buf[256];
  int n = GetClassNameA(window, buf, sizeof buf);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// Full path of the process's executable; false when it cannot be asked.
inline bool ImagePathOf(DWORD pid, std::string* path) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  char image[1024];
  DWORD size = sizeof image;
  const bool ok = QueryFullProcessImageNameA(process, 0, image, &size) != 0;
  if (ok) path->assign(image, size);
  CloseHandle(process);
  return ok;
}

// Appends the whole file to *out; false when it cannot be opened.
inline bool ReadAll(const char* path, std::string* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  std::fclose(f);
  return true;
}

// Replaces the file with the bytes.
inline bool WriteAll(const char* path, const std::string& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Appends the line and CR LF, and closes at once, so a reader sees every
// line even if the process is killed right after. Appends of all our
// helpers take turns (a named mutex): two stand-ins logging at the same
// moment would otherwise both write at the same end of the file.
inline bool AppendLine(const char* path, const std::string& line) {
  HANDLE turn = CreateMutexA(nullptr, FALSE, "drovikScanTestHelperAppend");
  if (turn) WaitForSingleObject(turn, 10000);
  HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = f != INVALID_HANDLE_VALUE;
  if (ok) {
    const std::string text = line + "\r\n";
    DWORD written = 0;
    ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
    ok = CloseHandle(f) && ok;
  }
  if (turn) {
    ReleaseMutex(turn);
    CloseHandle(turn);
  }
  return ok;
}

// Prints "usage: <synopsis>" and gives the exit code of a usage error.
inline int UsageError(const char* synopsis) {
  std::fprintf(stderr, "usage: %s\n", synopsis);
  return 2;
}

}  // namespace win32_helpers

#endif  // DROVIKSCAN_TESTS_WIN32_WIN32_HELPERS_H_
