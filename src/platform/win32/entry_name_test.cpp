// Entry names in the ANSI code page: exact, under the short name, or none.
// 932 as on the Japanese systems we ship to; 65001 as on a system set to
// "Unicode UTF-8 for worldwide language support".
#include "platform/win32/entry_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <ostream>
#include <string>

namespace platform {
namespace win32 {
namespace {

constexpr UINT kJapanese = 932;
constexpr UINT kUtf8 = 65001;

// Wine converts to UTF-8 whatever the flags and answers the used-default
// question; Windows refuses both for UTF-8 (ERROR_INVALID_FLAGS,
// ERROR_INVALID_PARAMETER). While one of these lives, the program's own
// calls are held to Windows' rules: the one import they all go through is
// pointed at a check that then hands on to the real function.
extern "C" decltype(&WideCharToMultiByte) __imp_WideCharToMultiByte;

class WindowsRulesForUtf8 {
 public:
  WindowsRulesForUtf8() {
    real = __imp_WideCharToMultiByte;
    Point(Checked);
  }
  ~WindowsRulesForUtf8() { Point(real); }
  WindowsRulesForUtf8(const WindowsRulesForUtf8&) = delete;
  WindowsRulesForUtf8& operator=(const WindowsRulesForUtf8&) = delete;

 private:
  using Function = decltype(&WideCharToMultiByte);
  static Function real;

  static int WINAPI Checked(UINT codePage, DWORD flags, LPCWCH wide, int wideLength, LPSTR out,
                            int capacity, LPCCH defaultChar, LPBOOL usedDefault) {
    if ((codePage == CP_ACP ? GetACP() : codePage) == CP_UTF8) {
      if (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
      }
      if (defaultChar || usedDefault) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
    }
    return real(codePage, flags, wide, wideLength, out, capacity, defaultChar, usedDefault);
  }

  static void Point(Function to) {
    DWORD was = 0;
    VirtualProtect(&__imp_WideCharToMultiByte, sizeof to, PAGE_READWRITE, &was);
    __imp_WideCharToMultiByte = to;
    VirtualProtect(&__imp_WideCharToMultiByte, sizeof to, was, &was);
  }
};

WindowsRulesForUtf8::Function WindowsRulesForUtf8::real = nullptr;

// The checks are in force for every call, the program's and this test's alike.
TEST(WindowsRulesForUtf8Test, RefuseWhatWindowsRefuses) {
  WindowsRulesForUtf8 asOnWindows;
  char out[8];
  BOOL usedDefault = FALSE;
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, L"a", -1, out, sizeof out, nullptr,
                                nullptr),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", -1, out, sizeof out, nullptr, &usedDefault), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, L"a", -1, out, sizeof out, nullptr,
                                nullptr),
            2);
}

// Hands back the short name it was made with; null plays a volume without 8.3 names.
bool FakeShortName(void* context, const wchar_t*, wchar_t* shortName, size_t capacity) {
  const wchar_t* given = static_cast<const wchar_t*>(context);
  if (!given || wcslen(given) >= capacity) return false;
  wcscpy(shortName, given);
  return true;
}

struct NameCase {
  const char* label;
  UINT codePage;
  const wchar_t* longName;
  const wchar_t* shortName;  // what the volume knows; null: nothing
  NameFit fit;
  std::string name;       // joined into paths
  std::string matchName;  // tested against patterns
};

// A lone surrogate is written as a hex escape, ended by a new literal.
const NameCase kCases[] = {
    {"Ascii", kJapanese, L"abc.TXT", L"IGNORED", NameFit::kExact, "abc.TXT", "abc.TXT"},
    {"Japanese", kJapanese, L"\u65e5\u672c\u8a9e.txt", nullptr, NameFit::kExact,
     "\x93\xfa\x96\x7b\x8c\xea.txt", "\x93\xfa\x96\x7b\x8c\xea.txt"},
    {"TrailByteIsABackslash", kJapanese, L"\u30bd", nullptr, NameFit::kExact, "\x83\x5c",
     "\x83\x5c"},
    {"AccentsTakeTheShortName", kJapanese, L"r\u00e9sum\u00e9.txt", L"RSUM~1.TXT",
     NameFit::kShort, "RSUM~1.TXT", "r?sum?.txt"},
    {"HangulTakesTheShortName", kJapanese, L"\ud55c\uad6d\uc5b4.txt", L"3B4E~1.TXT",
     NameFit::kShort, "3B4E~1.TXT", "???.txt"},
    // A look-alike the code page would give: '\' in place of the yen sign.
    {"NoBestFitBackslash", kJapanese, L"a\u00a5b", L"AB~1", NameFit::kShort, "AB~1", "a?b"},
    {"EmojiIsOneCharacter", kJapanese, L"\U0001F600.txt", L"1F60~1.TXT", NameFit::kShort,
     "1F60~1.TXT", "?.txt"},
    {"NoShortNameOnTheVolume", kJapanese, L"\ud55c\uad6d\uc5b4\ud3f4\ub354", nullptr,
     NameFit::kNone, "", "?????"},
    // Without 8.3 names the system answers with the long name itself.
    {"ShortNameIsTheLongName", kJapanese, L"r\u00e9sum\u00e9", L"r\u00e9sum\u00e9",
     NameFit::kNone, "", "r?sum?"},

    // UTF-8 holds every valid name exactly, whatever its script.
    {"Utf8Ascii", kUtf8, L"abc.TXT", L"IGNORED", NameFit::kExact, "abc.TXT", "abc.TXT"},
    {"Utf8Japanese", kUtf8, L"\u65e5\u672c\u8a9e.txt", L"IGNORED", NameFit::kExact,
     "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"},
    {"Utf8Accents", kUtf8, L"r\u00e9sum\u00e9.txt", L"IGNORED", NameFit::kExact,
     "r\xc3\xa9sum\xc3\xa9.txt", "r\xc3\xa9sum\xc3\xa9.txt"},
    {"Utf8YenSign", kUtf8, L"a\u00a5b", L"IGNORED", NameFit::kExact, "a\xc2\xa5" "b",
     "a\xc2\xa5" "b"},
    {"Utf8EmojiSurrogatePair", kUtf8, L"\U0001F600.txt", L"IGNORED", NameFit::kExact,
     "\xf0\x9f\x98\x80.txt", "\xf0\x9f\x98\x80.txt"},
    // Invalid UTF-16 has no UTF-8 form: the short name, or nothing.
    {"Utf8LoneHighSurrogate", kUtf8, L"a\xd800" L"b.txt", L"AB~1.TXT", NameFit::kShort,
     "AB~1.TXT", "a?b.txt"},
    {"Utf8LoneLowSurrogateAtTheEnd", kUtf8, L"\u65e5\xdc00", nullptr, NameFit::kNone, "",
     "\xe6\x97\xa5?"},
    {"Utf8PairInTheWrongOrder", kUtf8, L"\xde00\xd83d", nullptr, NameFit::kNone, "", "??"},
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class EntryNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryNameTest, NarrowsAsTheCodePageAllows) {
  const NameCase& c = GetParam();
  WindowsRulesForUtf8 asOnWindows;
  NarrowName out;
  const NameFit fit = NarrowEntryName(c.longName, c.codePage, FakeShortName,
                                      const_cast<wchar_t*>(c.shortName), &out);
  EXPECT_EQ(static_cast<int>(fit), static_cast<int>(c.fit));
  EXPECT_EQ(std::string(out.name), c.name);
  if (fit != NameFit::kExact) {
    EXPECT_EQ(std::string(out.matchName), c.matchName);
  }
}

INSTANTIATE_TEST_SUITE_P(Names, EntryNameTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           return std::string(info.param.label);
                         });

// The longest names a folder can hold (MAX_PATH - 1 UTF-16 units), in the
// characters that take the most bytes.
struct LimitCase {
  const char* label;
  UINT codePage;
  std::wstring longName;
  NameFit fit;
  std::string name;
  std::string matchName;  // checked when the fit is not exact
};

std::string Repeat(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

const LimitCase kLimits[] = {
    {"AllOutsideTheCodePage", kJapanese, std::wstring(MAX_PATH - 1, L'\u00e9'), NameFit::kNone,
     "", std::string(MAX_PATH - 1, '?')},
    {"AllDoubleByte", kJapanese, std::wstring(MAX_PATH - 1, L'\u65e5'), NameFit::kExact,
     Repeat("\x93\xfa", MAX_PATH - 1), ""},
    {"Utf8AllThreeBytes", kUtf8, std::wstring(MAX_PATH - 1, L'\u65e5'), NameFit::kExact,
     Repeat("\xe6\x97\xa5", MAX_PATH - 1), ""},
    {"Utf8ThreeBytesAndALoneSurrogate", kUtf8,
     std::wstring(MAX_PATH - 2, L'\u65e5') + L'\xd800', NameFit::kNone, "",
     Repeat("\xe6\x97\xa5", MAX_PATH - 2) + "?"},
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.label; }

class EntryNameLimitsTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(EntryNameLimitsTest, LongestNamesFitTheBuffers) {
  const LimitCase& c = GetParam();
  WindowsRulesForUtf8 asOnWindows;
  NarrowName out;
  const NameFit fit = NarrowEntryName(c.longName.c_str(), c.codePage, FakeShortName, nullptr, &out);
  EXPECT_EQ(static_cast<int>(fit), static_cast<int>(c.fit));
  EXPECT_EQ(std::string(out.name), c.name);
  if (fit != NameFit::kExact) {
    EXPECT_EQ(std::string(out.matchName), c.matchName);
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, EntryNameLimitsTest, ::testing::ValuesIn(kLimits),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace win32
}  // namespace platform
