// What the handshake and progress suites need beside the shared harness:
// helper programs that run next to the program under test (the stand-in
// main program, the dialog probe), their reports, and a large tree.
#ifndef DROVIKSCAN_TESTS_E2E_PROGRESS_PROGRESS_SUPPORT_H_
#define DROVIKSCAN_TESTS_E2E_PROGRESS_PROGRESS_SUPPORT_H_

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace progress {

// Polls until ready() holds; false when timeoutMs passed first.
bool PollUntil(int timeoutMs, const std::function<bool()>& ready);

using e2e::Unhex;
inline std::string ReadFile(const std::string& path) { return e2e::ReadFileBytes(path); }

// A process started beside the run under test, in a process group of its
// own, stdout and stderr into files. Killed with its group if it is still
// running when the object goes.
class Helper {
 public:
  Helper(const std::vector<std::string>& argv, const std::string& cwd, const std::string& outStem);
  ~Helper();
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits for the end; false (and the group killed) when timeoutMs passed.
  bool Wait(int timeoutMs, int* exitCode = nullptr);
  std::string Output() const;  // stdout and stderr, for failure messages

 private:
  pid_t pid_ = -1;
  std::string outStem_;
  bool ended_ = false;    // waited for, in time or not
  bool inTime_ = false;   // ended by itself within the wait
  int exitCode_ = -1;
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const Rect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};
std::string ToString(const Rect& r);

// The probe's "key=value" lines; a key given twice keeps its last value.
class Report {
 public:
  explicit Report(const std::string& text);
  bool Has(const std::string& key) const { return values_.count(key) > 0; }
  std::string Get(const std::string& key) const;
  int Int(const std::string& key) const;
  unsigned long Hex(const std::string& key) const;  // a number written in hex
  std::string Text(const std::string& key) const;   // a text written as hex bytes
  Rect RectOf(const std::string& key) const;        // "l,t,r,b"
  const std::string& raw() const { return raw_; }

 private:
  std::map<std::string, std::string> values_;
  std::string raw_;
};

// The stand-in's log, one item per line.
struct StandinLog {
  std::vector<std::string> lines;
  std::vector<std::string> With(const std::string& prefix) const;
  std::string Joined() const;
};

// The Wine side: the runner and the helper programs of the win64 build,
// found beside the program the Wine backend runs.
class WineTools {
 public:
  explicit WineTools(const e2e::Backend& wine);
  // Empty when every helper is there; otherwise what is missing.
  std::string Unavailable() const;

  // The stand-in main program as drovik.exe in the program folder, with its
  // settings (lines of [standin]).
  void InstallStandin(const e2e::ProgramFolder& folder,
                      const std::vector<std::string>& settings) const;
  // Starts it and returns once its window exists (null when it did not come).
  std::unique_ptr<Helper> StartStandin(const e2e::ProgramFolder& folder) const;
  StandinLog ReadStandinLog(const e2e::ProgramFolder& folder) const;

  // Starts the probe with the given steps and returns once it watches.
  // Its report goes to ProbeReportPath(folder, name).
  std::unique_ptr<Helper> StartProbe(const e2e::ProgramFolder& folder, const std::string& name,
                                     const std::vector<std::string>& args) const;
  std::string ProbeReportPath(const e2e::ProgramFolder& folder, const std::string& name) const;
  // Runs the probe to its end and returns its report.
  Report RunProbe(const e2e::ProgramFolder& folder, const std::string& name,
                  const std::vector<std::string>& args) const;
  // Ends every stand-in that is still running and waits until they are gone.
  void CloseStandins(const e2e::ProgramFolder& folder) const;

  // A Linux path as Wine programs see it.
  std::string W(const std::string& linuxPath) const { return wine_.ProgramPath(linuxPath); }

 private:
  const e2e::Backend& wine_;
  std::string runner_;
  std::string probe_;
  std::string standin_;
};

// Large trees of empty files, made once on first use and shared by the
// tests of one executable; removed at exit.
class BigTree {
 public:
  // kFolders folders dNNN of kFiles files fNNN.txt each.
  static const std::string& Path();
  static constexpr int kFolders = 200;
  static constexpr int kFiles = 100;
};

class FlatFolder {
 public:
  // kFiles files fNNNNN.txt in one folder.
  static const std::string& Path();
  static constexpr int kFiles = 100000;
};

}  // namespace progress

#endif  // DROVIKSCAN_TESTS_E2E_PROGRESS_PROGRESS_SUPPORT_H_
