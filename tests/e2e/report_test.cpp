// The run report: one tree whose rules meet every kind of line the report
// has, read back in the language of the run's locale (under Wine's Japanese
// locale the file is in code page 932).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

class ReportTest : public ::testing::TestWithParam<std::tuple<std::string, std::string>>,
                   protected BackendHolder {
 protected:
  void SetUp() override { Prepare(std::get<0>(GetParam())); }
  bool Japanese() const { return std::get<1>(GetParam()) == "Japanese"; }
  std::string W(const char* ja, const char* en) const { return Japanese() ? ja : en; }
  RunOptions Options() const {
    RunOptions options;
    options.locale = Japanese() ? "ja_JP.UTF-8" : "en_US.UTF-8";
    return options;
  }
  // Program text as UTF-8: under Wine's Japanese locale it is CP932.
  std::string Utf8(const std::string& bytes) const {
    return Japanese() && backend().Name() == "Wine" ? FromCp932(bytes) : bytes;
  }
  std::string Report(const std::string& relative) const { return Utf8(folder().Read(relative)); }
};

// Each fragment appears, in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& fragments) {
  size_t at = 0;
  for (const std::string& f : fragments) {
    const size_t found = text.find(f, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: \"" << f << "\" in\n" << text;
    at = found + f.size();
  }
}

TEST_P(ReportTest, EveryKindOfLineIsAccountedFor) {
  const std::string longName(200, 'l');
  folder().MakeTree({
      "tree/a.txt", "tree/skipme/s.txt", "tree/one/x.doc", "tree/drop.txt",
      "tree/" + longName + "/" + longName + "/" + longName + ".txt",  // a path over the limit
      "tree/old/o.dat",  // in the previous index; no rule finds it now
      "data/",
  });
  const bool native = backend().Name() == "Native";
  // Natively a name with a line break is passed over.
  if (native) folder().Write("tree/bad\rname.txt", "x");
  folder().Write("data/path", X("{T}{S}old{S}o.dat\r\n{T}{S}a.txt\r\n"));
  folder().Write("drovikScan.ini", "[GENERAL]\r\nProgressShow=0\r\nPriorityStockCount=2\r\n");
  WriteRules({
      "; rules for the report",
      "{T}{S}typo,*.txt",
      "{T},*.txt",
      "",
      "-{T}{S}skipme",
      "*{T}{S}one,*.none",
      "!*{S}drop.txt",
      "+{T}{S}missing.bin",
  });

  const RunResult r = RunProgram(Options());

  EXPECT_NORMAL_END(r);
  const std::string report = Report("data/drovikScan-report.txt");
  ExpectInOrder(report, {
      W("実行報告", "run report"),
      W("通常の実行", "full run"),
      W("終了コード: 0", "exit code: 0"),
      // Line numbers as in the file: the comment and the empty line count.
      W("行 2: ", "line 2: ") + X("{T}{S}typo,*.txt"),
      W("一覧を読めなかったフォルダー (見つかりません): 1", "folders not listed (not found): 1"),
      X("{T}{S}typo"),
      W("当てはまるものはありませんでした", "nothing matched this line"),
      W("行 3: ", "line 3: ") + X("{T},*.txt"),
      // a.txt and drop.txt: skipme is skipped, the long path passed over.
      W("見つけたパス: 2", "matches: 2"),
  });
  ExpectInOrder(report, {
      W("行 3: ", "line 3: "),
      W("飛ばした項目 (パスが 519 バイトを超えます): 1", "entries passed over (path over 519 bytes): 1"),
      W("行 5: ", "line 5: "),
      W("探索がこのフォルダーを飛ばした回数: 1", "times a walk skipped this folder: 1"),
      W("行 6: ", "line 6: "),
      W("見つけたパス: 0", "matches: 0"),
      W("当てはまるものはありませんでした", "nothing matched this line"),
      W("行 7: ", "line 7: "),
      W("索引から除いたパス: 1", "paths kept out of the index: 1"),
      W("行 8: ", "line 8: "),
      W("このパスは存在しません (索引には追加しました)", "the path does not exist (it was added to the index all the same)"),
      W("合計", "Totals"),
      // The second a.txt is the old head's line found again, not a duplicate.
      W("前回の索引の行を今回も見つけた: 1", "lines of the previous index found again: 1"),
      W("取り除いた重複: 0", "duplicates dropped: 0"),
      W("除外したパス: 1", "paths excluded: 1"),
      W("前回の索引から残した行: 2 (うち今回の規則で見つからなかった行: 1)",
        "lines kept from the previous index: 2 (this run's rules did not find 1 of them)"),
      "PriorityStockCount",
      W("なくなったため外した行: 0", "lines dropped because their file is gone: 0"),
      W("書き込んだ行: 3", "lines written: 3"),
      W("実行開始時: 起動していません", "at the start: not running"),
  });
  if (native) {
    EXPECT_NE(report.find(W("飛ばした項目 (名前に改行があります): 1", "entries passed over (name holds CR or LF): 1")),
              std::string::npos)
        << report;
  }
  // Lines 2 and 6 found nothing; line 8's path went into the index, so no
  // mark contradicts its note.
  size_t marks = 0;
  const std::string mark = W("*** この行に当てはまるものはありませんでした ***", "*** nothing matched this line ***");
  for (size_t at = report.find(mark); at != std::string::npos; at = report.find(mark, at + 1)) ++marks;
  EXPECT_EQ(marks, 2u) << report;
  // Comments and empty lines are not rules.
  EXPECT_EQ(report.find(W("行 1: ", "line 1: ")), std::string::npos) << report;
  EXPECT_EQ(report.find(W("行 4: ", "line 4: ")), std::string::npos) << report;
  // CR LF lines only.
  const std::string bytes = folder().Read("data/drovikScan-report.txt");
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a bare LF at " << i;
    }
  }
  // The kept lines in front, then the literal; the second a.txt is a duplicate.
  EXPECT_INDEX(folder(), XLines({"{T}{S}old{S}o.dat", "{T}{S}a.txt", "{T}{S}missing.bin"}));
}

// A line that found nothing says why where that can be known: no pattern
// (a full-width comma, an IME slip, or a missing one), a variable that is
// not set, bytes that are no UTF-8. %ProgramW6432% is set on 64-bit Windows
// only: a 64-bit program has it (Wine), natively it is not set, and a line
// naming it then finds nothing as it should, without the alarm. A '+' line
// whose variable is not set, or whose path is longer than a path can be,
// writes nothing. The rule file is UTF-8 with its mark; under Wine the code
// page is 932 in both languages, so the full-width comma comes through.
TEST_P(ReportTest, ALineThatFindsNothingSaysWhy) {
  folder().MakeTree({"tree/a.txt", "data/"});
  folder().Write("drovikScan.ini", kQuietSettings);
  folder().Write("ScanRule.ini", "\xEF\xBB\xBF" + CrLfLines(XLines({
                                     "{T}{S}docs\xEF\xBC\x8C*.txt",
                                     "{T}{S}docs{S}*.txt",
                                     "%USERPORFILE%{S}Documents,*.txt",
                                     "%ProgramW6432%{S}drovik-e2e-none,*.exe",
                                     "-%ProgramW6432%{S}drovik-e2e-none",
                                     "+{T}{S}r\xFFsum.txt",
                                     "{T},*.txt",
                                     "+%USERPORFILE%{S}tool.exe",
                                     "+{T}{S}" + std::string(600, 'l') + ".txt",
                                 })));
  RunOptions options;
  options.locale = "ja_JP.UTF-8";
  if (!Japanese()) options.messagesLocale = "en_US.UTF-8";

  const RunResult r = RunProgram(options);

  EXPECT_NORMAL_END(r);
  EXPECT_INDEX(folder(), XLines({"{T}{S}a.txt"}));
  const bool wine = backend().Name() == "Wine";
  const std::string bytes = folder().Read("data/drovikScan-report.txt");
  const std::string report = wine ? FromCp932(bytes) : bytes;
  const std::string nothing = W("*** この行に当てはまるものはありませんでした ***", "*** nothing matched this line ***");
  const std::string expected64 = W("この行は 64 ビットの Windows 用です。ここでは何も見つけませんが、それで正常です",
                                   "this line is for 64-bit Windows: here it finds nothing, as expected");
  ExpectInOrder(report, {
      W("行 1: ", "line 1: ") + X("{T}{S}docs\xEF\xBC\x8C*.txt\r\n"),
      W("  この行にはパターンがありません (全角の「，」は区切りになりません。欄は半角の「,」で区切ります)\r\n",
        "  this line has no pattern (a full-width comma separates nothing: fields are separated by a half-width ',')\r\n"),
      nothing,
      W("行 2: ", "line 2: ") + X("{T}{S}docs{S}*.txt\r\n"),
      W("  この行にはパターンがありません (欄は半角の「,」で区切ります)\r\n",
        "  this line has no pattern (fields are separated by a half-width ',')\r\n"),
      nothing,
      W("行 3: ", "line 3: ") + X("%USERPORFILE%{S}Documents,*.txt\r\n"),
      W("  種類: 無視した行 (設定されていない環境変数: %USERPORFILE%)\r\n",
        "  kind: ignored line (environment variable not set: %USERPORFILE%)\r\n"),
      nothing,
      W("行 4: ", "line 4: ") + X("%ProgramW6432%{S}drovik-e2e-none,*.exe\r\n"),
      wine ? nothing : expected64,
      W("行 5: ", "line 5: ") + X("-%ProgramW6432%{S}drovik-e2e-none\r\n"),
      wine ? nothing : expected64,
      W("行 6: ", "line 6: ") + X("+{T}{S}r?sum.txt\r\n"),
      W("  種類: 飛ばしました (UTF-8 として正しくないバイトがあります。そのバイトは ? で示しています)\r\n",
        "  kind: passed over (it holds bytes that are not valid UTF-8, shown as ?)\r\n"),
      nothing,
      W("行 7: ", "line 7: "),
      W("見つけたパス: 1", "matches: 1"),
      W("行 8: ", "line 8: ") + "+%USERPORFILE%" + X("{S}tool.exe\r\n"),
      W("  種類: そのまま入れるパス (+)\r\n  設定されていない環境変数: %USERPORFILE%\r\n",
        "  kind: a path written as it is (+)\r\n  environment variable not set: %USERPORFILE%\r\n") + "  " +
          nothing + "\r\n",
      W("行 9: ", "line 9: ") + X("+{T}{S}") + std::string(600, 'l') + ".txt\r\n",
      W("  種類: 飛ばしました (パスが 519 バイトを超えます)\r\n",
        "  kind: passed over (the path is longer than 519 bytes)\r\n") + "  " + nothing + "\r\n",
  });
  // Under Wine the variable is set: the line is a walk of a folder not there.
  EXPECT_EQ(report.find(W("64 ビットの Windows 用", "64-bit")) == std::string::npos, wine) << report;
  if (wine) {
    EXPECT_EQ(report.find("%ProgramW6432%)"), std::string::npos) << report;
  }
}

// A variable whose value holds a line break would write a line of its own
// into the index: its rule line is passed over whole and named, the break
// shown as '?' so that the report keeps its lines.
TEST_P(ReportTest, ALineAVariableBreaksIsPassedOverAndNamed) {
  folder().MakeTree({"tree/a.txt", "data/"});
  folder().Write("drovikScan.ini", kQuietSettings);
  WriteRules({"+%DROVIK_E2E_BREAK%", "{T},*.txt"});
  RunOptions options = Options();
  options.environment["DROVIK_E2E_BREAK"] = X("{T}{S}a.txt\n+{S}injected");

  const RunResult r = RunProgram(options);

  EXPECT_NORMAL_END(r);
  EXPECT_INDEX(folder(), XLines({"{T}{S}a.txt"}));
  const std::string shown = X("+{T}{S}a.txt?+{S}injected");
  ExpectInOrder(Report("data/drovikScan-report.txt"),
                {W("行 1: ", "line 1: ") + "+%DROVIK_E2E_BREAK%\r\n",
                 "  " + W("展開後", "expanded") + ": " + shown + "\r\n",
                 "  " + W("種類: 飛ばしました (展開すると改行 (CR か LF) を含みます)",
                          "kind: passed over (it holds CR or LF once expanded)") + "\r\n",
                 W("この行に当てはまるものはありませんでした", "nothing matched this line"),
                 W("行 2: ", "line 2: ")});
  const std::string traced = "drovikScan: rule line 1 passed over, it holds CR or LF once expanded: ";
  EXPECT_NE(r.trace.find(traced + shown + "\n"), std::string::npos) << r.trace;
}

// A rule file of generated paths: the '+' lines whose path exists are only
// counted; of the others the first 100 (the report's cap) are listed, then
// how many more there are.
TEST_P(ReportTest, LiteralPathsThatExistAreCountedAndMissingOnesListedUpToTheCap) {
  constexpr int kListed = 100;  // kMissingLiteralsListed in src/index/run_report.h
  folder().MakeTree({"tree/here1.txt", "tree/here2.txt", "data/"});
  folder().Write("drovikScan.ini", kQuietSettings);
  std::vector<std::string> rules = {"; generated", "+{T}{S}here1.txt"};
  for (int i = 1; i <= kListed + 3; ++i) rules.push_back("+{T}{S}gone" + std::to_string(i) + ".txt");
  rules.push_back("+{T}{S}here2.txt");
  rules.push_back("{T},*.txt");
  WriteRules(rules);

  const RunResult r = RunProgram(Options());

  EXPECT_NORMAL_END(r);
  const std::string report = Report("data/drovikScan-report.txt");
  // gone1 is line 3; gone100, the last listed, line 102; the walk line 107.
  ExpectInOrder(report, {
      W("行 3: ", "line 3: ") + X("+{T}{S}gone1.txt\r\n"),
      W("このパスは存在しません (索引には追加しました)", "the path does not exist (it was added to the index all the same)"),
      W("行 102: ", "line 102: ") + X("+{T}{S}gone100.txt\r\n"),
      W("  このパスは存在しません (索引には追加しました)\r\n\r\n",
        "  the path does not exist (it was added to the index all the same)\r\n\r\n"),
      W("ほかに存在しないそのまま入れるパス (+) が 3 行あります",
        "and 3 more paths written as they are (+) that do not exist now"),
      W("行 107: ", "line 107: ") + X("{T},*.txt\r\n"),
      W("見つけたパス: 2", "matches: 2"),
      W("そのまま入れるパス (+): 105、存在するもの: 2 (一覧にしません)",
        "paths written as they are (+): 105, existing now: 2 (not listed)"),
      W("合計", "Totals"),
      W("存在するそのまま入れるパス (+): 2 (全部で 105)", "paths written as they are (+) that exist now: 2 of 105"),
  });
  EXPECT_EQ(report.find(X("{T}{S}gone101.txt")), std::string::npos) << report;
  EXPECT_EQ(report.find(X("{T}{S}here")), std::string::npos) << report;
  // Every missing path was written: no line is marked as matching nothing.
  EXPECT_EQ(report.find(W("当てはまるものはありませんでした", "nothing matched this line")), std::string::npos)
      << report;
}

// Paths below a folder that is gone are missing without a look at each; a
// path that only begins with that folder's name, or leaves it again by "..",
// is looked up as ever. Windows takes ".." apart as text, so there that path
// exists; natively the folder before ".." must be there.
TEST_P(ReportTest, PathsBelowAFolderThatIsGoneAreMissingAndNoOthers) {
  folder().MakeTree({"tree/here.txt", "tree/gone2/here.txt", "data/"});
  folder().Write("drovikScan.ini", kQuietSettings);
  WriteRules({"+{T}{S}gone{S}a.txt", "+{T}{S}gone{S}b.txt", "+{T}{S}gone{S}..{S}here.txt", "+{T}{S}gone2{S}here.txt"});

  const RunResult r = RunProgram(Options());

  EXPECT_NORMAL_END(r);
  const std::string report = Report("data/drovikScan-report.txt");
  const bool dotsAsText = backend().Name() == "Wine";
  ExpectInOrder(report, {
      W("行 1: ", "line 1: ") + X("+{T}{S}gone{S}a.txt\r\n"),
      W("行 2: ", "line 2: ") + X("+{T}{S}gone{S}b.txt\r\n"),
      W("そのまま入れるパス (+): 4、存在するもの: ", "paths written as they are (+): 4, existing now: ") +
          (dotsAsText ? "2" : "1"),
  });
  EXPECT_EQ(report.find(X("{T}{S}gone{S}..")) == std::string::npos, dotsAsText) << report;
  EXPECT_EQ(report.find(X("{T}{S}gone2")), std::string::npos) << report;
}

// The kept lines are the old head's lines that went into the new index: not
// a repeat (in any case), not one an exclusion keeps out, on either kind of
// run. Of those, found again means equal to a path of this run's own, never
// to a line of the head. An old line the rules find again is counted once as
// such, not as a duplicate, and the old index's own repeats are named apart;
// a head line whose file is gone is counted on a full run.
TEST_P(ReportTest, KeptLinesAreTheOldLinesWritten) {
  folder().MakeTree({"tree/a.txt", "tree/b.txt", "tree/c.txt", "tree/k.txt", "tree/K2.txt", "tree/k2.txt",
                     "tree/excluded.txt", "data/"});
  folder().Write("drovikScan.ini", kQuietSettings);
  struct Case {
    const char* name;
    std::vector<std::string> previous;
    std::vector<std::string> rules;
    std::string arguments;  // an addition run's rule, or none
    int kept;
    int notFound;  // -1: not counted (an addition run)
    std::vector<std::string> index;
    int again;
    int duplicates;
    int gone;  // -1: not counted (an addition run)
    int repeats;  // the old index's own; the line is there only when some are
  } cases[] = {
      {"an excluded line and a repeat in another case, nothing found",
       {"{T}{S}excluded.txt", "{T}{S}k.txt", "{T}{S}K2.txt", "{T}{S}k2.txt"},
       {"!*excluded*", "{T}{S}none,*.txt"}, "", 2, 2, {"{T}{S}k.txt", "{T}{S}K2.txt"}, 0, 0, 0, 1},
      {"a line twice, found", {"{T}{S}a.txt", "{T}{S}a.txt"}, {"{T},a.txt"}, "", 1, 0, {"{T}{S}a.txt"}, 1, 0, 0,
       1},
      {"some found, one in another case",
       {"{T}{S}a.txt", "{T}{S}b.txt", "{T}{S}b.txt", "{T}{S}c.txt"}, {"+{T}{S}B.TXT", "{T},a.txt"}, "", 3, 1,
       {"{T}{S}a.txt", "{T}{S}b.txt", "{T}{S}c.txt"}, 2, 0, 0, 1},
      {"an addition run", {"{T}{S}a.txt", "{T}{S}a.txt", "{T}{S}gone.txt"}, {"{T},*.txt"}, "{T},c.txt", 2, -1,
       {"{T}{S}a.txt", "{T}{S}gone.txt", "{T}{S}c.txt"}, 0, 0, -1, 1},
      // The find moves up into the gone line's place, ahead of the head's c.
      {"a line gone, and a find before its head line", {"{T}{S}a.txt", "{T}{S}gone.txt", "{T}{S}c.txt"},
       {"{T},c.txt"}, "", 1, 1, {"{T}{S}a.txt", "{T}{S}c.txt"}, 1, 0, 1, 0},
      {"an addition run finds an old line again", {"{T}{S}a.txt", "{T}{S}b.txt"}, {"{T},*.txt"}, "{T},a.txt", 2,
       -1, {"{T}{S}a.txt", "{T}{S}b.txt"}, 1, 0, -1, 0},
      // Of five old lines two are written: two repeat the first, and the
      // exclusion keeps one out.
      {"an addition run of an exclusion over repeats",
       {"{T}{S}passwd", "{T}{S}passwd", "{T}{S}PASSWD", "{T}{S}hosts", "{T}{S}group"}, {"{T},*.txt"},
       "!*{S}hosts", 2, -1, {"{T}{S}passwd", "{T}{S}group"}, 0, 0, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder().Write("data/path", CrLfLines(XLines(c.previous)));
    WriteRules(c.rules);
    RunOptions options = Options();
    options.arguments = X(c.arguments);

    const RunResult r = RunProgram(options);

    EXPECT_NORMAL_END(r);
    std::string kept = W("前回の索引から残した行: ", "lines kept from the previous index: ") + std::to_string(c.kept);
    if (c.notFound >= 0) {
      kept += W(" (うち今回の規則で見つからなかった行: ", " (this run's rules did not find ") +
              std::to_string(c.notFound) + W(")", " of them)");
    }
    const bool addition = !c.arguments.empty();
    std::vector<std::string> totals = {
        W("合計", "Totals"),
        W("前回の索引の行を今回も見つけた: ", "lines of the previous index found again: ") + std::to_string(c.again) +
            "\r\n",
        W("取り除いた重複: ", "duplicates dropped: ") + std::to_string(c.duplicates) + "\r\n"};
    if (c.repeats > 0) {
      totals.push_back(W("前回の索引の中で重複していた行: ", "repeats within the previous index: ") +
                       std::to_string(c.repeats) + "\r\n");
    }
    totals.push_back(kept + "\r\n");
    if (c.gone >= 0) {
      totals.push_back(W("なくなったため外した行: ", "lines dropped because their file is gone: ") +
                       std::to_string(c.gone) + "\r\n");
    }
    totals.push_back(W("書き込んだ行: ", "lines written: ") + std::to_string(c.index.size()) + "\r\n");
    const std::string report =
        Report(addition ? "data/drovikScan-report-addition.txt" : "data/drovikScan-report.txt");
    ExpectInOrder(report, totals);
    EXPECT_EQ(report.find(W("なくなったため", "their file is gone")) != std::string::npos, c.gone >= 0) << report;
    EXPECT_EQ(report.find(W("前回の索引の中で重複", "repeats within")) != std::string::npos, c.repeats > 0) << report;
    EXPECT_INDEX(folder(), XLines(c.index));
  }
}

// What the run changed: the old paths that left the index, each with why
// (a head line whose file is gone, an exclusion by its line number, a path
// past the head that no rule found), then the paths new in it; the totals
// count those that left and give the index by its whole path. An addition
// run keeps every old line but the excluded ones.
TEST_P(ReportTest, WhatChangedNamesThePathsThatLeftAndTheNewOnes) {
  folder().MakeTree({"tree/a.txt", "tree/b.txt", "tree/x.tmp", "tree/old.dat", "data/"});
  folder().Write("drovikScan.ini", "[GENERAL]\r\nProgressShow=0\r\nPriorityStockCount=3\r\n");
  folder().Write("data/path", CrLfLines(XLines({"{T}{S}gone.txt", "{T}{S}a.txt", "{T}{S}x.tmp", "{T}{S}A.TXT",
                                                "{T}{S}old.dat"})));
  WriteRules({"{T},b.txt", "!*.tmp"});

  const RunResult r = RunProgram(Options());

  EXPECT_NORMAL_END(r);
  // The find moves up into the place of the head line whose file is gone.
  EXPECT_INDEX(folder(), XLines({"{T}{S}b.txt", "{T}{S}a.txt"}));
  ExpectInOrder(Report("data/drovikScan-report.txt"), {
      W("合計", "Totals"),
      W("索引から外れた行: 3\r\n", "lines that left the index: 3\r\n"),
      W("索引のファイル: ", "index file: ") + X("{P}{S}data{S}path\r\n"),
      W("索引の変化", "What changed"),
      W("索引から外れた行: 3 (ファイルがなくなった: 1、除外で外した: 1、今回の規則で見つからなかった: 1)\r\n",
        "lines that left the index: 3 (their file is gone: 1, kept out by an exclusion: 1, "
        "no rule found them this time: 1)\r\n"),
      X("  {T}{S}gone.txt ") + W("(ファイルがなくなりました)\r\n", "(its file is gone)\r\n"),
      X("  {T}{S}x.tmp ") + W("(行 2 の除外で外しました)\r\n", "(kept out by the exclusion on line 2)\r\n"),
      X("  {T}{S}old.dat ") + W("(今回の規則で見つかりませんでした)\r\n", "(no rule found it this time)\r\n"),
      W("前回の索引になかったパス: 1\r\n", "paths new in the index: 1\r\n") + X("  {T}{S}b.txt\r\n\r\n"),
      W("drovik (ランチャー)", "drovik (the launcher)"),
  });

  // An addition run: only the exclusion on the command line takes old lines out.
  RunOptions options = Options();
  options.arguments = "!*b.txt";
  const RunResult added = RunProgram(options);

  EXPECT_NORMAL_END(added);
  EXPECT_INDEX(folder(), XLines({"{T}{S}a.txt"}));
  ExpectInOrder(Report("data/drovikScan-report-addition.txt"), {
      W("索引から外れた行: 1 (除外で外した: 1)\r\n", "lines that left the index: 1 (kept out by an exclusion: 1)\r\n"),
      X("  {T}{S}b.txt ") + W("(コマンドラインの除外で外しました)\r\n", "(kept out by the exclusion on the command line)\r\n"),
      W("前回の索引になかったパス: 0\r\n", "paths new in the index: 0\r\n"),
  });
}

// A full run that drops at least a tenth of the old index, and a hundred
// lines or more, says so in the report and the trace when nobody watches a
// dialog, and where the old index is kept: no box waits for a click.
TEST_P(ReportTest, ASharpShrinkIsToldInTheReportAndTheTrace) {
  folder().MakeTree({"tree/a.txt", "data/"});
  folder().Write("drovikScan.ini", "[GENERAL]\r\nProgressShow=0\r\nPriorityStockCount=0\r\n");
  std::vector<std::string> old;
  for (int i = 0; i < 120; ++i) old.push_back("{T}{S}old" + std::to_string(i) + ".txt");
  const std::string previous = CrLfLines(XLines(old));
  folder().Write("data/path", previous);
  WriteRules({"{T},*.txt"});

  const RunResult r = RunProgram(Options());

  EXPECT_NORMAL_END(r);
  EXPECT_FALSE(r.boxShown) << r.diagnostics;
  EXPECT_EQ(folder().Read("data/path.bak"), previous);
  const std::string backup = X("{P}{S}data{S}path.bak");
  ExpectInOrder(Report("data/drovikScan-report.txt"), {
      W("索引から外れた行: 120 (今回の規則で見つからなかった: 120)\r\n",
        "lines that left the index: 120 (no rule found them this time: 120)\r\n"),
      W("*** 前回の索引の 120 行のうち 120 行が外れました。前回の索引は ", "*** 120 of the previous index's 120 lines left it. "
        "The previous index is kept as ") + backup +
          W(" に残してあります。元に戻すには、drovik を閉じてから path.bak の名前を path に変えてください。 ***\r\n",
            ": to put it back, close drovik and rename path.bak to path. ***\r\n"),
      X("  {T}{S}old0.txt"),
  });
  const std::string traced = "drovikScan: 120 of the previous index's 120 lines left the index; the previous index is kept as ";
  EXPECT_NE(r.trace.find(traced + backup + "\n"), std::string::npos)
      << r.trace;
}

// Someone is watching the dialog: an index that is not written ends with a
// box that names the index and the report by their whole paths, and why:
// what happened where the run can tell, the system's reason otherwise.
TEST_P(ReportTest, AnIndexNotWrittenGetsABoxInDialogMode) {
  const struct {
    const char* name;
    const char* index;   // PathFilePath
    const char* folder;  // made as a folder before the run; null for none
    const char* words;   // the failure as the box says it; the reason follows
    const char* wordsEn;
    const char* reason;  // the rest of that line; null for the system's
    const char* reasonEn;
    int nativeError;     // the system's reason natively
    const char* report;  // where the report went
    bool readOnly;       // Wine: the index is there, read-only (natively it is replaced all the same)
  } cases[] = {
      // The report goes to the program folder.
      {"a missing index folder", ".{S}missing{S}path", nullptr,
       "索引のフォルダーにファイルを作れません: ", "no file can be created in the index's folder: ",
       "フォルダー {P}{S}missing がありません", "the folder {P}{S}missing does not exist", 0,
       "{P}{S}drovikScan-report.txt", false},
      // Relative, as the settings name it, and no longer so in the box.
      {"a folder where the index should be", ".{S}data{S}path", "data/path/inside",
       "前回の索引を読み込めないため、そのまま残しました: ", "the previous index cannot be read, so it was kept: ",
       nullptr, nullptr, EISDIR, "{P}{S}data{S}drovikScan-report.txt", false},
      // What the system says about the file it refused to replace.
      {"a read-only index", ".{S}data{S}index", nullptr, "前の索引を置き換えられません: ",
       "the old index cannot be replaced: ", nullptr, nullptr, 0, "{P}{S}data{S}drovikScan-report.txt", true},
  };
  folder().MakeTree({"tree/a.txt"});
  WriteRules({"{T},*.txt"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.readOnly && backend().Name() != "Wine") continue;
    if (c.folder) folder().MakeFolder(c.folder);
    if (c.readOnly) {
      folder().Write("data/index", "old\r\n");
      ASSERT_EQ(chmod(folder().Path("data/index").c_str(), 0444), 0);
    }
    folder().Write("drovikScan.ini",
                   X(std::string("[GENERAL]\r\nProgressShow=2\r\nPathFilePath=") + c.index + "\r\n"));
    RunOptions options = Options();
    options.expectMessageBox = true;
    const std::string report = c.folder || c.readOnly ? "data/drovikScan-report.txt" : "drovikScan-report.txt";
    options.fileAtBox = folder().Path(report);
    std::remove(options.fileAtBox.c_str());  // an earlier row's

    const RunResult r = RunProgram(options);

    EXPECT_FALSE(r.timedOut) << r.diagnostics;
    EXPECT_EQ(r.exitCode, 2) << r.diagnostics;
    ASSERT_TRUE(r.boxShown) << r.diagnostics;
    const std::string text = Utf8(r.box.text);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0], W("索引を書き込めませんでした", "The index could not be written"));
    const std::string index = c.index;
    EXPECT_EQ(lines[1], X("{P}" + index.substr(1)));
    const std::string words = W(c.words, c.wordsEn);
    ASSERT_EQ(lines[2].substr(0, words.size()), words) << text;
    const std::string reason = lines[2].substr(words.size());
    if (c.reason) {
      EXPECT_EQ(reason, X(W(c.reason, c.reasonEn)));
    } else if (backend().Name() == "Native") {
      EXPECT_EQ(reason, std::strerror(c.nativeError));
    } else {
      EXPECT_FALSE(reason.empty()) << "no reason given";
    }
    EXPECT_EQ(lines[3], W("報告: ", "Report: ") + X(c.report));
    if (backend().Name() == "Wine") {
      EXPECT_TRUE(r.box.answered) << r.diagnostics;
      EXPECT_TRUE(r.box.fileAtBox) << "the box came before the report it names";
    }
    EXPECT_FALSE(folder().Exists("missing"));
    ExpectInOrder(Report(report), {W("終了コード: 2", "exit code: 2")});
    if (c.readOnly) {
      EXPECT_EQ(folder().Read("data/index"), "old\r\n");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, ReportTest,
    ::testing::Combine(::testing::Values("Native", "Wine"), ::testing::Values("Japanese", "English")),
    [](const ::testing::TestParamInfo<std::tuple<std::string, std::string>>& info) {
      return std::get<1>(info.param) + "_" + std::get<0>(info.param);
    });

}  // namespace
}  // namespace e2e
