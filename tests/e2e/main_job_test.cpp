// The main job end to end: rules in, index out, the rule fields on the
// debugger output. Texts carry placeholders ({T} tree, {P} program folder,
// {S} separator) so that one table serves both builds.
//
// Fixture trees give every folder at most one entry that reaches the index,
// so the expected bytes never depend on the order a platform lists a folder.
#include <unistd.h>

#include <algorithm>

#include "e2e_fixture.h"

namespace e2e {
namespace {

// The lines of an index, each without its CR LF.
std::vector<std::string> IndexLines(const std::string& index) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = index.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(index.substr(start, end - start));
  }
  return lines;
}

// One line of each kind, in an order that is not the order of the output.
class MainJobTest : public BackendTest {};

TEST_P(MainJobTest, EveryKindOfRuleLineTogether) {
  folder().MakeTree({
      "tree/docs/a.txt",       // taken by the root rule
      "tree/docs/b.doc",       // matches no pattern
      "tree/docs/z.bak",       // taken by the root rule, then excluded
      "tree/old/o.txt",        // in a skipped folder
      "tree/tools/t.exe",      // the folder rule's find
      "tree/tools/t.txt",      // the folder rule's folder keeps the root walk out
      "tree/tools/sub/s.exe",  // the folder rule does not descend
      "data/",
  });
  folder().Write("drovikScan.ini", kQuietSettings);
  WriteRules({
      ";{T},*.doc",
      "{T},*.txt,*.bak",
      "!*.bak",
      "*{T}{S}tools,*.exe",
      "-{T}{S}OLD",  // the walker compares without regard to case
      "+{P}{S}extra{S}literal.bin",
      " ;not a comment, no kind at all",
      "tree,*.doc",  // relative without '.': no kind either
  });

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  // Literal paths, then folder-rule finds, then root-rule finds.
  EXPECT_INDEX(folder(), XLines({"{P}{S}extra{S}literal.bin", "{T}{S}tools{S}t.exe",
                            "{T}{S}docs{S}a.txt"}));
  // Folder rules are parsed (and traced) before root rules.
  EXPECT_EQ(r.traceEvents, XLines({"{T}{S}tools\n", "*.exe\n", "{T}\n",
                                                      "*.txt\n", "*.bak\n"}))
      << r.diagnostics;
}

TEST_P(MainJobTest, FieldsAreTracedTrimmedOneCallEachBeforeTheSeparatorIsStripped) {
  folder().MakeTree({"tree/docs/a.txt", "data/"});
  folder().Write("drovikScan.ini", kQuietSettings);
  WriteRules({
      "{T} , *.txt ,\t*.doc\t,  ",
      "*{T}{S}docs{S},*.txt",
  });

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  EXPECT_EQ(r.traceEvents, XLines({
                               "{T}{S}docs{S}\n", "*.txt\n",  // the folder rule first
                               "{T}\n", "*.txt\n", "*.doc\n",
                               "\n",  // a field of blanks is traced empty
                           }))
      << r.diagnostics;
  // «docs» + separator never equals a walked path: the root walk enters docs
  // and finds a.txt again, which the writer drops as a duplicate.
  EXPECT_INDEX(folder(), XLines({"{T}{S}docs{S}a.txt"}));
}

// Names beyond ASCII go through in the program's code page: CP932 under
// Wine, UTF-8 natively. In CP932 "ソ" is 83 5C; that second byte is no
// separator, so the folder rule keeps it and finds its file (more such
// names in code_page_test.cpp).
TEST_P(MainJobTest, NamesInTheCodePageAreTracedAndWrittenByteForByte) {
  const bool wine = backend().Name() == "Wine";
  const std::string so = wine ? "\x83\x5C" : "\xE3\x82\xBD";                  // ソ
  const std::string shiryo = wine ? "\x8E\x91\x97\xBF" : "\xE8\xB3\x87\xE6\x96\x99";  // 資料
  // Linux names are UTF-8 for both; Wine shows them to the program in CP932.
  folder().MakeTree({"tree/\xE3\x82\xBD/a.txt", "tree/\xE8\xB3\x87\xE6\x96\x99/b.txt", "data/"});
  folder().Write("drovikScan.ini", kQuietSettings);
  WriteRules({"*{T}{S}" + so + ",*.txt", "{T}{S}" + shiryo + ",*.txt"});

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  EXPECT_EQ(r.traceEvents, XLines({"{T}{S}" + so + "\n", "*.txt\n", "{T}{S}" + shiryo + "\n", "*.txt\n"}))
      << r.diagnostics;
  EXPECT_INDEX(folder(), XLines({"{T}{S}" + so + "{S}a.txt", "{T}{S}" + shiryo + "{S}b.txt"}));
}

// Names the code page cannot hold: under Wine (code page 932) an accented,
// Korean or emoji name is taken under its short name, so every line opens with
// the ANSI API and the folders below such names are walked; a Japanese name
// stays as it is. Natively a name is its UTF-8 bytes and nothing changes.
TEST_P(MainJobTest, NamesOutsideTheCodePageAreWrittenSoThatTheyOpen) {
  const bool wine = backend().Name() == "Wine";
  const std::string resume = "r\xC3\xA9sum\xC3\xA9";         // résumé
  const std::string korean = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4";  // 한국어
  const std::string folderWord = "\xED\x8F\xB4\xEB\x8D\x94";      // 폴더
  const std::string emoji = "\xF0\x9F\x98\x80";                 // 😀
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
  folder().MakeTree({"tree/" + resume + ".txt", "tree/" + korean + ".txt", "tree/" + emoji + ".txt",
                     "tree/" + japanese + ".txt", "tree/" + resume + "_dir/inner.txt",
                     "tree/" + korean + folderWord + "/inner2.txt", "data/"});
  folder().Write("drovikScan.ini", kQuietSettings);
  WriteRules({"{T},*.txt,\\"});

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  const std::string index = folder().Read("data/path");
  std::vector<std::string> lines = IndexLines(index);
  // Six files and the two folders, each once.
  EXPECT_EQ(lines.size(), 8u) << HexBytes(index);
  EXPECT_EQ(backend().LinesThatDoNotOpen(folder(), "data/path"), std::vector<std::string>{});
  const std::string japaneseFile = X("{T}{S}") + (wine ? "\x93\xFA\x96\x7B\x8C\xEA" : japanese) + ".txt";
  int inner = 0;
  int inner2 = 0;
  bool japaneseFound = false;
  for (const std::string& line : lines) {
    // Neither a '?' nor a best-fit look-alike ("resume") stands for a name.
    EXPECT_EQ(line.find('?'), std::string::npos) << line;
    EXPECT_EQ(line.find("resume"), std::string::npos) << line;
    inner += line.size() > 10 && line.compare(line.size() - 10, 10, X("{S}inner.txt")) == 0;
    inner2 += line.size() > 11 && line.compare(line.size() - 11, 11, X("{S}inner2.txt")) == 0;
    japaneseFound = japaneseFound || line == japaneseFile;
  }
  EXPECT_EQ(inner, 1) << index;
  EXPECT_EQ(inner2, 1) << index;
  EXPECT_TRUE(japaneseFound) << HexBytes(index);
  if (!wine) {
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = XLines(
        {"{T}{S}" + resume + ".txt", "{T}{S}" + korean + ".txt", "{T}{S}" + emoji + ".txt",
         "{T}{S}" + japanese + ".txt", "{T}{S}" + resume + "_dir", "{T}{S}" + resume + "_dir{S}inner.txt",
         "{T}{S}" + korean + folderWord, "{T}{S}" + korean + folderWord + "{S}inner2.txt"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
  }
}

// A link back into the walk is taken as an entry but not walked again: its
// folder's identity is one on the current descent. Wine shows a Unix link as a
// folder with the reparse-point attribute, so this runs the Windows check too.
TEST_P(MainJobTest, ALinkBackToTheRootIsNotWalkedAgain) {
  folder().MakeTree({"tree/docs/a.txt", "tree/other/b.txt", "data/"});
  ASSERT_EQ(symlink(folder().Path("tree").c_str(), folder().Path("tree/docs/back").c_str()), 0);
  // A link elsewhere is walked like any folder.
  ASSERT_EQ(symlink(folder().Path("tree/other").c_str(), folder().Path("tree/docs/side").c_str()),
            0);
  folder().Write("drovikScan.ini", kQuietSettings);
  WriteRules({"{T},*.txt,back"});

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  // Entries are listed in the platform's order; each folder has one find.
  const std::string index = folder().Read("data/path");
  std::vector<std::string> lines = IndexLines(index);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, XLines({"{T}{S}docs{S}a.txt", "{T}{S}docs{S}back", "{T}{S}docs{S}side{S}b.txt",
                           "{T}{S}other{S}b.txt"}))
      << index;
}

// A link to a folder is walked whether the folder comes first in its listing
// or the link does, though a link inside it leads up: the two copies name
// the folder and the link the other way round and are made in the other
// order, so that one of them lists the link first.
TEST_P(MainJobTest, ALinkIsWalkedWhicheverComesFirstItOrItsFolder) {
  folder().MakeTree({"tree/one/a/f.txt", "tree/two/", "data/"});
  ASSERT_EQ(symlink(folder().Path("tree/one").c_str(), folder().Path("tree/one/a/up").c_str()), 0);
  ASSERT_EQ(symlink(folder().Path("tree/one/a").c_str(), folder().Path("tree/one/b").c_str()), 0);
  ASSERT_EQ(symlink(folder().Path("tree/two/b").c_str(), folder().Path("tree/two/a").c_str()), 0);
  folder().MakeTree({"tree/two/b/f.txt"});
  ASSERT_EQ(symlink(folder().Path("tree/two").c_str(), folder().Path("tree/two/b/up").c_str()), 0);
  folder().Write("drovikScan.ini", kQuietSettings);
  WriteRules({"{T},*"});

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  const std::string index = folder().Read("data/path");
  std::vector<std::string> lines = IndexLines(index);
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (const char* copy : {"one", "two"}) {
    for (const char* link : {"a", "b"}) {
      for (const char* below : {"", "{S}f.txt", "{S}up"}) {
        expected.push_back(std::string("{T}{S}") + copy + "{S}" + link + below);
      }
    }
    expected.push_back(std::string("{T}{S}") + copy);
  }
  expected = XLines(expected);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected) << index;
}

INSTANTIATE_TEST_SUITE_P(Backends, MainJobTest, ::testing::Values("Native", "Wine"), BackendName);

// Walker and writer cases --------------------------------------------------------------

struct WalkCase {
  const char* name;
  std::vector<std::string> tree;
  std::vector<std::string> rules;
  std::vector<std::string> index;
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class WalkTest : public ::testing::TestWithParam<std::tuple<std::string, WalkCase>>,
                 protected BackendHolder {
 protected:
  void SetUp() override { Prepare(std::get<0>(GetParam())); }
};

TEST_P(WalkTest, GivesTheIndex) {
  const WalkCase& c = std::get<1>(GetParam());
  folder().MakeTree(c.tree);
  folder().MakeFolder("tree");
  folder().MakeFolder("data");
  folder().Write("drovikScan.ini", kQuietSettings);
  WriteRules(c.rules);

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  EXPECT_INDEX(folder(), XLines(c.index));
}

const WalkCase kWalkCases[] = {
    {"FolderPatternTakesFoldersPreOrder",
     {"tree/a/b/c/", "tree/a/f.txt"},
     {"{T},\\"},
     {"{T}{S}a", "{T}{S}a{S}b", "{T}{S}a{S}b{S}c"}},
    {"SkippedFolderIsTakenButNotEntered",
     {"tree/a/b/c/"},
     {"{T},\\", "-{T}{S}A{S}B"},
     {"{T}{S}a", "{T}{S}a{S}b"}},
    {"SkipFolderWithTrailingSeparatorKeepsTheWalkOut",
     {"tree/a/b/"},
     {"{T},\\", "-{T}{S}a{S}"},
     {"{T}{S}a"}},
    {"RootFolderItselfIsNeverSkipped",
     {"tree/a/"},
     {"{T},*", "-{T}"},
     {"{T}{S}a"}},
    {"FolderRuleFolderKeepsRootWalkOut",
     {"tree/tools/t.exe", "tree/tools/t.txt"},
     {"{T},*.txt", "*{T}{S}tools,*.exe"},
     {"{T}{S}tools{S}t.exe"}},
    {"FolderRuleWithTrailingSeparatorKeepsRootWalkOut",
     {"tree/tools/t.exe", "tree/tools/t.txt"},
     {"{T},*.txt", "*{T}{S}tools{S},*.exe"},
     {"{T}{S}tools{S}t.exe"}},
    {"FolderRuleTakesFoldersButNeverDescends",
     {"tree/tools/sub/deep.exe"},
     {"*{T}{S}tools,*"},
     {"{T}{S}tools{S}sub"}},
    {"FolderRuleWithEmptyFirstFieldListsTheNextField",
     {"tree/tools/t.exe"},
     {"*,{T}{S}tools,*.exe"},
     {"{T}{S}tools{S}t.exe"}},
    {"EntryMatchingTwoPatternsIsWrittenOnce",
     {"tree/x.txt"},
     {"{T},*.txt,*.*"},
     {"{T}{S}x.txt"}},
    {"DuplicatesIgnoreCaseFirstOccurrenceWins",
     {"tree/a.txt"},
     {"{T},*.txt", "+{T}{S}A.TXT"},
     {"{T}{S}A.TXT"}},
    {"ExclusionMatchesTheWholePath",
     {"tree/keep/k.txt", "tree/trash/k.txt"},
     {"{T},*.txt", "!*{S}trash{S}*"},
     {"{T}{S}keep{S}k.txt"}},
    {"LiteralAloneIsOneEmptyLine",
     {},
     {"+", "+{T}{S}not-there.exe", "+"},
     {"", "{T}{S}not-there.exe"}},
    {"NothingFoundGivesAnEmptyIndex",
     {"tree/a.txt"},
     {"{T}", "{T}{S}missing,*", "*{T}{S}missing,*", "*", "*,,", " {T},*", "tree,*"},
     {}},
};

INSTANTIATE_TEST_SUITE_P(
    Backends, WalkTest,
    ::testing::Combine(::testing::Values("Native", "Wine"), ::testing::ValuesIn(kWalkCases)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, WalkCase>>& info) {
      return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param);
    });

// Merging the previous index --------------------------------------------------------------

struct MergeCase {
  const char* name;
  const char* stock;  // PriorityStockCount in drovikScan.ini; nullptr: not set
  std::string previousIndex;  // bytes, with placeholders
  const char* arguments;      // an addition run when not empty
  std::vector<std::string> index;
};
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeTest : public ::testing::TestWithParam<std::tuple<std::string, MergeCase>>,
                  protected BackendHolder {
 protected:
  void SetUp() override { Prepare(std::get<0>(GetParam())); }
};

// A, C, D and X exist, B does not; a full run's rules add x and y.
TEST_P(MergeTest, GivesTheIndex) {
  const MergeCase& c = std::get<1>(GetParam());
  folder().MakeTree({"tree/A", "tree/C", "tree/D", "tree/X", "tree/tools/t.exe", "data/"});
  std::string settings = kQuietSettings;
  if (c.stock) settings += std::string("PriorityStockCount=") + c.stock + "\r\n";
  folder().Write("drovikScan.ini", settings);
  // An addition run must not read these.
  WriteRules({"+{T}{S}x", "+{T}{S}y"});
  folder().Write("data/path", X(c.previousIndex));

  RunOptions options;
  options.arguments = X(c.arguments);
  const RunResult r = RunProgram(options);

  EXPECT_NORMAL_END(r);
  EXPECT_INDEX(folder(), XLines(c.index));
}

const MergeCase kMergeCases[] = {
    {"FullRunKeepsExistingStockLines", "3", "{T}{S}A\r\n{T}{S}B\r\n{T}{S}C\r\n{T}{S}D\r\n", "",
     {"{T}{S}A", "{T}{S}x", "{T}{S}C", "{T}{S}y"}},
    {"FullRunWithStockZeroKeepsNothing", "0", "{T}{S}A\r\n{T}{S}C\r\n", "",
     {"{T}{S}x", "{T}{S}y"}},
    {"FullRunWithNegativeStockKeepsEveryExistingLine", "-1",
     "{T}{S}A\r\n{T}{S}B\r\n{T}{S}C\r\n{T}{S}D\r\n", "",
     {"{T}{S}A", "{T}{S}x", "{T}{S}C", "{T}{S}D", "{T}{S}y"}},
    // Saved by an editor set to LF, or by a script's text-mode stream: the
    // lines are read as the rule file's are, and the head stays.
    {"FullRunReadsAnIndexSavedWithLf", "3", "{T}{S}A\n{T}{S}B\n{T}{S}C\n{T}{S}D\n", "",
     {"{T}{S}A", "{T}{S}x", "{T}{S}C", "{T}{S}y"}},
    {"FullRunReadsCrCrLfAndMixedLineEnds", nullptr, "{T}{S}A\r\r\n{T}{S}C\n\n{T}{S}D\r\n", "",
     {"{T}{S}A", "{T}{S}C", "{T}{S}D", "{T}{S}x", "{T}{S}y"}},
    {"AdditionRunReadsAnIndexSavedWithLf", nullptr, "{T}{S}A\n{T}{S}B\n", "*{T}{S}tools,*.exe",
     {"{T}{S}A", "{T}{S}B", "{T}{S}tools{S}t.exe"}},
    {"FullRunOldLineClaimsAPathInItsCase", nullptr, "{T}{S}X\r\n", "",
     {"{T}{S}X", "{T}{S}y"}},
    {"AdditionRunKeepsEveryOldLineInFront", "0", "{T}{S}A\r\n{T}{S}B\r\n{T}{S}C\r\n",
     "*{T}{S}tools,*.exe",
     {"{T}{S}A", "{T}{S}B", "{T}{S}C", "{T}{S}tools{S}t.exe"}},
    {"AdditionRunWithOnlyAnExclusion", nullptr, "{T}{S}A\r\n{T}{S}old.tmp\r\n{T}{S}B\r\n",
     "!*.tmp",
     {"{T}{S}A", "{T}{S}B"}},
    {"AdditionRunWithLeadingBlankRuleOnlyRewrites", nullptr, "{T}{S}A\r\n{T}{S}B\r\n",
     " *{T}{S}tools,*.exe",
     {"{T}{S}A", "{T}{S}B"}},
};

INSTANTIATE_TEST_SUITE_P(
    Backends, MergeTest,
    ::testing::Combine(::testing::Values("Native", "Wine"), ::testing::ValuesIn(kMergeCases)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, MergeCase>>& info) {
      return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param);
    });

}  // namespace
}  // namespace e2e
