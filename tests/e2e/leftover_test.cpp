// What killed runs leave behind: a run removes the temporary files that no
// live run holds, and never another live run's file or a file that only
// looks like one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A process id of the program's platform, alive until the end of the test,
// and one that belonged to a process that has ended.
class ProcessIds {
 public:
  explicit ProcessIds(const ProgramFolder& folder) : folder_(folder) {
    if (folder.backend().Name() == "Wine") {
      ended_ = WineSleeper("0", true);
      running_ = WineSleeper("60000", false);
    } else {
      pid_t child = fork();
      if (child == 0) _exit(0);
      waitpid(child, nullptr, 0);
      ended_ = std::to_string(child);
      sleeper_ = fork();
      if (sleeper_ == 0) {
        pause();
        _exit(0);
      }
      running_ = std::to_string(sleeper_);
    }
  }
  ~ProcessIds() {
    if (sleeper_ > 0) {
      kill(-sleeper_, SIGKILL);
      kill(sleeper_, SIGKILL);
      waitpid(sleeper_, nullptr, 0);
    }
  }
  const std::string& ended() const { return ended_; }
  const std::string& running() const { return running_; }

 private:
  // Starts sleeper.exe under Wine and returns its Windows process id; waits
  // for its end when asked.
  std::string WineSleeper(const std::string& ms, bool waitForEnd) {
    const std::string exe =
        fs::path(folder_.backend().ProgramSource()).parent_path().string() + "/tests/win32/sleeper.exe";
    const std::string work = folder_.Beside("sleeper");
    const std::string pidFile = work + "/pid-" + ms;
    pid_t pid = Spawn({SourceDir() + "/scripts/wine-run", exe, "--pid-file",
                       folder_.backend().ProgramPath(pidFile), "--ms", ms},
                      work, {}, work + "/out", work + "/err");
    // The id is whole once its line end is there.
    auto whole = [&] {
      const std::string text = ReadFileBytes(pidFile);
      const size_t end = text.find("\r\n");
      return end == std::string::npos ? std::string() : text.substr(0, end);
    };
    std::string id;
    if (waitForEnd) {
      int code = -1;
      WaitFor(pid, 60000, &code);
      id = whole();
    } else {
      sleeper_ = pid;
      for (int i = 0; i < 3000 && id.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        id = whole();
      }
    }
    return id;
  }

  const ProgramFolder& folder_;
  std::string ended_;
  std::string running_;
  pid_t sleeper_ = -1;
};

class LeftoverTest : public BackendTest {
 protected:
  std::vector<std::string> NamesIn(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder().Path(relative))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A file of our names goes when no live run holds it, whatever process id
// its name carries: the system gives ids out again, so a name may carry the
// id of a live process that is no run. What a run killed while it wrote the
// report into the program folder (the index's folder being missing then)
// goes too. A file a live run holds stays, and so does every file that only
// looks like ours.
TEST_P(LeftoverTest, RunRemovesTheTemporaryFilesNoLiveRunHolds) {
  const ProcessIds ids(folder());
  ASSERT_FALSE(ids.ended().empty()) << "no ended process id";
  ASSERT_FALSE(ids.running().empty()) << "no running process id";
  ASSERT_NE(ids.ended(), ids.running());

  folder().MakeTree({"tree/a.txt"});
  folder().Write("drovikScan.ini", kQuietSettings);
  WriteRules({"{T},*.txt"});
  folder().Write("data/path", X("{T}{S}old.txt\r\n"));
  const std::string p = "drovikScan-index.";
  // A killed run's half report and its old index's copy go the same way.
  const std::vector<std::string> ended = {p + ids.ended() + ".0.tmp", p + ids.ended() + ".12.tmp",
                                          "drovikScan-report." + ids.ended() + ".0.tmp",
                                          "drovikScan-previous." + ids.ended() + ".0.tmp",
                                          p + ids.running() + ".0.tmp"};
  std::vector<std::string> kept = {
      p + ids.ended() + ".0.tmp.txt",
      p + ids.ended() + ".tmp",
      "unrelated.tmp",
  };
  for (const std::string& name : ended) folder().Write("data/" + name, "half an index\r\n");
  for (const std::string& name : kept) folder().Write("data/" + name, "keep\r\n");
  const std::string inProgramFolder = "drovikScan-report." + ids.running() + ".3.tmp";
  folder().Write(inProgramFolder, "half a report\r\n");
  // Another run writing, as a run shares a file it writes.
  const std::string live = p + ids.ended() + ".7.tmp";
  folder().Write("data/" + live, "keep\r\n");
  const FileHolder holder(folder(), "data/" + live, "write");
  ASSERT_EQ(holder.error(), "");
  kept.push_back(live);

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  EXPECT_INDEX(folder(), XLines({"{T}{S}a.txt"}));
  kept.push_back("path");
  kept.push_back("path.bak");
  kept.push_back("drovikScan-report.txt");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(NamesIn("data"), kept);
  EXPECT_FALSE(folder().Exists(inProgramFolder));
  EXPECT_EQ(folder().Read("data/path.bak"), X("{T}{S}old.txt\r\n"));
  for (const std::string& name : kept) {
    if (name != "path" && name != "path.bak" && name != "drovikScan-report.txt") {
      EXPECT_EQ(folder().Read("data/" + name), "keep\r\n") << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, LeftoverTest, ::testing::Values("Native", "Wine"), BackendName);

// Natively the settings file is replaced through a temporary file of its own
// beside it; those of ended runs go too.
class NativeLeftoverTest : public ::testing::Test, protected BackendHolder {
 protected:
  void SetUp() override { Prepare("Native"); }
};

TEST_F(NativeLeftoverTest, SettingsTemporariesOfEndedRunsGoToo) {
  const ProcessIds ids(folder());
  folder().Write("ScanRule.ini", kRulesFindingNothing);
  folder().Write("drovikScan.ini", kQuietSettings);
  folder().MakeFolder("data");
  const std::string endedFile = "drovikScan-settings." + ids.ended() + ".0.tmp";
  const std::string runningFile = "drovikScan-settings." + ids.running() + ".0.tmp";
  folder().Write(endedFile, "[GENERAL]\r\nHalf");
  folder().Write(runningFile, "[GENERAL]\r\nHalf");

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  EXPECT_FALSE(folder().Exists(endedFile));
  EXPECT_TRUE(folder().Exists(runningFile));
  EXPECT_NE(folder().Read("drovikScan.ini"), kQuietSettings) << "the settings were not written";
}

}  // namespace
}  // namespace e2e
