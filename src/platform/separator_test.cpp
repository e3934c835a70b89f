// Where a path's separators are, by characters of the narrow code page: run
// natively (UTF-8, bytes) and under Wine (code page 932, the real API).
#include "platform/platform.h"
#include "platform/test_narrow.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>

namespace {

using testutil::Hex;

struct SeparatorCase {
  const char* text;    // UTF-8, '\' standing for the platform's separator
  bool endsWithSeparator;
  const char* before;  // the text before the last separator; null for none
};

// In code page 932 ソ, 表, 予, 十 and 能 end in the byte 5C; ヵ (83 95) ends in a
// byte that is a lead byte elsewhere; ｿ (BF) is one byte.
const SeparatorCase kCases[] = {
    {"", false, nullptr},
    {"\\", true, ""},
    {"C:\\", true, "C:"},
    {"C:\\Docs\\", true, "C:\\Docs"},
    {"C:\\Docs", false, "C:"},
    {"C:\\Docs\\\\", true, "C:\\Docs\\"},
    {"Docs", false, nullptr},
    {"\\\\server\\share", false, "\\\\server"},
    {"ソ", false, nullptr},
    {"表", false, nullptr},
    {"D:\\ソ", false, "D:"},
    {"D:\\ソ\\", true, "D:\\ソ"},
    {"x\\表\\", true, "x\\表"},
    {"x\\表\\\\", true, "x\\表\\"},
    {".\\表", false, "."},
    {".\\data\\表\\path", false, ".\\data\\表"},
    {"C:\\Users\\me\\予定表", false, "C:\\Users\\me"},
    {"十\\十", false, "十"},
    {"能力", false, nullptr},
    {"能力\\", true, "能力"},
    {"ヵ\\", true, "ヵ"},
    {"ヵ表", false, nullptr},
    {"ｿ\\", true, "ｿ"},
    {"ｿ", false, nullptr},
};

// The row as the platform holds path text: '\' made the separator, then the
// characters in the narrow code page. False when the code page cannot spell it.
bool Encode(const char* utf8, std::string* out) {
  std::string text(utf8);
  for (char& c : text) {
    if (c == '\\') c = platform::kSeparator;
  }
  return testutil::ToNarrow(text, out);
}

// One row on bytes as the platform holds them.
void Check(const std::string& text, bool endsWithSeparator, const std::string* before,
           const std::string& label) {
  const std::string where = label + " [" + Hex(text) + "]";
  EXPECT_EQ(platform::EndsWithSeparator(text.c_str()), endsWithSeparator) << where;
  const char* last = platform::FindLastSeparator(text.c_str());
  if (!before) {
    EXPECT_EQ(last, nullptr) << where << " separator at " << (last ? last - text.c_str() : -1);
    return;
  }
  ASSERT_NE(last, nullptr) << where;
  EXPECT_EQ(std::string(text.c_str(), static_cast<size_t>(last - text.c_str())), *before)
      << where;
}

TEST(Separators, CharacterTable) {
#ifdef _WIN32
  if (GetACP() != 932) GTEST_SKIP() << "these rows are for code page 932, this is " << GetACP();
#endif
  for (const SeparatorCase& c : kCases) {
    std::string text;
    std::string before;
    if (!Encode(c.text, &text) || (c.before && !Encode(c.before, &before))) {
      ADD_FAILURE() << "row cannot be spelled in this code page: [" << c.text << "]";
      continue;
    }
    Check(text, c.endsWithSeparator, c.before ? &before : nullptr, c.text);
  }
}

struct ByteCase {
  std::string text;
  bool endsWithSeparator;
  bool hasSeparator;
  size_t lastAt;  // where the last separator is, when there is one
};

void CheckBytes(const ByteCase& c) {
  const std::string before = c.text.substr(0, c.hasSeparator ? c.lastAt : 0);
  Check(c.text, c.endsWithSeparator, c.hasSeparator ? &before : nullptr, "bytes");
}

#ifdef _WIN32
// Bytes of code page 932 as they stand, including text that is cut short.
TEST(Separators, CodePage932Bytes) {
  if (GetACP() != 932) GTEST_SKIP() << "these rows are for code page 932, this is " << GetACP();
  const ByteCase cases[] = {
      {"\x95\x5C", false, false, 0},               // 表
      {"\x95\x5C\x5C", true, true, 2},             // 表 and a separator
      {"\x81\x5C\x5C\x5C", true, true, 3},         // ― and two separators
      {"\x83\x95\x5C", true, true, 2},             // ヵ and a separator
      {"\x83\x83\x95\x5C", false, false, 0},       // ャ表
      {"\x5C\x95", false, true, 0},                // a lead byte cut off by the end
      {"a\x95", false, false, 0},
      {"\xBF\x5C", true, true, 1},                 // ｿ and a separator
  };
  for (const ByteCase& c : cases) CheckBytes(c);
}
#else
// UTF-8 never has the separator's byte inside a character: the byte test
// stands, whatever comes before it.
TEST(Separators, BytesNativeOnly) {
  const ByteCase cases[] = {
      {"\x95/", true, true, 1},
      {"\xE8\xA1\xA8/", true, true, 3},  // 表 and a separator
      {"\xE8/\xA8", false, true, 1},     // not UTF-8 at all: still a byte test
      {"a\\", false, false, 0},          // '\' is a name character here
  };
  for (const ByteCase& c : cases) CheckBytes(c);
}
#endif

// The folder of a file is where its replacement is made and renamed from:
// never a second separator, never another folder than the file's own.
TEST(Separators, FolderOfFile) {
  struct Case {
    const char* path;
    const char* folder;
  };
#ifdef _WIN32
  const Case cases[] = {
      {"\\idx", ""},  // the root of the current drive
      {"C:\\idx", "C:"},
      {"E:/idx", "E:"},
      {"E:/data/idx", "E:/data"},
      {"C:\\data/sub\\idx", "C:\\data/sub"},
      {"E:idx", "E:."},  // in the current folder of drive E
      {"idx", "."},
      {".\\data\\path", ".\\data"},
      {"\\\\server\\share\\idx", "\\\\server\\share"},
      {"x\\\x95\x5C\\idx", "x\\\x95\x5C"},  // 表 ends in 5C
      {"x\\\x95\x5Cidx", "x"},
  };
  if (GetACP() != 932) GTEST_SKIP() << "these rows are for code page 932, this is " << GetACP();
#else
  const Case cases[] = {
      {"/idx", ""},
      {"/data/idx", "/data"},
      {"idx", "."},
      {"./data/path", "./data"},
      {"a\\b", "."},
  };
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(platform::FolderOfFile(c.path), c.folder) << c.path;
    // One separator joins a name to the folder.
    const std::string joined = platform::TemporaryNameIn(platform::FolderOfFile(c.path).c_str(), "t");
    EXPECT_EQ(joined.rfind(std::string(c.folder) + platform::kSeparator + "t.", 0), 0u) << joined;
  }
}

}  // namespace
