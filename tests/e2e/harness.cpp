/*
 * Runs the program under test for the end-to-end suites in one of two backends: the Linux build
 * started directly under a preload shim, or the Windows build under Wine through a runner script,
 * a tracer and an optional box prober. ProgramFolder makes a temporary folder holding a copy of
 * the program, and its helper files go in sibling folders made by Beside. Backend::Run may add a
 * ScanThreads line to the settings file, calls the backend's RunProgram, then takes the line out
 * again. Each RunProgram starts processes with Spawn, bounds them with WaitFor, and reads what
 * they left in a work folder into a RunResult. FileHolder holds a file from another process until
 * it is destroyed.
 */
#include "harness.h"

#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

// Spawn copies the harness's own environment from here into each child before applying an
// Environment's changes.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

// The locale of a native run. LC_ALL would hide LC_MESSAGES: with a language
// of its own, the locale goes to LANG.
Environment NativeLocale(const RunOptions& options) {
  Environment env;
  if (options.messagesLocale.empty()) {
    env.set["LC_ALL"] = options.locale;
  } else {
    env.set["LANG"] = options.locale;
    env.set["LC_MESSAGES"] = options.messagesLocale;
    // LC_ALL is removed as well, not just left out, since one inherited from the harness would
    // override both LANG and LC_MESSAGES.
    env.unset.push_back("LC_ALL");
  }
  return env;
}

// The same for the processes a Wine run starts (scripts/wine-run).
Environment WineLocale(const RunOptions& options) {
  Environment env;
  env.set["DROVIKSCAN_WINE_LOCALE"] = options.locale;
  if (options.messagesLocale.empty()) {
    // Unset rather than left alone, so a value in the harness's own environment cannot reach the
    // run.
    env.unset.push_back("DROVIKSCAN_WINE_MESSAGES");
  } else {
    env.set["DROVIKSCAN_WINE_MESSAGES"] = options.messagesLocale;
  }
  return env;
}

// Generous bounds: a run that hangs (an unexpected box, a dialog) must end
// the test, not the suite.
// A run that gives up on a main program that never closes watches it until
// 40 s after its close request.
constexpr int kProgramTimeoutMs = 90000;
constexpr int kProberTimeoutMs = 80000;
// Added to the harness's own wait for the tracer and prober, whose timeouts are passed to them, so
// their own bound fires first and their reports can still be read.
constexpr int kWaitSlackMs = 30000;

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // Parent folders are made first; an existing file is truncated, and nothing reports a failed
  // write.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// "<length>:<bytes>," records, as the tracer writes them.
bool ParseNetstrings(const std::string& data, std::vector<std::string>* items) {
  // Example: "3:abc,1:x," gives "abc" then "x"; for the first record colon is 1, the comma must
  // sit at 1+1+3 = 5, and the next record starts at 6. Empty data gives true and no items.
  size_t at = 0;
  while (at < data.size()) {
    size_t colon = data.find(':', at);
    if (colon == std::string::npos) return false;
    size_t length = std::stoul(data.substr(at, colon - at));
    if (colon + 1 + length >= data.size() || data[colon + 1 + length] != ',') return false;
    items->push_back(data.substr(colon + 1, length));
    at = colon + 2 + length;
  }
  return true;
}

// Only text ended by CRLF becomes a line: "a\r\nb" gives just "a".
std::vector<std::string> CrLfSplit(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string all;
  for (const std::string& i : items) all += i;
  return all;
}

// The Linux build ------------------------------------------------------------

class NativeBackend : public Backend {
 public:
  std::string Name() const override { return "Native"; }
  std::string Unavailable() const override {
    // Only the built program has to exist for the native backend.
    if (!fs::exists(ProgramSource())) return "the native program is missing: " + ProgramSource();
    return "";
  }
  std::string ProgramSource() const override { return DROVIKSCAN_NATIVE_EXE; }
  std::string ProgramFileName() const override { return "drovikScan"; }
  char Separator() const override { return '/'; }
  // The native program is given Linux paths exactly as they are.
  std::string ProgramPath(const std::string& linuxPath) const override { return linuxPath; }
  std::string DefaultIndexSetting() const override { return "./data/path"; }
  std::string DefaultMainCommand() const override { return "./drovik.exe"; }
  std::string RuleFileMissingText() const override {
    // Looked for in the run's stderr to tell that the missing-rule-file message appeared.
    return "ScanRule.ini \xE3\x81\x8C\xE8\xA6\x8B\xE3\x81\xA4\xE3\x81\x8B\xE3\x82\x8A\xE3\x81\xBE"
           "\xE3\x81\x9B\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F";
  }

  RunResult RunProgram(const ProgramFolder& folder, const RunOptions& options) const override {
    RunResult result;
    // The work folder is a sibling of the program folder, so the stdout, stderr and shim files
    // stay out of what the program lists.
    const std::string work = folder.Beside(options.harnessFolder);
    // A prefix such as the setpriv command from RunAsNobody comes before the program, which then
    // runs as its last element.
    std::vector<std::string> argv = options.nativePrefix;
    argv.push_back(folder.exePath());
    // The arguments go as a single argv element, never split on blanks.
    if (!options.arguments.empty()) argv.push_back(options.arguments);
    Environment env = NativeLocale(options);
    for (const auto& kv :
         NativeShimEnvironment(options.keepPause, options.unknownEntryTypes, options.nativePreload)) {
      // std::map insert leaves keys already present, so the locale keys win over the shim's, and
      // options.environment below cannot replace any key set before it.
      env.set.insert(kv);
    }
    // The shim notes each listing whose types it cleared, so that a run can
    // show that the program's listings still go through it.
    const std::string cleared = work + "/types-cleared";
    if (options.unknownEntryTypes) {
      std::error_code ignored;
      // A file left by an earlier run is removed so the counts come only from this one.
      fs::remove(cleared, ignored);
      env.set["DROVIKSCAN_SHIM_TYPES_CLEARED"] = cleared;
    }
    env.set.insert(options.environment.begin(), options.environment.end());
    // With tracing on, stderr is the debugger output; a box is its text there too.
    if (options.expectMessageBox) {
      // Without tracing, stderr carries only the box text.
      env.unset.push_back("DROVIKSCAN_TRACE");
    } else {
      env.set["DROVIKSCAN_TRACE"] = "1";
    }
    const std::string out = work + "/stdout";
    const std::string err = work + "/stderr";
    pid_t pid = Spawn(argv, options.currentFolder.empty() ? folder.root() : options.currentFolder,
                      env, out, err);
    if (pid < 0) {
      result.diagnostics = "cannot start " + argv[0];
      return result;
    }
    // WaitFor returns false on timeout, when it has killed the process group and set the exit code
    // to -1.
    result.timedOut = !WaitFor(pid, kProgramTimeoutMs, &result.exitCode);
    result.stderrText = ReadFileBytes(err);
    if (options.unknownEntryTypes) {
      std::istringstream lines(ReadFileBytes(cleared));
      // Each number the shim wrote is added up; reading stops at the first text that is not a
      // number.
      for (uint64_t n = 0; lines >> n;) result.entryTypesCleared += n;
    }
    const std::string missing = RuleFileMissingText();
    if (options.expectMessageBox) {
      // In this mode any stderr at all counts as a box shown; one trailing line feed is dropped
      // from its text.
      result.boxShown = !result.stderrText.empty();
      result.box.text = result.stderrText;
      if (!result.box.text.empty() && result.box.text.back() == '\n') result.box.text.pop_back();
    } else {
      result.boxShown = result.stderrText.find(missing) != std::string::npos;
      // Every traced field ends with a line feed: one event per line.
      size_t at = 0;
      // Example: "a\nb\n" gives "a\n" and "b\n"; a last piece with no line feed is kept as it is.
      while (at < result.stderrText.size()) {
        size_t nl = result.stderrText.find('\n', at);
        size_t end = nl == std::string::npos ? result.stderrText.size() : nl + 1;
        result.traceEvents.push_back(result.stderrText.substr(at, end - at));
        at = end;
      }
      result.trace = result.stderrText;
    }
    result.diagnostics = "native run of " + argv[0] + ", exit " + std::to_string(result.exitCode) +
                         (result.timedOut ? " (timed out)" : "") + ", stderr:\n" + result.stderrText;
    return result;
  }

  std::vector<std::string> LinesThatDoNotOpen(const ProgramFolder& folder,
                                              const std::string& relative) const override {
    std::vector<std::string> missing;
    // Each index line is tried as a Linux path with stat; lines that fail are returned, and text
    // after the last CRLF is not checked.
    for (const std::string& line : CrLfSplit(folder.Read(relative))) {
      struct stat st;
      if (stat(line.c_str(), &st) != 0) missing.push_back(line);
    }
    return missing;
  }
};

// The Windows build under Wine --------------------------------------------------

class WineBackend : public Backend {
 public:
  WineBackend() {
    const char* dir = std::getenv("DROVIKSCAN_WIN64_DIR");
    // DROVIKSCAN_WIN64_DIR wins when set and not empty; otherwise build/win64 under the source
    // folder.
    fs::path d = dir && *dir ? fs::path(dir) : fs::path(SourceDir()) / "build" / "win64";
    // A relative folder is taken from where the tests run, else from the sources.
    if (d.is_relative()) {
      std::error_code ec;
      // Example: "build/win64" is taken from the current folder if it exists there, else resolved
      // as SourceDir()/build/win64.
      d = fs::exists(d, ec) ? fs::absolute(d) : fs::path(SourceDir()) / d;
    }
    win64Dir_ = d.lexically_normal().string();
    runner_ = SourceDir() + "/scripts/wine-run";
    // The helper programs are expected inside the win64 build under tests/win32.
    tracer_ = win64Dir_ + "/tests/win32/tracer.exe";
    prober_ = win64Dir_ + "/tests/win32/prober.exe";
    pathcheck_ = win64Dir_ + "/tests/win32/pathcheck.exe";
  }

  std::string Name() const override { return "Wine"; }

  std::vector<std::string> LinesThatDoNotOpen(const ProgramFolder& folder,
                                              const std::string& relative) const override {
    const std::string work = folder.Beside("harness");
    const std::string report = work + "/pathcheck";
    fs::remove(report);
    // pathcheck runs through the Wine runner with both paths in Windows form; it reads the index
    // and writes one report line per entry.
    pid_t pid = Spawn({runner_, pathcheck_, "--in", ProgramPath(folder.Path(relative)), "--out",
                       ProgramPath(report)},
                      folder.root(), {}, work + "/pathcheck.out", work + "/pathcheck.err");
    int code = -1;
    // Exit codes 0 and 1 both mean a report was written; anything else, a failed start or a
    // timeout returns one line describing the failure, so the caller never gets an empty list
    // then.
    if (pid < 0 || !WaitFor(pid, kProgramTimeoutMs, &code) || (code != 0 && code != 1)) {
      return {"pathcheck did not run (exit " + std::to_string(code) + "): " +
              ReadFileBytes(work + "/pathcheck.err")};
    }
    std::vector<std::string> missing;
    std::istringstream lines(ReadFileBytes(report));
    std::string line;
    while (std::getline(lines, line)) {
      const size_t blank = line.find(' ');
      // Report lines hold a hex-encoded path, a blank, then a status; only "missing" entries are
      // kept, decoded back to bytes.
      if (line.substr(blank + 1) == "missing") missing.push_back(Unhex(line.substr(0, blank)));
    }
    return missing;
  }
  std::string Unavailable() const override {
    // A loop over one file so more runner files can be added the same way as the build files
    // below.
    for (const std::string* f : {&runner_}) {
      if (!fs::exists(*f)) return "the Wine runner is missing: " + *f;
    }
    for (const std::string& f : {ProgramSource(), tracer_, prober_, pathcheck_}) {
      if (!fs::exists(f)) {
        return "the win64 build is incomplete: " + f +
               " is missing (build the win64 preset, or point DROVIKSCAN_WIN64_DIR at a win64 "
               "build folder; DROVIKSCAN_SKIP_WINE=1 skips the Wine tests)";
      }
    }
    // wine64 is looked for at this fixed path, and an X display is needed as well.
    if (!fs::exists("/usr/lib/wine/wine64")) return "wine64 is not installed (/usr/lib/wine/wine64)";
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return "DISPLAY is not set: the Wine tests need an X display (Xvfb)";
    return "";
  }
  std::string ProgramSource() const override { return win64Dir_ + "/drovikScan.exe"; }
  std::string ProgramFileName() const override { return "drovikScan.exe"; }
  char Separator() const override { return '\\'; }
  std::string ProgramPath(const std::string& linuxPath) const override {
    // Wine shows the Linux root as drive Z:.
    std::string p = "Z:" + linuxPath;
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
    return p;
  }
  std::string DefaultIndexSetting() const override { return ".\\data\\path"; }
  std::string DefaultMainCommand() const override { return ".\\drovik.exe"; }
  // The same missing-rule-file text in the code page of the Windows build, as the tracer reports
  // it.
  std::string RuleFileMissingText() const override {
    return "ScanRule.ini \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
           "\x82\xB5\x82\xBD";
  }

  RunResult RunProgram(const ProgramFolder& folder, const RunOptions& options) const override {
    RunResult result;
    const std::string work = folder.Beside(options.harnessFolder);
    // Converts a Linux path to the Windows form the helpers are given.
    auto W = [this](const std::string& p) { return ProgramPath(p); };
    const std::string cmdline = work + "/cmdline";
    const std::string trace = work + "/trace";
    const std::string exitFile = work + "/exit";
    const std::string pidFile = work + "/pid";
    const std::string probe = work + "/probe";
    // Result files of an earlier run in the same work folder are removed so they cannot be read as
    // this run's; cmdline is rewritten below.
    for (const std::string& f : {trace, exitFile, pidFile, probe}) fs::remove(f);
    // The program path is quoted, so a folder name with blanks stays one argument; the arguments
    // follow after one blank.
    WriteFileBytes(cmdline, "\"" + W(folder.exePath()) + "\"" +
                                (options.arguments.empty() ? "" : " " + options.arguments));

    const std::string cwd = options.currentFolder.empty() ? folder.root() : options.currentFolder;
    Environment env = WineLocale(options);
    env.set.insert(options.environment.begin(), options.environment.end());
    pid_t prober = -1;
    if (options.expectMessageBox) {
      // The prober starts before the tracer, so it is already watching when a box appears; both
      // are given the same pid file.
      std::vector<std::string> proberArgs{runner_, prober_, "--out", W(probe), "--pid-file",
                                          W(pidFile), "--timeout-ms",
                                          std::to_string(kProberTimeoutMs)};
      if (options.boxTextUtf8) proberArgs.push_back("--utf8");
      if (options.boxWatchMs > 0) {
        proberArgs.insert(proberArgs.end(), {"--watch-ms", std::to_string(options.boxWatchMs)});
      }
      if (!options.fileAtBox.empty()) {
        proberArgs.insert(proberArgs.end(), {"--file-at-box", W(options.fileAtBox)});
      }
      prober = Spawn(proberArgs, cwd, env, work + "/prober.out", work + "/prober.err");
    }
    // A box watched for boxWatchMs lengthens the program's bound by as much, so the watch does not
    // eat into the time the program itself is allowed.
    const int programTimeoutMs = kProgramTimeoutMs + options.boxWatchMs;
    std::vector<std::string> tracerArgs{runner_, tracer_, "--exe", W(folder.exePath()), "--cmdline-file",
                                        W(cmdline), "--trace", W(trace), "--exit", W(exitFile), "--pid-file",
                                        W(pidFile), "--timeout-ms", std::to_string(programTimeoutMs)};
    // A program folder named beyond ASCII may not fit the code page: its
    // command line goes as the UTF-8 it is written in, through the wide API.
    const std::string exePath = folder.exePath();
    // A byte with its high bit set marks a path beyond ASCII.
    if (std::any_of(exePath.begin(), exePath.end(), [](char c) { return (c & 0x80) != 0; })) {
      tracerArgs.insert(tracerArgs.end(), {"--utf8", "1"});
    }
    pid_t tracer = Spawn(tracerArgs, cwd, env, work + "/tracer.out", work + "/tracer.err");
    int tracerCode = -1;
    // False when the tracer could not be started or had to be killed after its bound plus the
    // slack.
    bool tracerEnded = tracer > 0 && WaitFor(tracer, programTimeoutMs + kWaitSlackMs, &tracerCode);
    int proberCode = -1;
    // The prober's exit code is only reported in the diagnostics.
    if (prober > 0) WaitFor(prober, kProberTimeoutMs + options.boxWatchMs + kWaitSlackMs, &proberCode);

    result.stderrText = ReadFileBytes(work + "/tracer.err");
    const std::string exitText = ReadFileBytes(exitFile);
    // A run counts as timed out when the tracer wrote "timeout" or had to be killed itself; an
    // empty exit file otherwise leaves exitCode as RunResult starts it.
    if (exitText == "timeout" || !tracerEnded) {
      result.timedOut = true;
    } else if (!exitText.empty()) {
      result.exitCode = static_cast<int>(std::stoul(exitText));
    }
    std::string traceProblem;
    // On a malformed trace the events read so far are kept, and the diagnostics note it.
    if (!ParseNetstrings(ReadFileBytes(trace), &result.traceEvents)) traceProblem = " (unreadable)";
    result.trace = Joined(result.traceEvents);

    std::string probeText;
    if (prober > 0) {
      probeText = ReadFileBytes(probe);
      std::istringstream lines(probeText);
      std::string line;
      // The probe report holds key=value lines; lines without '=' and keys not named below are
      // skipped, and text values are hex-encoded.
      while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "found") result.boxShown = value == "1";
        if (key == "caption") result.box.caption = Unhex(value);
        if (key == "text") result.box.text = Unhex(value);
        if (key == "icon") result.box.icon = value == "1";
        // A button value holds a field, a blank, then the hex text; only the text is kept.
        if (key == "button") result.box.buttons.push_back(Unhex(value.substr(value.find(' ') + 1)));
        if (key == "closed") result.box.answered = value == "1";
        if (key == "gone-by-itself") result.box.goneByItself = value == "1";
        if (key == "shown-ms") result.box.shownMs = std::stoi(value);
        if (key == "file-at-box") result.box.fileAtBox = value == "1";
      }
    }
    // Everything a failing expectation needs to show what happened: command line, folder, exit
    // codes, trace count and helper output.
    result.diagnostics = "Wine run of " + W(folder.exePath()) + " with command line «" +
                         ReadFileBytes(cmdline) + "» from " + cwd + ": exit " +
                         (result.timedOut ? std::string("none (timed out)") : exitText) +
                         ", tracer exit " + std::to_string(tracerCode) + ", trace events " +
                         std::to_string(result.traceEvents.size()) + traceProblem +
                         "\ntracer stderr:\n" + result.stderrText +
                         (prober > 0 ? "prober exit " + std::to_string(proberCode) + ", report:\n" +
                                           probeText + "prober stderr:\n" +
                                           ReadFileBytes(work + "/prober.err")
                                     : std::string());
    return result;
  }

 private:
  std::string win64Dir_;
  std::string runner_;
  std::string tracer_;
  std::string prober_;
  std::string pathcheck_;
};

}  // namespace

// ProgramFolder ------------------------------------------------------------------

ProgramFolder::ProgramFolder(const Backend& backend, const std::string& name) : backend_(backend) {
  std::string pattern = (fs::temp_directory_path() / "drovikscan-e2e-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of the pattern's own buffer and makes the folder.
  char* made = mkdtemp(&pattern[0]);
  temp_ = made ? made : "";
  root_ = temp_ + "/" + name;
  fs::create_directories(root_);
  exe_ = root_ + "/" + backend.ProgramFileName();
  std::error_code ec;
  // Errors are collected in ec instead of thrown, and owner permissions are added so the copy can
  // be started.
  fs::copy_file(backend.ProgramSource(), exe_, fs::copy_options::overwrite_existing, ec);
  fs::permissions(exe_, fs::perms::owner_all, fs::perm_options::add, ec);
}

ProgramFolder::~ProgramFolder() {
  std::error_code ignored;
  // With DROVIKSCAN_E2E_KEEP set the whole temporary folder is left for inspection.
  if (!temp_.empty() && !std::getenv("DROVIKSCAN_E2E_KEEP")) fs::remove_all(temp_, ignored);
}

std::string ProgramFolder::Beside(const std::string& name) const {
  // Beside names a sibling of the program folder in the same temporary folder and creates it on
  // each call.
  const std::string p = temp_ + "/" + name;
  fs::create_directories(p);
  return p;
}

std::string ProgramFolder::Path(const std::string& relative) const {
  // An empty relative path means the program folder itself.
  return relative.empty() ? root_ : root_ + "/" + relative;
}

std::string ProgramFolder::RulePath(const std::string& relative) const {
  // The path as the program writes it: unchanged natively, in Z: form under Wine.
  return backend_.ProgramPath(Path(relative));
}

void ProgramFolder::Write(const std::string& relative, const std::string& bytes) const {
  WriteFileBytes(Path(relative), bytes);
}

void ProgramFolder::MakeFolder(const std::string& relative) const {
  fs::create_directories(Path(relative));
}

void ProgramFolder::MakeTree(const std::vector<std::string>& relatives) const {
  for (const std::string& r : relatives) {
    // A trailing slash asks for a folder; any other entry becomes an empty file, its parent
    // folders made by WriteFileBytes.
    if (!r.empty() && r.back() == '/') {
      MakeFolder(r);
    } else {
      Write(r, "");
    }
  }
}

std::string ProgramFolder::Read(const std::string& relative) const {
  return ReadFileBytes(Path(relative));
}

bool ProgramFolder::Exists(const std::string& relative) const {
  std::error_code ec;
  // symlink_status, so a link counts as present even when its target is not.
  return fs::exists(fs::symlink_status(Path(relative), ec));
}

// Factories and helpers ------------------------------------------------------------

std::map<std::string, std::string> NativeShimEnvironment(bool keepPause, bool unknownEntryTypes,
                                                         const std::string& preload) {
  std::map<std::string, std::string> env;
  // RunAsNobody passes a copy of the shim that the other user can reach.
  env["LD_PRELOAD"] = preload.empty() ? std::string(DROVIKSCAN_RUN_SHIM) : preload;
  env["DROVIKSCAN_SHIM_NO_PAUSE"] = keepPause ? "0" : "1";
  env["DROVIKSCAN_SHIM_UNKNOWN_TYPES"] = unknownEntryTypes ? "1" : "0";
  // A sanitized build wants its runtime first; the shim goes first here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // An existing ASAN_OPTIONS keeps its settings, with the link-order check turned off after a ':'.
  env["ASAN_OPTIONS"] = std::string(asan && *asan ? std::string(asan) + ":" : "") +
                        "verify_asan_link_order=0";
  return env;
}

std::unique_ptr<Backend> MakeNativeBackend() { return std::make_unique<NativeBackend>(); }
std::unique_ptr<Backend> MakeWineBackend() { return std::make_unique<WineBackend>(); }

namespace {

// The settings file with "ScanThreads=N" in its [GENERAL] section, or false
// when the file is there and is no plain file the tests may change (a test
// of a settings file that cannot be read keeps it as it made it).
struct AddedLine {
  std::string path;
  std::string line;
  // True when the settings file did not exist before the line was added.
  bool created = false;
  std::string before;  // the file's bytes without the line
  std::string with;    // and with it
};

bool AddScanThreads(const std::string& folder, AddedLine* added) {
  struct stat st;
  // A file that lstat cannot find is made here; an existing one must be a regular file the owner
  // may read and write, or it is left as the test made it.
  added->created = lstat(added->path.c_str(), &st) != 0;
  if (!added->created && (!S_ISREG(st.st_mode) || (st.st_mode & 0600) != 0600)) return false;
  std::string text = added->created ? "" : ReadFileBytes(added->path);
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A file that already names ScanThreads in any case is left alone, and false keeps
  // RemoveScanThreads from touching it.
  if (lower.find("scanthreads") != std::string::npos) return false;
  added->before = text;
  // Into the first [GENERAL] section, whose keys the program reads; a file
  // without one gets it at the end, where the program would put it.
  size_t header = lower.find("[general]");
  // A match must start a line: in "x[general]" the match is skipped and the search goes on.
  while (header != std::string::npos && header > 0 && text[header - 1] != '\n' && text[header - 1] != '\r') {
    header = lower.find("[general]", header + 1);
  }
  if (header != std::string::npos) {
    size_t end = text.find_first_of("\r\n", header);
    // A header on the last line with no line end gets a CRLF and then the line.
    if (end == std::string::npos) {
      text += "\r\n" + added->line;
    } else {
      // Example: in "[GENERAL]\r\nA=1\r\n" the header ends at 9; a CRLF adds 2, so the line goes
      // in at 11, before "A=1".
      end += text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
      text.insert(end, added->line);
    }
  } else {
    // A file that does not end a line gets a CRLF before the new section, so the header starts a
    // line.
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += "\r\n";
    text += "[GENERAL]\r\n" + added->line;
  }
  added->with = text;
  std::ofstream(added->path, std::ios::binary | std::ios::trunc) << text;
  // A program run as another user owns its folder: the new file is theirs too.
  if (added->created && stat(folder.c_str(), &st) == 0) {
    // The line was added whether or not chown succeeds, so true is returned either way.
    if (chown(added->path.c_str(), st.st_uid, st.st_gid) != 0) return true;
  }
  return true;
}

void RemoveScanThreads(const AddedLine& added) {
  std::string text = ReadFileBytes(added.path);
  // Unchanged by the run: a created file is deleted and an existing one gets back its exact bytes.
  if (text == added.with) {
    // The run wrote nothing: the file goes back as it was.
    if (added.created) {
      unlink(added.path.c_str());
    } else {
      std::ofstream(added.path, std::ios::binary | std::ios::trunc) << added.before;
    }
    return;
  }
  // After the program rewrote the file, only the first copy of the added line is taken out; if the
  // run dropped it, the file stays as the run left it.
  const size_t at = text.find(added.line);
  if (at == std::string::npos) return;
  text.erase(at, added.line.size());
  std::ofstream(added.path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

RunResult Backend::Run(const ProgramFolder& folder, const RunOptions& options) const {
  const char* threads = std::getenv("DROVIKSCAN_E2E_SCAN_THREADS");
  // Without DROVIKSCAN_E2E_SCAN_THREADS, or with it empty, the run goes straight through.
  if (!threads || !*threads) return RunProgram(folder, options);
  AddedLine added;
  added.path = folder.Path("drovikScan.ini");
  added.line = std::string("ScanThreads=") + threads + "\r\n";
  const bool ok = AddScanThreads(folder.root(), &added);
  RunResult result = RunProgram(folder, options);
  // The program runs even when the line could not be added; only a line that was added is taken
  // out.
  if (ok) RemoveScanThreads(added);
  return result;
}

std::unique_ptr<Backend> MakeBackend(const std::string& name) {
  // Any name other than "Wine" gives the native backend.
  if (name == "Wine") return MakeWineBackend();
  return MakeNativeBackend();
}

// Processes and files ------------------------------------------------------------

pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd, const Environment& env,
            const std::string& stdoutPath, const std::string& stderrPath) {
  std::vector<std::string> envStrings;
  // Inherited variables named in set or unset are dropped, then every set value is appended, so
  // each name appears once.
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    bool drop = env.set.count(name) > 0;
    for (const std::string& u : env.unset) drop = drop || u == name;
    if (!drop) envStrings.push_back(entry);
  }
  for (const auto& kv : env.set) envStrings.push_back(kv.first + "=" + kv.second);

  std::vector<char*> args;
  // The pointers stay valid because the strings live until execve replaces the child.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid != 0) return pid;
  // The child leads its own process group, so WaitFor can kill it with everything it started
  // through kill(-pid).
  setpgid(0, 0);
  // 126 marks a setup failure in the child and 127 a failed execve; execve takes args[0] as a
  // path, with no PATH search.
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  int in = open("/dev/null", O_RDONLY);
  int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  execve(args[0], args.data(), envp.data());
  _exit(127);
}

bool WaitFor(pid_t pid, int timeoutMs, int* exitCode) {
  // Polls every 10 ms until the child ends or the deadline passes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) {
      *exitCode = -1;
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      *exitCode = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

FileHolder::FileHolder(const ProgramFolder& folder, const std::string& relative, const std::string& share) {
  const Backend& backend = folder.backend();
  // The work folder is named after this object's address, so two holders alive at once have their
  // own ready and release files.
  const std::string work = folder.Beside("holder-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  const std::string ready = work + "/ready";
  release_ = work + "/release";
  const std::string path = folder.Path(relative);
  // A missing file is created empty so the holder has something to open.
  if (!fs::exists(path)) WriteFileBytes(path, "");
  if (backend.Name() == "Wine") {
    // holder.exe is found beside the Windows program's source, under tests/win32.
    const std::string exe = fs::path(backend.ProgramSource()).parent_path().string() + "/tests/win32/holder.exe";
    pid_ = Spawn({SourceDir() + "/scripts/wine-run", exe, "--file", backend.ProgramPath(path), "--share", share,
                  "--ready", backend.ProgramPath(ready), "--release", backend.ProgramPath(release_)},
                 work, {}, work + "/out", work + "/err");
  } else {
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
      // The native holder takes an exclusive flock without waiting and ends with 1 if the file
      // cannot be opened or locked.
      if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
      const int made = open(ready.c_str(), O_WRONLY | O_CREAT, 0644);
      if (made < 0) _exit(1);
      close(made);
      // The lock is held until the release file appears, at most 600 polls of 100 ms, about 60 s.
      for (int i = 0; i < 600 && access(release_.c_str(), F_OK) != 0; ++i) usleep(100000);
      _exit(0);
    }
  }
  if (pid_ < 0) {
    error_ = "cannot start the holder";
    return;
  }
  // Waits for the ready file: 10 ms steps for the first 50 tries, 100 ms after, about 55.5 s in
  // all.
  for (int i = 0; i < 600 && !fs::exists(ready); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(i < 50 ? 10 : 100));
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // A holder that ended before being ready is reaped here; pid_ = -1 keeps the destructor from
      // waiting on it.
      error_ = "the holder ended with status " + std::to_string(status) + ": " + ReadFileBytes(work + "/err");
      return;
    }
  }
  // pid_ stays set here, so the destructor still releases the holder and waits for it.
  if (!fs::exists(ready)) error_ = "the holder never held " + path;
}

FileHolder::~FileHolder() {
  if (pid_ < 0) return;
  // Writing the release file ends the holder's wait; WaitFor kills it after 60 s.
  WriteFileBytes(release_, "go");
  int code = -1;
  WaitFor(pid_, 60000, &code);
}

std::string SourceDir() { return DROVIKSCAN_SOURCE_DIR; }

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Unhex(const std::string& hex) {
  std::string out;
  // Two hex digits per byte: "4142" gives "AB"; a lone last digit is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  // Every line ends with CRLF, the last one too; no lines give an empty string.
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

std::string HexBytes(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    // Example: "AB" gives "41 42".
    std::snprintf(b, sizeof b, "%02X", c);
    if (!out.empty()) out += ' ';
    out += b;
  }
  return out;
}

std::string FromCp932(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
  // Three output bytes per input byte is room enough for UTF-8; with no converter the bytes come
  // back unchanged.
  std::string out(bytes.size() * 3 + 1, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* to = &out[0];
  size_t outLeft = out.size();
  // On an invalid sequence iconv stops, and only the text converted so far is kept.
  iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  // The result is never empty: "a\nb" gives {"a","b"}, "a\n" gives {"a",""}, and "" gives {""}.
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Adding the process id gives each test process its own uid, well above usual account numbers.
unsigned PrivateUid() { return 1000000u + static_cast<unsigned>(getpid()); }

std::string RunAsNobody(const ProgramFolder& folder, RunOptions& options, unsigned uid) {
  // Without root nothing changes and the empty result lets the run go on as the current user.
  if (geteuid() != 0) return "";
  if (access("/usr/bin/setpriv", X_OK) != 0) return "running as root and no setpriv to drop it";
  const fs::path temp = fs::path(folder.root()).parent_path();
  // The temporary folder is opened to others so the other user can reach the program folder inside
  // it.
  if (chmod(temp.c_str(), 0755) != 0) return "cannot open the temp folder to nobody";
  // Every folder above it must let others pass, or nobody reaches nothing.
  for (fs::path p = temp.parent_path(); !p.empty(); p = p.parent_path()) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
      return "nobody cannot reach the temp folder " + temp.string() + " (" + p.string() +
             " is closed to others): set TMPDIR to a folder others may pass through";
    }
    // Stops after checking the filesystem root, whose parent is itself.
    if (p == p.parent_path()) break;
  }
  // What the run loads from the build tree goes beside it.
  const fs::path preload = temp / "preload" / fs::path(DROVIKSCAN_RUN_SHIM).filename();
  std::error_code ec;
  fs::create_directories(preload.parent_path(), ec);
  if (!fs::copy_file(DROVIKSCAN_RUN_SHIM, preload, fs::copy_options::overwrite_existing, ec)) {
    return "cannot copy the preload beside the program folder: " + ec.message();
  }
  chmod(preload.parent_path().c_str(), 0755);
  chmod(preload.c_str(), 0755);
  // lchown changes links themselves, not their targets; the program folder is changed after
  // everything in it.
  for (const auto& e : fs::recursive_directory_iterator(folder.root(), ec)) {
    if (lchown(e.path().c_str(), uid, uid) != 0) return "cannot chown " + e.path().string();
  }
  if (lchown(folder.root().c_str(), uid, uid) != 0) return "cannot chown the program folder";
  chmod(folder.exePath().c_str(), 0755);
  const std::string id = std::to_string(uid);
  // setpriv switches both user and group to the uid and drops supplementary groups before starting
  // the program.
  options.nativePrefix = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
  options.nativePreload = preload.string();
  // A coverage build writes its counters at exit: into the build tree they
  // could not go, and the complaint would land in the run's stderr.
  const std::string counters = (temp / "gcov").string();
  fs::create_directories(counters, ec);
  // The counters folder belongs to the uid, so it can write there; GCOV_PREFIX sends the counters
  // to it.
  if (chown(counters.c_str(), uid, uid) != 0) return "cannot chown " + counters;
  options.environment["GCOV_PREFIX"] = counters;
  return "";
}

}  // namespace e2e
