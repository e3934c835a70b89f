#include "index/run_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "platform/platform.h"
#include "test_util.h"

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
  EXPECT_FALSE(Has(report, "nothing matched")) << report;
}

// What each kind of rule counts as "found nothing", and lines passed over.
// A '+' path that does not exist is counted but not marked: it was written.
TEST(RunReportTest, EveryRuleThatDidNothingIsMarked) {
  struct Case {
    RuleLine line;
    RuleKind kind;
    void (*did)(RuleAccounts&);
    bool nothing;
    bool marked;
  } cases[] = {
      {Line(1, "/a,*.txt"), RuleKind::Tree, [](RuleAccounts&) {}, true, true},
      {Line(2, "/a,*.txt"), RuleKind::Tree, [](RuleAccounts& a) { a.Find(0)->Matches = 1; }, false, false},
      {Line(3, "*/b,*"), RuleKind::Folder, [](RuleAccounts& a) { a.Find(0)->Skips = 4; }, true, true},
      {Line(4, "-/c"), RuleKind::Skip, [](RuleAccounts&) {}, true, true},
      {Line(5, "-/c"), RuleKind::Skip, [](RuleAccounts& a) { a.Find(0)->Skips = 1; }, false, false},
      {Line(6, "+/d"), RuleKind::Literal, [](RuleAccounts&) {}, true, false},
      {Line(7, "+/d"), RuleKind::Literal, [](RuleAccounts& a) { a.SetLiteralExists(0, true); }, false, false},
      {Line(8, "!*.bak"), RuleKind::Exclude, [](RuleAccounts& a) { a.Find(0)->KeptOut = 2; }, false, false},
      {Line(9, "junk"), RuleKind::NotARule, [](RuleAccounts&) {}, true, true},
      {Line(10, "/\xEF\xBF\xBD", RuleLineFate::NotInCodePage), RuleKind::NotARule, [](RuleAccounts&) {}, true,
       true},
      {Line(11, "%LONG%", RuleLineFate::TooLong), RuleKind::NotARule, [](RuleAccounts&) {}, true, true},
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
    EXPECT_EQ(Has(report, "*** nothing matched this line ***"), c.marked) << report;
    EXPECT_EQ(RulesThatFoundNothing(state), c.nothing ? 1u : 0u);
  }
}

// A line that found nothing says why where that can be known, in either
// language: no pattern (a full-width or a missing comma), a variable that is
// not set, what makes a line of no kind. A line for 64-bit Windows whose
// variables are not set here finds nothing as it should: no alarm, and it
// is not counted.
TEST(RunReportTest, ALineThatFoundNothingSaysWhy) {
  unsetenv("ProgramW6432");
  unsetenv("DRVX_UNSET");
  struct Case {
    RuleLine line;
    RuleKind kind;
    bool noPattern;
    const char* en;  // the lines after the line's own, up to the end of its block
    const char* ja;
    bool counted;  // among the lines that found nothing
    bool indexWritten = true;
  } cases[] = {
      {Line(1, "/docs\xEF\xBC\x8C*.txt"), RuleKind::Tree, true,
       "  kind: a folder and every folder below it\r\n"
       "  this line has no pattern (a full-width comma separates nothing: fields are separated by a half-width ',')\r\n"
       "  matches: 0\r\n",
       "  種類: フォルダーとその下のすべてのフォルダー\r\n"
       "  この行にはパターンがありません (全角の「，」は区切りになりません。欄は半角の「,」で区切ります)\r\n"
       "  見つけたパス: 0\r\n",
       true},
      {Line(2, "*/Program Files/会計ソフト/*.exe"), RuleKind::Folder, true,
       "  kind: one folder (*)\r\n  this line has no pattern (fields are separated by a half-width ',')\r\n",
       "  種類: 1 つのフォルダー (*)\r\n  この行にはパターンがありません (欄は半角の「,」で区切ります)\r\n", true},
      {Line(3, "%DRVX_UNSET%/Documents,*.txt"), RuleKind::NotARule, false,
       "  kind: ignored line (environment variable not set: %DRVX_UNSET%)\r\n  *** nothing matched this line ***\r\n",
       "  種類: 無視した行 (設定されていない環境変数: %DRVX_UNSET%)\r\n"
       "  *** この行に当てはまるものはありませんでした ***\r\n",
       true},
      {Line(4, "/home/%DRVX_UNSET%/x,*.txt"), RuleKind::Tree, false,
       "  kind: a folder and every folder below it\r\n  environment variable not set: %DRVX_UNSET%\r\n",
       "  種類: フォルダーとその下のすべてのフォルダー\r\n  設定されていない環境変数: %DRVX_UNSET%\r\n", true},
      {Line(5, "%ProgramW6432%/x,*.exe"), RuleKind::NotARule, false,
       "  kind: ignored line (environment variable not set: %ProgramW6432%)\r\n"
       "  this line is for 64-bit Windows: here it finds nothing, as expected\r\n",
       "  種類: 無視した行 (設定されていない環境変数: %ProgramW6432%)\r\n"
       "  この行は 64 ビットの Windows 用です。ここでは何も見つけませんが、それで正常です\r\n",
       false},
      {Line(6, "-%programw6432%/x"), RuleKind::Skip, false,
       "  kind: a folder to skip (-)\r\n  environment variable not set: %programw6432%\r\n"
       "  times a walk skipped this folder: 0\r\n"
       "  this line is for 64-bit Windows: here it finds nothing, as expected\r\n",
       "  種類: 飛ばすフォルダー (-)\r\n  設定されていない環境変数: %programw6432%\r\n"
       "  探索がこのフォルダーを飛ばした回数: 0\r\n"
       "  この行は 64 ビットの Windows 用です。ここでは何も見つけませんが、それで正常です\r\n",
       false},
      // Another variable not set besides: that one is a slip.
      {Line(7, "%ProgramW6432%/%DRVX_UNSET%,*"), RuleKind::NotARule, false,
       "  kind: ignored line (environment variable not set: %ProgramW6432%, %DRVX_UNSET%)\r\n"
       "  *** nothing matched this line ***\r\n",
       "  種類: 無視した行 (設定されていない環境変数: %ProgramW6432%、%DRVX_UNSET%)\r\n"
       "  *** この行に当てはまるものはありませんでした ***\r\n",
       true},
      // Percent signs around a separator name nothing. The path went into
      // the index: the note alone, no mark after it.
      {Line(8, "+/data/100%/x%.txt"), RuleKind::Literal, false,
       "  kind: a path written as it is (+)\r\n  the path does not exist (it was added to the index all the same)\r\n"
       "\r\npaths written as they are (+): 1",
       "  種類: そのまま入れるパス (+)\r\n  このパスは存在しません (索引には追加しました)\r\n"
       "\r\nそのまま入れるパス (+): 1",
       true},
      {Line(9, "+/gone"), RuleKind::Literal, false,
       "  the path does not exist\r\n\r\npaths written as they are (+): 1",
       "  このパスは存在しません\r\n\r\nそのまま入れるパス (+): 1", true, false},
      // A variable not set leaves a '+' line naming no path: nothing was
      // written, so no word of a path that does not exist.
      {Line(13, "+%DRVX_UNSET%/Tool/tool.exe"), RuleKind::Literal, false,
       "  kind: a path written as it is (+)\r\n  environment variable not set: %DRVX_UNSET%\r\n"
       "  *** nothing matched this line ***\r\n",
       "  種類: そのまま入れるパス (+)\r\n  設定されていない環境変数: %DRVX_UNSET%\r\n"
       "  *** この行に当てはまるものはありませんでした ***\r\n",
       true},
      {Line(14, "+%ProgramW6432%/Tool/tool.exe"), RuleKind::Literal, false,
       "  kind: a path written as it is (+)\r\n  environment variable not set: %ProgramW6432%\r\n"
       "  this line is for 64-bit Windows: here it finds nothing, as expected\r\n",
       "  種類: そのまま入れるパス (+)\r\n  設定されていない環境変数: %ProgramW6432%\r\n"
       "  この行は 64 ビットの Windows 用です。ここでは何も見つけませんが、それで正常です\r\n",
       false},
      // Too long as written, with no variable: the path is.
      {Line(15, "+/" + std::string(600, 'p'), RuleLineFate::TooLong), RuleKind::NotARule, false,
       "  kind: passed over (the path is longer than 519 bytes)\r\n  *** nothing matched this line ***\r\n",
       "  種類: 飛ばしました (パスが 519 バイトを超えます)\r\n"
       "  *** この行に当てはまるものはありませんでした ***\r\n",
       true},
      {Line(16, "+%DRVX_UNSET%" + std::string(600, 'p'), RuleLineFate::TooLong), RuleKind::NotARule, false,
       "  kind: passed over (longer than 519 bytes once expanded)\r\n",
       "  種類: 飛ばしました (展開すると 519 バイトを超えます)\r\n", true},
      {Line(10, " ;note"), RuleKind::NotARule, false, "  kind: ignored line (it starts with a blank)\r\n",
       "  種類: 無視した行 (行の先頭が空白です)\r\n", true},
      {Line(11, "Documents\xEF\xBC\x8C*.txt"), RuleKind::NotARule, false,
       "  kind: ignored line (its first character starts no kind of rule)\r\n",
       "  種類: 無視した行 (先頭の文字ではどの種類の規則にもなりません)\r\n", true},
      {Line(12, "+/r?sum?", RuleLineFate::NotUtf8), RuleKind::NotARule, false,
       "  kind: passed over (it holds bytes that are not valid UTF-8, shown as ?)\r\n"
       "  *** nothing matched this line ***\r\n",
       "  種類: 飛ばしました (UTF-8 として正しくないバイトがあります。そのバイトは ? で示しています)\r\n"
       "  *** この行に当てはまるものはありませんでした ***\r\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.Number);
    RunState state;
    state.RuleFile = {c.line};
    state.Account.Rules.Open(1);
    state.Account.Rules.SetKind(0, c.kind);
    if (c.noPattern) state.Account.Rules.Find(0)->NoPattern = true;
    state.Account.IndexWritten = c.indexWritten;
    for (bool japanese : {false, true}) {
      const std::string report = ComposeReport(state, japanese);
      const std::string head = (japanese ? "行 " : "line ") + std::to_string(c.line.Number) + ": " +
                               c.line.Written + "\r\n";
      EXPECT_TRUE(Has(report, head)) << report;
      EXPECT_TRUE(Has(report, japanese ? c.ja : c.en)) << report;
      EXPECT_EQ(Has(report, japanese ? "64 ビットの Windows 用" : "64-bit"), !c.counted) << report;
    }
    EXPECT_EQ(RulesThatFoundNothing(state), c.counted ? 1u : 0u);
  }
}

// Of a second run's finds, those the old index holds already are not
// duplicates: they are counted apart, and so are the head lines whose file
// is gone. An addition run keeps every old line, gone or not.
TEST(RunReportTest, TotalsTellLinesFoundAgainFromDuplicates) {
  RunState state;
  RunAccount& a = state.Account;
  a.IndexWritten = true;
  a.IndexFile = "./data/path";
  a.Found = 1000;
  a.PreviousFoundAgain = 998;
  a.Duplicates = 2;
  a.PreviousKept = 999;
  a.PreviousKeptFound = 998;
  a.PreviousKeptCounted = true;
  a.PreviousGone = 3;
  a.Written = 1001;
  a.Change.Counted = true;
  a.Change.Left = 5;
  a.Change.LeftBy[static_cast<size_t>(LeftWhy::NotFound)] = 5;
  a.Change.PreviousPaths = 1004;
  // The index by its whole path, as the boxes give it.
  const std::string index = platform::FullPath("./data/path") + "\r\n";
  ASSERT_NE(index.substr(0, 2), "./");
  const struct {
    bool japanese;
    std::string lines;
  } cases[] = {
      {false,
       "paths found by the rules: 1000\r\n"
       "lines of the previous index found again: 998\r\n"
       "duplicates dropped: 2\r\n"
       "paths excluded: 0\r\n"
       "lines kept from the previous index: 999 (this run's rules did not find 1 of them)\r\n"
       "  To drop them, run once with PriorityStockCount=0 in drovikScan.ini.\r\n"
       "lines dropped because their file is gone: 3\r\n"
       "lines that left the index: 5\r\n"
       "lines written: 1001\r\n"
       "index file: " + index},
      {true,
       "規則が見つけたパス: 1000\r\n"
       "前回の索引の行を今回も見つけた: 998\r\n"
       "取り除いた重複: 2\r\n"
       "除外したパス: 0\r\n"
       "前回の索引から残した行: 999 (うち今回の規則で見つからなかった行: 1)\r\n"
       "  これらの行を消すには、drovikScan.ini の PriorityStockCount を 0 にして一度実行してください。\r\n"
       "なくなったため外した行: 3\r\n"
       "索引から外れた行: 5\r\n"
       "書き込んだ行: 1001\r\n"
       "索引のファイル: " + index},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Has(ComposeReport(state, c.japanese), c.lines)) << ComposeReport(state, c.japanese);
  }
  state.FullRun = false;
  EXPECT_FALSE(Has(ComposeReport(state, false), "gone")) << ComposeReport(state, false);
  EXPECT_FALSE(Has(ComposeReport(state, true), "なくなった")) << ComposeReport(state, true);
}

// The old index's own repeats are no duplicates of the rules: named apart,
// and only when there are any, as only an index edited by hand holds them.
TEST(RunReportTest, RepeatsWithinThePreviousIndexAreNamedApartWhenThereAreAny) {
  RunState state;
  state.FullRun = false;
  RunAccount& a = state.Account;
  a.IndexWritten = true;
  a.Duplicates = 1;
  a.Excluded = 1;
  a.PreviousKept = 2;
  for (uint64_t repeats : {uint64_t{2}, uint64_t{0}}) {
    SCOPED_TRACE(repeats);
    a.PreviousRepeats = repeats;
    const std::string between = repeats ? "repeats within the previous index: 2\r\n" : "";
    const std::string betweenJa = repeats ? "前回の索引の中で重複していた行: 2\r\n" : "";
    EXPECT_TRUE(Has(ComposeReport(state, false),
                    "duplicates dropped: 1\r\n" + between + "paths excluded: 1\r\n"
                    "lines kept from the previous index: 2\r\n"))
        << ComposeReport(state, false);
    EXPECT_TRUE(Has(ComposeReport(state, true),
                    "取り除いた重複: 1\r\n" + betweenJa + "除外したパス: 1\r\n前回の索引から残した行: 2\r\n"))
        << ComposeReport(state, true);
  }
}

// The launcher's lines as a Japanese reader writes them, and in English.
TEST(RunReportTest, TheLauncherSectionReadsAsWritten) {
  const struct {
    bool running, closed, restarted;
    const char* en;
    const char* ja;
    LateClose late;  // of one that did not close within the wait
  } cases[] = {
      {false, true, false, "at the start: not running\r\n", "実行開始時: 起動していません\r\n", LateClose::None},
      {true, true, true, "time it took to close: 1.5 s\r\nstarted again: yes\r\n",
       "実行開始時: 起動中\r\n終了までにかかった時間: 1.5 秒\r\n再起動: しました\r\n", LateClose::None},
      {true, true, false, "started again: no (it could not be started)\r\n", "再起動: できませんでした\r\n",
       LateClose::None},
      {true, false, false, "it did not close (1.5 s waited)\r\nstarted again: no\r\n",
       "終了しませんでした (1.5 秒待ちました)\r\n再起動: しませんでした\r\n", LateClose::None},
      {true, false, false, "it did not close (1.5 s waited)\r\nstarted again: no\r\n",
       "終了しませんでした (1.5 秒待ちました)\r\n再起動: しませんでした\r\n", LateClose::StillRunning},
      // It went as asked once the run had stopped waiting, and was started again.
      {true, false, true,
       "time it took to close: 1.5 s (longer than the run waits)\r\n"
       "  drovik took too long to close, so the index was not rewritten and drovik was started again.\r\n"
       "started again: yes\r\n",
       "終了までにかかった時間: 1.5 秒 (待つ時間を過ぎました)\r\n"
       "  drovik は終了に時間がかかったため、索引は書き換えず、drovik を起動し直しました。\r\n"
       "再起動: しました\r\n",
       LateClose::Restarted},
      {true, false, false,
       "time it took to close: 1.5 s (longer than the run waits)\r\nstarted again: no (it could not be started)\r\n",
       "終了までにかかった時間: 1.5 秒 (待つ時間を過ぎました)\r\n再起動: できませんでした\r\n", LateClose::RestartFailed},
      {true, false, false, "started again: no (another drovik is running)\r\n",
       "再起動: しませんでした (ほかの drovik が動いています)\r\n", LateClose::OtherRunning},
  };
  for (const auto& c : cases) {
    RunState state;
    state.Account.IndexWritten = true;
    state.Account.MainProgramWasRunning = c.running;
    state.Account.MainProgramClosed = c.closed;
    state.Account.MainProgramRestarted = c.restarted;
    state.Account.LateClose = c.late;
    state.Account.CloseMs = 1500;
    EXPECT_TRUE(Has(ComposeReport(state, false), c.en)) << ComposeReport(state, false);
    EXPECT_TRUE(Has(ComposeReport(state, true), c.ja)) << ComposeReport(state, true);
  }
}

// The index not written: the reason in the header and the totals, as a
// Japanese reader writes it.
TEST(RunReportTest, AnIndexNotWrittenSaysWhyInAFewWords) {
  RunState state;
  state.Account.IndexFile = "./data/path";
  state.Account.ExitCode = 4;
  state.Account.IndexFailure = IndexFailure::MainProgramNotClosed;
  const std::string index = platform::FullPath("./data/path") + "\r\n";
  EXPECT_TRUE(Has(ComposeReport(state, true), "終了コード: 4\r\n  索引: 書き換えていません (drovik が終了しなかったため)\r\n"))
      << ComposeReport(state, true);
  EXPECT_TRUE(Has(ComposeReport(state, true), "索引: 書き換えていません (drovik が終了しなかったため)\r\n"
                                              "索引のファイル: " + index))
      << ComposeReport(state, true);
  state.Account.IndexFailure = IndexFailure::MainProgramClosedLate;
  EXPECT_TRUE(Has(ComposeReport(state, true), "  索引: 書き換えていません (drovik の終了に時間がかかったため)\r\n"))
      << ComposeReport(state, true);
  EXPECT_TRUE(Has(ComposeReport(state, false), "  index: not rewritten (drovik took too long to close)\r\n"))
      << ComposeReport(state, false);
  state.Account.IndexFailure = IndexFailure::CannotCreate;
  state.Account.IndexFailureDetail = "Permission denied";
  EXPECT_TRUE(Has(ComposeReport(state, false),
                  "index: not rewritten (no file could be created in the index's folder: Permission denied)\r\n"
                  "index file: " + index))
      << ComposeReport(state, false);
}

// What the run changed: the paths that left the index, each with why (its
// file gone, an exclusion by its line, no rule found it), then the paths
// new in it, the first 100 of each listed and the rest counted; an index not
// written changed nothing. A full run that lost at least 10 % of the
// previous index's paths and at least 100 says so, and where the old index
// is kept when it was.
TEST(RunReportTest, WhatChangedListsThePathsThatLeftWithWhyAndTheNewOnes) {
  const std::string backup = platform::FullPath("./data/path.bak");
  auto left = [](const std::string& path, LeftWhy why, uint32_t rule = 0) { return LeftPath{path, why, rule}; };
  std::vector<LeftPath> hundredLeft;
  std::vector<std::string> hundredNew;
  for (int i = 0; i < 100; ++i) {
    hundredLeft.push_back(left("/old/" + std::to_string(i), LeftWhy::NotFound));
    hundredNew.push_back("/new/" + std::to_string(i));
  }
  struct Case {
    const char* name;
    bool fullRun;
    bool written;
    uint64_t previous, leftCount, newCount;
    std::vector<LeftPath> left;
    std::vector<std::string> fresh;
    bool kept;
    bool start;      // en and ja are how the section starts, not a part of it
    const char* en;
    const char* ja;
  } cases[] = {
      {"each reason", true, true, 6, 4, 2,
       {left("/a/gone.txt", LeftWhy::Gone), left("/a/x.tmp", LeftWhy::Excluded, 1), left("/a/y.tmp", LeftWhy::Excluded, 0),
        left("/a/old\nname", LeftWhy::NotFound)},
       {"/b/new1", "/b/new2"}, true, true,
       "lines that left the index: 4 (their file is gone: 1, kept out by an exclusion: 2, no rule found them this time: 1)\r\n"
       "  /a/gone.txt (its file is gone)\r\n"
       "  /a/x.tmp (kept out by the exclusion on line 7)\r\n"
       "  /a/y.tmp (kept out by the exclusion on the command line)\r\n"
       "  /a/old?name (no rule found it this time)\r\n"
       "paths new in the index: 2\r\n"
       "  /b/new1\r\n"
       "  /b/new2\r\n"
       "\r\n",
       "索引から外れた行: 4 (ファイルがなくなった: 1、除外で外した: 2、今回の規則で見つからなかった: 1)\r\n"
       "  /a/gone.txt (ファイルがなくなりました)\r\n"
       "  /a/x.tmp (行 7 の除外で外しました)\r\n"
       "  /a/y.tmp (コマンドラインの除外で外しました)\r\n"
       "  /a/old?name (今回の規則で見つかりませんでした)\r\n"
       "前回の索引になかったパス: 2\r\n"
       "  /b/new1\r\n"
       "  /b/new2\r\n"
       "\r\n"},
      {"the first hundred of each", false, true, 5000, 105, 103, hundredLeft, hundredNew, true, false,
       "  /old/99 (no rule found it this time)\r\n  and 5 more\r\npaths new in the index: 103\r\n  /new/0\r\n",
       "  /old/99 (今回の規則で見つかりませんでした)\r\n  ほかに 5 行あります。\r\n前回の索引になかったパス: 103\r\n"
       "  /new/0\r\n"},
      {"nothing left", true, true, 3, 0, 0, {}, {}, true, true,
       "lines that left the index: 0\r\npaths new in the index: 0\r\n\r\n",
       "索引から外れた行: 0\r\n前回の索引になかったパス: 0\r\n\r\n"},
      {"not written", true, false, 3, 0, 0, {}, {}, false, true,
       "nothing changed: the index was not rewritten\r\n\r\n", "索引を書き換えていないため、変化はありません。\r\n\r\n"},
      {"no previous index", true, true, 0, 0, 1200, {}, hundredNew, false, true,
       "the previous index held no path: all 1200 paths written are new (not listed)\r\n\r\n",
       "前回の索引にはパスがありませんでした。書き込んだ 1200 行はすべて新しいパスです (一覧にしません)。\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state;
    state.FullRun = c.fullRun;
    state.Settings.PathFilePath = "./data/path";
    state.RuleFile = {Line(0, "!*y.tmp"), Line(7, "!*.tmp")};
    state.Account.Rules.Open(2);
    RunAccount& a = state.Account;
    a.IndexWritten = c.written;
    a.BackupKept = c.kept;
    IndexChange& change = a.Change;
    change.Counted = c.written;
    change.PreviousPaths = c.previous;
    change.Left = c.leftCount;
    change.New = c.newCount;
    change.FirstLeft = c.left;
    change.FirstNew = c.fresh;
    for (const LeftPath& l : c.left) ++change.LeftBy[static_cast<size_t>(l.Why)];
    for (bool japanese : {false, true}) {
      const std::string report = ComposeReport(state, japanese);
      const std::string title = japanese ? "索引の変化" : "What changed";
      const std::string heading = title + "\r\n" + std::string(title.size(), '-') + "\r\n";
      const size_t at = report.find(heading);
      ASSERT_NE(at, std::string::npos) << report;
      const std::string section = report.substr(at + heading.size());
      const std::string expected = japanese ? c.ja : c.en;
      if (c.start) {
        EXPECT_EQ(section.substr(0, expected.size()), expected) << report;
      } else {
        EXPECT_TRUE(Has(section, expected)) << report;
      }
      EXPECT_FALSE(Has(report, japanese ? "行が外れました。" : "lines left it.")) << report;
      EXPECT_FALSE(Has(report, "/old/100")) << report;
    }
  }
}

// A full run that lost at least 10 % of the previous index's paths, and at
// least 100 of them, says so where the change is told, and when the old
// index was kept where it is and how to put it back; an addition run never
// shrinks the index so.
TEST(RunReportTest, ASharpShrinkIsToldWithTheWayBack) {
  const std::string backup = platform::FullPath("./data/path.bak");
  const struct {
    bool fullRun;
    uint64_t previous, left;
    bool kept;
    bool shrink;
  } cases[] = {
      {true, 1000, 100, true, true},  {true, 1000, 100, false, true}, {true, 990, 99, true, false},
      {true, 1001, 100, true, false}, {false, 1000, 900, true, false}, {true, 18015, 17009, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + " of " + std::to_string(c.previous));
    RunState state;
    state.FullRun = c.fullRun;
    state.Settings.PathFilePath = "./data/path";
    state.Account.IndexWritten = true;
    state.Account.BackupKept = c.kept;
    state.Account.Change.Counted = true;
    state.Account.Change.PreviousPaths = c.previous;
    state.Account.Change.Left = c.left;
    EXPECT_EQ(SharpShrink(state), c.shrink);
    const std::string n = std::to_string(c.left), of = std::to_string(c.previous);
    const std::string en = "*** " + n + " of the previous index's " + of + " lines left it." +
                           (c.kept ? " The previous index is kept as " + backup +
                                         ": to put it back, close drovik and rename path.bak to path."
                                   : std::string()) +
                           " ***\r\n";
    const std::string ja = "*** 前回の索引の " + of + " 行のうち " + n + " 行が外れました。" +
                           (c.kept ? "前回の索引は " + backup +
                                         " に残してあります。元に戻すには、drovik を閉じてから path.bak の名前を path に変えてください。"
                                   : std::string()) +
                           " ***\r\n";
    EXPECT_EQ(Has(ComposeReport(state, false), en), c.shrink) << ComposeReport(state, false);
    EXPECT_EQ(Has(ComposeReport(state, true), ja), c.shrink) << ComposeReport(state, true);
    EXPECT_EQ(Has(ComposeReport(state, false), "lines left it."), c.shrink);
    if (!c.shrink) continue;
    // The box's lines: how many left, and the way back when there is one.
    std::vector<std::string> box = {n + " lines left the index (the previous index held " + of + ")"};
    if (c.kept) {
      box.push_back("The previous index is kept as " + backup);
      box.push_back("To put it back, close drovik and rename path.bak to path");
    }
    EXPECT_EQ(ShrinkItems(state, false), box);
    EXPECT_EQ(ShrinkItems(state, true)[0], "索引から " + n + " 行が外れました (前回の索引は " + of + " 行)");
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
    EXPECT_EQ(CountOf(report, "the path does not exist (it was added to the index all the same)"), listed) << report;
    // Written, so no mark: "nothing matched" would contradict the note.
    EXPECT_EQ(CountOf(report, "*** nothing matched this line ***"), 0u) << report;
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
      EXPECT_TRUE(Has(report, "(it was added to the index all the same)\r\n" + more)) << report;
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

// Past the first 1000 lines of rules, which keep a block each, every kind of
// line lists at most 100 that need a look (found nothing, passed over, a
// variable not set), then says how many more there are and why; those that
// did what they say are counted, not listed. Lines that go without a
// record (as a walk settles them) say the same as those with one.
TEST(RunReportTest, PastTheFirstThousandLinesEachKindListsAHundredThatNeedALook) {
  unsetenv("DRVX_UNSET");
  constexpr size_t kFirst = RuleAccounts::kDetailed;
  struct Case {
    const char* name;
    RuleKind kind;
    // The text of past line n, and how it needs a look (or not).
    std::string (*text)(size_t n, bool look);
    RuleLineFate (*fate)(size_t n);
    // Accounts for past line i of the file as the run makes them.
    void (*account)(RuleAccounts& a, size_t i, bool look);
    size_t look, fine;
    const char* summary;  // the kind's line of the summary
    const char* more;
    const char* ja;       // the same two in Japanese
  } cases[] = {
      {"one folder", RuleKind::Folder, [](size_t n, bool) { return "*/gone/f" + std::to_string(n) + ",*.txt"; },
       [](size_t) { return RuleLineFate::Rule; },
       [](RuleAccounts& a, size_t i, bool look) {
         a.SetKind(i, RuleKind::Folder, false);
         RuleAccount walked;
         if (look) walked.NotFound.Add("/gone"); else walked.Matches = 2;
         a.Settle(i, std::move(walked), look);
       },
       150, 20, "  one folder (*): 170 lines; 20 did what they say (not listed); 150 need a look\r\n",
       "    and 50 more that need a look (folder not found: 50)\r\n",
       "  1 つのフォルダー (*): 170 行。規則どおりに働いた行: 20 行 (一覧にしません)。見直しが必要な行: 150 行。\r\n"
       "    ほかに見直しが必要な行が 50 行あります (フォルダーが見つからない: 50)。\r\n"},
      {"a walk", RuleKind::Tree, [](size_t n, bool) { return "/t" + std::to_string(n) + "\xEF\xBC\x8C*"; },
       [](size_t) { return RuleLineFate::Rule; },
       [](RuleAccounts& a, size_t i, bool look) {
         a.SetKind(i, RuleKind::Tree, false);
         a.NoteNoPattern(i);
         RuleAccount walked;
         walked.NoPattern = true;
         if (!look) walked.Matches = 1;
         a.Settle(i, std::move(walked), look);
       },
       101, 0, "  a folder and every folder below it: 101 lines; 0 did what they say (not listed); 101 need a look\r\n",
       "    and 1 more that need a look (no pattern: 1)\r\n",
       "    ほかに見直しが必要な行が 1 行あります (パターンがない: 1)。\r\n"},
      {"a skip", RuleKind::Skip, [](size_t n, bool) { return "-/s" + std::to_string(n); },
       [](size_t) { return RuleLineFate::Rule; },
       [](RuleAccounts& a, size_t i, bool look) {
         a.SetKind(i, RuleKind::Skip, false);
         if (!look) a.CountSkip(i);
       },
       130, 5, "  a folder to skip (-): 135 lines; 5 did what they say (not listed); 130 need a look\r\n",
       "    and 30 more that need a look (no walk skipped the folder: 30)\r\n",
       "    ほかに見直しが必要な行が 30 行あります (探索が一度も飛ばさなかった: 30)。\r\n"},
      {"an exclusion", RuleKind::Exclude, [](size_t n, bool) { return "!*.x" + std::to_string(n); },
       [](size_t) { return RuleLineFate::Rule; },
       [](RuleAccounts& a, size_t i, bool look) {
         a.SetKind(i, RuleKind::Exclude, false);
         a.SetKeptOut(i, look ? 0 : 4);
       },
       100, 3, "  an exclusion (!): 103 lines; 3 did what they say (not listed); 100 need a look\r\n", nullptr,
       "  除外 (!): 103 行。規則どおりに働いた行: 3 行 (一覧にしません)。見直しが必要な行: 100 行。\r\n"},
      // Each why counted: the last five need a look for two causes.
      {"ignored lines", RuleKind::NotARule,
       [](size_t n, bool) { return (n < 103 ? "%DRVX_UNSET%/i" : " i") + std::to_string(n); },
       [](size_t) { return RuleLineFate::Rule; }, [](RuleAccounts&, size_t, bool) {}, 105, 0,
       "  ignored lines: 105 lines; 0 did what they say (not listed); 105 need a look\r\n",
       "    and 5 more that need a look (an environment variable not set: 3, it starts with a blank: 2)\r\n",
       "    ほかに見直しが必要な行が 5 行あります (設定されていない環境変数がある: 3、行の先頭が空白: 2)。\r\n"},
      {"lines passed over", RuleKind::NotARule, [](size_t n, bool) { return "+/r?sum" + std::to_string(n); },
       [](size_t) { return RuleLineFate::NotUtf8; }, [](RuleAccounts&, size_t, bool) {}, 102, 0,
       "  lines passed over: 102 lines; 0 did what they say (not listed); 102 need a look\r\n",
       "    and 2 more that need a look (bytes that are not valid UTF-8: 2)\r\n",
       "    ほかに見直しが必要な行が 2 行あります (UTF-8 として正しくないバイトがある: 2)。\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state;
    const size_t past = c.look + c.fine;
    // The first lines: '+' paths that exist, which are counted, not listed;
    // a comment among them is no line of rules.
    state.RuleFile.push_back(Line(1, "; generated", RuleLineFate::Comment));
    for (size_t n = 0; n < kFirst; ++n) state.RuleFile.push_back(Line(static_cast<uint32_t>(n + 2), "+/here"));
    // Every tenth past line did what it says, as many as there are.
    std::vector<bool> looks;
    for (size_t n = 0, fine = 0; n < past; ++n) {
      const bool look = !(fine < c.fine && (n % 10 == 9 || past - n <= c.fine - fine));
      if (!look) ++fine;
      looks.push_back(look);
      state.RuleFile.push_back(Line(static_cast<uint32_t>(kFirst + 2 + n), c.text(n, look), c.fate(n)));
    }
    RuleAccounts& a = state.Account.Rules;
    a.Open(state.RuleFile.size());
    for (size_t n = 0; n < kFirst; ++n) {
      a.SetKind(n + 1, RuleKind::Literal);
      a.SetLiteralExists(n + 1, true);
    }
    for (size_t n = 0; n < past; ++n) c.account(a, kFirst + 1 + n, looks[n]);
    state.Account.IndexWritten = true;

    const std::string report = ComposeReport(state, false);

    // The first 100 that need a look listed, and none past them.
    size_t listed = 0;
    uint32_t last = 0;
    for (size_t n = 0; n < past; ++n) {
      const uint32_t number = static_cast<uint32_t>(kFirst + 2 + n);
      const bool shown = Has(report, "line " + std::to_string(number) + ": ");
      EXPECT_EQ(shown, looks[n] && listed < RuleAccounts::kListedPast) << number;
      if (shown) {
        ++listed;
        last = number;
      }
    }
    EXPECT_EQ(listed, std::min<size_t>(c.look, RuleAccounts::kListedPast));
    EXPECT_TRUE(Has(report, "line " + std::to_string(last) + ": " + c.text(last - kFirst - 2, true) + "\r\n"));
    EXPECT_TRUE(Has(report, "after the first 1000 rule lines, lines are listed only where they need a look, "
                            "at most 100 of each kind:\r\n" + std::string(c.summary) + (c.more ? c.more : "")))
        << report;
    if (!c.more) {
      EXPECT_FALSE(Has(report, "more that need a look")) << report;
    }
    const std::string ja = ComposeReport(state, true);
    EXPECT_TRUE(Has(ja, "最初の 1000 行より後の規則の行は、見直しが必要なものだけを種類ごとに 100 行まで挙げました。\r\n"))
        << ja;
    EXPECT_TRUE(Has(ja, c.ja)) << ja;
    // The terminal's count takes every line that needs a look, listed or not.
    EXPECT_EQ(RulesThatFoundNothing(state), c.look);
    // A report of a few blocks, however many lines.
    EXPECT_LT(report.size(), 64u * 1024) << report.size();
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
  EXPECT_TRUE(Has(report, "exit code: 4\r\n  index: not rewritten (drovik did not close)\r\n")) << report;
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

// A write that kept no backup says so, and why: the undo the guides give
// would find an older index. Nothing is said when the backup was kept or
// there was no old index to keep.
TEST(RunReportTest, ABackupNotKeptIsSaidWithItsReason) {
  const struct {
    const char* name;
    bool written;
    bool kept;
    const char* failure;
    const char* english;  // the line after "index file", or ""
    const char* japanese;
  } cases[] = {
      {"kept", true, true, "", "", ""},
      {"no old index", true, false, "", "", ""},
      {"not kept", true, false, "Is a directory",
       "backup of the previous index (.bak): none kept this run (Is a directory)\r\n",
       "前回の索引の控え (.bak): 今回は残せませんでした (Is a directory)\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state;
    state.Account.IndexWritten = c.written;
    state.Account.IndexFile = "./data/path";
    state.Account.BackupKept = c.kept;
    state.Account.BackupFailure = c.failure;
    const std::string english = ComposeReport(state, false);
    const std::string japanese = ComposeReport(state, true);
    const std::string index = platform::FullPath("./data/path") + "\r\n";
    EXPECT_TRUE(Has(english, "index file: " + index + c.english + "\r\n")) << english;
    EXPECT_TRUE(Has(japanese, "索引のファイル: " + index + c.japanese + "\r\n")) << japanese;
    EXPECT_EQ(Has(english, "backup"), *c.english != '\0') << english;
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
       "  *** nothing matched this line ***\r\n"
       "\r\n"
       "line 4: +/c?\r\n"
       "  kind: passed over (it holds CR or LF once expanded)\r\n"},
      {true,
       "行 3: +%BREAK%\r\n"
       "  展開後: +/a??+/b?\r\n"
       "  種類: 飛ばしました (展開すると改行 (CR か LF) を含みます)\r\n"
       "  *** この行に当てはまるものはありませんでした ***\r\n"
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
       "  index: not rewritten (drovik was left running; fix these: the index's folder takes no new file: "
       "/copy/data (No such file or directory); drovikCommandLine=\"./drovik.exe \" x\" names no file)\r\n",
       "at the start: running\r\nasked to close: no (it was left running)\r\n"},
      {true,
       "  索引: 書き換えていません (drovik を終了させなかったため。次を直してください: "
       "索引のフォルダーに新しいファイルを作れません: /copy/data (No such file or directory); "
       "drovikCommandLine=\"./drovik.exe \" x\" はどのファイルも指していません)\r\n",
       "実行開始時: 起動中\r\n終了の依頼: していません (そのまま動いています)\r\n"},
  };
  for (const auto& c : cases) {
    const std::string report = ComposeReport(state, c.japanese);
    EXPECT_TRUE(Has(report, c.why)) << report;
    EXPECT_TRUE(Has(report, c.launcher)) << report;
    EXPECT_FALSE(Has(report, c.japanese ? "再起動" : "started again")) << report;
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
    {
      testutil::TraceCapture trace;
      EXPECT_EQ(WriteReport(state, false), (root / "program" / name).string());
      // Where it went, and why not where it belongs.
      EXPECT_EQ(trace.Take(), "drovikScan: the run report could not replace " + (root / "missing" / name).string() +
                                  " (No such file or directory), so it was written as " +
                                  (root / "program" / name).string() + "\n");
    }

    fs::create_directories(root / "data");
    state.Settings.PathFilePath = (root / "data" / "path").string();
    {
      testutil::TraceCapture trace;
      EXPECT_EQ(WriteReport(state, false), (root / "data" / name).string());
      EXPECT_EQ(trace.Take(), "");
    }
    std::ifstream in(root / "data" / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), ComposeReport(state, false));
  }
  // Nothing but the reports: no temporary file stays.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "data"), {}), 2);
  fs::remove_all(root);
}

// A report that cannot replace the one in the index's folder (something
// else stands there) goes to the program folder, and the trace says why
// and where; whatever killed runs left in either folder goes, unless a
// running program still holds it.
TEST(RunReportTest, AReportThatCannotReplaceTheOldOneSaysWhereItWent) {
  testutil::TempFolder tmp;
  tmp.MakeFolder("program");
  tmp.MakeFolder("data/drovikScan-report.txt/inside");
  const std::string left = "drovikScan-report.4242.0.tmp";
  tmp.WriteFile("program/" + left, "half a report");
  tmp.WriteFile("data/drovikScan-index.4242.3.tmp", "half an index");
  const std::string live = "drovikScan-report.4243.0.tmp";
  platform::OutputFile held((tmp / ("program/" + live)).c_str());
  ASSERT_TRUE(held.IsOpen());
  RunState state;
  state.ProgramFolder = tmp / "program";
  state.Settings.PathFilePath = tmp / "data/path";

  testutil::TraceCapture trace;
  EXPECT_EQ(WriteReport(state, false), tmp / "program/drovikScan-report.txt");
  EXPECT_EQ(trace.Take(), "drovikScan: the run report could not replace " + (tmp / "data/drovikScan-report.txt") +
                              " (Is a directory), so it was written as " + (tmp / "program/drovikScan-report.txt") +
                              "\n");
  EXPECT_TRUE(tmp.Exists("data/drovikScan-report.txt/inside"));
  EXPECT_EQ(tmp.ReadFile("program/drovikScan-report.txt"), ComposeReport(state, false));
  EXPECT_FALSE(tmp.Exists("program/" + left));
  EXPECT_FALSE(tmp.Exists("data/drovikScan-index.4242.3.tmp"));
  EXPECT_TRUE(tmp.Exists("program/" + live));
}

}  // namespace
}  // namespace drovik
