// Entry names in the ANSI code page: exact, under the short name, or none.
// Runs under Wine with code page 932, as the Japanese systems we ship to.
#include "platform/win32/entry_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace platform {
namespace win32 {
namespace {

// Hands back the short name it was made with; null plays a volume without 8.3 names.
bool FakeShortName(void* context, const wchar_t*, wchar_t* shortName, size_t capacity) {
  const wchar_t* given = static_cast<const wchar_t*>(context);
  if (!given || wcslen(given) >= capacity) return false;
  wcscpy(shortName, given);
  return true;
}

struct NameCase {
  const char* label;
  const wchar_t* longName;
  const wchar_t* shortName;  // what the volume knows; null: nothing
  NameFit fit;
  std::string name;       // joined into paths
  std::string matchName;  // tested against patterns
};

const NameCase kCases[] = {
    {"Ascii", L"abc.TXT", L"IGNORED", NameFit::kExact, "abc.TXT", "abc.TXT"},
    {"Japanese", L"\u65e5\u672c\u8a9e.txt", nullptr, NameFit::kExact,
     "\x93\xfa\x96\x7b\x8c\xea.txt", "\x93\xfa\x96\x7b\x8c\xea.txt"},
    {"TrailByteIsABackslash", L"\u30bd", nullptr, NameFit::kExact, "\x83\x5c", "\x83\x5c"},
    {"AccentsTakeTheShortName", L"r\u00e9sum\u00e9.txt", L"RSUM~1.TXT", NameFit::kShort,
     "RSUM~1.TXT", "r?sum?.txt"},
    {"HangulTakesTheShortName", L"\ud55c\uad6d\uc5b4.txt", L"3B4E~1.TXT", NameFit::kShort,
     "3B4E~1.TXT", "???.txt"},
    // A look-alike the code page would give: '\' in place of the yen sign.
    {"NoBestFitBackslash", L"a\u00a5b", L"AB~1", NameFit::kShort, "AB~1", "a?b"},
    {"EmojiIsOneCharacter", L"\U0001F600.txt", L"1F60~1.TXT", NameFit::kShort, "1F60~1.TXT",
     "?.txt"},
    {"NoShortNameOnTheVolume", L"\ud55c\uad6d\uc5b4\ud3f4\ub354", nullptr, NameFit::kNone, "",
     "?????"},
    // Without 8.3 names the system answers with the long name itself.
    {"ShortNameIsTheLongName", L"r\u00e9sum\u00e9", L"r\u00e9sum\u00e9", NameFit::kNone, "",
     "r?sum?"},
};

class EntryNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryNameTest, NarrowsAsTheCodePageAllows) {
  ASSERT_EQ(GetACP(), 932u) << "these cases are written for code page 932";
  const NameCase& c = GetParam();
  NarrowName out;
  const NameFit fit = NarrowEntryName(c.longName, FakeShortName,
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

// The longest name a folder can hold, all of it outside the code page.
TEST(EntryNameLimitsTest, LongestNameFitsTheBuffers) {
  std::wstring longName(MAX_PATH - 1, L'\u00e9');
  NarrowName out;
  EXPECT_EQ(static_cast<int>(NarrowEntryName(longName.c_str(), FakeShortName, nullptr, &out)),
            static_cast<int>(NameFit::kNone));
  EXPECT_EQ(std::string(out.matchName), std::string(MAX_PATH - 1, '?'));
  std::wstring kanji(MAX_PATH - 1, L'\u65e5');
  EXPECT_EQ(static_cast<int>(NarrowEntryName(kanji.c_str(), FakeShortName, nullptr, &out)),
            static_cast<int>(NameFit::kExact));
  EXPECT_EQ(std::strlen(out.name), 2u * (MAX_PATH - 1));
}

}  // namespace
}  // namespace win32
}  // namespace platform
