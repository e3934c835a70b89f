// Rule files as editors write them, run natively (UTF-8 is the narrow code
// page) and under Wine (code page 932, the system's conversions and
// expansion): every encoding finds the same files in a tree of Japanese
// folder names.
#include "scan/rule_text.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "platform/platform.h"
#include "platform/test_narrow.h"
#include "scan/walkers.h"
#ifndef _WIN32
#include "test_util.h"
#endif

namespace drovik {
namespace {

using testutil::SetVariable;
using testutil::UnsetVariable;
using testutil::Hex;

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The test's own UTF-8 to UTF-16, for the valid UTF-8 of the rows.
std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t code = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    if (code >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += n;
  }
  return out;
}

// UTF-16 units as UTF-8 bytes; a lone surrogate gets the three bytes of its
// value, which are no UTF-8.
std::string Utf8(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Narrow(const std::string& utf8) {
  std::string narrow;
  EXPECT_TRUE(testutil::ToNarrow(utf8, &narrow)) << utf8;
  return narrow;
}

// The lines of a rule file in the bytes an editor saves for encoding.
std::string FileBytes(const std::vector<std::u16string>& lines, RuleEncoding encoding,
                      const std::string& lineEnd) {
  std::string bytes;
  if (encoding == RuleEncoding::Utf8WithMark) bytes = "\xEF\xBB\xBF";
  if (encoding == RuleEncoding::Utf16Le) bytes = "\xFF\xFE";
  if (encoding == RuleEncoding::Utf16Be) bytes = "\xFE\xFF";
  for (const std::u16string& line : lines) {
    const std::u16string text = line + Utf16(lineEnd);
    switch (encoding) {
      case RuleEncoding::Ansi:
        bytes += Narrow(Utf8(text));
        break;
      case RuleEncoding::Utf8:
      case RuleEncoding::Utf8WithMark:
        bytes += Utf8(text);
        break;
      case RuleEncoding::Utf16Le:
      case RuleEncoding::Utf16Be:
        for (char16_t unit : text) {
          const char high = static_cast<char>(unit >> 8);
          const char low = static_cast<char>(unit & 0xFF);
          bytes += encoding == RuleEncoding::Utf16Le ? std::string{low, high} : std::string{high, low};
        }
        break;
    }
  }
  return bytes;
}

// Splitting, line ends, marks and detection, on text that reads the same in
// every narrow code page.
struct SplitCase {
  const char* label;
  std::string bytes;
  RuleEncoding encoding;
  Lines written;  // every line, numbered from 1
  std::vector<RuleLineFate> fates;
};

TEST(ReadRuleLinesTest, SplitsEveryLineAndNumbersItAsAnEditorDoes) {
  using F = RuleLineFate;
  using E = RuleEncoding;
  const std::string hyo = Narrow("表");
  const SplitCase cases[] = {
      {"CR LF", "a\r\nb", E::Ansi, {"a", "b"}, {F::Rule, F::Rule}},
      {"LF alone", "a\nb\n", E::Ansi, {"a", "b"}, {F::Rule, F::Rule}},
      {"mixed ends", "a\nb\r\nc", E::Ansi, {"a", "b", "c"}, {F::Rule, F::Rule, F::Rule}},
      // A run of CRs before the LF ends the line ("\r\n" written through a
      // text-mode stream); a CR anywhere else stays, and passes its line over.
      {"lone CRs stay", "a\r\r\nb\rc\r", E::Ansi, {"a", "b\rc\r"}, {F::Rule, F::LineBreak}},
      {"CR CR LF", "a\r\r\nb\r\r\r\n", E::Ansi, {"a", "b"}, {F::Rule, F::Rule}},
      {"CRs alone make an empty line", "a\r\n\r\r\nb", E::Ansi, {"a", "", "b"},
       {F::Rule, F::Empty, F::Rule}},
      {"CR CR LF after a mark", "\xEF\xBB\xBF" "+\xE8\xA1\xA8\r\r\n+b\r\r\n", E::Utf8WithMark,
       {"+" + hyo, "+b"}, {F::Rule, F::Rule}},
      {"UTF-16 LE, CR CR LF", std::string("\xFF\xFE" "a\0\r\0\r\0\n\0b\0\r\0\n\0", 16), E::Utf16Le,
       {"a", "b"}, {F::Rule, F::Rule}},
      {"UTF-16 BE, CR CR LF", std::string("\xFE\xFF\0a\0\r\0\r\0\r\0\n\0b", 14), E::Utf16Be,
       {"a", "b"}, {F::Rule, F::Rule}},
      {"empty and comment lines count",
       "\r\n\n;x\r\n  \r\n",
       E::Ansi,
       {"", "", ";x", "  "},
       {F::Empty, F::Empty, F::Comment, F::Rule}},
      {"leading blank is no comment", " ;x", E::Ansi, {" ;x"}, {F::Rule}},
      // NUL bytes go before the lines are split, as they always did.
      {"NULs dropped", std::string("a\0b\r\0\nc\0", 8), E::Ansi, {"ab", "c"}, {F::Rule, F::Rule}},
      {"only NULs", std::string("\0\0", 2), E::Ansi, {}, {}},
      {"no bytes", "", E::Ansi, {}, {}},
      {"mark alone", "\xEF\xBB\xBF", E::Utf8WithMark, {}, {}},
      // Without its mark counted as text, the first rule is a rule again.
      {"mark before the first rule", "\xEF\xBB\xBF" "C:\\x,*.txt\r\n", E::Utf8WithMark,
       {"C:\\x,*.txt"}, {F::Rule}},
      {"mark before a comment", "\xEF\xBB\xBF;c\r\nD:\\y", E::Utf8WithMark, {";c", "D:\\y"},
       {F::Comment, F::Rule}},
      {"UTF-16 LE", std::string("\xFF\xFE" "a\0\r\0\n\0\r\0\n\0b\0", 14), E::Utf16Le, {"a", "", "b"},
       {F::Rule, F::Empty, F::Rule}},
      {"UTF-16 BE, LF alone", std::string("\xFE\xFF\0a\0\n\0b", 8), E::Utf16Be, {"a", "b"},
       {F::Rule, F::Rule}},
      {"UTF-16 NUL units dropped, odd byte ignored", std::string("\xFF\xFE" "a\0\0\0b\0c", 9),
       E::Utf16Le, {"ab"}, {F::Rule}},
      {"UTF-8 without mark", "+" + std::string("\xE8\xA1\xA8") + "\r\n", E::Utf8, {"+" + hyo}, {F::Rule}},
      // Text that is no UTF-8 is the ANSI code page's, byte for byte.
      {"code page 932 bytes", "+\x95\x5C\r\n", E::Ansi, {"+\x95\x5C"}, {F::Rule}},
      {"Latin-1 bytes", "+r\xE9sum\xE9", E::Ansi, {"+r\xE9sum\xE9"}, {F::Rule}},
      {"overlong form", "+\xC0\xAF", E::Ansi, {"+\xC0\xAF"}, {F::Rule}},
      {"encoded surrogate", "+\xED\xA0\x80", E::Ansi, {"+\xED\xA0\x80"}, {F::Rule}},
      {"cut-off sequence", "+\xE8\xA1", E::Ansi, {"+\xE8\xA1"}, {F::Rule}},
      {"ASCII alone", "+a\r\n", E::Ansi, {"+a"}, {F::Rule}},
      // The whole file decides, as its bytes are: lines of ASCII before the
      // first other byte, a later line that is no UTF-8, a NUL inside a
      // character (dropped only after the file is judged).
      {"ASCII lines, then UTF-8", "+a\r\n;b\r\n+\xE8\xA1\xA8", E::Utf8, {"+a", ";b", "+" + hyo},
       {F::Rule, F::Comment, F::Rule}},
      {"UTF-8, then a line that is no UTF-8", "+a\r\n+\xE8\xA1\xA8\r\n+\xFF", E::Ansi,
       {"+a", "+\xE8\xA1\xA8", "+\xFF"}, {F::Rule, F::Rule, F::Rule}},
      {"a NUL inside a character", std::string("+\xE8\0\xA1\xA8", 5), E::Ansi, {"+\xE8\xA1\xA8"}, {F::Rule}},
      // With its mark, bytes that are no character pass their line over, alone.
      {"mark, then a line that is no UTF-8", "\xEF\xBB\xBF" "+a\r\n+\xFF" "b\r\n+c",
       E::Utf8WithMark, {"+a", "+?b", "+c"}, {F::Rule, F::NotUtf8, F::Rule}},
      {"mark, then a cut-off character", "\xEF\xBB\xBF" "+\xE8\xA1\r\n", E::Utf8WithMark, {"+??"},
       {F::NotUtf8}},
      // A mark written twice or more is no text: the first line is a rule.
      {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF" "C:\\x,*.txt\r\n", E::Utf8WithMark, {"C:\\x,*.txt"},
       {F::Rule}},
      {"three marks", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF" "+a", E::Utf8WithMark, {"+a"}, {F::Rule}},
      {"UTF-16 LE, two marks", std::string("\xFF\xFE\xFF\xFE" "a\0", 6), E::Utf16Le, {"a"}, {F::Rule}},
      {"UTF-16 BE, two marks", std::string("\xFE\xFF\xFE\xFF\0a", 6), E::Utf16Be, {"a"}, {F::Rule}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " [" + Hex(c.bytes) + "]");
    RuleFileLines lines;
    EXPECT_EQ(ReadRuleLines(c.bytes.data(), c.bytes.size(), &lines), c.encoding);
    ASSERT_EQ(lines.size(), c.written.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].Number, i + 1);
      EXPECT_EQ(lines[i].Written, c.written[i]) << Hex(lines[i].Written);
      EXPECT_EQ(lines[i].Expanded, c.written[i]);
      EXPECT_EQ(lines[i].Fate, c.fates[i]) << "line " << i + 1;
    }
  }
  RuleFileLines none;
  none.push_back(RuleLine());
  EXPECT_EQ(ReadRuleLines(nullptr, 0, &none), RuleEncoding::Ansi);
  EXPECT_TRUE(none.empty());
}

// A folder or walk line with no pattern after its folder can match nothing:
// its account says so, for the report to tell why.
TEST(OpenRuleAccountsTest, FolderAndWalkLinesWithoutAPatternAreMarked) {
  RunState state;
  const std::string bytes = "C:\\Docs\xEF\xBC\x8C*.txt\r\n"  // a full-width comma
                            "*C:\\Tools\\*.exe\r\n"          // a missing one
                            "C:\\Docs,*.txt\r\n"
                            "*,C:\\Tools,*.exe\r\n"
                            "-C:\\Old\r\n";
  ReadRuleLines(bytes.data(), bytes.size(), &state.RuleFile);
  TakeRuleLines(state);
  OpenRuleAccounts(state);
  const bool noPattern[] = {true, true, false, false, false};
  for (size_t i = 0; i < 5; ++i) {
    const RuleAccount* a = state.Account.Rules.Find(i);
    ASSERT_NE(a, nullptr) << i;
    EXPECT_EQ(a->NoPattern, noPattern[i]) << i;
  }
}

TEST(ReadRuleLinesTest, OnlyBlankAndCommentLinesHoldNoRule) {
  struct Case {
    const char* name;
    std::string bytes;
    bool holds;
  };
  const Case cases[] = {
      {"nothing", "", false},
      {"line ends alone", "\r\n\r\n\n", false},
      {"comments and blanks", "; one\r\n\r\n \t \r\n;two", false},
      {"UTF-8 mark alone", "\xEF\xBB\xBF", false},
      {"UTF-16 mark and a comment", std::string("\xFF\xFE;\0\r\0\n\0", 8), false},
      {"a rule", "; one\r\nC:\\x,*.txt\r\n", true},
      {"a line of no kind", "x\r\n", true},
      {"a literal alone", "+", true},
  };
  for (const Case& c : cases) {
    RuleFileLines lines;
    ReadRuleLines(c.bytes.data(), c.bytes.size(), &lines);
    EXPECT_EQ(HoldsARuleLine(lines), c.holds) << c.name;
  }
}

TEST(ReadRuleLinesTest, EncodingNames) {
  EXPECT_STREQ(RuleEncodingName(RuleEncoding::Ansi), "ANSI");
  EXPECT_STREQ(RuleEncodingName(RuleEncoding::Utf8), "UTF-8");
  EXPECT_STREQ(RuleEncodingName(RuleEncoding::Utf8WithMark), "UTF-8 (BOM)");
  EXPECT_STREQ(RuleEncodingName(RuleEncoding::Utf16Le), "UTF-16 LE");
  EXPECT_STREQ(RuleEncodingName(RuleEncoding::Utf16Be), "UTF-16 BE");
}

// A tree of Japanese folder names in a temp folder of its own. In code page
// 932 表 is 95 5C and ソ 83 5C: their second byte is the separator's.
class RuleFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string temp = testing::TempDir();
    while (!temp.empty() && (temp.back() == '/' || temp.back() == '\\')) temp.pop_back();
    root_ = platform::TemporaryNameIn(temp.c_str(), "rules");
    // Rows put the root into files of every encoding as it is.
    ASSERT_TRUE(std::all_of(root_.begin(), root_.end(), [](char c) { return (c & 0x80) == 0; }))
        << root_;
    for (const char* file : {"資料/a.txt", "資料/深い/b.txt", "資料/ソ/e.txt", "表/c.txt",
                             "表/下/d.txt", "ファイル.txt"}) {
      const fs::path path = fs::u8path(root_ + "/" + file);
      fs::create_directories(path.parent_path());
      std::ofstream(path).put('x');
    }
    state_.Settings.ProgressShow = 0;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(fs::u8path(root_), ignored);
  }

  // A row's UTF-8 text with {T} the tree's root and '\' the separator.
  std::string Text(const std::string& row) const {
    std::string out;
    for (size_t i = 0; i < row.size(); ++i) {
      if (row.compare(i, 3, "{T}") == 0) {
        out += root_;
        i += 2;
      } else {
        out += row[i] == '\\' ? platform::kSeparator : row[i];
      }
    }
    return out;
  }

  // The files the rule file's bytes find, as the run finds them.
  Lines Scan(const std::string& bytes) {
    state_.RuleFile.clear();
    state_.RuleFileEncoding = ReadRuleLines(bytes.data(), bytes.size(), &state_.RuleFile);
    TakeRuleLines(state_);
    state_.FoundPaths = StringList::Create(2);
    RunScans(state_, nullptr);
    Lines found;
    for (uint32_t i = 0; i < state_.FoundPaths.count(); ++i) found.push_back(state_.FoundPaths[i]);
    return found;
  }

  // Every rule line is in RuleLines, in order, and nothing else is.
  void ExpectRuleLinesTaken() const {
    Lines expected, taken;
    std::vector<uint32_t> origin;
    for (uint32_t i = 0; i < state_.RuleFile.size(); ++i) {
      if (state_.RuleFile[i].Fate != RuleLineFate::Rule) continue;
      expected.push_back(state_.RuleFile[i].Expanded);
      origin.push_back(i);
    }
    for (uint32_t i = 0; i < state_.RuleLines.count(); ++i) taken.push_back(state_.RuleLines[i]);
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(state_.RuleLineOrigin, origin);
  }

  std::string root_;
  RunState state_;
};

struct FileCase {
  const char* label;
  RuleEncoding written;
  const char* lineEnd;
  bool badLine;  // a line the code page cannot hold, between two rules
};

// In code page 932 Korean has no place; natively every character has, and a
// lone surrogate (in UTF-8 files its three bytes, which are no UTF-8) is
// what cannot be converted.
std::u16string Outside() {
#ifdef _WIN32
  return u"\uD55C\uAD6D";
#else
  return std::u16string(1, char16_t(0xD800));
#endif
}

TEST_F(RuleFileTest, EveryEncodingFindsWhatTheAnsiFileFinds) {
  const std::vector<std::string> rows = {
      ";資料と表の規則",
      "{T}\\資料,*.txt",
      "",
      "*{T}\\表,*.txt",
      "-{T}\\資料\\ソ",
      "+{T}\\ファイル.txt",
  };
  const size_t badAt = 3;  // before the folder rule, after the empty line
  const std::u16string bad = Utf16(Text("{T}\\")) + Outside() + u",*.txt";
  const Lines expected = {
      Narrow(Text("{T}\\ファイル.txt")), Narrow(Text("{T}\\表\\c.txt")),
      Narrow(Text("{T}\\資料\\a.txt")), Narrow(Text("{T}\\資料\\深い\\b.txt"))};

  using E = RuleEncoding;
  const FileCase cases[] = {
      {"ANSI", E::Ansi, "\r\n", false},
      {"ANSI, LF alone", E::Ansi, "\n", false},
      {"UTF-8", E::Utf8, "\r\n", false},
      {"UTF-8, LF alone", E::Utf8, "\n", false},
      {"UTF-8 with its mark", E::Utf8WithMark, "\r\n", false},
      {"UTF-8 with its mark, LF alone", E::Utf8WithMark, "\n", false},
      {"UTF-16 LE", E::Utf16Le, "\r\n", false},
      {"UTF-16 BE", E::Utf16Be, "\r\n", false},
      {"UTF-16 LE, LF alone", E::Utf16Le, "\n", false},
      {"ANSI, CR CR LF", E::Ansi, "\r\r\n", false},
      {"UTF-8, CR CR LF", E::Utf8, "\r\r\n", false},
      {"UTF-8 with its mark, CR CR LF", E::Utf8WithMark, "\r\r\n", false},
      {"UTF-16 LE, CR CR LF", E::Utf16Le, "\r\r\n", false},
      {"UTF-16 BE, CR CR LF, a line outside the code page", E::Utf16Be, "\r\r\n", true},
      {"UTF-8 with its mark, a line outside the code page", E::Utf8WithMark, "\r\n", true},
      {"UTF-16 LE, a line outside the code page", E::Utf16Le, "\r\n", true},
      {"UTF-16 BE, a line outside the code page", E::Utf16Be, "\n", true},
  };
  Lines ansiFound;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::u16string> lines;
    Lines written;  // each line as the run should hold it
    for (const std::string& row : rows) {
      if (c.badLine && lines.size() == badAt) {
        lines.push_back(bad);
        written.push_back("");
      }
      lines.push_back(Utf16(Text(row)));
      written.push_back(Narrow(Text(row)));
    }
    const std::string bytes = FileBytes(lines, c.written, c.lineEnd);
    Lines found = Scan(bytes);

    // Natively the ANSI code page is UTF-8: Japanese in it reads as UTF-8.
    const bool ansiIsUtf8 = platform::kSeparator == '/';
    EXPECT_EQ(state_.RuleFileEncoding,
              c.written == E::Ansi && ansiIsUtf8 ? E::Utf8 : c.written);
    ASSERT_EQ(state_.RuleFile.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
      const RuleLine& line = state_.RuleFile[i];
      EXPECT_EQ(line.Number, i + 1);
      if (c.badLine && i == badAt) {
        // Natively the UTF-8 file holds the surrogate's bytes, which are no UTF-8.
        const bool notUtf8 = c.written == E::Utf8WithMark && ansiIsUtf8;
        EXPECT_EQ(line.Fate, notUtf8 ? RuleLineFate::NotUtf8 : RuleLineFate::NotInCodePage);
        EXPECT_NE(line.Written.find('?'), std::string::npos) << Hex(line.Written);
        // Everything the code page holds comes through around the '?'.
        EXPECT_EQ(line.Written.rfind(Text("{T}"), 0), 0u) << Hex(line.Written);
        EXPECT_EQ(line.Written.substr(line.Written.size() - 6), ",*.txt") << Hex(line.Written);
        continue;
      }
      EXPECT_EQ(line.Written, written[i]) << "line " << i + 1 << ": " << Hex(line.Written);
      EXPECT_EQ(line.Expanded, written[i]);
    }
    ExpectRuleLinesTaken();
    Lines sorted = found, sortedExpected = expected;
    std::sort(sorted.begin(), sorted.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sorted, sortedExpected);
    if (c.written == E::Ansi && ansiFound.empty()) ansiFound = found;
    EXPECT_EQ(found, ansiFound) << "not in the order the ANSI file finds them";
  }
}

// %NAME% in file lines: expanded before classification, comments left
// alone, a line expanded past a path or to a line break passed over whole,
// and a long line that expansion does not change kept as it always was,
// but for a '+' path too long to be one. A '+' line whose variable is not
// set names no path and gives none.
TEST_F(RuleFileTest, VariablesExpandBeforeTheLinesAreClassified) {
  SetVariable("DRVX_TREE", root_);
  SetVariable("DRVX_LONG", std::string(600, 'x'));
  SetVariable("DRVX_HUGE", std::string(20000, 'y'));
  const std::string broken = root_ + "\n+" + root_ + "\r\n+injected";
  SetVariable("DRVX_BREAK", broken);
  UnsetVariable("DRVX_UNSET");
  const std::string longFolder = "{T}\\" + std::string(600, 'z');
  const std::vector<std::string> rows = {
      "%DRVX_TREE%\\資料,*.txt",
      "; %DRVX_TREE%",
      "*%DRVX_LONG%\\表,*.txt",
      "*" + longFolder + ",*.txt",
      "%DRVX_UNSET%\\表,*.txt",
      "+%DRVX_HUGE%%DRVX_HUGE%",
      "+%DRVX_TREE%\\ファイル.txt",
      "-%DRVX_TREE%\\資料\\ソ",
      "+%DRVX_BREAK%",
      "+" + longFolder,
      "+%DRVX_UNSET%\\表\\c.txt",
  };
  using F = RuleLineFate;
  const std::vector<F> fates = {F::Rule, F::Comment, F::TooLong, F::Rule, F::Rule,     F::TooLong,
                                F::Rule, F::Rule,    F::LineBreak, F::TooLong, F::Rule};
  std::vector<std::u16string> lines;
  for (const std::string& row : rows) lines.push_back(Utf16(Text(row)));

  const Lines found = Scan(FileBytes(lines, RuleEncoding::Utf16Le, "\r\n"));

  ASSERT_EQ(state_.RuleFile.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    const RuleLine& line = state_.RuleFile[i];
    EXPECT_EQ(line.Fate, fates[i]);
    EXPECT_EQ(line.Written, Narrow(Text(rows[i])));
  }
  EXPECT_EQ(state_.RuleFile[0].Expanded, Narrow(Text("{T}\\資料,*.txt")));
  EXPECT_EQ(state_.RuleFile[1].Expanded, state_.RuleFile[1].Written);
  // Passed over whole, never cut: the expansion is kept as it came.
  EXPECT_EQ(state_.RuleFile[2].Expanded, Narrow(Text("*" + std::string(600, 'x') + "\\表,*.txt")));
  EXPECT_EQ(state_.RuleFile[3].Expanded, state_.RuleFile[3].Written);
  EXPECT_EQ(state_.RuleFile[4].Expanded, state_.RuleFile[4].Written);
  EXPECT_EQ(state_.RuleFile[5].Expanded, state_.RuleFile[5].Written);
  EXPECT_EQ(state_.RuleFile[8].Expanded, "+" + broken);
  ExpectRuleLinesTaken();
  Lines sorted = found;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (Lines{Narrow(Text("{T}\\ファイル.txt")), Narrow(Text("{T}\\資料\\a.txt")),
                           Narrow(Text("{T}\\資料\\深い\\b.txt"))}));
  for (const char* name : {"DRVX_TREE", "DRVX_LONG", "DRVX_HUGE", "DRVX_BREAK"}) UnsetVariable(name);
}

struct CommandCase {
  const char* label;
  std::string arguments;
  std::string written;
  std::string expanded;
  RuleLineFate fate;
};

TEST(CommandLineRuleTest, OnePairOfQuotesGoesThenTheRuleExpands) {
  SetVariable("DRVX_SET", "value");
  SetVariable("DRVX_EMPTY", "");
  SetVariable("DRVX_LONG", std::string(600, 'x'));
  SetVariable("DRVX_BREAK", "a\r\nb");
  using F = RuleLineFate;
  const std::string longRule = "*" + std::string(600, 'x') + ",*.exe";
  const CommandCase cases[] = {
      {"plain", "*C:\\Tools,*.exe", "*C:\\Tools,*.exe", "*C:\\Tools,*.exe", F::Rule},
      {"quoted", "\"*C:\\My Tools,*.exe\"", "*C:\\My Tools,*.exe", "*C:\\My Tools,*.exe", F::Rule},
      {"quote inside stays", "\"a\"b\"", "\"a\"b\"", "\"a\"b\"", F::Rule},
      {"opening quote alone", "\"C:\\x,*.exe", "\"C:\\x,*.exe", "\"C:\\x,*.exe", F::Rule},
      {"closing quote alone", "C:\\x,*.exe\"", "C:\\x,*.exe\"", "C:\\x,*.exe\"", F::Rule},
      {"one quote", "\"", "\"", "\"", F::Rule},
      {"blank before the quotes", " \"C:\\x\"", " \"C:\\x\"", " \"C:\\x\"", F::Rule},
      {"empty quotes", "\"\"", "", "", F::Empty},
      {"comment", ";C:\\x,*.exe", ";C:\\x,*.exe", ";C:\\x,*.exe", F::Comment},
      {"quoted and expanded", "\"+%DRVX_SET%\\x\"", "+%DRVX_SET%\\x", "+value\\x", F::Rule},
      {"expanded past a path", "*%DRVX_LONG%,*.exe", "*%DRVX_LONG%,*.exe", longRule, F::TooLong},
      {"expanded to nothing", "%DRVX_EMPTY%", "%DRVX_EMPTY%", "", F::Empty},
      {"expanded to a line break", "+%DRVX_BREAK%", "+%DRVX_BREAK%", "+a\r\nb", F::LineBreak},
      {"a line break as given", "\"+a\nb\"", "+a\nb", "+a\nb", F::LineBreak},
      {"a CR as given", "+a\r", "+a\r", "+a\r", F::LineBreak},
      // Only a '+' line is a path as a whole; a walk line's patterns may run long.
      {"a '+' path past a path", "+" + std::string(520, 'x'), "+" + std::string(520, 'x'),
       "+" + std::string(520, 'x'), F::TooLong},
      {"a '+' path of a path's length", "+" + std::string(519, 'x'), "+" + std::string(519, 'x'),
       "+" + std::string(519, 'x'), F::Rule},
      {"a long walk line as given", longRule, longRule, longRule, F::Rule},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.label);
    const RuleLine line = CommandLineRule(c.arguments);
    EXPECT_EQ(line.Number, 0u);
    EXPECT_EQ(line.Written, c.written);
    EXPECT_EQ(line.Expanded, c.expanded);
    EXPECT_EQ(line.Fate, c.fate);
  }
  for (const char* name : {"DRVX_SET", "DRVX_EMPTY", "DRVX_LONG", "DRVX_BREAK"}) UnsetVariable(name);
}

#ifndef _WIN32
// What expansion changed, and every line passed over, is on the debugger
// output with its number; lines that stay as written are not.
TEST(RuleLineTraceTest, ChangedAndPassedOverLinesAreTraced) {
  setenv("DRVX_DIR", "/srv/tools", 1);
  setenv("DRVX_LONG", std::string(600, 'x').c_str(), 1);
  setenv("DRVX_BREAK", "/a\n+/b", 1);
  const std::string bytes = std::string("%DRVX_DIR%/bin,*.exe\r\n"
                                        "; %DRVX_DIR%\r\n"
                                        "%DRVX_UNSET%/x,*.exe\r\n"
                                        "-%DRVX_LONG%\r\n"
                                        "/plain,*.exe\r\n"
                                        "+%DRVX_BREAK%\r\n") +
                            "+/" + std::string(599, 'x') + "\r\n";
  std::string trace;
  {
    testutil::TraceCapture capture;
    RuleFileLines lines;
    ReadRuleLines(bytes.data(), bytes.size(), &lines);
    CommandLineRule("\"%DRVX_DIR%,*.exe\"");
    const std::u16string bad = std::u16string(u"+a") + char16_t(0xDC00);
    const std::string utf16 = std::string("\xFF\xFE") +
                              std::string(reinterpret_cast<const char*>(bad.data()), 2 * bad.size());
    ReadRuleLines(utf16.data(), utf16.size(), &lines);
    const std::string notUtf8 = "\xEF\xBB\xBF+\xFF";
    ReadRuleLines(notUtf8.data(), notUtf8.size(), &lines);
    trace = capture.Take();
  }
  const std::string x600(600, 'x');
  EXPECT_EQ(trace,
            "drovikScan: rule line 1: %DRVX_DIR%/bin,*.exe -> /srv/tools/bin,*.exe\n"
            "drovikScan: rule line 4: -%DRVX_LONG% -> -" + x600 + "\n"
            "drovikScan: rule line 4 passed over, 600 bytes once expanded, longer than a path (519)\n"
            "drovikScan: rule line 6: +%DRVX_BREAK% -> +/a?+/b\n"
            "drovikScan: rule line 6 passed over, it holds CR or LF once expanded: +/a?+/b\n"
            "drovikScan: rule line 7 passed over, 600 bytes, longer than a path (519)\n"
            "drovikScan: the command line: %DRVX_DIR%,*.exe -> /srv/tools,*.exe\n"
            "drovikScan: rule line 1 passed over, it holds a character the code page cannot: +a?\n"
            "drovikScan: rule line 1 passed over, its bytes are not valid UTF-8: +?\n");
  unsetenv("DRVX_DIR");
  unsetenv("DRVX_LONG");
  unsetenv("DRVX_BREAK");
}
#endif

}  // namespace
}  // namespace drovik
