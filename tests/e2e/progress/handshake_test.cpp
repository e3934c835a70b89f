// The main-program handshake and the window-title progress, under Wine,
// against a stand-in main program that logs what reaches it.

#include <algorithm>
#include <filesystem>
#include <future>

#include "wine_fixture.h"

namespace progress {
namespace {

using e2e::FromCp932;
using e2e::HexBytes;
using e2e::Lines;
using e2e::RunOptions;
using e2e::RunResult;

constexpr int kStandinGoneMs = 30000;

// Handshake -------------------------------------------------------------------------------

class WineHandshakeTest : public WineMainProgramTest {};

TEST_F(WineHandshakeTest, ClosesOnceReadsTheIndexAfterTheMainProgramHasGoneAndRestartsIt) {
  folder().MakeTree({"tree/a.txt", "tree/b.txt"});
  folder().Write("drovikScan.ini", e2e::kQuietSettings);
  folder().Write("ScanRule.ini", e2e::kRulesFindingNothing);
  folder().Write("data/path", "old\r\n");
  // The stand-in takes its time to close and writes into the index just
  // before its window goes: only a run that waits for the window to be gone
  // reads that line. Close requests that come meanwhile are logged too.
  tools().InstallStandin(folder(), {"QuitDelayMs=1500", "AppendFile=data\\path",
                                    "AppendLine=written while closing", "ReportFile=data\\path"});
  std::unique_ptr<Helper> first = tools().StartStandin(folder());
  ASSERT_TRUE(first) << "the stand-in did not come up:\n" << Log().Joined();

  RunOptions options;
  options.arguments = X("{T},*.txt");  // an addition run keeps every old line
  const RunResult r = RunProgram(options);

  EXPECT_NORMAL_END(r);
  const std::string index = folder().Read("data/path");
  EXPECT_EQ(CrLfSplit(index),
            XLines({"old", "written while closing", "{T}{S}a.txt", "{T}{S}b.txt"}))
      << "the index was read before the main program had gone";

  EXPECT_TRUE(first->Wait(kStandinGoneMs)) << "the first stand-in did not end";
  // The restart happens before the program ends; its log lines may come later.
  ASSERT_TRUE(PollUntil(kStandinGoneMs, [&] { return Log().With("ready ").size() >= 2; }))
      << Log().Joined();
  const StandinLog log = Log();
  // Every main program the run started is a process by now: exactly one.
  const Report running =
      tools().RunProbe(folder(), "count", {"--exe-name", "drovik.exe", "processes"});
  EXPECT_EQ(running.Get("processes.count"), "1") << running.raw();

  EXPECT_EQ(log.With("quit "), std::vector<std::string>{"quit wparam=0 lparam=0 sent=0"})
      << log.Joined();
  const std::vector<std::string> starts = log.With("start ");
  ASSERT_EQ(starts.size(), 2u) << "restarted more than once:\n" << log.Joined();
  const std::string& restart = starts[1];
  EXPECT_EQ(Field(restart, "show"), "1") << restart;                 // SW_SHOWNORMAL
  EXPECT_TRUE(std::stoul(Field(restart, "flags"), nullptr, 16) & 1)  // STARTF_USESHOWWINDOW
      << restart;
  EXPECT_TRUE(SameTextNoCase(Field(restart, "cwd"), folder().RulePath("")))
      << restart << "\nexpected the program folder " << folder().RulePath("");
  // What the restarted main program found: the finished index.
  const std::vector<std::string> reports = log.With("report ");
  ASSERT_EQ(reports.size(), 2u) << log.Joined();
  EXPECT_EQ(Unhex(Field(reports[1], "hex")), index) << "restarted before the index was written";
  // Order of events: the close request, the window gone, then the restart.
  const auto at = [&](const std::string& line) {
    return std::find(log.lines.begin(), log.lines.end(), line) - log.lines.begin();
  };
  EXPECT_LT(at("appended"), at(restart)) << log.Joined();
}

TEST_F(WineHandshakeTest, WithTwoMainWindowsAsksBothAndWaitsUntilNeitherIsLeft) {
  folder().MakeTree({"tree/a.txt"});
  folder().Write("drovikScan.ini", e2e::kQuietSettings);
  folder().Write("ScanRule.ini", e2e::kRulesFindingNothing);
  folder().Write("data/path", "old\r\n");
  // Each writes its line into the index as its window goes.
  tools().InstallStandin(folder(), {"AppendFile=data\\path", "AppendLine=closed {pid}"});
  std::unique_ptr<Helper> one = tools().StartStandin(folder());
  ASSERT_TRUE(one) << Log().Joined();
  std::unique_ptr<Helper> two = tools().StartStandin(folder());
  ASSERT_TRUE(two) << Log().Joined();

  RunOptions options;
  options.arguments = X("{T},*.txt");
  const RunResult r = RunProgram(options);

  EXPECT_NORMAL_END(r);
  const StandinLog log = Log();
  EXPECT_EQ(log.With("quit ").size(), 2u) << "each window is asked:\n" << log.Joined();
  EXPECT_EQ(log.With("lifetime").size(), 0u) << log.Joined();
  const std::vector<std::string> starts = log.With("start ");
  ASSERT_GE(starts.size(), 2u);
  // Both lines are in, in the order the two windows went.
  std::vector<std::string> index = CrLfSplit(folder().Read("data/path"));
  ASSERT_EQ(index.size(), 4u) << "the index was read while a main window was left:\n"
                              << folder().Read("data/path") << log.Joined();
  std::sort(index.begin() + 1, index.begin() + 3);
  std::vector<std::string> closed{"closed " + Field(starts[0], "pid"),
                                  "closed " + Field(starts[1], "pid")};
  std::sort(closed.begin(), closed.end());
  EXPECT_EQ(index, XLines({"old", closed[0], closed[1], "{T}{S}a.txt"})) << log.Joined();
}

// Someone starts the main program again while the run waits for it to go:
// the new window is asked too, and the index is written once both are gone.
TEST_F(WineHandshakeTest, AMainProgramStartedAgainDuringTheWaitIsAskedToo) {
  folder().MakeTree({"tree/a.txt"});
  folder().Write("drovikScan.ini", e2e::kQuietSettings);
  folder().Write("ScanRule.ini", e2e::kRulesFindingNothing);
  folder().Write("data/path", "old\r\n");
  tools().InstallStandin(folder(), {"Respawn=1", "AppendFile=data\\path", "AppendLine=closed {pid}"});
  std::unique_ptr<Helper> first = tools().StartStandin(folder());
  ASSERT_TRUE(first) << Log().Joined();

  RunOptions options;
  options.arguments = X("{T},*.txt");
  const RunResult r = RunProgram(options);

  EXPECT_NORMAL_END(r);
  ASSERT_TRUE(PollUntil(kStandinGoneMs, [&] { return Log().With("ready ").size() >= 3; }))
      << "not restarted after both had gone:\n" << Log().Joined();
  const StandinLog log = Log();
  EXPECT_EQ(log.With("respawned ").size(), 1u) << log.Joined();
  EXPECT_EQ(log.With("quit ").size(), 2u) << "the second window was not asked:\n" << log.Joined();
  EXPECT_EQ(log.With("lifetime").size(), 0u) << log.Joined();
  EXPECT_EQ(CrLfSplit(folder().Read("data/path")).size(), 4u) << folder().Read("data/path");
}

// Two runs of one installation at once (a scheduled run meeting one started
// by hand) while the main program runs and takes its time to close: the
// second ends at once with its own exit code and, in dialog mode, a box
// that says so; the main program is asked to close and started again once,
// by the first run, so that one is left running.
TEST_F(WineHandshakeTest, ASecondRunWhileOneRunsEndsAtOnceAndOneMainProgramIsLeft) {
  folder().MakeTree({"tree/a.txt"});
  folder().Write("drovikScan.ini", "[GENERAL]\r\nProgressShow=2\r\n");
  WriteRules({"{T},*.txt"});
  folder().Write("data/path", "old\r\n");
  tools().InstallStandin(folder(), {"QuitDelayMs=8000"});
  std::unique_ptr<Helper> standin = tools().StartStandin(folder());
  ASSERT_TRUE(standin) << "the stand-in did not come up:\n" << Log().Joined();

  auto first = std::async(std::launch::async, [this] { return RunProgram(); });
  // Asked to close, the main program stays 8 s: the first run is waiting.
  const bool asked = PollUntil(60000, [&] { return !Log().With("quit ").empty(); });
  RunOptions options;
  options.harnessFolder = "harness-second";
  options.expectMessageBox = true;
  const RunResult second = asked ? RunProgram(options) : RunResult();
  const RunResult one = first.get();
  ASSERT_TRUE(asked) << "the first run never asked the main program to close:\n" << one.diagnostics;

  EXPECT_FALSE(second.timedOut) << second.diagnostics;
  EXPECT_EQ(second.exitCode, 7) << second.diagnostics;
  ASSERT_TRUE(second.boxShown) << second.diagnostics;
  EXPECT_EQ(FromCp932(second.box.text), "drovikScan はすでに実行中のため、今回は何もしないで終了しました。");
  EXPECT_NE(second.trace.find("drovikScan: another run of this drovikScan is under way, so this run did nothing\n"),
            std::string::npos)
      << second.trace;
  EXPECT_NORMAL_END(one);
  EXPECT_EQ(CrLfSplit(folder().Read("data/path")), XLines({"{T}{S}a.txt"}));
  EXPECT_EQ(folder().Read("data/path.bak"), "old\r\n");

  EXPECT_TRUE(standin->Wait(kStandinGoneMs)) << "the first main program did not end";
  ASSERT_TRUE(PollUntil(kStandinGoneMs, [&] { return Log().With("ready ").size() >= 2; }))
      << "not started again:\n" << Log().Joined();
  const StandinLog log = Log();
  EXPECT_EQ(log.With("quit ").size(), 1u) << log.Joined();
  EXPECT_EQ(log.With("start ").size(), 2u) << "started more than once again:\n" << log.Joined();
  const Report running = tools().RunProbe(folder(), "count", {"--exe-name", "drovik.exe", "processes"});
  EXPECT_EQ(running.Get("processes.count"), "1") << running.raw();
}

// Someone adds a key to the settings file while the run waits for the main
// program (here the stand-in, as it closes): the save keeps its value, for
// what is missing is decided by the file as it is then.
TEST_F(WineHandshakeTest, AKeyAddedToTheSettingsDuringTheRunKeepsItsValue) {
  folder().MakeTree({"tree/a.txt", "data/"});
  folder().Write("drovikScan.ini", e2e::kQuietSettings);
  folder().Write("ScanRule.ini", e2e::kRulesFindingNothing);
  tools().InstallStandin(folder(), {"AppendFile=drovikScan.ini", "AppendLine=HashSize=777"});
  std::unique_ptr<Helper> first = tools().StartStandin(folder());
  ASSERT_TRUE(first) << Log().Joined();

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  const std::string ini = folder().Read("drovikScan.ini");
  EXPECT_NE(ini.find("\r\nHashSize=777\r\n"), std::string::npos) << ini << Log().Joined();
  EXPECT_EQ(ini.find("HashSize=9973"), std::string::npos) << ini;
  // The save wrote what was missing.
  EXPECT_NE(ini.find("\r\nPriorityStockCount=1000\r\n"), std::string::npos) << ini;
}

// A main program that reads no messages: neither the title nor the close
// request gets through. The run gives up after its limit, leaves the index
// as it was and starts nothing; with the dialog, a box says so.
class WineHungMainProgramTest : public WineMainProgramTest,
                                public ::testing::WithParamInterface<int> {};

TEST_P(WineHungMainProgramTest, TheRunEndsWithinTheLimitAndLeavesTheIndex) {
  const int show = GetParam();
  folder().MakeTree({"tree/a.txt", "tree/b.txt", "tree/c.txt", "tree/d.txt", "tree/e.txt",
                     "tree/f.txt", "tree/g.txt", "tree/h.txt", "data/"});
  folder().Write("drovikScan.ini", "[GENERAL]\r\nProgressShow=" + std::to_string(show) +
                                       "\r\nProgressUpdatePer=1\r\n");
  WriteRules({"{T},*.txt"});
  folder().Write("data/path", "old\r\n");
  // It outlives the run's watch after the wait, however slowly the run starts.
  tools().InstallStandin(folder(), {"Hung=1", "LifetimeMs=120000"});
  std::unique_ptr<Helper> standin = tools().StartStandin(folder());
  ASSERT_TRUE(standin) << Log().Joined();

  RunOptions options;
  options.expectMessageBox = show == 2;
  options.fileAtBox = folder().Path("data/drovikScan-report.txt");
  const RunResult r = RunProgram(options);

  EXPECT_FALSE(r.timedOut) << r.diagnostics;
  EXPECT_EQ(r.exitCode, 4) << r.diagnostics;
  EXPECT_EQ(folder().Read("data/path"), "old\r\n");
  EXPECT_EQ(Log().With("start ").size(), 1u) << "started while one was running:\n" << Log().Joined();
  if (show == 2) {
    ASSERT_TRUE(r.boxShown) << r.diagnostics;
    // What happened, that drovik still runs and what to do, then the
    // report by its whole path, which was there while the box was up.
    EXPECT_EQ(FromCp932(r.box.text),
              X("drovik が終了しないため、索引を書き換えませんでした\n"
                "drovik はまだ動いています\n"
                "drovik を閉じてから、もう一度実行してください\n"
                "報告: {P}\\data\\drovikScan-report.txt"));
    EXPECT_TRUE(r.box.fileAtBox) << "the box came before the report it names";
  } else {
    EXPECT_FALSE(r.boxShown) << r.diagnostics;
    EXPECT_NE(r.trace.find("did not close within 20 s"), std::string::npos) << r.trace;
  }
  if (show == 1) {
    EXPECT_NE(r.trace.find("window does not answer"), std::string::npos) << r.trace;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, WineHungMainProgramTest, ::testing::Values(0, 1, 2));

// A main program that closes as asked, but only after the run has stopped
// waiting for it: the index stays as it was, and the main program is not
// left closed. The run watches it, with no window of its own, starts it
// again once it has gone, and only then writes the report and (in dialog
// mode) shows the box.
class WineSlowMainProgramTest : public WineMainProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(WineSlowMainProgramTest, OneThatClosesAfterTheWaitIsStartedAgain) {
  if (e2e::OneThreadRerun()) GTEST_SKIP() << "it only waits, after the scan: the default threads' run covers it";
  const int show = GetParam();
  folder().MakeTree({"tree/a.txt", "data/"});
  folder().Write("drovikScan.ini", "[GENERAL]\r\nProgressShow=" + std::to_string(show) + "\r\n");
  WriteRules({"{T},*.txt"});
  folder().Write("data/path", "old\r\n");
  tools().InstallStandin(folder(), {"QuitDelayMs=25000"});
  std::unique_ptr<Helper> standin = tools().StartStandin(folder());
  ASSERT_TRUE(standin) << Log().Joined();

  RunOptions options;
  options.expectMessageBox = show == 2;
  options.fileAtBox = folder().Path("data/drovikScan-report.txt");
  const RunResult r = RunProgram(options);

  EXPECT_FALSE(r.timedOut) << r.diagnostics;
  EXPECT_EQ(r.exitCode, 4) << r.diagnostics;
  EXPECT_EQ(folder().Read("data/path"), "old\r\n");
  EXPECT_NE(r.trace.find("did not close within 20 s"), std::string::npos) << r.trace;
  EXPECT_NE(r.trace.find("closed after the wait: it is started again"), std::string::npos) << r.trace;
  // Asked once, gone as asked, started again: one runs at the end.
  ASSERT_TRUE(PollUntil(kStandinGoneMs, [&] { return Log().With("ready ").size() >= 2; }))
      << "it closed and was not started again:\n" << Log().Joined();
  const StandinLog log = Log();
  EXPECT_EQ(log.With("quit ").size(), 1u) << log.Joined();
  EXPECT_EQ(log.With("lifetime").size(), 0u) << log.Joined();
  EXPECT_EQ(log.With("start ").size(), 2u) << log.Joined();
  const Report running = tools().RunProbe(folder(), "count", {"--exe-name", "drovik.exe", "processes"});
  EXPECT_EQ(running.Get("processes.count"), "1") << running.raw();
  // The report says what happened; it is written after the restart.
  const std::string report = FromCp932(folder().Read("data/drovikScan-report.txt"));
  for (const char* part : {"終了コード: 4\r\n  索引: 書き換えていません (drovik の終了に時間がかかったため)\r\n",
                           "  drovik は終了に時間がかかったため、索引は書き換えず、drovik を起動し直しました。\r\n"
                           "再起動: しました\r\n"}) {
    EXPECT_NE(report.find(part), std::string::npos) << part << "\nin\n" << report;
  }
  if (show == 2) {
    ASSERT_TRUE(r.boxShown) << r.diagnostics;
    EXPECT_EQ(FromCp932(r.box.text),
              X("drovik は終了に時間がかかったため、索引は書き換えず、drovik を起動し直しました\n"
                "drovik を閉じてから、もう一度実行してください\n"
                "報告: {P}\\data\\drovikScan-report.txt"));
    EXPECT_TRUE(r.box.fileAtBox) << "the box came before the report, and so before the restart";
  } else {
    EXPECT_FALSE(r.boxShown) << r.diagnostics;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, WineSlowMainProgramTest, ::testing::Values(0, 2));

// The restart starts the file the setting names. A blank in the program
// folder's name must not let a program named after the part before it run.
struct PlantCase {
  const char* name;
  bool quoted;
};
void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class WinePlantedProgramTest : public WineMainProgramTest,
                               public ::testing::WithParamInterface<PlantCase> {
 protected:
  std::string FolderName() const override { return "app dir"; }
};

TEST_P(WinePlantedProgramTest, TheRestartStartsTheMainProgramNeverThePlant) {
  const std::string parent = std::filesystem::path(folder().root()).parent_path().string();
  tools().InstallStandin(folder(), {});
  // app.exe beside "app dir": what a search by prefixes would start. It
  // would log into its own folder.
  std::filesystem::copy_file(folder().Path("drovik.exe"), parent + "/app.exe");
  folder().MakeTree({"tree/a.txt", "data/"});
  std::string command = tools().W(folder().Path("drovik.exe"));
  if (GetParam().quoted) command = "\"" + command + "\"";
  folder().Write("drovikScan.ini",
                 std::string(e2e::kQuietSettings) + "drovikCommandLine=" + command + "\r\n");
  WriteRules({"{T},*.txt"});
  std::unique_ptr<Helper> standin = tools().StartStandin(folder());
  ASSERT_TRUE(standin) << Log().Joined();

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  EXPECT_TRUE(PollUntil(kStandinGoneMs, [&] { return Log().With("ready ").size() >= 2; }))
      << "the main program was not started again:\n" << Log().Joined();
  EXPECT_FALSE(std::filesystem::exists(parent + "/standin.log")) << "the planted program ran";
  const Report running = tools().RunProbe(folder(), "count", {"--exe-name", "app.exe", "processes"});
  EXPECT_EQ(running.Get("processes.count"), "0") << running.raw();
}

INSTANTIATE_TEST_SUITE_P(Settings, WinePlantedProgramTest,
                         ::testing::Values(PlantCase{"Unquoted", false}, PlantCase{"Quoted", true}),
                         [](const ::testing::TestParamInfo<PlantCase>& i) { return std::string(i.param.name); });

// What the restart gives the main program: the arguments of drovikCommandLine
// as the started program splits them. The settings reader takes off the
// quotes around a whole value; only those are put back.
struct ArgumentsCase {
  const char* name;
  const char* command;  // as the file holds it; "{P}" the program folder
  std::vector<std::string> arguments;
};
void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

class WineRestartArgumentsTest : public WineMainProgramTest,
                                 public ::testing::WithParamInterface<ArgumentsCase> {};

TEST_P(WineRestartArgumentsTest, TheStartedMainProgramGetsTheArgumentsAsWritten) {
  const ArgumentsCase& c = GetParam();
  folder().MakeTree({"data/"});
  folder().Write("ScanRule.ini", e2e::kRulesFindingNothing);
  folder().Write("drovikScan.ini", std::string(e2e::kQuietSettings) + "drovikCommandLine=" + X(c.command) + "\r\n");
  tools().InstallStandin(folder(), {});
  std::unique_ptr<Helper> standin = tools().StartStandin(folder());
  ASSERT_TRUE(standin) << Log().Joined();

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  ASSERT_TRUE(PollUntil(kStandinGoneMs, [&] { return Log().With("args ").size() >= 2; }))
      << "the main program was not started again:\n" << Log().Joined() << r.trace;
  const std::string given = Log().With("args ")[1];
  std::vector<std::string> arguments;
  const std::string hex = Field(given, "hex");
  for (size_t at = 0; !hex.empty() && at <= hex.size();) {
    const size_t end = std::min(hex.find(',', at), hex.size());
    arguments.push_back(Unhex(hex.substr(at, end - at)));
    at = end + 1;
  }
  EXPECT_EQ(Field(given, "n"), std::to_string(c.arguments.size())) << given;
  EXPECT_EQ(arguments, c.arguments) << given;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WineRestartArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"UnquotedProgramQuotedArgumentWithBlanks", ".\\drovik.exe \"C:\\My Lists\\x.txt\" -min",
                      {"C:\\My Lists\\x.txt", "-min"}},
        ArgumentsCase{"UnquotedProgramTwoArgumentsWithBlanks", ".\\drovik.exe \"a b\" \"C:\\My Lists\\x.txt\"",
                      {"a b", "C:\\My Lists\\x.txt"}},
        ArgumentsCase{"BareNameQuotedArgumentFirst", "drovik.exe \"a b\" c", {"a b", "c"}},
        ArgumentsCase{"AbsoluteProgramQuotedArgument", "{P}\\drovik.exe \"a b\"", {"a b"}},
        ArgumentsCase{"QuotedProgramWithArguments", "\".\\drovik.exe\" -min \"C:\\My Lists\\x.txt\"",
                      {"-min", "C:\\My Lists\\x.txt"}},
        ArgumentsCase{"QuotedAbsoluteProgramAlone", "\"{P}\\drovik.exe\"", {}}),
    [](const ::testing::TestParamInfo<ArgumentsCase>& i) { return std::string(i.param.name); });

// What follows the close must be possible before a running main program is
// asked to close: drovikCommandLine must name a file to start it again with,
// and the index's folder must take a new file. Otherwise every main program
// is left running, never asked, the index is not rewritten (exit code 2,
// whichever of the two is wrong), the settings are saved, and the trace, the
// report and in dialog mode a box say what to fix.
// The main program may run from another folder than this copy of drovikScan.
struct LeftRunningCase {
  const char* name;
  bool launcherElsewhere;  // it runs from a folder of its own, not this one
  bool dataFolder;         // this program folder has its data folder
  const char* settings;    // lines of [GENERAL], "{H}" the launcher's folder; null: no file
  int code;
  // Fragments in order, UTF-8, "{P}" the program folder: of the trace, of
  // the report and of the box (none: no box).
  std::vector<std::string> trace;
  std::vector<std::string> report;
  std::vector<std::string> box;
};
void PrintTo(const LeftRunningCase& c, std::ostream* os) { *os << c.name; }

// The report's words; the box says it as kFixThis.
const char kLeftRunning[] = "索引: 書き換えていません (drovik を終了させなかったため。次を直してください: ";
const char kFixThis[] = "drovik を終了させず、索引も書き換えませんでした。次を直してください:";
const char kNoFolder[] = "索引のフォルダーに新しいファイルを作れません: {P}\\data (";
const char kNotAsked[] = "終了の依頼: していません (そのまま動いています)";
const char kNoFolderTrace[] = "the index's folder {P}\\data takes no new file";
const char kNoCommandTrace[] = "names no program file";

class WineLeftRunningTest : public WineMainProgramTest,
                            public ::testing::WithParamInterface<LeftRunningCase> {
 protected:
  // A copy unzipped beside the user's own drovik folder.
  std::string FolderName() const override { return "試し"; }
  void TearDown() override {
    WineMainProgramTest::TearDown();
    home_.reset();
  }
  std::string P(std::string text) const {
    for (size_t at; (at = text.find("{P}")) != std::string::npos;) text.replace(at, 3, folder().RulePath(""));
    return text;
  }
  void ExpectInOrder(const std::string& text, const std::vector<std::string>& fragments) const {
    size_t at = 0;
    for (const std::string& f : fragments) {
      const size_t found = text.find(P(f), at);
      ASSERT_NE(found, std::string::npos) << "missing, or out of order: \"" << P(f) << "\" in\n" << text;
      at = found + P(f).size();
    }
  }
  std::unique_ptr<e2e::ProgramFolder> home_;
};

TEST_P(WineLeftRunningTest, NoMainProgramIsAskedAndTheIndexIsLeft) {
  const LeftRunningCase& c = GetParam();
  folder().MakeTree({"tree/a.txt"});
  WriteRules({"{T},*.txt"});
  if (c.dataFolder) folder().Write("data/path", "old\r\n");
  const e2e::ProgramFolder* launcherFolder = &folder();
  if (c.launcherElsewhere) {
    home_ = std::make_unique<e2e::ProgramFolder>(backend(), "drovik");
    home_->Write("data/path", "the user's\r\n");
    launcherFolder = home_.get();
  }
  if (c.settings) {
    std::string settings = c.settings;
    const size_t at = settings.find("{H}");
    if (at != std::string::npos) settings.replace(at, 3, launcherFolder->RulePath(""));
    folder().Write("drovikScan.ini", "[GENERAL]\r\n" + settings);
  }
  tools().InstallStandin(*launcherFolder, {});
  std::unique_ptr<Helper> standin = tools().StartStandin(*launcherFolder);
  ASSERT_TRUE(standin) << tools().ReadStandinLog(*launcherFolder).Joined();

  RunOptions options;
  options.expectMessageBox = !c.box.empty();
  const std::string report = c.dataFolder ? "data/drovikScan-report.txt" : "drovikScan-report.txt";
  options.fileAtBox = folder().Path(report);
  const RunResult r = RunProgram(options);

  EXPECT_FALSE(r.timedOut) << r.diagnostics;
  EXPECT_EQ(r.exitCode, c.code) << r.diagnostics;
  // Left running: never asked to close, and not started a second time.
  const StandinLog log = tools().ReadStandinLog(*launcherFolder);
  EXPECT_TRUE(log.With("quit ").empty()) << log.Joined();
  EXPECT_TRUE(log.With("exit").empty()) << log.Joined();
  EXPECT_EQ(log.With("start ").size(), 1u) << log.Joined();
  const Report running = tools().RunProbe(folder(), "count", {"--exe-name", "drovik.exe", "processes"});
  EXPECT_EQ(running.Get("processes.count"), "1") << running.raw();
  // No index written, here or in the user's folder.
  if (c.dataFolder) {
    EXPECT_EQ(folder().Read("data/path"), "old\r\n");
  } else {
    EXPECT_FALSE(folder().Exists("data"));
  }
  if (home_) {
    EXPECT_EQ(home_->Read("data/path"), "the user's\r\n");
  }
  // Saved as at the other ends that leave the index: the missing keys written.
  EXPECT_NE(folder().Read("drovikScan.ini").find("\r\nPathFilePath="), std::string::npos)
      << "the settings were not saved";
  const std::string trace = FromCp932(r.trace);
  ExpectInOrder(trace, c.trace);
  for (const char* why : {kNoFolderTrace, kNoCommandTrace}) {
    if (std::find(c.trace.begin(), c.trace.end(), why) == c.trace.end()) {
      EXPECT_EQ(trace.find(P(why)), std::string::npos) << why << "\n" << trace;
    }
  }
  // The report in the user's language, Japanese here.
  ExpectInOrder(FromCp932(folder().Read(report)), c.report);
  if (c.box.empty()) {
    EXPECT_FALSE(r.boxShown) << r.diagnostics;
    return;
  }
  ASSERT_TRUE(r.boxShown) << r.diagnostics;
  ExpectInOrder(FromCp932(r.box.text), c.box);
  EXPECT_TRUE(r.box.fileAtBox) << "the box came before the report it names";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WineLeftRunningTest,
    ::testing::Values(
        // Unzipped elsewhere and started as it is: no data folder, no drovik.exe
        // beside it, no settings file (dialog mode).
        LeftRunningCase{"CopyElsewhereAsUnzipped", true, false, nullptr, 2,
                        {kNoFolderTrace, kNoCommandTrace},
                        {"終了コード: 2", kLeftRunning, kNoFolder,
                         "drovikCommandLine=.\\drovik.exe はどのファイルも指していません", kNotAsked},
                        {kFixThis, kNoFolder,
                         "{P}\\drovikScan.ini の drovikCommandLine=.\\drovik.exe はどのファイルも指していません",
                         "報告: {P}\\drovikScan-report.txt"}},
        // Set to start the user's own drovik: only the index's folder is wrong.
        LeftRunningCase{"CopyElsewhereWithoutDataFolderQuiet", true, false,
                        "ProgressShow=0\r\ndrovikCommandLine={H}\\drovik.exe\r\n", 2, {kNoFolderTrace},
                        {"終了コード: 2", kLeftRunning, kNoFolder, kNotAsked}, {}},
        LeftRunningCase{"CopyElsewhereWithDataFolder", true, true, "ProgressShow=2\r\n", 2,
                        {kNoCommandTrace},
                        {"終了コード: 2", kLeftRunning, "drovikCommandLine=.\\drovik.exe", kNotAsked},
                        {kFixThis, "{P}\\drovikScan.ini の drovikCommandLine=.\\drovik.exe はどのファイルも指していません",
                         "報告: {P}\\data\\drovikScan-report.txt"}},
        LeftRunningCase{"EmptyCommand", false, true, "ProgressShow=0\r\ndrovikCommandLine=\r\n", 2,
                        {"drovikCommandLine is empty"}, {"終了コード: 2", "drovikCommandLine=", kNotAsked}, {}},
        LeftRunningCase{"MissingFile", false, true, "ProgressShow=0\r\ndrovikCommandLine=.\\missing.exe\r\n", 2,
                        {kNoCommandTrace}, {"終了コード: 2", "drovikCommandLine=.\\missing.exe", kNotAsked}, {}},
        LeftRunningCase{"MissingFileInDialogMode", false, true,
                        "ProgressShow=2\r\ndrovikCommandLine=.\\missing.exe\r\n", 2, {kNoCommandTrace},
                        {"終了コード: 2", "drovikCommandLine=.\\missing.exe", kNotAsked},
                        {kFixThis, "{P}\\drovikScan.ini の drovikCommandLine=.\\missing.exe はどのファイルも指していません",
                         "報告: {P}\\data\\drovikScan-report.txt"}},
        // A program token that ends in a blank names no file, whatever the
        // system makes of it.
        LeftRunningCase{"ProgramEndingInABlank", false, true,
                        "ProgressShow=0\r\ndrovikCommandLine=\".\\drovik.exe \" -min\r\n", 2, {kNoCommandTrace},
                        {"終了コード: 2", "drovikCommandLine=\".\\drovik.exe \" -min", kNotAsked}, {}}),
    [](const ::testing::TestParamInfo<LeftRunningCase>& i) { return std::string(i.param.name); });

// A restart that fails once the index is written is said, not passed over:
// the trace says why, a box says so in dialog mode, and the exit code tells
// a scheduler.
struct RestartCase {
  const char* name;
  const char* command;
  int show;
};
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class WineRestartFailsTest : public WineMainProgramTest,
                             public ::testing::WithParamInterface<RestartCase> {};

TEST_P(WineRestartFailsTest, IsTracedShownAndEndsWithItsCode) {
  const RestartCase& c = GetParam();
  folder().MakeTree({"tree/a.txt", "data/"});
  folder().Write("drovikScan.ini", "[GENERAL]\r\nProgressShow=" + std::to_string(c.show) +
                                       "\r\ndrovikCommandLine=" + c.command + "\r\n");
  WriteRules({"{T},*.txt"});
  tools().InstallStandin(folder(), {});
  std::unique_ptr<Helper> standin = tools().StartStandin(folder());
  ASSERT_TRUE(standin) << Log().Joined();

  RunOptions options;
  options.expectMessageBox = c.show == 2;
  options.fileAtBox = folder().Path("data/drovikScan-report.txt");
  const RunResult r = RunProgram(options);

  EXPECT_FALSE(r.timedOut) << r.diagnostics;
  EXPECT_EQ(r.exitCode, 5) << r.diagnostics;
  EXPECT_EQ(CrLfSplit(folder().Read("data/path")), XLines({"{T}{S}a.txt"}));
  EXPECT_EQ(Log().With("quit ").size(), 1u) << Log().Joined();
  if (c.show == 2) {
    ASSERT_TRUE(r.boxShown) << r.diagnostics;
    // What happened and the system's reason; that drovik is not running,
    // the setting to check in the file that holds it, that it can be
    // started by hand; then the report by its whole path, which was there
    // while the box was up.
    const std::vector<std::string> lines = Lines(FromCp932(r.box.text));
    ASSERT_EQ(lines.size(), 6u) << FromCp932(r.box.text);
    EXPECT_EQ(lines[0], "drovik を起動し直せませんでした");
    EXPECT_FALSE(lines[1].empty()) << "no reason given";
    // The file is there: the system refused to start it.
    EXPECT_NE(lines[1], "コマンドがどのファイルも指していません");
    EXPECT_EQ(lines[2], "drovik は今動いていません");
    EXPECT_EQ(lines[3], X("{P}\\drovikScan.ini の drovikCommandLine=") + c.command + " を確かめてください");
    EXPECT_EQ(lines[4], "drovik は手動で起動できます");
    EXPECT_EQ(lines[5], X("報告: {P}\\data\\drovikScan-report.txt"));
    EXPECT_TRUE(r.box.fileAtBox) << "the box came before the report it names";
  } else {
    EXPECT_NE(r.trace.find("the main program was not started again: "), std::string::npos)
        << r.trace;
  }
}

// A file that is there but no program: known only when the start fails.
INSTANTIATE_TEST_SUITE_P(
    Commands, WineRestartFailsTest,
    ::testing::Values(RestartCase{"NotAProgram", ".\\ScanRule.ini", 0},
                      RestartCase{"NotAProgramInDialogMode", ".\\ScanRule.ini", 2}),
    [](const ::testing::TestParamInfo<RestartCase>& i) { return std::string(i.param.name); });

TEST_F(WineHandshakeTest, NoRestartWhenTheMainProgramWasNotRunning) {
  folder().MakeTree({"tree/a.txt", "data/"});
  folder().Write("drovikScan.ini", e2e::kQuietSettings);
  folder().Write("ScanRule.ini", X("{T},*.txt\r\n"));
  tools().InstallStandin(folder(), {});

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  EXPECT_EQ(CrLfSplit(folder().Read("data/path")), XLines({"{T}{S}a.txt"}));
  // A started main program exists as a process before the run ends.
  const Report running =
      tools().RunProbe(folder(), "count", {"--exe-name", "drovik.exe", "processes"});
  EXPECT_EQ(running.Get("processes.count"), "0") << running.raw();
  EXPECT_FALSE(folder().Exists("standin.log")) << Log().Joined();
}

// Progress in the main program's title ------------------------------------------------------

class WineTitleTest : public WineMainProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(WineTitleTest, EveryEighthMatchSetsTheTitleAndNothingBetween) {
  std::vector<std::string> files;
  for (int i = 0; i < 20; ++i) files.push_back("tree/f" + std::to_string(100 + i) + ".txt");
  files.push_back("data/");
  folder().MakeTree(files);
  folder().Write("drovikScan.ini", "[GENERAL]\r\nProgressShow=" + std::to_string(GetParam()) +
                                       "\r\nProgressUpdatePer=8\r\nProgressMax=77\r\n");
  WriteRules({"{T},*.txt"});
  tools().InstallStandin(folder(), {});
  std::unique_ptr<Helper> standin = tools().StartStandin(folder());
  ASSERT_TRUE(standin) << "the stand-in did not come up:\n" << Log().Joined();

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  const std::vector<std::string> index = CrLfSplit(folder().Read("data/path"));
  ASSERT_EQ(index.size(), 20u);
  EXPECT_TRUE(standin->Wait(kStandinGoneMs));
  const StandinLog log = Log();
  // Matches 8 and 16 with the path of that match, in the order found.
  EXPECT_EQ(log.With("title "),
            (std::vector<std::string>{"title 8 " + index[7], "title 16 " + index[15]}))
      << log.Joined();
  EXPECT_EQ(log.With("quit ").size(), 1u) << log.Joined();
  // Title mode calibrates nothing.
  EXPECT_NE(folder().Read("drovikScan.ini").find("ProgressMax=77\r\n"), std::string::npos)
      << folder().Read("drovikScan.ini");
}

// 1 is the title mode; so is any value that is neither 0 nor 2.
INSTANTIATE_TEST_SUITE_P(Modes, WineTitleTest, ::testing::Values(1, 3));

// A main program left running gets back the title it had before the run's
// first: one that will not close, and one never asked because the index's
// folder is missing.
struct TitleBackCase {
  const char* name;
  std::vector<std::string> standin;  // its settings besides its title
  const char* settings;              // more lines of [GENERAL]
  int code;
};
void PrintTo(const TitleBackCase& c, std::ostream* os) { *os << c.name; }

class WineTitleBackTest : public WineMainProgramTest, public ::testing::WithParamInterface<TitleBackCase> {};

TEST_P(WineTitleBackTest, ALauncherLeftRunningGetsItsTitleBack) {
  const TitleBackCase& c = GetParam();
  if (c.code == 4 && e2e::OneThreadRerun()) {
    GTEST_SKIP() << "it only waits, after the scan: the default threads' run covers it";
  }
  std::vector<std::string> files;
  for (int i = 0; i < 20; ++i) files.push_back("tree/f" + std::to_string(100 + i) + ".txt");
  files.push_back("data/");
  folder().MakeTree(files);
  folder().Write("drovikScan.ini",
                 std::string("[GENERAL]\r\nProgressShow=1\r\nProgressUpdatePer=8\r\n") + c.settings);
  folder().Write("data/path", "old\r\n");
  WriteRules({"{T},*.txt"});
  // "drovik - 索引" in code page 932: a title that is more than ASCII.
  const std::string title = "drovik - \x8D\xF5\x88\xF8";
  std::vector<std::string> standin = c.standin;
  standin.push_back("Title=" + title);
  tools().InstallStandin(folder(), standin);
  std::unique_ptr<Helper> running = tools().StartStandin(folder());
  ASSERT_TRUE(running) << Log().Joined();

  const RunResult r = RunProgram();

  EXPECT_FALSE(r.timedOut) << r.diagnostics;
  EXPECT_EQ(r.exitCode, c.code) << r.diagnostics;
  EXPECT_EQ(folder().Read("data/path"), "old\r\n");
  const StandinLog log = Log();
  // Progress at the 8th and 16th match, then the title it had.
  const std::vector<std::string> titles = log.With("title ");
  ASSERT_EQ(titles.size(), 3u) << log.Joined();
  EXPECT_EQ(titles[0].rfind("title 8 ", 0), 0u) << titles[0];
  EXPECT_EQ(titles[1].rfind("title 16 ", 0), 0u) << titles[1];
  EXPECT_EQ(HexBytes(titles[2]), HexBytes("title " + title)) << log.Joined();
  EXPECT_TRUE(log.With("exit").empty()) << "it did not keep running:\n" << log.Joined();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WineTitleBackTest,
    ::testing::Values(TitleBackCase{"NotClosed", {"Refuses=1", "LifetimeMs=120000"}, "", 4},
                      TitleBackCase{"LeftRunning", {}, "PathFilePath=.\\missing\\path\r\n", 2}),
    [](const ::testing::TestParamInfo<TitleBackCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace progress
