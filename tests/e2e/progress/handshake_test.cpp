// The main-program handshake and the window-title progress, under Wine,
// against a stand-in main program that logs what reaches it.
#include <algorithm>
#include <filesystem>

#include "wine_fixture.h"

namespace progress {
namespace {

using e2e::RunOptions;
using e2e::RunResult;

constexpr int kStandinGoneMs = 30000;

// Handshake -------------------------------------------------------------------------------

class WineHandshakeTest : public WineMainProgramTest {};

TEST_F(WineHandshakeTest, ClosesOnceReadsTheIndexAfterTheMainProgramHasGoneAndRestartsIt) {
  folder().MakeTree({"tree/a.txt", "tree/b.txt"});
  folder().Write("drovikScan.ini", e2e::kQuietSettings);
  folder().Write("ScanRule.ini", "");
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
  folder().Write("ScanRule.ini", "");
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
  folder().Write("ScanRule.ini", "");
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
  tools().InstallStandin(folder(), {"Hung=1", "LifetimeMs=50000"});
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
    // "drovik が終了しないため、索引を書き換えませんでした", then "報告: " and the
    // report, which was there while the box was up.
    EXPECT_EQ(e2e::HexBytes(r.box.text),
              e2e::HexBytes("drovik \x82\xaa\x8f\x49\x97\xb9\x82\xb5\x82\xc8\x82\xa2\x82\xbd"
                            "\x82\xdf\x81\x41\x8d\xf5\x88\xf8\x82\xf0\x8f\x91\x82\xab\x8a\xb7"
                            "\x82\xa6\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n\x95\xf1\x8d\x90: "
                            ".\\data\\drovikScan-report.txt"));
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
  folder().Write("ScanRule.ini", "");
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

// A restart that cannot happen is said, not passed over: the index is
// written, the trace says why, a box says so in dialog mode, and the exit
// code tells a scheduler.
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
  if (c.show == 2) {
    ASSERT_TRUE(r.boxShown) << r.diagnostics;
    // "drovik を起動し直せませんでした", then the command, then "報告: " and
    // the report, which was there while the box was up.
    EXPECT_EQ(e2e::HexBytes(r.box.text),
              e2e::HexBytes(std::string("drovik \x82\xf0\x8b\x4e\x93\xae\x82\xb5\x92\xbc\x82\xb9"
                                        "\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n") +
                            c.command + "\n\x95\xf1\x8d\x90: .\\data\\drovikScan-report.txt"));
    EXPECT_TRUE(r.box.fileAtBox) << "the box came before the report it names";
  } else {
    EXPECT_NE(r.trace.find("the main program was not started again: "), std::string::npos)
        << r.trace;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WineRestartFailsTest,
    ::testing::Values(RestartCase{"Empty", "", 0}, RestartCase{"MissingFile", ".\\missing.exe", 0},
                      RestartCase{"MissingFileInDialogMode", ".\\missing.exe", 2}),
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

}  // namespace
}  // namespace progress
