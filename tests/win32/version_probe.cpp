// Reads an exe's version resource and manifest back the way Windows does.
//
//   version_probe EXE
//
// Prints, one per line, texts as hexadecimal bytes in the ANSI code page:
//
//   fixed.file=<a>.<b>.<c>.<d>       VS_FIXEDFILEINFO file version
//   fixed.product=<a>.<b>.<c>.<d>    product version
//   fixed.type=<hex>                 dwFileType
//   translation=<lang><codepage>     one line per pair, 8 lower-case hex digits
//   <lang><codepage>.<Name>=<hex>    each string of each translation's block
//   manifest=<hex>                   resource 1 of type 24, its bytes
//
// Exit code 0 when a version resource was read, 1 when not, 2 on a usage error.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "win32_helpers.h"

namespace {

using namespace win32_helpers;

const char* const kNames[] = {"FileDescription", "FileVersion",    "InternalName",
                              "LegalCopyright",  "OriginalFilename", "ProductName",
                              "ProductVersion",  "CompanyName",    "Comments"};

std::string Quad(DWORD high, DWORD low) {
  char b[64];
  std::snprintf(b, sizeof b, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(high)),
                static_cast<unsigned long>(LOWORD(high)), static_cast<unsigned long>(HIWORD(low)),
                static_cast<unsigned long>(LOWORD(low)));
  return b;
}

void PrintManifest(const char* exe) {
  // As data only, so a 32-bit image can be read from a 64-bit process.
  HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return;
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (bytes) {
    std::string manifest(static_cast<const char*>(bytes), SizeofResource(module, found));
    std::printf("manifest=%s\n", Hex(manifest).c_str());
  }
  FreeLibrary(module);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return UsageError("version_probe EXE");
  const char* exe = argv[1];
  PrintManifest(exe);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(exe, &ignored);
  if (size == 0) return 1;
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(exe, 0, size, data.data())) return 1;

  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueA(data.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    std::printf("fixed.file=%s\n", Quad(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str());
    std::printf("fixed.product=%s\n",
                Quad(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());
    std::printf("fixed.type=%lx\n", static_cast<unsigned long>(fixed->dwFileType));
  }

  std::vector<std::string> blocks;
  if (VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", &value, &length)) {
    const WORD* pairs = static_cast<const WORD*>(value);
    for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) {
      char block[16];
      std::snprintf(block, sizeof block, "%04x%04x", pairs[i], pairs[i + 1]);
      blocks.push_back(block);
      std::printf("translation=%s\n", block);
    }
  }
  for (const std::string& block : blocks) {
    for (const char* name : kNames) {
      const std::string query = "\\StringFileInfo\\" + block + "\\" + name;
      if (!VerQueryValueA(data.data(), query.c_str(), &value, &length)) continue;
      // The length counts characters and the NUL; the ANSI text is NUL-ended.
      const std::string text(static_cast<const char*>(value));
      std::printf("%s.%s=%s\n", block.c_str(), name, Hex(text).c_str());
    }
  }
  return 0;
}
