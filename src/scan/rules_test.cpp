/*
 * Tests for the rule-language functions in scan/rules.h, run with gtest. Each test builds rule
 * lines with testutil::ListOf, calls one function and compares the resulting lists through
 * testutil::Items. ClassifyRules is called without a lookup, so it checks folders with
 * platform::PathExists, which is why real folders are made under a testutil::TempFolder. Tests of
 * ParseRuleFields and TrimField also compare the text those functions trace, collected by
 * testutil::TraceCapture.
 */
#include "scan/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"

namespace drovik {
namespace {

using testutil::Items;
using testutil::ListOf;
using Lines = std::vector<std::string>;

TEST(DropCommentLinesTest, RemovesOnlyLinesStartingWithSemicolon) {
  // Only the first byte decides a comment: " ;note" starts with a blank and stays, while ";" and
  // ";;x" go, as the empty-or-';' test allows.
  StringList lines = ListOf({";comment", " ;note", "a", ";", "b;c", ";;x"});
  DropCommentLines(lines);
  EXPECT_EQ(Items(lines), (Lines{" ;note", "a", "b;c"}));
}

// One line can land in two lists: a line whose second byte is ':' is a root rule whatever its
// first byte is, so "-:x", "+:lit", "!:x" and "*:t,*.exe" each also appear under root. A line that
// starts with a blank, like " C:\\x,*", reaches no list.
TEST(ClassifyRulesTest, SortsEveryLineKind) {
  testutil::TempFolder tmp;
  tmp.MakeFolder("Tools");
  // tools exists and missing does not, so the '*' cases show that only an existing folder becomes
  // a skip folder. The folder is taken verbatim up to the first comma, so tools + " " or an empty
  // folder never does.
  const std::string tools = tmp / "Tools";
  const std::string missing = tmp / "Missing";

  struct Case {
    std::string line;
    Lines skip, folder, literal, root;
  } cases[] = {
      {"-C:\\Docs\\Old", {"C:\\Docs\\Old"}, {}, {}, {}},
      // A skip folder loses one trailing separator, as the walker writes folders;
      // a root keeps its own.
      {"-/srv/Old/", {"/srv/Old"}, {}, {}, {}},
      {"-/srv/Old//", {"/srv/Old/"}, {}, {}, {}},
      {"-/", {"/"}, {}, {}, {}},
      {"-C:/", {"C:/"}, {}, {}, {}},
      {"-:x", {":x"}, {}, {}, {"-:x"}},
      {"+C:\\bin\\tool.exe", {}, {}, {"C:\\bin\\tool.exe"}, {}},
      {"+", {}, {}, {""}, {}},
      {"+:lit", {}, {}, {":lit"}, {"+:lit"}},
      {"!*.tmp", {}, {}, {}, {}},
      {"!:x", {}, {}, {}, {"!:x"}},
      {"C:\\Docs,*.txt", {}, {}, {}, {"C:\\Docs,*.txt"}},
      {"D:", {}, {}, {}, {"D:"}},
      {"..\\Shared,*.doc", {}, {}, {}, {"..\\Shared,*.doc"}},
      {"\\\\server\\share,*.xls", {}, {}, {}, {"\\\\server\\share,*.xls"}},
      {"/srv/data,*.txt", {}, {}, {}, {"/srv/data,*.txt"}},
      {"Docs,*.txt", {}, {}, {}, {}},
      {" ;note", {}, {}, {}, {}},
      {" C:\\x,*", {}, {}, {}, {}},
      {"*", {}, {""}, {}, {}},
      {"*,,", {}, {",,"}, {}, {}},
      {"*:t,*.exe", {}, {":t,*.exe"}, {}, {"*:t,*.exe"}},
      {"*" + tools + ",*.exe", {tools}, {tools + ",*.exe"}, {}, {}},
      {"*" + tools + "/,*.exe", {tools}, {tools + "/,*.exe"}, {}, {}},
      {"*" + tools + " ,*.exe", {}, {tools + " ,*.exe"}, {}, {}},
      {"*" + missing + ",*.exe", {}, {missing + ",*.exe"}, {}, {}},
      {"*," + tools + ",*.exe", {}, {"," + tools + ",*.exe"}, {}, {}},
  };
  for (const Case& c : cases) {
    // Each case is classified alone, so the indexes in the ...Line vectors are all 0 here and only
    // the lists are compared.
    StringList lines = ListOf({c.line});
    ClassifiedRules rules = ClassifyRules(lines);
    EXPECT_EQ(Items(rules.SkipFolders), c.skip) << c.line;
    EXPECT_EQ(Items(rules.FolderRules), c.folder) << c.line;
    EXPECT_EQ(Items(rules.LiteralPaths), c.literal) << c.line;
    EXPECT_EQ(Items(rules.RootRules), c.root) << c.line;
  }
}

// The '-' lines are gathered in a full pass before the '*' pass starts, so "first" and "second"
// lead even though the B rule is written first; within each pass, line order holds.
TEST(ClassifyRulesTest, KeepsLineOrderAndPutsSkipLinesBeforeFolderRuleFolders) {
  testutil::TempFolder tmp;
  tmp.MakeFolder("A");
  tmp.MakeFolder("B");
  StringList lines = ListOf({"*" + (tmp / "B") + ",*", "-first", "+one", "*" + (tmp / "A") + ",*",
                             "-second", "+two", "/r1,*", "/r2,*"});
  ClassifiedRules rules = ClassifyRules(lines);
  EXPECT_EQ(Items(rules.SkipFolders), (Lines{"first", "second", tmp / "B", tmp / "A"}));
  EXPECT_EQ(Items(rules.LiteralPaths), (Lines{"one", "two"}));
  EXPECT_EQ(Items(rules.RootRules), (Lines{"/r1,*", "/r2,*"}));
}

TEST(GatherExcludePatternsTest, AppendsTheRestOfEveryBangLineInOrder) {
  StringList lines = ListOf({"!*.tmp", "C:\\x,*", "!*\\Temp\\*", " !no", "!"});
  StringList patterns = StringList::Create(2);
  patterns.Append("kept");
  // The patterns are appended after the list's existing item "kept", which stays first. " !no" is
  // skipped because its first byte is a blank, and a bare "!" gives an empty pattern.
  GatherExcludePatterns(lines, patterns);
  EXPECT_EQ(Items(patterns), (Lines{"kept", "*.tmp", "*\\Temp\\*", ""}));
}

TEST(ParseRuleFieldsTest, TrimsTracesAndStripsTheFolderSeparator) {
  const std::string sep(1, platform::kSeparator);
  struct Case {
    std::string rule;
    Lines fields;
    std::string trace;
  } cases[] = {
      {"C:" + sep + "Docs , *.txt , *.doc", {"C:" + sep + "Docs", "*.txt", "*.doc"},
       "C:" + sep + "Docs\n*.txt\n*.doc\n"},
      // Fields are traced before the separator goes.
      {"C:" + sep + "Docs" + sep + ",*.txt", {"C:" + sep + "Docs", "*.txt"},
       "C:" + sep + "Docs" + sep + "\n*.txt\n"},
      {"C:" + sep + ",*.txt", {"C:", "*.txt"}, "C:" + sep + "\n*.txt\n"},
      {sep + sep + ",x", {sep, "x"}, sep + sep + "\nx\n"},
      {"\tdir\t ,\t*.a", {"dir", "*.a"}, "dir\n*.a\n"},
      {"dir,   ,*.a", {"dir", "", "*.a"}, "dir\n\n*.a\n"},
      {",,dir,,*.a,", {"dir", "*.a"}, "dir\n*.a\n"},
      {"D:", {"D:"}, "D:\n"},
      {"", {}, ""},
      // Only the last byte goes, and only one.
      {"x" + sep + sep, {"x" + sep}, "x" + sep + sep + "\n"},
      {"x" + sep + " ", {"x"}, "x" + sep + "\n"},
  };
  for (const Case& c : cases) {
    // ParseRuleFields splits and trims in place, so each case works on its own writable copy.
    std::string buffer = c.rule;
    testutil::TraceCapture trace;
    StringList fields = ParseRuleFields(&buffer[0], 2);
    EXPECT_EQ(Items(fields), c.fields) << c.rule;
    EXPECT_EQ(trace.Take(), c.trace) << c.rule;
  }
}

// A rule can match only with a field after its folder that is not blank:
// a full-width comma (an IME slip) or a missing one leaves none. The answer
// is the one ParseRuleFields gives.
TEST(RuleHasPatternTest, AFieldAfterTheFolderThatIsNotBlank) {
  // ",C:\\Tools" has no pattern because the empty piece before it is skipped, which makes C:\Tools
  // the folder. In " , *.a" the blank piece is the folder and "*.a" is the pattern.
  const struct {
    const char* rule;
    bool has;
  } cases[] = {
      {"C:\\Docs,*.txt", true},
      {"C:\\Docs", false},
      {"C:\\Docs\xEF\xBC\x8C*.txt", false},  // U+FF0C in UTF-8
      {"C:\\Docs\x81\x43*.txt", false},      // and in code page 932
      {"C:\\Program Files\\x\\*.exe", false},
      {"C:\\Docs, ,\t", false},
      {"C:\\Docs,,*.txt", true},
      {",C:\\Tools", false},
      {",C:\\Tools,*.exe", true},
      {" , *.a", true},
      {",,,", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RuleHasPattern(c.rule), c.has) << c.rule;
    std::string buffer = c.rule;
    testutil::TraceCapture trace;
    StringList fields = ParseRuleFields(&buffer[0], 2);
    bool parsed = false;
    // A field after field 0 that is not empty once trimmed is what RuleHasPattern must report.
    for (uint32_t i = 1; i < fields.count(); ++i) parsed = parsed || fields[i][0] != '\0';
    EXPECT_EQ(parsed, c.has) << c.rule;
  }
}

// The strip asks the seam whether the field ends in a separator character:
// in UTF-8 that is the last byte (the seam's tables show code page 932 under
// Wine, the end-to-end suites the whole rule).
TEST(StripTrailingBackslashTest, RemovesOneSeparatorCharacter) {
  const char sep = platform::kSeparator;
  std::string cases[][2] = {
      {"", ""},
      {std::string(1, sep), ""},
      {std::string("ab") + sep, "ab"},
      {"ab", "ab"},
      {std::string("ab") + sep + sep, std::string("ab") + sep},
      // UTF-8 never has the separator's byte inside a character.
      {std::string("\x95") + sep, "\x95"},
  };
  for (auto& c : cases) {
    std::string field = c[0];
    const size_t before = field.size();
    // The return value is the length before the strip, so it equals the case's size even when a
    // byte is removed.
    EXPECT_EQ(StripTrailingBackslash(&field[0]), before);
    EXPECT_STREQ(field.c_str(), c[1].c_str());
  }
}

TEST(TrimFieldTest, EmptyFieldIsLeftAloneAndNotTraced) {
  char empty[] = "";
  testutil::TraceCapture trace;
  // An empty field returns before any trace.
  TrimField(empty);
  EXPECT_EQ(trace.Take(), "");
  char blanks[] = " \t ";
  // " \t " is not empty on entry, so it is trimmed to "" and traced as a lone newline.
  TrimField(blanks);
  EXPECT_STREQ(blanks, "");
  EXPECT_EQ(trace.Take(), "\n");
}

}  // namespace
}  // namespace drovik
