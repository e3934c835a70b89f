// Directory entries are listed with the wide API and handed to the core in
// the ANSI code page. A name the code page cannot hold exactly would come back
// from the ANSI API as a look-alike or as '?', a path that opens nothing; here
// it is taken under its short (8.3) name instead, or passed over.
#ifndef DROVIKSCAN_PLATFORM_WIN32_ENTRY_NAME_H_
#define DROVIKSCAN_PLATFORM_WIN32_ENTRY_NAME_H_

#include <windows.h>

#include <string>

namespace platform {
namespace win32 {

// A name of up to MAX_PATH wide characters takes at most two bytes each in a
// double-byte code page, three in UTF-8 (a surrogate pair: four for two).
constexpr size_t kNarrowNameBuffer = 3 * MAX_PATH + 1;

struct NarrowName {
  char name[kNarrowNameBuffer];       // joined into paths: opens the entry
  char matchName[kNarrowNameBuffer];  // tested against patterns: the long name
};

enum class NameFit {
  kExact,  // name is the long name; matchName is left alone (it would be the same)
  kShort,  // name is the short name, matchName the long one with '?' for what does not fit
  kNone,   // nothing opens the entry; matchName still holds the lossy long name
};

// Fills shortName with the entry's short name, or returns false.
using ShortNameLookup = bool (*)(void* context, const wchar_t* longName, wchar_t* shortName,
                                 size_t capacity);

// codePage is the one the names are handed on in: the ANSI code page.
// The whole of wide in the code page, or false when any character has no
// exact place there.
bool NarrowExactly(const wchar_t* wide, UINT codePage, std::string* out);

// The whole of wide in the code page with one '?' for each character that
// has no exact place there.
std::string NarrowLossily(const wchar_t* wide, UINT codePage);

NameFit NarrowEntryName(const wchar_t* longName, UINT codePage, ShortNameLookup lookup,
                        void* context, NarrowName* out);

}  // namespace win32
}  // namespace platform

#endif  // DROVIKSCAN_PLATFORM_WIN32_ENTRY_NAME_H_
