#include "progress_support.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace progress {

namespace fs = std::filesystem;

namespace {

constexpr int kProbeStartMs = 30000;
constexpr int kStandinStartMs = 30000;
constexpr int kProbeRunMs = 60000;

// The parent directory, e.g. "/a/b/x.exe" gives "/a/b".
std::string FolderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

}  // namespace

// ready() is checked before the deadline, so it runs at least once even for a zero timeout;
// between checks the loop sleeps 10 ms.
bool PollUntil(int timeoutMs, const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Helper --------------------------------------------------------------------------

Helper::Helper(const std::vector<std::string>& argv, const std::string& cwd,
               const std::string& outStem)
    : pid_(e2e::Spawn(argv, cwd, {}, outStem + ".out", outStem + ".err")), outStem_(outStem) {}

// Only a process never passed through Wait is killed here; the negative pid sends SIGKILL to its
// whole group, and waitpid reaps it.
Helper::~Helper() {
  if (pid_ > 0 && !ended_) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// The first call does the real wait and caches its result; later calls return that result at once
// and ignore timeoutMs.
bool Helper::Wait(int timeoutMs, int* exitCode) {
  if (pid_ <= 0) return false;
  if (!ended_) {
    inTime_ = e2e::WaitFor(pid_, timeoutMs, &exitCode_);
    ended_ = true;
  }
  // exitCode is written only when the process ended within the wait.
  if (inTime_ && exitCode) *exitCode = exitCode_;
  return inTime_;
}

std::string Helper::Output() const {
  return "stdout:\n" + ReadFile(outStem_ + ".out") + "stderr:\n" + ReadFile(outStem_ + ".err");
}

// Report ---------------------------------------------------------------------------

std::string ToString(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

// Each line splits at its first '=', so "a=b=c" gives key "a" the value "b=c". Lines without '='
// are skipped, and a repeated key is overwritten.
Report::Report(const std::string& text) : raw_(text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values_[line.substr(0, eq)] = line.substr(eq + 1);
  }
}

// A missing key reads as an empty string, so Int and Hex give 0 for it.
std::string Report::Get(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? std::string() : it->second;
}

int Report::Int(const std::string& key) const {
  return static_cast<int>(std::strtol(Get(key).c_str(), nullptr, 10));
}

unsigned long Report::Hex(const std::string& key) const {
  return std::strtoul(Get(key).c_str(), nullptr, 16);
}

std::string Report::Text(const std::string& key) const { return Unhex(Get(key)); }

// Fields that sscanf cannot read keep their zero defaults.
Rect Report::RectOf(const std::string& key) const {
  Rect r;
  std::sscanf(Get(key).c_str(), "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom);
  return r;
}

// StandinLog -----------------------------------------------------------------------------

std::vector<std::string> StandinLog::With(const std::string& prefix) const {
  std::vector<std::string> found;
  // A line shorter than the prefix never matches; an empty prefix matches every line.
  for (const std::string& l : lines) {
    if (l.compare(0, prefix.size(), prefix) == 0) found.push_back(l);
  }
  return found;
}

std::string StandinLog::Joined() const {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// WineTools ---------------------------------------------------------------------------------

WineTools::WineTools(const e2e::Backend& wine)
    : wine_(wine),
      runner_(e2e::SourceDir() + "/scripts/wine-run"),
      probe_(FolderOf(wine.ProgramSource()) + "/tests/win32/dialog_probe.exe"),
      standin_(FolderOf(wine.ProgramSource()) + "/tests/win32/standin_main.exe") {}

std::string WineTools::Unavailable() const {
  for (const std::string& f : {probe_, standin_}) {
    if (!fs::exists(f)) return "the win64 build lacks " + f + " (build the win64 preset)";
  }
  return "";
}

void WineTools::InstallStandin(const e2e::ProgramFolder& folder,
                               const std::vector<std::string>& settings) const {
  // Replaces any earlier copy; the settings file gets the "[standin]" section header put before
  // its CRLF lines.
  fs::copy_file(standin_, folder.Path("drovik.exe"), fs::copy_options::overwrite_existing);
  folder.Write("standin.ini", e2e::CrLfLines(settings).insert(0, "[standin]\r\n"));
}

std::unique_ptr<Helper> WineTools::StartStandin(const e2e::ProgramFolder& folder) const {
  // Counts the "ready " lines already logged so that only a new one counts as this start. The
  // count also numbers the output files, so repeated starts keep separate stdout and stderr files.
  const size_t readyBefore = ReadStandinLog(folder).With("ready ").size();
  auto standin = std::make_unique<Helper>(
      std::vector<std::string>{runner_, folder.Path("drovik.exe"), "--from-test"}, folder.root(),
      folder.Beside("progress") + "/standin" + std::to_string(readyBefore));
  const bool ready = PollUntil(
      kStandinStartMs, [&] { return ReadStandinLog(folder).With("ready ").size() > readyBefore; });
  // Returning null destroys the Helper, whose destructor kills the process group.
  if (!ready) return nullptr;
  return standin;
}

StandinLog WineTools::ReadStandinLog(const e2e::ProgramFolder& folder) const {
  StandinLog log;
  const std::string text = ReadFile(folder.Path("standin.log"));
  size_t at = 0;
  // The log uses CRLF line ends; text after the last CRLF is left out.
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;  // a line still being written
    log.lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return log;
}

std::string WineTools::ProbeReportPath(const e2e::ProgramFolder& folder,
                                       const std::string& name) const {
  return folder.Beside("progress") + "/" + name + ".report";
}

std::unique_ptr<Helper> WineTools::StartProbe(const e2e::ProgramFolder& folder,
                                              const std::string& name,
                                              const std::vector<std::string>& args) const {
  const std::string report = ProbeReportPath(folder, name);
  // Removes any old report so the "started=1" poll sees only this run's output.
  fs::remove(report);
  std::vector<std::string> argv{runner_, probe_, "--out", W(report)};
  argv.insert(argv.end(), args.begin(), args.end());
  auto probe =
      std::make_unique<Helper>(argv, folder.root(), folder.Beside("progress") + "/" + name);
  // The poll result is not checked; the probe is returned even if it never reported a start.
  PollUntil(kProbeStartMs, [&] { return ReadFile(report).find("started=1") != std::string::npos; });
  return probe;
}

Report WineTools::RunProbe(const e2e::ProgramFolder& folder, const std::string& name,
                           const std::vector<std::string>& args) const {
  std::unique_ptr<Helper> probe = StartProbe(folder, name, args);
  // The wait result is ignored; the report is read as far as the probe wrote it.
  probe->Wait(kProbeRunMs);
  return Report(ReadFile(ProbeReportPath(folder, name)));
}

void WineTools::CloseStandins(const e2e::ProgramFolder& folder) const {
  const Report closed = RunProbe(folder, "close-standins",
                                 {"--exe-name", "drovik.exe", "close-main", "wait-no-process", "10000"});
  // One that reads no messages (a hung stand-in) is ended the hard way, so
  // that no window of it is left for the next test to find.
  if (closed.Has("error")) {
    RunProbe(folder, "kill-standins",
             {"--exe-name", "drovik.exe", "kill-processes", "wait-no-process", "10000"});
  }
}

// BigTree
// ------------------------------------------------------------------------------------------

namespace {

// Deletes the tree when the static owner is destroyed at program exit; the error_code overload
// keeps remove_all from throwing then.
struct TreeOwner {
  std::string root;
  ~TreeOwner() {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
};

// Makes the tree on first use: `folders` folders (none: the files lie in
// the root) of `files` files each.
const std::string& MakeShared(TreeOwner& owner, int folders, int files) {
  // A tree already made is returned as is. If mkdtemp fails, the root stays empty and the next
  // call tries again.
  if (!owner.root.empty()) return owner.root;
  std::string pattern = (fs::temp_directory_path() / "drovikscan-big-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer in place.
  char* made = mkdtemp(&pattern[0]);
  if (!made) return owner.root;
  owner.root = made;
  char name[32];
  // With no folders the loop runs once, writing into the root itself.
  for (int d = 0; d < std::max(folders, 1); ++d) {
    std::string folder = owner.root;
    if (folders > 0) {
      std::snprintf(name, sizeof name, "/d%03d", d);
      folder += name;
      fs::create_directory(folder);
    }
    for (int f = 0; f < files; ++f) {
      // Names like d000 to d199 hold f000.txt to f099.txt; the flat form writes f00000.txt to
      // f99999.txt.
      std::snprintf(name, sizeof name, folders > 0 ? "/f%03d.txt" : "/f%05d.txt", f);
      std::ofstream touch(folder + name);
    }
  }
  return owner.root;
}

}  // namespace

// Each class has its own function-local owner, so each tree is made on the first call and shared
// by every later call.
const std::string& BigTree::Path() {
  static TreeOwner owner;
  return MakeShared(owner, kFolders, kFiles);
}

const std::string& FlatFolder::Path() {
  static TreeOwner owner;
  return MakeShared(owner, 0, kFiles);
}

}  // namespace progress
