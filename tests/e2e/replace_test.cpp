// What stands in the way of the index's backup or of the report never keeps
// the index out: a folder named path.bak, a path.bak or a report another
// program holds open. The index is written, what stood in the way stays as
// it was, and the trace and the report say what happened and where. And a
// crash between the backup and the replace leaves a whole index.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

enum class Obstacle {
  kBackupFolder,    // a folder named path.bak, with a file in it
  kBackupHeld,      // path.bak held open by another program
  kReportFolder,    // a folder where the report goes
  kReportHeld,      // the report held open by another program
};

struct ReplaceCase {
  const char* name;
  Obstacle obstacle;
  const char* share;  // the holder's share mode (Wine only)
  bool wine;
  bool native;
};
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

const char kOlder[] = "an index from two runs back\r\n";

class ReplaceTest : public ::testing::TestWithParam<std::tuple<std::string, ReplaceCase>>,
                    protected BackendHolder {
 protected:
  void SetUp() override { Prepare(std::get<0>(GetParam())); }
  bool Wine() const { return backend().Name() == "Wine"; }
  // Program text as UTF-8: under Wine's Japanese locale it is CP932.
  std::string Utf8(const std::string& bytes) const { return Wine() ? FromCp932(bytes) : bytes; }

  std::unique_ptr<FileHolder> holder_;
};

TEST_P(ReplaceTest, TheIndexIsWrittenAndWhatStoodInTheWayStaysAsItWas) {
  const ReplaceCase& c = std::get<1>(GetParam());
  folder().MakeTree({"tree/a.txt"});
  folder().Write("drovikScan.ini", kQuietSettings);
  WriteRules({"{T},*.txt"});
  const std::string oldIndex = X("{T}{S}old.txt\r\n");
  folder().Write("data/path", oldIndex);
  const std::string oldReport = "the report of the last run\r\n";
  folder().Write("data/drovikScan-report.txt", oldReport);
  switch (c.obstacle) {
    case Obstacle::kBackupFolder:
      folder().Write("data/path.bak/inside", kOlder);
      break;
    case Obstacle::kBackupHeld:
      folder().Write("data/path.bak", kOlder);
      holder_ = std::make_unique<FileHolder>(folder(), "data/path.bak", c.share);
      break;
    case Obstacle::kReportFolder:
      fs::remove(folder().Path("data/drovikScan-report.txt"));
      folder().Write("data/drovikScan-report.txt/inside", oldReport);
      break;
    case Obstacle::kReportHeld:
      holder_ = std::make_unique<FileHolder>(folder(), "data/drovikScan-report.txt", c.share);
      break;
  }
  if (holder_) {
    ASSERT_EQ(holder_->error(), "");
  }

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  EXPECT_INDEX(folder(), XLines({"{T}{S}a.txt"}));
  const bool backup = c.obstacle == Obstacle::kBackupFolder || c.obstacle == Obstacle::kBackupHeld;
  const std::string data = folder().RulePath("data") + backend().Separator();
  const std::string trace = Utf8(r.trace);
  if (backup) {
    // Neither the older backup nor the folder is touched; the trace and the
    // report say that this run kept none, and why.
    if (c.obstacle == Obstacle::kBackupFolder) {
      EXPECT_EQ(folder().Read("data/path.bak/inside"), kOlder);
    } else {
      EXPECT_EQ(folder().Read("data/path.bak"), kOlder);
    }
    const std::string said =
        "drovikScan: the previous index was not kept as " + backend().DefaultIndexSetting() + ".bak: ";
    const size_t at = trace.find(said);
    ASSERT_NE(at, std::string::npos) << r.trace;
    const std::string why = trace.substr(at + said.size(), trace.find('\n', at) - at - said.size());
    EXPECT_FALSE(why.empty()) << "no reason given";
    const std::string report = Utf8(folder().Read("data/drovikScan-report.txt"));
    EXPECT_NE(report.find("前回の索引の控え (.bak): 今回は残せませんでした (" + why + ")\r\n"), std::string::npos)
        << report;
  } else {
    // The report goes to the program folder; the trace says why, and where.
    EXPECT_EQ(folder().Read("data/path.bak"), oldIndex);
    const std::string report = Utf8(folder().Read("drovikScan-report.txt"));
    EXPECT_NE(report.find("終了コード: 0"), std::string::npos) << report;
    const std::string said = "drovikScan: the run report could not replace " + data + "drovikScan-report.txt (";
    const std::string where = "), so it was written as " + folder().RulePath("drovikScan-report.txt") + "\n";
    const size_t at = trace.find(said);
    ASSERT_NE(at, std::string::npos) << r.trace;
    const size_t end = trace.find(where, at);
    ASSERT_NE(end, std::string::npos) << r.trace;
    EXPECT_GT(end, at + said.size()) << "no reason given: " << r.trace;
    holder_.reset();
    const std::string kept = c.obstacle == Obstacle::kReportFolder ? "data/drovikScan-report.txt/inside"
                                                                   : "data/drovikScan-report.txt";
    EXPECT_EQ(folder().Read(kept), oldReport);
  }
  holder_.reset();
  for (const auto& e : fs::recursive_directory_iterator(folder().root())) {
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
}

// Share modes are a Windows matter: natively nothing held stops a rename.
std::vector<ReplaceCase> Cases(bool wine) {
  const ReplaceCase all[] = {
      {"BackupIsAFolder", Obstacle::kBackupFolder, "", true, true},
      // A sync tool or a viewer that lets others read and delete, or only read.
      {"BackupHeldSharingReadAndDelete", Obstacle::kBackupHeld, "read-delete", true, false},
      {"BackupHeldSharingRead", Obstacle::kBackupHeld, "read", true, false},
      {"ReportIsAFolder", Obstacle::kReportFolder, "", true, true},
      {"ReportHeldSharingRead", Obstacle::kReportHeld, "read", true, false},
  };
  std::vector<ReplaceCase> cases;
  for (const ReplaceCase& c : all) {
    if (wine ? c.wine : c.native) cases.push_back(c);
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<ReplaceTest::ParamType>& i) {
  return std::string(std::get<1>(i.param).name) + "_" + std::get<0>(i.param);
}

INSTANTIATE_TEST_SUITE_P(Native, ReplaceTest,
                         ::testing::Combine(::testing::Values("Native"), ::testing::ValuesIn(Cases(false))),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Wine, ReplaceTest,
                         ::testing::Combine(::testing::Values("Wine"), ::testing::ValuesIn(Cases(true))),
                         CaseName);

// A crash between the backup and the replace (the program and the system
// stopped there: a power cut, a forced logoff) leaves the old index or the
// complete new one, and path.bak the old one; the next run goes on from it.
// Under Wine every file call goes through the prefix's own wineserver: the
// test stops that server the moment path.bak arrives, kills every Wine
// process of the prefix, then the server. The server is made the least
// favoured process first, so that it does not run the next call before the
// test stops it.
class WineCrashTest : public ::testing::Test, protected BackendHolder {
 protected:
  void SetUp() override {
    Prepare("Wine");
    const char* prefix = std::getenv("WINEPREFIX");
    if (!prefix || !*prefix) GTEST_FAIL() << "no WINEPREFIX: run the Wine suites through scripts/wine-suite";
    prefix_ = prefix;
  }

  // The processes of this prefix's Wine (its server apart), and its server.
  void WineProcesses(std::vector<pid_t>* clients, pid_t* server) const {
    *server = -1;
    const std::string tag = "WINEPREFIX=" + prefix_;
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(name));
      if (pid == getpid()) continue;
      std::error_code ec;
      const std::string exe = fs::read_symlink(e.path() / "exe", ec).string();
      if (ec || exe.rfind("/usr/lib/wine/", 0) != 0) continue;
      const std::string environment = ReadFileBytes((e.path() / "environ").string());
      if (environment.find(tag + '\0') == std::string::npos) continue;
      if (fs::path(exe).filename().string().rfind("wineserver", 0) == 0) {
        *server = pid;
      } else {
        clients->push_back(pid);
      }
    }
  }

  // One server for the rest of the suite, as scripts/wine-suite starts it.
  pid_t StartServer() const {
    int code = -1;
    WaitFor(Spawn({"/usr/lib/wine/wineserver", "-p"}, "/", {}, "/dev/null", "/dev/null"), 30000, &code);
    std::vector<pid_t> clients;
    pid_t server = -1;
    for (int i = 0; i < 100 && server < 0; ++i) {
      WineProcesses(&clients, &server);
      if (server < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return server;
  }

  std::string prefix_;
};

TEST_F(WineCrashTest, KilledBetweenTheBackupAndTheReplaceTheIndexIsWholeAndTheBackupTheOldOne) {
  folder().MakeTree({"tree/a.txt"});
  folder().Write("drovikScan.ini", kQuietSettings);
  WriteRules({"{T},*.txt"});
  const std::string oldIndex = X("{T}{S}old.txt\r\n");
  const std::string newIndex = X("{T}{S}a.txt\r\n");
  folder().Write("data/path", oldIndex);
  folder().Write("data/path.bak", kOlder);

  std::vector<pid_t> clients;
  pid_t server = -1;
  WineProcesses(&clients, &server);
  if (server < 0) server = StartServer();
  ASSERT_GT(server, 0) << "no wineserver of " << prefix_;
  ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(server), 19), 0) << std::strerror(errno);

  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, folder().Path("data").c_str(), IN_MOVED_TO | IN_CREATE), 0);
  auto run = std::async(std::launch::async, [this] { return RunProgram(); });

  bool arrived = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  alignas(inotify_event) char events[4096];
  while (!arrived && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{watch, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = read(watch, events, sizeof events);
    for (ssize_t at = 0; n > 0 && at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      arrived = arrived || (event->len > 0 && std::string(event->name) == "path.bak");
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  // The crash: nothing of Wine takes another step, then all of it goes.
  kill(server, SIGSTOP);
  clients.clear();
  pid_t same = -1;
  WineProcesses(&clients, &same);
  for (pid_t pid : clients) kill(pid, SIGKILL);
  kill(server, SIGKILL);
  close(watch);
  const RunResult crashed = run.get();
  ASSERT_TRUE(arrived) << "path.bak never arrived: " << crashed.diagnostics;

  const std::string index = folder().Read("data/path");
  EXPECT_TRUE(folder().Exists("data/path")) << "no index at all";
  EXPECT_TRUE(index == oldIndex || index == newIndex)
      << "the index is neither the old one nor the complete new one: " << HexBytes(index);
  EXPECT_EQ(folder().Read("data/path.bak"), oldIndex);

  // The next run, on a server of its own: it keeps what the index holds,
  // and sweeps what the killed run left, whatever process id its name
  // carries (ids start again with a new server).
  ASSERT_GT(StartServer(), 0);
  const RunResult next = RunProgram();
  EXPECT_NORMAL_END(next);
  EXPECT_EQ(folder().Read("data/path"), newIndex);
  EXPECT_EQ(folder().Read("data/path.bak"), index);
  for (const auto& e : fs::recursive_directory_iterator(folder().root())) {
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
}

}  // namespace
}  // namespace e2e
