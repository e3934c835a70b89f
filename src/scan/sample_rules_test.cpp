// The sample ScanRule.ini that ships in the release zip: every line is read
// by the rule classification as exactly one of the kinds the guides show,
// and nothing in it is of no kind.
#include <gtest/gtest.h>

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

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(DROVIKSCAN_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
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

// Lines split as the program splits the rule file (on CR LF only).
std::vector<std::string> RuleLines(const std::string& bytes) {
  std::string text = bytes;
  StringList lines = StringList::Create(2);
  SplitInto(lines, &text[0], "\r\n");
  return Items(lines);
}

const std::set<std::string> kAllKinds = {"comment", "root", "folder", "skip", "literal", "exclude"};

TEST(SampleRulesTest, IsAsciiWithCrLfAfterEveryLine) {
  const std::string bytes = ReadSource("docs/ScanRule.ini");
  ASSERT_FALSE(bytes.empty()) << "docs/ScanRule.ini is missing or empty";
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << "the last line has no CR LF";
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "lone CR at byte " << i;
    } else if (c == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "lone LF at byte " << i;
    } else {
      // Plain ASCII reads the same in code page 932 and every other one.
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c) << " at " << i;
    }
  }
  // Empty lines vanish when the file is split; the sample has none to lose.
  EXPECT_EQ(bytes.find("\r\n\r\n"), std::string::npos);
}

TEST(SampleRulesTest, EveryLineIsOneKindAndEveryKindIsThere) {
  const std::vector<std::string> lines = RuleLines(ReadSource("docs/ScanRule.ini"));
  ASSERT_FALSE(lines.empty());
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    const std::string kind = KindOf(line);
    EXPECT_TRUE(kAllKinds.count(kind)) << "«" << line << "» is read as " << kind;
    seen.insert(kind);
  }
  EXPECT_EQ(seen, kAllKinds);
}

// Folder and walk rules name a folder and at least one pattern; folders in
// skip lines and rule folders carry no trailing separator, which would keep
// a skip from ever matching.
TEST(SampleRulesTest, RulesHaveAFolderAndPatternsAndNoTrailingBackslash) {
  for (const std::string& line : RuleLines(ReadSource("docs/ScanRule.ini"))) {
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
      byKind[KindOf(line.substr(2))] = line.substr(2);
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
