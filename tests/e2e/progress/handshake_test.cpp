// The main-program handshake and the window-title progress, under Wine,
// against a stand-in main program that logs what reaches it.
#include <algorithm>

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

TEST_F(WineHandshakeTest, WithTwoMainWindowsWaitsUntilNeitherIsLeft) {
  folder().MakeTree({"tree/a.txt"});
  folder().Write("drovikScan.ini", e2e::kQuietSettings);
  folder().Write("ScanRule.ini", "");
  folder().Write("data/path", "old\r\n");
  // The request closes one; the other closes by itself a few seconds on.
  // Each writes its line into the index as its window goes.
  tools().InstallStandin(folder(),
                         {"LifetimeMs=6000", "AppendFile=data\\path", "AppendLine=closed {pid}"});
  std::unique_ptr<Helper> one = tools().StartStandin(folder());
  ASSERT_TRUE(one) << Log().Joined();
  std::unique_ptr<Helper> two = tools().StartStandin(folder());
  ASSERT_TRUE(two) << Log().Joined();

  RunOptions options;
  options.arguments = X("{T},*.txt");
  const RunResult r = RunProgram(options);

  EXPECT_NORMAL_END(r);
  const StandinLog log = Log();
  EXPECT_EQ(log.With("quit ").size(), 1u) << log.Joined();
  ASSERT_EQ(log.With("lifetime").size(), 1u) << "both were closed by request:\n" << log.Joined();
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
