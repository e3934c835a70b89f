#include "platform/win32/entry_name.h"

#include <cstring>
#include <cwchar>

namespace platform {
namespace win32 {

namespace {

// Most names are plain ASCII: copied without asking the system.
bool CopyAscii(const wchar_t* wide, char* out, size_t capacity) {
  size_t i = 0;
  for (; wide[i]; ++i) {
    if (wide[i] >= 0x80 || i + 1 >= capacity) return false;
    out[i] = static_cast<char>(wide[i]);
  }
  out[i] = '\0';
  return true;
}

// The bytes of wide (units long, -1: up to and with its NUL) in the code
// page, or 0 when any character has no exact place there. In a code page of
// the system's own, a best-fit look-alike ("é" as "e", "¥" as a backslash)
// would name another file. UTF-8 holds every character and the system
// refuses both the best-fit flag and the used-default question for it; only
// invalid UTF-16 (a lone surrogate) has no UTF-8 form.
int ToCodePage(UINT codePage, const wchar_t* wide, int units, char* out, int capacity) {
  if (codePage == CP_UTF8) {
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, out, capacity, nullptr,
                               nullptr);
  }
  BOOL usedDefault = FALSE;
  const int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, units, out, capacity,
                                    nullptr, &usedDefault);
  return usedDefault ? 0 : n;
}

bool ConvertExactly(UINT codePage, const wchar_t* wide, char* out, size_t capacity) {
  if (CopyAscii(wide, out, capacity)) return true;
  return ToCodePage(codePage, wide, -1, out, static_cast<int>(capacity)) > 0;
}

// One '?' for each character that does not fit; a surrogate pair is one character.
void ConvertLossily(UINT codePage, const wchar_t* wide, char* out, size_t capacity) {
  size_t used = 0;
  for (const wchar_t* p = wide; *p;) {
    const int units = IS_HIGH_SURROGATE(p[0]) && IS_LOW_SURROGATE(p[1]) ? 2 : 1;
    char bytes[8];
    int n = ToCodePage(codePage, p, units, bytes, sizeof bytes);
    if (n <= 0) {
      bytes[0] = '?';
      n = 1;
    }
    if (used + static_cast<size_t>(n) >= capacity) break;
    std::memcpy(out + used, bytes, static_cast<size_t>(n));
    used += static_cast<size_t>(n);
    p += units;
  }
  out[used] = '\0';
}

}  // namespace

bool NarrowExactly(const wchar_t* wide, UINT codePage, std::string* out) {
  // Three bytes for one UTF-16 unit at the most, in any code page.
  std::string buffer(3 * wcslen(wide) + 1, '\0');
  if (!ConvertExactly(codePage, wide, &buffer[0], buffer.size())) return false;
  buffer.resize(std::strlen(buffer.c_str()));
  *out = buffer;
  return true;
}

std::string NarrowLossily(const wchar_t* wide, UINT codePage) {
  std::string buffer(3 * wcslen(wide) + 1, '\0');
  ConvertLossily(codePage, wide, &buffer[0], buffer.size());
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

NameFit NarrowEntryName(const wchar_t* longName, UINT codePage, ShortNameLookup lookup,
                        void* context, NarrowName* out) {
  if (ConvertExactly(codePage, longName, out->name, sizeof out->name)) return NameFit::kExact;
  ConvertLossily(codePage, longName, out->matchName, sizeof out->matchName);
  wchar_t shortName[MAX_PATH + 1];
  // Without 8.3 names the system hands back the long name, which fails here too.
  if (lookup && lookup(context, longName, shortName, MAX_PATH + 1) &&
      ConvertExactly(codePage, shortName, out->name, sizeof out->name)) {
    return NameFit::kShort;
  }
  out->name[0] = '\0';
  return NameFit::kNone;
}

}  // namespace win32
}  // namespace platform
