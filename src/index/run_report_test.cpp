#include "index/run_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/run_state.h"

namespace drovik {
namespace {

namespace fs = std::filesystem;

RuleLine Line(uint32_t number, const std::string& text, RuleLineFate fate = RuleLineFate::Rule) {
  RuleLine line;
  line.Number = number;
  line.Written = line.Expanded = text;
  line.Fate = fate;
  return line;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(RunReportTest, AFolderRuleListsTenPathsOfEachKindAndCountsTheRest) {
  RunState state;
  state.RuleFile = {Line(1, "/a,*.txt")};
  state.Account.Rules.Open(1);
  state.Account.Rules.SetKind(0, RuleKind::Tree);
  RuleAccount& a = *state.Account.Rules.Find(0);
  for (int i = 0; i < 12; ++i) a.AccessDenied.Add("/a/locked" + std::to_string(i));
  a.Matches = 3;
  state.Account.IndexWritten = true;

  const std::string report = ComposeReport(state, false);

  EXPECT_TRUE(Has(report, "folders not listed (access denied): 12\r\n"
                          "    /a/locked0\r\n")) << report;
  EXPECT_TRUE(Has(report, "    /a/locked9\r\n    ...\r\n")) << report;
  EXPECT_FALSE(Has(report, "/a/locked10")) << report;
  EXPECT_FALSE(Has(report, "found nothing")) << report;
}

// What each kind of rule counts as "found nothing", and lines passed over.
TEST(RunReportTest, EveryRuleThatDidNothingIsMarked) {
  struct Case {
    RuleLine line;
    RuleKind kind;
    void (*did)(RuleAccounts&);
    bool nothing;
  } cases[] = {
      {Line(1, "/a,*.txt"), RuleKind::Tree, [](RuleAccounts&) {}, true},
      {Line(2, "/a,*.txt"), RuleKind::Tree, [](RuleAccounts& a) { a.Find(0)->Matches = 1; }, false},
      {Line(3, "*/b,*"), RuleKind::Folder, [](RuleAccounts& a) { a.Find(0)->Skips = 4; }, true},
      {Line(4, "-/c"), RuleKind::Skip, [](RuleAccounts&) {}, true},
      {Line(5, "-/c"), RuleKind::Skip, [](RuleAccounts& a) { a.Find(0)->Skips = 1; }, false},
      {Line(6, "+/d"), RuleKind::Literal, [](RuleAccounts&) {}, true},
      {Line(7, "+/d"), RuleKind::Literal, [](RuleAccounts& a) { a.SetLiteralExists(0, true); }, false},
      {Line(8, "!*.bak"), RuleKind::Exclude, [](RuleAccounts& a) { a.Find(0)->KeptOut = 2; }, false},
      {Line(9, "junk"), RuleKind::NotARule, [](RuleAccounts&) {}, true},
      {Line(10, "/\xEF\xBF\xBD", RuleLineFate::NotInCodePage), RuleKind::NotARule, [](RuleAccounts&) {}, true},
      {Line(11, "%LONG%", RuleLineFate::TooLong), RuleKind::NotARule, [](RuleAccounts&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.Number);
    RunState state;
    state.RuleFile = {c.line};
    state.Account.Rules.Open(1);
    state.Account.Rules.SetKind(0, c.kind);
    c.did(state.Account.Rules);
    state.Account.IndexWritten = true;
    const std::string report = ComposeReport(state, false);
    EXPECT_EQ(Has(report, "*** this line found nothing ***"), c.nothing) << report;
    EXPECT_EQ(RulesThatFoundNothing(state), c.nothing ? 1u : 0u);
  }
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// '+' lines whose path exists are counted, not listed; of those whose path
// does not exist the first kMissingLiteralsListed are listed, the rest
// counted. A rule of another kind after them keeps its block.
TEST(RunReportTest, LiteralPathsAreListedOnlyWhenMissingAndOnlyUpToTheCap) {
  const uint64_t cap = kMissingLiteralsListed;
  struct Case {
    const char* name;
    uint64_t exist, missing;
  } cases[] = {
      {"more missing than the cap", 2, cap + 3},
      {"as many missing as the cap", 1, cap},
      {"none missing", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state;
    const uint64_t literals = c.exist + c.missing;
    state.Account.Rules.Open(literals + 1);
    // The existing ones first, in the middle and last, among the missing ones.
    const std::vector<uint64_t> here = {0, literals / 2, literals - 1};
    std::vector<uint32_t> missingLines;  // numbers of the lines whose path is missing
    for (uint32_t i = 0; i < literals; ++i) {
      const bool exists = std::find(here.begin(), here.begin() + c.exist, i) != here.begin() + c.exist;
      state.RuleFile.push_back(Line(i + 1, "+/lit/" + std::to_string(i + 1) + (exists ? ".here" : ".gone")));
      state.Account.Rules.SetKind(i, RuleKind::Literal);
      state.Account.Rules.SetLiteralExists(i, exists);
      if (!exists) missingLines.push_back(i + 1);
    }
    ASSERT_EQ(missingLines.size(), c.missing);
    state.RuleFile.push_back(Line(static_cast<uint32_t>(literals + 1), "/tree,*.txt"));
    state.Account.Rules.SetKind(literals, RuleKind::Tree);
    state.Account.Rules.Find(literals)->Matches = 5;
    state.Account.IndexWritten = true;

    const std::string report = ComposeReport(state, false);

    const uint64_t listed = std::min(c.missing, cap);
    EXPECT_EQ(CountOf(report, "the path does not exist now"), listed) << report;
    EXPECT_EQ(CountOf(report, "*** this line found nothing ***"), listed) << report;
    EXPECT_FALSE(Has(report, ".here")) << report;
    if (listed > 0) {
      EXPECT_TRUE(Has(report, "line " + std::to_string(missingLines[listed - 1]) + ": +/lit/")) << report;
    }
    const std::string more = "\r\nand " + std::to_string(c.missing - listed) +
                             " more paths written as they are (+) that do not exist now\r\n";
    EXPECT_EQ(Has(report, more), c.missing > cap) << report;
    if (c.missing > cap) {
      EXPECT_FALSE(Has(report, "line " + std::to_string(missingLines[cap]) + ": ")) << report;
      // The count follows the last one listed.
      EXPECT_TRUE(Has(report, "  *** this line found nothing ***\r\n" + more)) << report;
    }
    EXPECT_TRUE(Has(report, "line " + std::to_string(literals + 1) + ": /tree,*.txt\r\n")) << report;
    EXPECT_TRUE(Has(report, "paths written as they are (+): " + std::to_string(literals) +
                                ", existing now: " + std::to_string(c.exist) +
                                " (not listed)\r\n"))
        << report;
    EXPECT_TRUE(Has(report, "paths written as they are (+) that exist now: " +
                                std::to_string(c.exist) + " of " +
                                std::to_string(literals) + "\r\n"))
        << report;
    EXPECT_FALSE(Has(report, "there are no rules")) << report;
    // Every line that found nothing is still counted, listed or not.
    EXPECT_EQ(RulesThatFoundNothing(state), c.missing);
  }
}

TEST(RunReportTest, HeadTotalsAndLauncherFollowTheRun) {
  RunState state;
  state.FullRun = false;
  RuleLine line = Line(0, "\"/x y\"");
  line.Expanded = "/x y";
  state.RuleFile = {line};
  state.Account.Rules.Open(1);
  state.Account.ExitCode = 4;
  state.Account.IndexFailure = IndexFailure::MainProgramNotClosed;
  state.Account.MainProgramWasRunning = true;
  state.Account.MainProgramClosed = false;
  state.Account.CloseMs = 20000;

  const std::string report = ComposeReport(state, false);

  EXPECT_TRUE(Has(report, "addition run")) << report;
  EXPECT_FALSE(Has(report, "encoding")) << report;  // no rule file was read
  EXPECT_TRUE(Has(report, "exit code: 4\r\n  drovik did not close, so the index was not rewritten\r\n")) << report;
  EXPECT_TRUE(Has(report, "command line: \"/x y\"\r\n  expanded: /x y\r\n")) << report;
  EXPECT_TRUE(Has(report, "it did not close (20.0 s waited)\r\nstarted again: no\r\n")) << report;
  // Every line ends in CR LF.
  EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
  for (size_t i = 0; i < report.size(); ++i) {
    if (report[i] == '\n') {
      EXPECT_EQ(report[i - 1], '\r') << i;
    }
  }
}

// A line holding a line break once expanded is named, its text on one line
// of the report in either language.
TEST(RunReportTest, ALineWithALineBreakIsPassedOverOnOneReportLine) {
  RunState state;
  RuleLine line = Line(3, "+%BREAK%", RuleLineFate::LineBreak);
  line.Expanded = "+/a\r\n+/b\n";
  state.RuleFile = {line, Line(4, "+/c\r", RuleLineFate::LineBreak)};
  state.Account.Rules.Open(2);
  state.Account.IndexWritten = true;
  const struct {
    bool japanese;
    std::string lines;
  } cases[] = {
      {false,
       "line 3: +%BREAK%\r\n"
       "  expanded: +/a??+/b?\r\n"
       "  kind: passed over (it holds CR or LF once expanded)\r\n"
       "  *** this line found nothing ***\r\n"
       "\r\n"
       "line 4: +/c?\r\n"
       "  kind: passed over (it holds CR or LF once expanded)\r\n"},
      {true,
       "行 3: +%BREAK%\r\n"
       "  展開後: +/a??+/b?\r\n"
       "  種類: 飛ばしました (展開すると改行 (CR か LF) を含みます)\r\n"
       "  *** この行は何も見つけませんでした ***\r\n"
       "\r\n"
       "行 4: +/c?\r\n"
       "  種類: 飛ばしました (展開すると改行 (CR か LF) を含みます)\r\n"},
  };
  for (const auto& c : cases) {
    const std::string report = ComposeReport(state, c.japanese);
    EXPECT_TRUE(Has(report, c.lines)) << report;
    for (size_t i = 0; i < report.size(); ++i) {
      if (report[i] == '\r') {
        EXPECT_EQ(report[i + 1], '\n') << i;
      }
    }
  }
  EXPECT_EQ(RulesThatFoundNothing(state), 2u);
}

// A main program left running, never asked to close: the report says why
// and what to fix, in either language.
TEST(RunReportTest, ALauncherLeftRunningIsExplainedInBothLanguages) {
  RunState state;
  state.Settings.drovikCommandLine = "./drovik.exe \" x";
  state.Settings.drovikCommandLineInQuotes = true;
  RunAccount& a = state.Account;
  a.ExitCode = 2;
  a.IndexFile = "./data/path";
  a.IndexFailure = IndexFailure::MainProgramLeftRunning;
  a.MainProgramWasRunning = true;
  a.MainProgramClosed = false;
  a.MainProgramLeftRunning = true;
  a.UnusableIndexFolder = "/copy/data";
  a.UnusableIndexFolderWhy = "No such file or directory";
  a.RestartCommandNamesNoFile = true;
  const struct {
    bool japanese;
    const char* why;
    const char* launcher;
  } cases[] = {
      {false,
       "  drovik was left running and the index was not rewritten: the index's folder takes no new file: "
       "/copy/data (No such file or directory); drovikCommandLine=\"./drovik.exe \" x\" names no file\r\n",
       "running at the start: yes\r\nasked to close: no (it was left running)\r\n"},
      {true,
       "  drovik を終了させず、索引も書き換えませんでした: 索引のフォルダーに新しいファイルを作れません: "
       "/copy/data (No such file or directory); drovikCommandLine=\"./drovik.exe \" x\" はどのファイルも指していません\r\n",
       "実行開始時に起動していたか: はい\r\n終了を求めたか: いいえ (そのまま動いています)\r\n"},
  };
  for (const auto& c : cases) {
    const std::string report = ComposeReport(state, c.japanese);
    EXPECT_TRUE(Has(report, c.why)) << report;
    EXPECT_TRUE(Has(report, c.launcher)) << report;
    EXPECT_FALSE(Has(report, c.japanese ? "起動し直したか" : "started again")) << report;
  }
  // One item alone.
  a.RestartCommandNamesNoFile = false;
  const std::vector<std::string> items = LeftRunningItems(state, false);
  EXPECT_EQ(items, std::vector<std::string>{
                       "the index's folder takes no new file: /copy/data (No such file or directory)"});
}

TEST(RunReportTest, OldLinesTheRulesNoLongerFindComeWithTheWayToDropThem) {
  for (uint64_t found : {uint64_t{3}, uint64_t{1}}) {
    RunState state;
    state.Account.IndexWritten = true;
    state.Account.PreviousKept = 3;
    state.Account.PreviousKeptFound = found;
    state.Account.PreviousKeptCounted = true;
    const std::string report = ComposeReport(state, false);
    EXPECT_TRUE(Has(report, "lines kept from the previous index: 3 (this run's rules did not find " +
                                std::to_string(3 - found) + " of them)"))
        << report;
    EXPECT_EQ(Has(report, "PriorityStockCount=0"), found < 3) << report;
  }
}

TEST(RunReportTest, GoesToTheProgramFolderWhenTheIndexFolderIsMissing) {
  const fs::path root = fs::path(testing::TempDir()) / "run_report_test";
  fs::remove_all(root);
  fs::create_directories(root / "program");
  RunState state;
  state.ProgramFolder = (root / "program").string();
  for (bool full : {true, false}) {
    state.FullRun = full;
    const std::string name = full ? "drovikScan-report.txt" : "drovikScan-report-addition.txt";
    EXPECT_EQ(ReportFileName(full), name);

    state.Settings.PathFilePath = (root / "missing" / "path").string();
    EXPECT_EQ(WriteReport(state, false), (root / "program" / name).string());

    fs::create_directories(root / "data");
    state.Settings.PathFilePath = (root / "data" / "path").string();
    EXPECT_EQ(WriteReport(state, false), (root / "data" / name).string());
    std::ifstream in(root / "data" / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), ComposeReport(state, false));
  }
  // Nothing but the reports: no temporary file stays.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "data"), {}), 2);
  fs::remove_all(root);
}

}  // namespace
}  // namespace drovik
