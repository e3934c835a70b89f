#include "index/run_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
  state.Account.Rules.resize(1);
  RuleAccount& a = state.Account.Rules[0];
  a.Kind = RuleKind::Tree;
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
    void (*did)(RuleAccount&);
    bool nothing;
  } cases[] = {
      {Line(1, "/a,*.txt"), RuleKind::Tree, [](RuleAccount&) {}, true},
      {Line(2, "/a,*.txt"), RuleKind::Tree, [](RuleAccount& a) { a.Matches = 1; }, false},
      {Line(3, "*/b,*"), RuleKind::Folder, [](RuleAccount& a) { a.Skips = 4; }, true},
      {Line(4, "-/c"), RuleKind::Skip, [](RuleAccount&) {}, true},
      {Line(5, "-/c"), RuleKind::Skip, [](RuleAccount& a) { a.Skips = 1; }, false},
      {Line(6, "+/d"), RuleKind::Literal, [](RuleAccount&) {}, true},
      {Line(7, "+/d"), RuleKind::Literal, [](RuleAccount& a) { a.LiteralExists = true; }, false},
      {Line(8, "!*.bak"), RuleKind::Exclude, [](RuleAccount& a) { a.KeptOut = 2; }, false},
      {Line(9, "junk"), RuleKind::NotARule, [](RuleAccount&) {}, true},
      {Line(10, "/\xEF\xBF\xBD", RuleLineFate::NotInCodePage), RuleKind::NotARule, [](RuleAccount&) {}, true},
      {Line(11, "%LONG%", RuleLineFate::TooLong), RuleKind::NotARule, [](RuleAccount&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.Number);
    RunState state;
    state.RuleFile = {c.line};
    state.Account.Rules.resize(1);
    state.Account.Rules[0].Kind = c.kind;
    c.did(state.Account.Rules[0]);
    state.Account.IndexWritten = true;
    const std::string report = ComposeReport(state, false);
    EXPECT_EQ(Has(report, "*** this line found nothing ***"), c.nothing) << report;
    EXPECT_EQ(RulesThatFoundNothing(state), c.nothing ? 1u : 0u);
  }
}

TEST(RunReportTest, HeadTotalsAndLauncherFollowTheRun) {
  RunState state;
  state.FullRun = false;
  state.RuleFile = {Line(0, "\"/x y\"")};
  state.RuleFile[0].Expanded = "/x y";
  state.Account.Rules.resize(1);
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
  state.Account.Rules.resize(2);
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
