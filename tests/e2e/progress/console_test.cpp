// Dialog mode of the native build: the status line on a terminal and Ctrl-C
// as CANCEL. The program runs on a pseudo-terminal of its own, so that its
// stderr is a terminal and Ctrl-C goes through the terminal's line discipline.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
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
  // A terminal of `columns` columns; 0 leaves its size unknown. The run
  // skips its pause for the main program unless told to keep it.
  TerminalRun(const std::string& exe, const std::string& cwd, int columns, bool keepPause = false) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    pid_ = forkpty(&master_, nullptr, nullptr, columns > 0 ? &size : nullptr);
    if (pid_ != 0) return;
    if (chdir(cwd.c_str()) != 0) _exit(126);
    unsetenv("DROVIKSCAN_TRACE");
    for (const auto& [name, value] : e2e::NativeShimEnvironment(keepPause)) {
      setenv(name.c_str(), value.c_str(), 1);
    }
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
  // The screen and how the program ended, for failure messages.
  std::string Report() const {
    std::string how = "still running";
    if (ended_) {
      how = WIFEXITED(status_) ? "exit " + std::to_string(WEXITSTATUS(status_))
                               : "signal " + std::to_string(WTERMSIG(status_));
    }
    return "program " + how + ", screen:\n" + screen_;
  }

  // Reads the terminal until `text` has appeared or the program has ended.
  bool ReadUntil(const std::string& text, int timeoutMs) {
    return Pump(timeoutMs, [&] { return screen_.find(text) != std::string::npos; });
  }
  // Reads the terminal until ready(screen) holds or the program has ended.
  template <typename Ready>
  bool ReadUntilScreen(Ready ready, int timeoutMs) {
    return Pump(timeoutMs, [&] { return ready(screen_); });
  }
  // Gives the terminal a new width, as a user resizing the window does.
  void Resize(int columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // Holds the program still; false when it had already ended.
  bool Stop() {
    if (ended_ || kill(pid_, SIGSTOP) != 0) return false;
    if (waitpid(pid_, &status_, WUNTRACED) != pid_) return false;
    if (WIFSTOPPED(status_)) return true;
    ended_ = true;
    return false;
  }
  void Continue() { kill(pid_, SIGCONT); }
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
  // One read of what the program wrote; false when nothing came.
  bool ReadSome(int waitMs) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    screen_.append(buf, static_cast<size_t>(n));
    return true;
  }

  template <typename Done>
  bool Pump(int timeoutMs, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      // The terminal must be drained, or the program blocks writing to it.
      ReadSome(10);
      if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) {
        ended_ = true;
        // What it wrote last may still wait in the terminal.
        while (ReadSome(0)) {
        }
      }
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

// Wide enough for the whole status line of the small trees below.
constexpr int kWide = 200;

// One redraw of the status line: "\r", the line, and an erase to its end.
struct Redraw {
  std::string text;     // the line as drawn
  bool erased = false;  // followed by the erase, and nothing else
  std::string bar;      // between the brackets; empty when there is no bar
  long count = -1;      // -1 when the line shows none
  std::string path;     // after the count
};

// The redraws on the screen before the line feed that closes the line.
std::vector<Redraw> Redraws(const std::string& screen) {
  const std::string line = screen.substr(0, screen.find('\n'));
  std::vector<Redraw> redraws;
  for (size_t at = line.find('\r'); at != std::string::npos;) {
    const size_t next = line.find('\r', at + 1);
    std::string text =
        line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    at = next;
    if (text.empty()) continue;  // the carriage return of the closing line feed
    Redraw r;
    const std::string erase = "\x1b[K";
    r.erased = text.size() >= erase.size() &&
               text.compare(text.size() - erase.size(), erase.size(), erase) == 0;
    if (r.erased) text.resize(text.size() - erase.size());
    r.text = text;
    size_t p = 0;
    if (text.compare(0, 1, "[") == 0) {
      const size_t close = text.find("] ");
      if (close == std::string::npos) {
        redraws.push_back(r);  // shows no count: fails what looks at one
        continue;
      }
      r.bar = text.substr(1, close - 1);
      p = close + 2;
    }
    size_t digits = p;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits > p) r.count = std::stol(text.substr(p, digits - p));
    if (digits < text.size() && text[digits] == ' ') r.path = text.substr(digits + 1);
    redraws.push_back(r);
  }
  return redraws;
}

// Display columns of UTF-8 text, counted apart from the program: the wide
// characters of the Japanese test names count 2. -1 when the text is not
// well-formed UTF-8 or holds a control character.
int Columns(const std::string& text) {
  int columns = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return -1;
    uint32_t c = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) return -1;
      c = (c << 6) | (cont & 0x3F);
    }
    if (c < 0x20 || c == 0x7F) return -1;
    columns += (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xFF00 && c <= 0xFF60) ? 2 : 1;
    i += n;
  }
  return columns;
}

// True when a redraw shows at least `count` matches and the path ends with `tail`.
bool ShowsAtLeast(const std::string& screen, long count, const std::string& tail) {
  for (const Redraw& r : Redraws(screen)) {
    if (r.count >= count && r.path.size() >= tail.size() &&
        r.path.compare(r.path.size() - tail.size(), tail.size(), tail) == 0) {
      return true;
    }
  }
  return false;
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
  TerminalRun run(folder().exePath(), folder().root(), kWide);
  ASSERT_TRUE(run.started());
  const std::string target = X("{T}{S}target.txt");
  ASSERT_TRUE(run.ReadUntilScreen(
      [&](const std::string& screen) { return ShowsAtLeast(screen, 2, target); }, kRunMs))
      << "no status line: " << run.Report();

  run.Type("\x03");  // Ctrl-C
  int code = -1;
  ASSERT_TRUE(run.Finish(kRunMs, &code)) << run.Report();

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
  TerminalRun run(folder().exePath(), folder().root(), kWide);
  ASSERT_TRUE(run.started());
  int code = -1;
  ASSERT_TRUE(run.Finish(kRunMs, &code)) << run.Report();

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

// The line that sums the run up counts the paths new in the index and the
// lines that left it; a full run that lost most of the old index says so
// there too, in the box's words, with the way back.
TEST_F(NativeConsoleTest, TheSummaryCountsWhatTheRunChanged) {
  const struct {
    int old;  // lines of the previous index, none of which the rule finds
    bool shrink;
  } cases[] = {{1, false}, {150, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old);
    std::string previous;
    for (int i = 0; i < c.old; ++i) previous += "previous" + std::to_string(i) + "\r\n";
    folder().Write("data/path", previous);
    WriteRules({"{T},target.txt"});
    TerminalRun run(folder().exePath(), folder().root(), kWide);
    ASSERT_TRUE(run.started());
    int code = -1;
    ASSERT_TRUE(run.Finish(kRunMs, &code)) << run.Report();

    EXPECT_EQ(code, 0) << run.screen();
    const std::string left = std::to_string(c.old);
    const std::string en = "written 1, new 1, left " + left + ", ";
    const std::string ja = "書き込み 1, 前回にないパス 1, 索引から外れた行 " + left + ", ";
    const bool japanese = run.screen().find("書き込み") != std::string::npos;
    EXPECT_NE(run.screen().find(japanese ? ja : en), std::string::npos) << run.screen();
    const std::string box = japanese ? "索引から " + left + " 行が外れました (前回の索引は " + left + " 行)"
                                     : left + " lines left the index (the previous index held " + left + ")";
    EXPECT_EQ(run.screen().find(box) != std::string::npos, c.shrink) << run.screen();
    EXPECT_EQ(folder().Read("data/path.bak"), previous);
  }
}

TEST_F(NativeConsoleTest, CtrlCAfterTheScanLetsTheRunEnd) {
  WriteRules({"{T},target.txt"});
  // The pause of a second for the main program follows the scan: kept here.
  TerminalRun run(folder().exePath(), folder().root(), kWide, true);
  ASSERT_TRUE(run.started());
  // The line feed closes the status line as the scan ends.
  ASSERT_TRUE(run.ReadUntil("\n", kRunMs)) << run.Report();
  // Held still while the key goes through the terminal, so that it surely
  // comes while the program runs; the terminal's echo says it was taken.
  ASSERT_TRUE(run.Stop()) << "the program ended before the key was sent: " << run.Report();
  run.Type("\x03");
  const bool echoed = run.ReadUntil("^C", kRunMs);
  run.Continue();
  ASSERT_TRUE(echoed) << run.Report();
  int code = -1;
  ASSERT_TRUE(run.Finish(kRunMs, &code)) << run.Report();

  EXPECT_EQ(code, 0) << run.Report();
  EXPECT_EQ(folder().Read("data/path"), X("{T}{S}target.txt") + "\r\n");
  EXPECT_EQ(Setting(folder().Read("drovikScan.ini"), "ProgressMax"), "1");
}

// Paths far longer than the terminal is wide, in ASCII and in Japanese.
class NativeStatusLineTest : public ::testing::Test, protected e2e::BackendHolder {
 protected:
  static constexpr int kFiles = 200;
  static constexpr int kRules = 40;

  void SetUp() override {
    Prepare("Native");
    if (HasFatalFailure()) return;
    std::vector<std::string> tree;
    for (const Names& n : {kAscii, kJapanese}) {
      std::string folder = std::string("tree/") + n.top + "/";
      for (int level = 1; level <= 4; ++level) folder += n.folder + std::to_string(level) + "/";
      for (int f = 0; f < kFiles; ++f) tree.push_back(folder + FileName(n, f));
    }
    // The index's folder: a run that cannot write the index ends with 2.
    tree.push_back("data/");
    folder().MakeTree(tree);
  }

  struct Names {
    const char* top;
    std::string folder;
    std::string file;
  };
  // True when the path ends with a whole file name of the tree, after its
  // folder's separator or after the ellipsis.
  static bool EndsWithAName(const std::string& path, const Names& n) {
    const size_t at = path.rfind(n.file + "-");
    if (at == std::string::npos) return false;
    const std::string name = path.substr(at);
    const std::string before = path.substr(0, at);
    const bool whole = before.size() >= 3 && (before.back() == '/' ||
                                              before.compare(before.size() - 3, 3, "...") == 0);
    for (int f = 0; f < kFiles; ++f) {
      if (name == FileName(n, f)) return whole;
    }
    return false;
  }
  static std::string FileName(const Names& n, int i) {
    const std::string digits = std::to_string(1000 + i).substr(1);
    return n.file + "-" + digits + ".txt";
  }
  static const Names kAscii;
  static const Names kJapanese;
};

const NativeStatusLineTest::Names NativeStatusLineTest::kAscii{
    "ascii", "a-rather-long-folder-name-number-", "report"};
const NativeStatusLineTest::Names NativeStatusLineTest::kJapanese{
    "ja", "とても長いフォルダの名前その", "報告書"};

// The start of a path up to its first folder, separator included.
std::string FirstFolder(const std::string& path) {
  size_t at = path.find_first_not_of('/');
  at = path.find('/', at);
  return path.substr(0, at == std::string::npos ? 0 : at + 1);
}

TEST_F(NativeStatusLineTest, EveryRedrawFitsOneLineAndShowsTheFileName) {
  const struct {
    int columns;  // 0: the terminal does not say
    int expected;
    const Names* names;
  } cases[] = {
      {40, 40, &kAscii}, {40, 40, &kJapanese}, {100, 100, &kAscii},
      {100, 100, &kJapanese}, {0, 80, &kJapanese},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns, " + c.names->top);
    WriteRules(std::vector<std::string>(kRules, std::string("{T}{S}") + c.names->top + ",*.txt"));
    // Dialog mode; the bar is calibrated for fewer matches than the run finds.
    folder().Write("drovikScan.ini", "[GENERAL]\r\nProgressUpdatePer=8\r\nProgressMax=5000\r\n");

    TerminalRun run(folder().exePath(), folder().root(), c.columns);
    ASSERT_TRUE(run.started());
    int code = -1;
    ASSERT_TRUE(run.Finish(kRunMs, &code)) << run.Report();
    EXPECT_EQ(code, 0) << run.screen();

    const std::string& screen = run.screen();
    // No line feed between redraws: the first one closes the line, and one
    // more line sums the run up and names its report.
    const size_t closed = screen.find('\n');
    ASSERT_NE(closed, std::string::npos) << screen;
    const std::string summary = screen.substr(closed + 1);
    EXPECT_EQ(summary.find('\n'), summary.size() - 1) << screen;
    EXPECT_NE(summary.find("drovikScan-report.txt"), std::string::npos) << screen;
    const std::vector<Redraw> redraws = Redraws(screen);
    ASSERT_FALSE(redraws.empty()) << screen;
    const std::string head = FirstFolder(folder().root());
    long previous = 0;
    for (const Redraw& r : redraws) {
      SCOPED_TRACE(r.text);
      EXPECT_TRUE(r.erased);
      const int columns = Columns(r.text);
      EXPECT_GE(columns, 0) << "not UTF-8, or a control character";
      // The last column stays free, so the cursor never waits to wrap.
      EXPECT_LT(columns, c.expected);
      EXPECT_GE(r.count, previous);
      previous = r.count;
      // The path's middle gave way; its start and the whole file name show
      // (a temp folder with a long first name may leave no room for the start).
      EXPECT_TRUE(EndsWithAName(r.path, *c.names));
      const bool headShown = r.path.compare(0, head.size() + 3, head + "...") == 0;
      EXPECT_TRUE(headShown || (head.size() > 8 && r.path.compare(0, 3, "...") == 0));
      // A full bar only where the count has reached ProgressMax; past it, a marker.
      ASSERT_FALSE(r.bar.empty());
      if (r.count > 5000) {
        EXPECT_NE(r.bar.find("<=>"), std::string::npos);
        EXPECT_EQ(r.bar.find('#'), std::string::npos);
      } else {
        EXPECT_EQ(r.bar.find("<=>"), std::string::npos);
        EXPECT_EQ(r.bar.find_first_not_of("#."), std::string::npos);
      }
    }
    EXPECT_EQ(redraws.back().count, kRules * kFiles) << "the last state was not drawn";
    EXPECT_EQ(Setting(folder().Read("drovikScan.ini"), "ProgressMax"),
              std::to_string(kRules * kFiles));
  }
}

TEST_F(NativeStatusLineTest, NothingIsDrawnWhenStderrIsNoTerminal) {
  WriteRules({"{T}{S}ja,*.txt"});
  folder().Write("drovikScan.ini", "[GENERAL]\r\nProgressUpdatePer=1\r\n");
  const e2e::RunResult r = RunProgram();  // stderr into a file, with the trace on
  EXPECT_NORMAL_END(r);
  EXPECT_EQ(r.stderrText.find('\r'), std::string::npos) << r.stderrText;
  EXPECT_EQ(r.stderrText.find("\x1b["), std::string::npos) << r.stderrText;
  EXPECT_EQ(r.stderrText.find("報告書"), std::string::npos) << r.stderrText;
  EXPECT_EQ(Setting(folder().Read("drovikScan.ini"), "ProgressMax"), std::to_string(kFiles));
}

TEST_F(NativeStatusLineTest, AResizedTerminalGetsTheLineAtItsNewWidth) {
  // Enough walks to go on for a while after the resize.
  WriteRules(std::vector<std::string>(3000, "{T}{S}ja,*.txt"));
  TerminalRun run(folder().exePath(), folder().root(), 100);
  ASSERT_TRUE(run.started());
  auto wide = [](const std::string& screen) {
    for (const Redraw& r : Redraws(screen)) {
      if (Columns(r.text) > 60) return true;
    }
    return false;
  };
  ASSERT_TRUE(run.ReadUntilScreen(wide, kRunMs)) << run.Report();

  run.Resize(40);
  const size_t before = Redraws(run.screen()).size();
  // Redraws on their way may still have the old width: the first whole one
  // that fits the new width, and three after it, are read.
  auto firstFit = [&](const std::vector<Redraw>& redraws) {
    for (size_t i = before; i < redraws.size(); ++i) {
      const int columns = Columns(redraws[i].text);
      if (redraws[i].erased && columns >= 0 && columns < 40) return i;
    }
    return redraws.size();
  };
  auto enough = [&](const std::string& screen) {
    const std::vector<Redraw> redraws = Redraws(screen);
    return firstFit(redraws) + 4 <= redraws.size();
  };
  ASSERT_TRUE(run.ReadUntilScreen(enough, kRunMs)) << run.Report();
  // The key's echo lands on the redraw being read, or the next one.
  const size_t typedOn = Redraws(run.screen()).size() - 1;
  run.Type("\x03");
  int code = -1;
  ASSERT_TRUE(run.Finish(kRunMs, &code)) << run.Report();
  EXPECT_EQ(code, 0);

  // From the first that fits on, every redraw before the key does.
  const std::vector<Redraw> redraws = Redraws(run.screen());
  const size_t first = firstFit(redraws);
  ASSERT_LE(first + 3, typedOn);
  for (size_t i = first; i < typedOn; ++i) {
    SCOPED_TRACE(redraws[i].text);
    EXPECT_TRUE(redraws[i].erased);
    EXPECT_GE(Columns(redraws[i].text), 0);
    EXPECT_LT(Columns(redraws[i].text), 40);
    EXPECT_TRUE(EndsWithAName(redraws[i].path, kJapanese));
  }
}

}  // namespace
}  // namespace progress
