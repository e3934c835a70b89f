// One table for the wildcard match on both platforms: natively it checks our
// own POSIX match, under Wine the system's, so the two cannot drift apart.
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/test_narrow.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct MatchCase {
  const char* name;
  const char* pattern;
  bool expected;
};

// ASCII rows. Names are bare file names or whole paths, as the walkers and
// the exclusion patterns hand them over.
const MatchCase kCases[] = {
    // '*', '?' and case
    {"a.exe", "*.exe", true},
    {"Setup.EXE", "*.eXe", true},
    {"a.exe", "*.lnk", false},
    {"a.exe.lnk", "*.exe", false},
    {"readme", "*", true},
    {"abc.txt", "a?c.txt", true},
    {"ac.txt", "a?c.txt", false},
    {"abbc.txt", "a?c.txt", false},
    {"abc", "???", true},
    {"ab", "???", false},  // '?' at the end still needs a character
    {"abc", "??", false},
    {"a", "*?", true},
    {"", "*?", false},
    {"abc", "abc*", true},
    {"abc", "a**c", true},
    {"abcbc", "*bc", true},
    {"abcbd", "*bc", false},
    {"aaaaaaaaab", "*a*a*b", true},
    {"mississippi", "m*iss*ppi", true},
    {"mississippi", "*ss*ss*ss*", false},
    // "*.*" takes every name only as the whole pattern
    {"readme", "*.*", true},
    {"", "*.*", true},
    {"readme.", "*.*", true},
    {"readme", "*.*;*.txt", false},
    {"readme", "*.txt;*.*", false},
    {"readme", " *.*", false},
    {"readme", "*.* ", false},
    {"readme", "*.**", false},
    {"a.b.c", "*.*.*", true},
    {"abc", "*.*.*", false},
    // dots are plain characters
    {"name", "name.*", false},
    {"name.txt", "name.*", true},
    {"name.", "name.*", true},
    {"name", "name.", false},
    {"name.", "name.", true},
    {"a.b.c", "*.c", true},
    {"a.b.c", "*.b", false},
    {"a.b.c", "*.b.*", true},
    {"a.b.c", "a.*", true},
    // ';' lists and blanks
    {"a.txt", "*.txt;*.doc", true},
    {"a.doc", "*.txt;*.doc", true},
    {"a.xls", "*.txt;*.doc", false},
    {"a.doc", "*.txt;   *.doc", true},
    {"a.txt", "  *.txt", true},
    {"a.txt", "*.txt ", false},  // trailing blanks are part of the pattern
    {"a.txt ", "*.txt ", true},
    {"a.txt", "*.txt ;*.doc", false},
    {"a.doc", "*.txt;*.doc ", false},
    {"a.txt", "\t*.txt", false},     // only spaces are dropped
    {" a.txt", " a.txt", false},     // even when the name starts with one
    {"a;b", "a;b", false},
    {"a;b", "a?b", true},
    {"a.txt", ";*.txt", true},
    {"a.txt", "*.txt;", true},
    {"a.txt", ";", false},
    // empty names and patterns
    {"", "*", true},
    {"", "**", true},
    {"", "?", false},
    {"", "", false},
    {"a", "", false},
    {"", " ", true},
    {"a", " ", false},
    {"", ";", true},
    {"", ";a", true},
    {"", "a;", false},  // no empty alternative after the last ';'
    // whole paths: '*' and '?' cross separators, nothing escapes
    {"C:\\Docs\\Temp\\x.txt", "*\\Temp\\*", true},
    {"C:\\Docs\\TEMP\\x.txt", "*\\temp\\*", true},
    {"C:\\Docs\\Temp", "*\\Temp\\*", false},
    {"C:\\Docs\\Temp\\", "*\\Temp\\*", true},
    {"C:\\Docs\\Temporary\\x.txt", "*\\Temp\\*", false},
    {"C:\\Docs\\Temp\\a\\b.txt", "C:\\*.txt", true},
    {"C:\\a\\b.txt", "C:\\?\\b.txt", true},
    {"C:\\Docs\\x.txt", "x.txt", false},
    {"a\\b", "a?b", true},
    {"a/b", "a?b", true},
    {"axb", "a\\*b", false},
    {"a\\xb", "a\\*b", true},
    {"a*b", "a*b", true},
    {"a[1].txt", "a[1].txt", true},
    {"a1.txt", "a[1].txt", false},
};

// Rows with characters beyond ASCII, written in UTF-8. Each platform gets
// them in its own narrow encoding: UTF-8 natively, the ANSI code page (932)
// under Windows, where several of these characters have a trail byte that
// reads as '\', 'A' or 'a' on its own.
const MatchCase kCharCases[] = {
    {"ａｂｃ.txt", "ＡＢＣ.TXT", true},
    {"αβγ", "ΑΒΓ", true},
    {"ёлка", "ЁЛКА", true},
    {"ⅰⅱ", "ⅠⅡ", true},
    {"ぁ", "あ", false},
    {"ｱ", "ア", false},
    {"日本語.txt", "*.TXT", true},
    {"日本語.txt", "日本*", true},
    {"あ", "?", true},
    {"あ", "??", false},
    {"aあc.txt", "a?c.txt", true},
    {"ｶﾀｶﾅ", "????", true},
    {"ｶﾀｶﾅ", "??", false},
    {"表", "*\\*", false},
    {"ソフト\\表.txt", "*\\表.txt", true},
    {"ア", "*a*", false},
    {"ア", "ヂ", false},  // in code page 932 these differ only in a byte's case
    {"a", "　a", false},  // an ideographic space is no blank
    {"　a", "　a", true},
};

// Natively only: how our match reads UTF-8 byte by byte. There is no such
// encoding under the system's narrow code page.
#ifndef _WIN32
const MatchCase kUtf8Cases[] = {
    {"\xE3\x81\x82", "???", false},  // one character, three bytes
    {"\xE3\x81\x82", "\xE3??", false},
    {"\xFF", "?", true},              // a stray byte is one character
    {"a\xFF" "b", "a?b", true},
    {"\xE3\x81", "??", true},         // a cut sequence: each byte alone
    {"\xE3" "a", "??", true},         // a lead byte does not swallow ASCII
    {"\xE3" "a", "\xE3" "A", true},
    {"\xF0\x9F\x98\x80", "?", true},  // four bytes outside the BMP
    {"\xC3\xA9", "\xC3\x89", false},  // é: no Japanese code page holds it
};
#endif

template <size_t N>
void CheckTable(const MatchCase (&table)[N]) {
  for (size_t i = 0; i < N; ++i) {
    const MatchCase& c = table[i];
    std::string name;
    std::string pattern;
    if (!testutil::ToNarrow(c.name, &name) || !testutil::ToNarrow(c.pattern, &pattern)) {
      ADD_FAILURE() << "row " << i << " cannot be spelled in this code page: [" << c.name
                    << "] [" << c.pattern << "]";
      continue;
    }
    EXPECT_EQ(c.expected, platform::MatchSpec(name.c_str(), pattern.c_str()))
        << "row " << i << ": name [" << c.name << "] pattern [" << c.pattern << "]";
  }
}

TEST(MatchSpec, AsciiTable) { CheckTable(kCases); }

TEST(MatchSpec, CharacterTable) {
#ifdef _WIN32
  if (GetACP() != 932) GTEST_SKIP() << "these rows are for code page 932, this is " << GetACP();
#endif
  CheckTable(kCharCases);
}

#ifndef _WIN32
TEST(MatchSpec, Utf8BytesNativeOnly) { CheckTable(kUtf8Cases); }
#endif

}  // namespace
