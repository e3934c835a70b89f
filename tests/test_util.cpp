/*
 * Test helpers. TempFolder makes a unique folder under the system temp directory with mkdtemp and
 * deletes that tree when destroyed. TraceCapture points the stderr descriptor at a temp file while
 * it lives. InChildAsNobody forks and runs a body, dropping to the nobody user when run as root.
 */
#include "test_util.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testutil {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "drovikscan-test-XXXXXX").string();
  char* made = mkdtemp(&pattern[0]);
  // mkdtemp fills in the XXXXXX in place and returns null on failure, which leaves path_ empty,
  // and the destructor then removes nothing.
  path_ = made ? made : "";
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

void TempFolder::MakeFolder(const std::string& relative) const {
  fs::create_directories(*this / relative);
}

void TempFolder::WriteFile(const std::string& relative, const std::string& bytes) const {
  fs::path p = *this / relative;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempFolder::ReadFile(const std::string& relative) const {
  std::ifstream in(*this / relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempFolder::Exists(const std::string& relative) const {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling symlink counts as existing.
  return fs::exists(fs::symlink_status(*this / relative, ignored));
}

std::vector<std::string> Items(const drovik::StringList& list) {
  std::vector<std::string> items;
  for (uint32_t i = 0; i < list.count(); ++i) items.emplace_back(list[i]);
  return items;
}

drovik::StringList ListOf(const std::vector<std::string>& items) {
  drovik::StringList list = drovik::StringList::Create(2);
  for (const std::string& s : items) list.Append(s.c_str());
  return list;
}

// The program reads its trace switch once per process, so it is set before any test runs.
static const bool kTraceOn = setenv("DROVIKSCAN_TRACE", "1", 1) == 0;

TraceCapture::TraceCapture() {
  (void)kTraceOn;
  char name[] = "/tmp/drovikscan-trace-XXXXXX";
  int fd = mkstemp(name);
  file_ = name;
  // Flushing first sends text that is already buffered to the real stderr rather than into the
  // capture.
  std::fflush(stderr);
  savedFd_ = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  // Descriptor 2 now holds the file open, so the descriptor from mkstemp is no longer needed.
  close(fd);
}

TraceCapture::~TraceCapture() {
  if (savedFd_ >= 0) {
    std::fflush(stderr);
    dup2(savedFd_, STDERR_FILENO);
    close(savedFd_);
  }
  unlink(file_.c_str());
}

std::string TraceCapture::Take() {
  // The file is read from its start each time and never emptied, so each call returns all output
  // written since construction.
  std::fflush(stderr);
  std::ifstream in(file_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

#ifdef DROVIKSCAN_COVERAGE
extern "C" void __gcov_dump(void);
#endif

bool InChildAsNobody(const std::string& folder, const std::function<bool()>& body) {
  const bool root = geteuid() == 0;
  if (root) {
    constexpr uid_t kNobody = 65534;
    // lchown changes a symlink itself rather than its target.
    if (lchown(folder.c_str(), kNobody, kNobody) != 0) return false;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
      if (lchown(e.path().c_str(), kNobody, kNobody) != 0) return false;
    }
  }
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // The saved ids stay root's, so that a coverage build can write its
    // counters into the root-owned build folder once the body is done.
    if (root && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 0) != 0 ||
                 setresuid(65534, 65534, 0) != 0)) {
      // Exit code 2 marks a failed switch of ids, and the parent turns any nonzero code into
      // false.
      _exit(2);
    }
    const bool ok = body();
#ifdef DROVIKSCAN_COVERAGE
    // _exit skips the counters' dump.
    if (root && (setresuid(-1, 0, -1) != 0 || setresgid(-1, 0, -1) != 0)) _exit(2);
    __gcov_dump();
#endif
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  // A child killed by a signal, or one exiting with 1 or 2, yields false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testutil
