#include "platform/win32/entry_name.h"

#include <cstring>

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

// False when any character has no exact place in the code page: a best-fit
// look-alike ("é" as "e", "¥" as a backslash) would name another file.
bool ConvertExactly(const wchar_t* wide, char* out, size_t capacity) {
  if (CopyAscii(wide, out, capacity)) return true;
  BOOL usedDefault = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, out,
                                    static_cast<int>(capacity), nullptr, &usedDefault);
  return n > 0 && !usedDefault;
}

// One '?' for each character that does not fit; a surrogate pair is one character.
void ConvertLossily(const wchar_t* wide, char* out, size_t capacity) {
  size_t used = 0;
  for (const wchar_t* p = wide; *p;) {
    const int units = IS_HIGH_SURROGATE(p[0]) && IS_LOW_SURROGATE(p[1]) ? 2 : 1;
    char bytes[8];
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, p, units, bytes, sizeof bytes,
                                nullptr, &usedDefault);
    if (n <= 0 || usedDefault) {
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

NameFit NarrowEntryName(const wchar_t* longName, ShortNameLookup lookup, void* context,
                        NarrowName* out) {
  if (ConvertExactly(longName, out->name, sizeof out->name)) return NameFit::kExact;
  ConvertLossily(longName, out->matchName, sizeof out->matchName);
  wchar_t shortName[MAX_PATH + 1];
  // Without 8.3 names the system hands back the long name, which fails here too.
  if (lookup && lookup(context, longName, shortName, MAX_PATH + 1) &&
      ConvertExactly(shortName, out->name, sizeof out->name)) {
    return NameFit::kShort;
  }
  out->name[0] = '\0';
  return NameFit::kNone;
}

}  // namespace win32
}  // namespace platform
