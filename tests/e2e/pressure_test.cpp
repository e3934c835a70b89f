// The walk when the machine pushes back, natively: a low limit of open
// files, of processes or of memory, a folder whose open hangs (a dead
// share). Every run with one thread and with many writes the index that
// one thread writes without any pressure, and ends within its bound.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr char kRefused[] = "the system refused a thread to read folders";
// Longer than the harness waits for a run: a run that waits for the open
// fails by its timeout.
constexpr char kHangMs[] = "120000";
// Folders that open this much slower, as on a share: threads read ahead
// only where reading is slow, and these rows are about the threads.
constexpr char kSlowOpenMs[] = "1";

struct PressureCase {
  const char* name;
  // Makes the tree and returns the rules.
  std::function<std::vector<std::string>(const ProgramFolder&)> tree;
  // Puts the pressure on a run; an empty string goes on, any other text
  // skips the row with that reason.
  std::function<std::string(const ProgramFolder&, RunOptions&)> pressure;
  std::vector<int> threads;  // the ScanThreads values the row runs with
  // How often the trace says that a thread was refused: 0, 1, or -1 for
  // at most once (whether the system refuses one depends on the machine).
  int refusedSaid;
};
void PrintTo(const PressureCase& c, std::ostream* os) { *os << c.name; }

// Three hundred folders dNNN/sub/f.txt: far more folders than files may be open.
std::vector<std::string> ManyFolders(const ProgramFolder& folder) {
  std::vector<std::string> files;
  char name[64];
  for (int i = 0; i < 300; ++i) {
    std::snprintf(name, sizeof name, "tree/d%03d/sub/f.txt", i);
    files.push_back(name);
  }
  folder.MakeTree(files);
  return {"{T},*.txt"};
}

// A folder the rules skip, reachable through a link back up: the walk never
// enters it, one way or the other.
std::vector<std::string> SkippedBehindALink(const ProgramFolder& folder) {
  // Files beside the link keep the walk busy in its folder while workers
  // could read on beneath the link.
  std::vector<std::string> files{"tree/a.txt", "tree/hung/c.txt", "tree/z/d.txt"};
  for (int i = 0; i < 20000; ++i) files.push_back("tree/sub/f" + std::to_string(i) + ".txt");
  folder.MakeTree(files);
  fs::create_directory_symlink("..", folder.Path("tree/sub/loop"));
  return {"-{T}{S}hung", "{T},*.txt"};
}

std::string Limit(RunOptions& options, const std::string& limit) {
  if (access("/usr/bin/prlimit", X_OK) != 0) return "no prlimit to set " + limit;
  options.nativePrefix.insert(options.nativePrefix.begin(), {"/usr/bin/prlimit", limit, "--"});
  return "";
}

// A limit on processes counts every process of the user: the run gets a uid
// of its own, and the limit binds only below root.
std::string ProcessLimit(const ProgramFolder& folder, RunOptions& options, const std::string& limit) {
  const std::string why = RunAsNobody(folder, options, PrivateUid());
  if (!why.empty()) return why;
  if (geteuid() != 0) return "the process limit binds as another user only";
  return Limit(options, limit);
}

std::string Hang(const ProgramFolder& folder, RunOptions& options, const std::string& name) {
  options.environment["DROVIKSCAN_SHIM_HANG_NAME"] = name;
  options.environment["DROVIKSCAN_SHIM_HANG_MS"] = kHangMs;
  options.environment["DROVIKSCAN_SHIM_HANG_MARK"] = folder.Beside("harness") + "/hang-began";
  return "";
}

const PressureCase kCases[] = {
    {"TwentyOpenFiles", ManyFolders,
     [](const ProgramFolder&, RunOptions& o) { return Limit(o, "--nofile=20"); }, {1, 2, 16, 64},
     0},
    {"SixtyOpenFiles", ManyFolders,
     [](const ProgramFolder&, RunOptions& o) { return Limit(o, "--nofile=60"); }, {16}, 0},
    {"NoThreadAtAll", ManyFolders,
     [](const ProgramFolder& f, RunOptions& o) { return ProcessLimit(f, o, "--nproc=1"); }, {16}, 1},
    {"SomeThreads", ManyFolders,
     [](const ProgramFolder& f, RunOptions& o) { return ProcessLimit(f, o, "--nproc=4"); }, {16}, 1},
    {"LittleMemory", ManyFolders,
     [](const ProgramFolder&, RunOptions& o) {
       if (kSanitized) return std::string("a sanitizer's shadow memory needs more address space");
       return Limit(o, "--as=200000000");
     },
     {64}, -1},
    {"HungFolderTheRulesSkip", SkippedBehindALink,
     [](const ProgramFolder& f, RunOptions& o) { return Hang(f, o, "hung"); }, {1, 16}, 0},
};

class PressureTest : public ::testing::TestWithParam<PressureCase>, protected BackendHolder {
 protected:
  void SetUp() override { Prepare("Native"); }

  void Settings(int threads) const {
    folder().Write("drovikScan.ini", std::string(kQuietSettings) + "ScanThreads=" +
                                         std::to_string(threads) + "\r\n");
  }
};

TEST_P(PressureTest, EveryThreadCountWritesTheIndexOfOneThreadUnpressed) {
  const PressureCase& c = GetParam();
  folder().MakeFolder("data");
  WriteRules(c.tree(folder()));
  Settings(1);
  const RunResult plain = RunProgram();
  ASSERT_EQ(plain.exitCode, 0) << plain.diagnostics;
  const std::string expected = folder().Read("data/path");
  ASSERT_FALSE(expected.empty());

  for (int threads : c.threads) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    fs::remove(folder().Path("data/path"));
    Settings(threads);
    RunOptions options;
    options.environment["DROVIKSCAN_SHIM_SLOW_OPEN_MS"] = kSlowOpenMs;
    const std::string skip = c.pressure(folder(), options);
    if (!skip.empty()) GTEST_SKIP() << skip;

    const RunResult r = RunProgram(options);

    EXPECT_FALSE(r.timedOut) << r.diagnostics.substr(0, 4000);
    EXPECT_EQ(r.exitCode, 0) << r.diagnostics.substr(0, 4000);
    EXPECT_TRUE(folder().Read("data/path") == expected)
        << "the index differs from one thread's:\n"
        << folder().Read("data/path").substr(0, 2000);
    size_t said = 0;
    for (size_t at = 0; (at = r.trace.find(kRefused, at)) != std::string::npos; ++at) ++said;
    if (c.refusedSaid < 0) {
      EXPECT_LE(said, 1u) << r.trace.substr(0, 4000);
    } else {
      EXPECT_EQ(said, threads > 1 ? static_cast<size_t>(c.refusedSaid) : 0u) << r.trace.substr(0, 4000);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Native, PressureTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PressureCase>& i) { return i.param.name; });

// Ctrl-C while the walk waits for a folder that another thread's open holds
// up: the run ends at once, as CANCEL, and leaves the index.
TEST(NativePressureTest, CtrlCWhileAFolderHangsEndsTheRun) {
  std::unique_ptr<Backend> native = MakeNativeBackend();
  const std::string why = native->Unavailable();
  ASSERT_TRUE(why.empty()) << why;
  ProgramFolder folder(*native);
  // Thousands of files beside each folder on the way, so that a worker has
  // begun the folder before the walk, going through them, asks for it.
  std::vector<std::string> files{"tree/p/slow/s.txt", "data/"};
  for (int i = 0; i < 5000; ++i) {
    files.push_back("tree/f" + std::to_string(i) + ".txt");
    files.push_back("tree/p/g" + std::to_string(i) + ".txt");
  }
  folder.MakeTree(files);
  folder.Write("data/path", "old\r\n");
  folder.Write("ScanRule.ini", CrLfLines({folder.RulePath("tree") + ",*.txt"}));
  folder.Write("drovikScan.ini", "[GENERAL]\r\nProgressShow=2\r\n");
  RunOptions options;
  Hang(folder, options, "slow");
  options.environment["DROVIKSCAN_SHIM_SLOW_OPEN_MS"] = kSlowOpenMs;
  const std::string began = folder.Beside("harness") + "/hang-began";
  Environment env;
  for (const auto& kv : NativeShimEnvironment(false)) env.set.insert(kv);
  env.set.insert(options.environment.begin(), options.environment.end());
  const std::string work = folder.Beside("harness");
  // The walk may come to the folder before any worker has begun it, and
  // then waits in the open itself, as one thread would: not what this row
  // is about, so that run is ended and the row tries again.
  bool workerHung = false;
  for (int attempt = 0; attempt < 8 && !workerHung; ++attempt) {
    fs::remove(began);
    const pid_t pid = Spawn({folder.exePath()}, folder.root(), env, work + "/out", work + "/err");
    ASSERT_GT(pid, 0);
    std::string who;
    for (int i = 0; i < 3000 && who.empty(); ++i) {
      who = ReadFileBytes(began);
      if (who.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(who.empty()) << "the open never began: " << ReadFileBytes(work + "/err");
    if (who != "worker\n") {
      kill(pid, SIGKILL);
      int ignored;
      WaitFor(pid, 20000, &ignored);
      continue;
    }
    workerHung = true;
    // Time for the walk to come to the folder and wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGINT);
    int code = -1;
    EXPECT_TRUE(WaitFor(pid, 20000, &code)) << "the run waited for the hung open";
    EXPECT_EQ(code, 0) << ReadFileBytes(work + "/err");
  }
  EXPECT_TRUE(workerHung) << "in every try the walk came to the folder first";
  EXPECT_EQ(folder.Read("data/path"), "old\r\n");
}

}  // namespace
}  // namespace e2e
