// Dialog mode of the native build: the status line on a terminal and Ctrl-C
// as CANCEL. The program runs on a pseudo-terminal of its own, so that its
// stderr is a terminal and Ctrl-C goes through the terminal's line discipline.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "progress_support.h"

namespace progress {
namespace {

constexpr int kRunMs = 60000;

// The program on a terminal: what it writes there, and its exit code.
class TerminalRun {
 public:
  TerminalRun(const std::string& exe, const std::string& cwd) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ != 0) return;
    if (chdir(cwd.c_str()) != 0) _exit(126);
    unsetenv("DROVIKSCAN_TRACE");
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ~TerminalRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool started() const { return pid_ > 0 && master_ >= 0; }
  const std::string& screen() const { return screen_; }

  // Reads the terminal until `text` has appeared or the program has ended.
  bool ReadUntil(const std::string& text, int timeoutMs) {
    return Pump(timeoutMs, [&] { return screen_.find(text) != std::string::npos; });
  }
  // Types on the terminal.
  void Type(const std::string& keys) {
    ssize_t ignored = write(master_, keys.data(), keys.size());
    (void)ignored;
  }
  // Reads on until the program ends; false when it did not end in time.
  bool Finish(int timeoutMs, int* exitCode) {
    if (!Pump(timeoutMs, [&] { return ended_; })) return false;
    *exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    return true;
  }

 private:
  template <typename Done>
  bool Pump(int timeoutMs, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      // The terminal must be drained, or the program blocks writing to it.
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char buf[4096];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) screen_.append(buf, static_cast<size_t>(n));
      }
      if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
      if (ended_ && !done()) return false;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int status_ = 0;
  bool ended_ = false;
  std::string screen_;
};

std::string Setting(const std::string& ini, const std::string& key) {
  const std::string tag = key + "=";
  size_t at = ini.find("\r\n" + tag);
  if (at == std::string::npos) return "";
  at += 2 + tag.size();
  return ini.substr(at, ini.find("\r\n", at) - at);
}

class NativeConsoleTest : public ::testing::Test, protected e2e::BackendHolder {
 protected:
  void SetUp() override {
    Prepare("Native");
    if (HasFatalFailure()) return;
    // 2000 entries that do not match and one that does.
    std::vector<std::string> tree{"tree/target.txt"};
    for (int d = 0; d < 40; ++d) {
      for (int f = 0; f < 50; ++f) {
        tree.push_back("tree/d" + std::to_string(d) + "/f" + std::to_string(f) + ".dat");
      }
    }
    folder().MakeTree(tree);
    folder().Write("data/path", "previous\r\n");
    // Dialog mode (the default) with keys that must come back unchanged.
    folder().Write(
        "drovikScan.ini",
        "[GENERAL]\r\nProgressUpdatePer=1\r\nProgressMax=77\r\nProgressDialogPosX=11\r\n"
        "ProgressDialogPosY=22\r\nProgressDialogWidth=333\r\nProgressDialogHeight=44\r\n");
  }
};

TEST_F(NativeConsoleTest, CtrlCDuringALongScanEndsTheRunKeepingTheIndex) {
  // Each rule walks the whole tree and finds the target once: thousands of
  // walks, one status line each.
  WriteRules(std::vector<std::string>(3000, "{T},target.txt"));
  TerminalRun run(folder().exePath(), folder().root());
  ASSERT_TRUE(run.started());
  const std::string target = X("{T}{S}target.txt");
  ASSERT_TRUE(run.ReadUntil("2 " + target, kRunMs)) << "no status line:\n" << run.screen();

  run.Type("\x03");  // Ctrl-C
  int code = -1;
  ASSERT_TRUE(run.Finish(kRunMs, &code)) << run.screen();

  EXPECT_EQ(code, 0) << run.screen();
  EXPECT_EQ(folder().Read("data/path"), "previous\r\n") << "the index was touched";
  const std::string ini = folder().Read("drovikScan.ini");
  EXPECT_EQ(Setting(ini, "HashSize"), "9973") << "the settings were not saved:\n" << ini;
  EXPECT_EQ(Setting(ini, "ProgressMax"), "77") << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogPosX"), "11") << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogPosY"), "22") << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogWidth"), "333") << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogHeight"), "44") << ini;
}

TEST_F(NativeConsoleTest, AScanToItsEndShowsTheStatusAndCalibrates) {
  WriteRules({"{T},target.txt", "{T},target.txt"});
  TerminalRun run(folder().exePath(), folder().root());
  ASSERT_TRUE(run.started());
  int code = -1;
  ASSERT_TRUE(run.Finish(kRunMs, &code)) << run.screen();

  EXPECT_EQ(code, 0) << run.screen();
  const std::string target = X("{T}{S}target.txt");
  EXPECT_NE(run.screen().find("1 " + target), std::string::npos) << run.screen();
  EXPECT_NE(run.screen().find("2 " + target), std::string::npos) << run.screen();
  EXPECT_EQ(folder().Read("data/path"), target + "\r\n");
  const std::string ini = folder().Read("drovikScan.ini");
  EXPECT_EQ(Setting(ini, "ProgressMax"), "2") << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogPosX"), "11") << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogHeight"), "44") << ini;
}

}  // namespace
}  // namespace progress
