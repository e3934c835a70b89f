// End-to-end harness: the built program in a temp program folder of its own,
// run natively or as the Windows exe under Wine, behind one interface.
#ifndef DROVIKSCAN_TESTS_E2E_HARNESS_H_
#define DROVIKSCAN_TESTS_E2E_HARNESS_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// What a message box showed. Natively a box is its text on stderr, so only
// the text is known; under Wine the prober reads the real box.
struct MessageBoxSeen {
  // Bytes as the box holds them: UTF-8 natively; under Wine in the ANSI code
  // page (CP932 in the Japanese locale), or UTF-8 when read through the wide
  // API (RunOptions::boxTextUtf8).
  std::string text;
  std::string caption;  // Wine only
  std::vector<std::string> buttons;  // visible button texts; Wine only
  bool icon = false;    // Wine only
  bool answered = false;  // Wine: pressed and gone
  // Wine, with RunOptions::boxWatchMs: the box went away by itself, unanswered,
  // and how long it stayed after the prober found it.
  bool goneByItself = false;
  int shownMs = -1;
  // Wine, with RunOptions::fileAtBox: whether that file existed while the
  // box was up.
  bool fileAtBox = false;
};

struct RunOptions {
  // Text after the program name and one blank; empty for none. Natively it
  // is passed as one argument, which the program joins back to the same text.
  std::string arguments;
  // Current folder for the run (a Linux path); empty for the program folder.
  std::string currentFolder;
  // Answer a message box (Wine: run the prober beside the program).
  bool expectMessageBox = false;
  // Wine: the prober leaves the box alone this long after it finds it, and
  // answers it only if it is still there then (a box that closes by itself
  // when nobody answers). The run is given this much longer.
  int boxWatchMs = 0;
  // The user's locale, which decides the language of the program's words:
  // natively LC_ALL; under Wine the locale Wine starts in (code page and
  // user interface language), for the program and the prober alike.
  std::string locale = "ja_JP.UTF-8";
  // When not empty, the user interface language alone (LC_MESSAGES), apart
  // from the code page that locale gives (LC_CTYPE).
  std::string messagesLocale;
  // Wine: the prober reads the box through the wide API, as UTF-8.
  bool boxTextUtf8 = false;
  // Wine: a file (a Linux path) whose presence the prober notes when it
  // finds the box.
  std::string fileAtBox;
  // Natively, the program is started through this command (e.g. setpriv, to
  // run it as another user); ignored under Wine.
  std::vector<std::string> nativePrefix;
  // Natively a preload lets the run skip its one-second pause for the main
  // program (run_shim.cpp); a test that needs the pause keeps it.
  bool keepPause = false;
  // Natively: folder listings give no entry types, through the same preload
  // (RunResult::entryTypesCleared tells how many it cleared).
  bool unknownEntryTypes = false;
  // Natively, the preload's path when the run cannot read the build's own
  // (a run as another user, which may not reach the build tree).
  std::string nativePreload;
  // Variables set in the program's environment (under Wine, Wine hands the
  // Linux environment on to the Windows side).
  std::map<std::string, std::string> environment;
  // The folder beside the program folder that takes the harness's own files
  // for the run (its output, trace, box report): runs at the same time each
  // need one of their own.
  std::string harnessFolder = "harness";
};

struct RunResult {
  int exitCode = -1;
  bool timedOut = false;
  std::string stderrText;  // the process's stderr (under Wine: the tracer's and Wine's)
  // The debugger output: natively stderr with tracing on; under Wine the
  // strings the tracer caught, one item per OutputDebugStringA call.
  std::vector<std::string> traceEvents;
  std::string trace;       // the events joined
  bool boxShown = false;
  MessageBoxSeen box;
  std::string diagnostics;  // what to print when an expectation fails
  // Natively, with RunOptions::unknownEntryTypes: the listing records whose
  // entry types the preload cleared.
  uint64_t entryTypesCleared = 0;
};

class Backend;

// A fresh program folder with the program copied in, inside a temp folder
// of its own that is removed at the end. `name` is the program folder's own
// name (UTF-8, as Linux holds it).
class ProgramFolder {
 public:
  explicit ProgramFolder(const Backend& backend, const std::string& name = "app");
  ~ProgramFolder();
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  const Backend& backend() const { return backend_; }
  const std::string& root() const { return root_; }
  // A folder beside the program folder (made on first use), for runs from
  // elsewhere and for the harness's own files.
  std::string Beside(const std::string& name) const;
  // Linux path of something inside the folder.
  std::string Path(const std::string& relative) const;
  // The same, as the program under test writes it (Z:\… under Wine).
  std::string RulePath(const std::string& relative) const;
  const std::string& exePath() const { return exe_; }

  void Write(const std::string& relative, const std::string& bytes) const;
  void MakeFolder(const std::string& relative) const;
  // Makes empty files (and their folders) for every relative path; a path
  // ending in '/' makes a folder.
  void MakeTree(const std::vector<std::string>& relatives) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  const Backend& backend_;
  std::string temp_;
  std::string root_;
  std::string exe_;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string Name() const = 0;
  // Empty when the backend can run; otherwise why it cannot.
  virtual std::string Unavailable() const = 0;
  // The program to copy into a program folder, and its file name there.
  virtual std::string ProgramSource() const = 0;
  virtual std::string ProgramFileName() const = 0;
  // The path separator the program joins with.
  virtual char Separator() const = 0;
  // A Linux absolute path as the program sees it.
  virtual std::string ProgramPath(const std::string& linuxPath) const = 0;
  // The defaults the program writes for PathFilePath/DelimiterString and drovikCommandLine.
  virtual std::string DefaultIndexSetting() const = 0;
  virtual std::string DefaultMainCommand() const = 0;
  // "ScanRule.ini が見つかりませんでした" in the program's code page: what a
  // run in the default (Japanese) locale shows when the rule file is missing.
  virtual std::string RuleFileMissingText() const = 0;
  // Runs the program. With DROVIKSCAN_E2E_SCAN_THREADS=N in the tests'
  // environment, its settings file holds "ScanThreads=N" for the run: the
  // line goes in before and comes out after, so that every byte a test
  // compares is what it would be without it, and a suite run this way shows
  // that N threads give what the default gives.
  RunResult Run(const ProgramFolder& folder, const RunOptions& options) const;

 protected:
  virtual RunResult RunProgram(const ProgramFolder& folder, const RunOptions& options) const = 0;

 public:
  // The CR LF lines of a file in the folder that open nothing when the
  // program's platform opens them (under Wine: GetFileAttributesA).
  virtual std::vector<std::string> LinesThatDoNotOpen(const ProgramFolder& folder,
                                                      const std::string& relative) const = 0;
};

std::unique_ptr<Backend> MakeNativeBackend();
std::unique_ptr<Backend> MakeWineBackend();
std::unique_ptr<Backend> MakeBackend(const std::string& name);  // "Native" or "Wine"

// As root, permission bits deny nothing: the native program then runs as
// nobody, owning its program folder, with a copy of the preload beside it
// (the build tree may lie where nobody cannot reach, such as a 0700 home).
// Returns why it cannot, or "". A limit on processes counts every process of
// the user, so a run under one takes a uid of its own (uid != 65534): other
// tests run as nobody at the same time.
std::string RunAsNobody(const ProgramFolder& folder, RunOptions& options, unsigned uid = 65534);

// A uid no other process uses: this test process's own, far above any account.
unsigned PrivateUid();

// Processes beside the tests ---------------------------------------------------

// The environment that preloads run_shim.cpp into a native run, as the
// harness does for every one.
// `preload` is the shim's path; empty for the build's own.
std::map<std::string, std::string> NativeShimEnvironment(bool keepPause, bool unknownEntryTypes = false,
                                                         const std::string& preload = "");

// Changes to the tests' own environment for a started process.
struct Environment {
  std::map<std::string, std::string> set;
  std::vector<std::string> unset;
};

// Starts argv[0] in its own process group with stdin from /dev/null and
// stdout/stderr into files. Returns the process id, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd, const Environment& env,
            const std::string& stdoutPath, const std::string& stderrPath);

// Waits for the process; on timeout kills its whole group and says so.
// exitCode is the code, or 128 + signal (-1 on a timeout or a lost child).
bool WaitFor(pid_t pid, int timeoutMs, int* exitCode);

// Another program that holds a file open until the object goes: under Wine
// the holder helper (tests/win32/holder.cpp) with the given share mode, as an
// editor, a viewer, a sync tool or another run holds one; natively a process
// that holds the file locked, as a run holds a file it writes (the share
// mode plays no part there). The file is made when missing.
class FileHolder {
 public:
  FileHolder(const ProgramFolder& folder, const std::string& relative, const std::string& share);
  ~FileHolder();
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  // "" once the file is held; otherwise why not.
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string release_;
  std::string error_;
};

// Files and bytes -------------------------------------------------------------

// The source tree the tests were built from.
std::string SourceDir();

// The whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Two hex digits a byte back to the bytes.
std::string Unhex(const std::string& hex);

// Lines joined with CR LF after each one, as the index is written.
std::string CrLfLines(const std::vector<std::string>& lines);
// Bytes as space-separated hex, for failure messages about code-page text.
std::string HexBytes(const std::string& bytes);
// Code page 932 text (what the Japanese Windows build writes and shows) as
// UTF-8; the bytes as they are when they do not convert.
std::string FromCp932(const std::string& bytes);
// The text cut at each LF; a last line without one counts too.
std::vector<std::string> Lines(const std::string& text);

}  // namespace e2e

#endif  // DROVIKSCAN_TESTS_E2E_HARNESS_H_
