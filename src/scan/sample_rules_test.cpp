// The sample ScanRule.ini that ships in the release zip: every line is read
// by the rule classification as exactly one of the kinds the guides show,
// and nothing in it is of no kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scan/rules.h"
#include "test_util.h"

namespace drovik {
namespace {

using testutil::Items;
using testutil::ListOf;

const std::string kUtf8Mark = "\xEF\xBB\xBF";

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(DROVIKSCAN_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The variables Windows sets for every account, and the two that only
// 64-bit Windows sets; each names a folder that starts with a drive.
const std::set<std::string> kSystemFolderVariables = {
    "APPDATA", "LOCALAPPDATA", "PROGRAMDATA", "PROGRAMFILES", "PROGRAMFILES(X86)",
    "PROGRAMW6432", "SYSTEMROOT", "USERPROFILE"};

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

bool IsKindCharacter(char c) { return c == '-' || c == '*' || c == '+' || c == '!'; }

// The line as the classification sees it once %NAME% is expanded. The test
// has none of the sample's variables set, so C:\X stands for the folder a
// variable names. A variable stands only where a path starts; *name is set
// to it, empty when the line has none.
std::string AsExpanded(const std::string& line, std::string* name) {
  name->clear();
  const size_t start = !line.empty() && IsKindCharacter(line[0]) ? 1 : 0;
  if (line.compare(start, 1, "%") != 0) return line;
  const size_t close = line.find('%', start + 1);
  if (close == std::string::npos) return line;
  *name = line.substr(start + 1, close - start - 1);
  return line.substr(0, start) + "C:\\X" + line.substr(close + 1);
}

std::string AsExpanded(const std::string& line) {
  std::string name;
  return AsExpanded(line, &name);
}

// The kind the product gives one line, by the lists it lands in; "none" for
// a line no list takes, "several" for one that two lists take.
std::string KindOf(const std::string& line) {
  StringList lines = ListOf({line});
  DropCommentLines(lines);
  if (lines.count() == 0) return "comment";
  ClassifiedRules rules = ClassifyRules(lines);
  StringList excludes = StringList::Create(2);
  GatherExcludePatterns(lines, excludes);
  std::vector<std::string> kinds;
  if (rules.FolderRules.count() > 0) kinds.push_back("folder");
  // A folder rule's existing folder is a skip folder too; that is the folder kind.
  if (rules.SkipFolders.count() > 0 && rules.FolderRules.count() == 0) kinds.push_back("skip");
  if (rules.LiteralPaths.count() > 0) kinds.push_back("literal");
  if (rules.RootRules.count() > 0) kinds.push_back("root");
  if (excludes.count() > 0) kinds.push_back("exclude");
  if (kinds.empty()) return "none";
  return kinds.size() == 1 ? kinds[0] : "several";
}

// Lines as the program reads the rule file: the UTF-8 mark dropped, split
// on CR LF.
std::vector<std::string> RuleLines(const std::string& bytes) {
  std::string text = bytes.compare(0, kUtf8Mark.size(), kUtf8Mark) == 0 ? bytes.substr(kUtf8Mark.size()) : bytes;
  StringList lines = StringList::Create(2);
  SplitInto(lines, &text[0], "\r\n");
  return Items(lines);
}

// The length of the well-formed UTF-8 character at i, 0 where there is none.
size_t Utf8Length(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[i + k]);
    if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) return 0;
  }
  return n;
}

const std::set<std::string> kAllKinds = {"comment", "root", "folder", "skip", "literal", "exclude"};

// Saved as Notepad saves UTF-8 with its mark: the comments may then be in
// Japanese and English on any system, while the rules themselves are plain
// ASCII, which every ANSI code page holds.
TEST(SampleRulesTest, IsUtf8WithItsMarkCrLfAfterEveryLineAndAsciiRules) {
  const std::string bytes = ReadSource("docs/ScanRule.ini");
  ASSERT_FALSE(bytes.empty()) << "docs/ScanRule.ini is missing or empty";
  ASSERT_GE(bytes.size(), kUtf8Mark.size() + 2);
  EXPECT_EQ(bytes.substr(0, kUtf8Mark.size()), kUtf8Mark) << "no UTF-8 mark";
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << "the last line has no CR LF";
  for (size_t i = kUtf8Mark.size(); i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "lone CR at byte " << i;
    } else if (c == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "lone LF at byte " << i;
    } else {
      EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "control byte " << int(c) << " at " << i;
    }
    const size_t n = Utf8Length(bytes, i);
    if (n == 0) {
      ADD_FAILURE() << "not UTF-8 at byte " << i;
      break;
    }
    i += n;
  }
  // Empty lines vanish when the file is split; the sample has none to lose.
  EXPECT_EQ(bytes.find("\r\n\r\n"), std::string::npos);
  for (const std::string& line : RuleLines(bytes)) {
    if (KindOf(line) == "comment") continue;
    for (unsigned char c : line) EXPECT_LT(c, 0x80) << "a rule beyond ASCII: " << line;
  }
}

// No line needs editing on a standard account: every variable is one that
// Windows sets, and it opens the path.
TEST(SampleRulesTest, VariablesAreTheSystemsFolderVariablesAtTheStartOfAPath) {
  size_t withVariable = 0;
  for (const std::string& line : RuleLines(ReadSource("docs/ScanRule.ini"))) {
    if (KindOf(line) == "comment") continue;
    std::string name;
    const std::string expanded = AsExpanded(line, &name);
    EXPECT_EQ(expanded.find('%'), std::string::npos) << "a variable inside the path: " << line;
    if (name.empty()) continue;
    ++withVariable;
    EXPECT_TRUE(kSystemFolderVariables.count(Upper(name))) << "%" << name << "% in " << line;
  }
  EXPECT_GT(withVariable, 0u);
}

TEST(SampleRulesTest, EveryLineIsOneKindAndEveryKindIsThere) {
  const std::vector<std::string> lines = RuleLines(ReadSource("docs/ScanRule.ini"));
  ASSERT_FALSE(lines.empty());
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    const std::string kind = KindOf(AsExpanded(line));
    EXPECT_TRUE(kAllKinds.count(kind)) << "«" << line << "» is read as " << kind;
    seen.insert(kind);
  }
  EXPECT_EQ(seen, kAllKinds);
}

// Folder and walk rules name a folder and at least one pattern; folders in
// skip lines and rule folders carry no trailing separator, which would keep
// a skip from ever matching.
TEST(SampleRulesTest, RulesHaveAFolderAndPatternsAndNoTrailingBackslash) {
  for (const std::string& written : RuleLines(ReadSource("docs/ScanRule.ini"))) {
    const std::string line = AsExpanded(written);
    const std::string kind = KindOf(line);
    if (kind == "skip") {
      EXPECT_NE(line.back(), '\\') << line;
      EXPECT_EQ(line.find_first_of(" \t", line.size() - 1), std::string::npos) << line;
    }
    if (kind != "root" && kind != "folder") continue;
    const std::string rule = kind == "folder" ? line.substr(1) : line;
    const std::string folder = rule.substr(0, rule.find(','));
    EXPECT_NE(folder.back(), '\\') << line;
    std::string buffer = rule;
    const std::vector<std::string> fields = Items(ParseRuleFields(&buffer[0], 2));
    ASSERT_GE(fields.size(), 2u) << "no pattern: " << line;
    EXPECT_EQ(fields[0], folder) << "blanks around the folder: " << line;
    for (const std::string& f : fields) EXPECT_FALSE(f.empty()) << line;
  }
}

// The guides show one example line per kind; the sample uses only those
// kinds, and both guides show the same examples.
TEST(SampleRulesTest, GuidesShowAnExampleOfEveryKindTheSampleUses) {
  auto examples = [](const std::string& guide) {
    std::map<std::string, std::string> byKind;
    std::istringstream in(guide);
    std::string line;
    bool inRules = false;
    while (std::getline(in, line)) {
      if (line.rfind("3. ", 0) == 0) inRules = true;
      if (line.rfind("4. ", 0) == 0) break;
      // Examples are indented by two blanks; their explanations by six.
      if (!inRules || line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') continue;
      byKind[KindOf(AsExpanded(line.substr(2)))] = line.substr(2);
    }
    return byKind;
  };
  const std::map<std::string, std::string> english = examples(ReadSource("docs/README.txt.in"));
  const std::map<std::string, std::string> japanese = examples(ReadSource("docs/README-ja.txt.in"));
  std::set<std::string> kinds;
  for (const auto& kv : english) kinds.insert(kv.first);
  EXPECT_EQ(kinds, kAllKinds);
  for (const auto& kv : english) {
    if (kv.first == "comment") continue;  // its text is in the guide's language
    EXPECT_EQ(japanese.count(kv.first) ? japanese.at(kv.first) : "", kv.second) << kv.first;
  }
}

}  // namespace
}  // namespace drovik
