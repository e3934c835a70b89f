// The POSIX layer: the same observable behaviour as the Windows build where
// the core depends on it, with '/' as the separator and UTF-8 as the code page.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <utility>

#include "platform/hard_link.h"
#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace platform {

const char kSeparator = '/';
const char kDefaultIndexPath[] = "./data/path";
const char kDefaultMainCommand[] = "./drovik.exe";
const char kRuleFilePath[] = "./ScanRule.ini";

namespace {
int g_argc = 0;
char** g_argv = nullptr;
}  // namespace

namespace posix {
void SetArguments(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}
}  // namespace posix

// Process -----------------------------------------------------------------

std::string ExecutableFolder() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool MakeCurrentFolder(const char* folder) { return *folder && chdir(folder) == 0; }

bool CommandArguments(std::string* args) {
  args->clear();
  if (!g_argv) return false;
  for (int i = 1; i < g_argc; ++i) {
    if (i > 1) *args += ' ';
    *args += g_argv[i];
  }
  return true;
}

// A box here is its text on stderr: it never waits, so it never needs to close.
bool ShowLastError(unsigned) {
  std::fprintf(stderr, "Error: %s\n", std::strerror(errno));
  return false;
}

bool ShowMessage(const std::string& utf8Text, unsigned) {
  std::fprintf(stderr, "%s\n", utf8Text.c_str());
  return false;
}

// The order in which the C library picks the messages' locale: the first of
// these that is set and not empty decides.
bool UserLanguageIsJapanese() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return std::strncmp(value, "ja", 2) == 0;
  }
  return false;
}

void ExitNow(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

RunLock HoldInstallation(const char* programFolder, std::string* why) {
  // The folder itself is locked, through a descriptor never closed: the
  // system lets go as the process ends, and no lock file is left behind.
  const int fd = open(programFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return RunLock::Unavailable;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return RunLock::Taken;
  const int error = errno;
  close(fd);
  if (error == EWOULDBLOCK) return RunLock::HeldByAnother;
  *why = std::strerror(error);
  return RunLock::Unavailable;
}

bool ProcessIsRunning(unsigned long pid) {
  // kill() takes 0 and negative ids for whole process groups: never ask with those.
  if (pid == 0 || pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return true;
  // EPERM: it exists, under another user.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

void SleepMilliseconds(unsigned ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// The coarse clock is read from the vDSO without entering the kernel.
uint32_t CoarseMilliseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u +
                               static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}

void Trace(const char* text) {
  static const bool enabled = [] {
    const char* v = std::getenv("DROVIKSCAN_TRACE");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  if (enabled) std::fputs(text, stderr);
}

// Text ----------------------------------------------------------------------

// The narrow code page here is UTF-8.
std::string NarrowToUtf8(const std::string& narrow) { return narrow; }

static inline unsigned char FoldAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool EqualNoCase(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    if (FoldAscii(*x) != FoldAscii(*y)) return false;
    if (!*x) return true;
  }
}

void UppercaseInPlace(char* text) {
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) *p = FoldAscii(*p);
}

bool Utf16ToNarrow(const char16_t* text, size_t length, std::string* out) {
  out->clear();
  bool exact = true;
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    if (high && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A lone surrogate is no character: UTF-8 has no form for it.
      *out += '?';
      exact = false;
      continue;
    }
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (c >> 18));
      *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return exact;
}

namespace {

// UTF-16 units of UTF-8 text, as the system counts the length of a text:
// one per character, two for one past U+FFFF.
size_t Utf16Units(const std::string& text) {
  size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The value of a variable, or null. The system has no variable with an empty
// name or one holding '=', and getenv would take "A=B" for A with a value
// that starts "B=". Names compare as the system's do, without regard to
// case; of several that differ in case alone, which the system never holds,
// the one spelled as asked wins, else the first in the environment.
const char* VariableValue(const std::string& name) {
  if (name.empty() || name.find('=') != std::string::npos) return nullptr;
  // One pass: a rule file may name a variable on every one of a million lines.
  const char* folded = nullptr;
  for (char** entry = environ; *entry; ++entry) {
    const char* text = *entry;
    size_t i = 0;
    bool exact = true;
    while (i < name.size() && text[i] && FoldAscii(static_cast<unsigned char>(text[i])) ==
                                             FoldAscii(static_cast<unsigned char>(name[i]))) {
      exact = exact && text[i] == name[i];
      ++i;
    }
    if (i != name.size() || text[i] != '=') continue;
    if (exact) return text + i + 1;
    if (!folded) folded = text + i + 1;
  }
  return folded;
}

}  // namespace

bool ExpandVariables(const char* text, std::string* out) {
  std::string expanded;
  for (const char* p = text; *p;) {
    const char* open = std::strchr(p, '%');
    if (!open) {
      expanded += p;
      break;
    }
    expanded.append(p, open);
    const char* close = std::strchr(open + 1, '%');
    if (!close) {
      expanded += open;
      break;
    }
    const char* value = VariableValue(std::string(open + 1, close));
    if (value) {
      expanded += value;
    } else {
      expanded.append(open, close + 1);
    }
    p = close + 1;
  }
  *out = text;
  if (Utf16Units(*out) > kMaxExpansionUnits || Utf16Units(expanded) > kMaxExpansionUnits) {
    return false;
  }
  *out = std::move(expanded);
  return true;
}

// UTF-8 never has the separator's byte inside a character: bytes will do.
const char* FindLastSeparator(const char* text) { return std::strrchr(text, kSeparator); }

bool EndsWithSeparator(const char* text) {
  const size_t length = std::strlen(text);
  return length > 0 && text[length - 1] == kSeparator;
}

// Files -----------------------------------------------------------------------

std::string Utf8ToNarrow(const std::string& utf8) { return utf8; }

std::string LocalTimeText(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local;
  char text[32] = "";
  if (localtime_r(&t, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

bool PathExists(const char* path) {
  struct stat st;
  return *path && stat(path, &st) == 0;
}

// The system keeps no such name; the text is joined to the current folder
// and its "." parts and doubled separators taken out. ".." stays: past a
// link the folder above is another than the text's.
std::string FullPath(const char* path) {
  if (!*path) return path;
  std::string whole;
  if (path[0] != '/') {
    char current[PATH_MAX];
    if (!getcwd(current, sizeof current)) return path;
    whole = current;
    whole += '/';
  }
  whole += path;
  std::string full;
  for (size_t at = 0; at < whole.size();) {
    size_t end = whole.find('/', at);
    if (end == std::string::npos) end = whole.size();
    if (end > at && whole.compare(at, end - at, ".") != 0) {
      full.append(1, '/').append(whole, at, end - at);
    }
    at = end + 1;
  }
  return full.empty() ? std::string("/") : full;
}

bool NothingAt(const char* path) {
  struct stat st;
  return *path && stat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool FileExists(const char* path) {
  struct stat st;
  return *path && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

InputFile::InputFile(const char* path) : handle_(open(path, O_RDONLY | O_CLOEXEC)) {
  if (handle_ < 0) {
    error_ = static_cast<unsigned long>(errno);
    missing_ = errno == ENOENT || errno == ENOTDIR;
    return;
  }
  struct stat st;
  // A folder opens on POSIX but is no file to read.
  const bool known = fstat(static_cast<int>(handle_), &st) == 0;
  if (!known || S_ISDIR(st.st_mode)) {
    error_ = known ? EISDIR : static_cast<unsigned long>(errno);
    close(static_cast<int>(handle_));
    handle_ = -1;
  }
}

InputFile::~InputFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

bool InputFile::IsOpen() const { return handle_ >= 0; }

bool InputFile::Missing() const { return missing_; }

bool InputFile::Failed() const { return error_ != 0 && !missing_; }

std::string InputFile::FailureText() const {
  return error_ ? std::strerror(static_cast<int>(error_)) : "";
}

// What a mandatory lock gives a reader; POSIX has no share modes.
bool InputFile::Locked() const { return error_ == EAGAIN || error_ == EWOULDBLOCK; }

uint64_t InputFile::Size() const {
  struct stat st;
  if (handle_ < 0 || fstat(static_cast<int>(handle_), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

size_t InputFile::Read(char* dst, size_t n) {
  if (handle_ < 0) return 0;
  for (;;) {
    ssize_t got = read(static_cast<int>(handle_), dst, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) {
      error_ = static_cast<unsigned long>(errno);
      return 0;
    }
  }
}

OutputFile::OutputFile(const char* path)
    : handle_(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
  if (handle_ < 0) {
    error_ = static_cast<unsigned long>(errno);
    return;
  }
  // Held while written, so that no sweep of leftovers takes it. Without
  // the lock the file is still written, only not guarded.
  flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB);
}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::IsOpen() const { return handle_ >= 0; }

bool OutputFile::Write(const char* data, size_t n) {
  if (handle_ < 0) return false;
  while (n > 0) {
    ssize_t put = write(static_cast<int>(handle_), data, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (!error_) error_ = static_cast<unsigned long>(errno);
      return false;
    }
    data += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool OutputFile::Close() {
  if (handle_ < 0) return false;
  bool ok = fsync(static_cast<int>(handle_)) == 0;
  if (!ok && !error_) error_ = static_cast<unsigned long>(errno);
  if (close(static_cast<int>(handle_)) != 0) {
    if (!error_) error_ = static_cast<unsigned long>(errno);
    ok = false;
  }
  handle_ = -1;
  return ok;
}

std::string OutputFile::FailureText() const {
  return error_ ? std::strerror(static_cast<int>(error_)) : "";
}

std::string FolderOfFile(const char* path) {
  const char* last = std::strrchr(path, kSeparator);
  if (!last) return ".";
  return std::string(path, static_cast<size_t>(last - path));
}

std::string LinkTarget(const char* path) {
  char resolved[PATH_MAX];
  struct stat st;
  // A missing file, or one that is no link: written where it is named.
  if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode) || !realpath(path, resolved)) return path;
  return resolved;
}

void TakePermissionsOf(const char* model, const char* path) {
  struct stat st;
  if (stat(model, &st) == 0) chmod(path, st.st_mode & 07777);
}

bool ReplaceFileWith(const char* source, const char* target, std::string* why) {
  if (rename(source, target) == 0) return true;
  if (why) *why = std::strerror(errno);
  return false;
}

bool MakeHardLink(const char* existing, const char* name) { return link(existing, name) == 0; }

bool RemoveFile(const char* path) { return unlink(path) == 0; }

bool RemoveFileNobodyHolds(const char* path) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat held, named;
  // Removed by name only while that name is still the file locked here.
  const bool removed = fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
                       flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path, &named) == 0 &&
                       named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
                       unlink(path) == 0;
  close(fd);
  return removed;
}

std::string TemporaryNameIn(const char* folder, const char* prefix) {
  for (unsigned n = 0;; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "%s.%ld.%u.tmp", prefix, static_cast<long>(getpid()), n);
    std::string path = std::string(folder) + kSeparator + name;
    if (!PathExists(path.c_str())) return path;
  }
}

bool FolderTakesNewFile(const char* folder, std::string* why) {
  const std::string path = TemporaryNameIn(folder, "drovikScan-check");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  // Gone at once: the name is seen no longer than the check takes.
  unlink(path.c_str());
  close(fd);
  return true;
}

// Folders ----------------------------------------------------------------------

bool IdentifyFolder(const char* path, FolderId* id) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  id->volume = static_cast<uint64_t>(st.st_dev);
  id->index = static_cast<uint64_t>(st.st_ino);
  return true;
}

FolderHandle::~FolderHandle() { Close(); }

FolderHandle& FolderHandle::operator=(FolderHandle&& o) noexcept {
  if (this != &o) {
    Close();
    handle_ = o.handle_;
    o.handle_ = -1;
  }
  return *this;
}

void FolderHandle::Close() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
}

namespace {

// The record getdents64 fills; glibc declares no type for it.
struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

ListFailure FailureOf(int error) {
  return error == ENOENT || error == ENOTDIR       ? ListFailure::NotFound
         : error == EACCES || error == EPERM       ? ListFailure::AccessDenied
         : error == EMFILE || error == ENFILE || error == ENOMEM ? ListFailure::Resource
                                                   : ListFailure::Other;
}

uint32_t AddName(FolderListing* out, const char* name, size_t length) {
  const uint32_t at = static_cast<uint32_t>(out->names.size());
  out->names.insert(out->names.end(), name, name + length + 1);
  return at;
}

// One record of the listing into *out; fd is the folder's own.
void AddRecord(int fd, const std::string& folder, const LinuxDirent64& d, FolderListing* out) {
  const char* name = d.d_name;
  // The length up to a line break costs no more than the length itself.
  const size_t length = std::strcspn(name, "\r\n");
  if (name[length] != '\0') {
    // Written out, the name would add a line of its own to the index.
    std::string shown = name;
    for (char& c : shown) c = c == '\r' || c == '\n' ? '?' : c;
    out->passed.push_back(FolderListing::Passed{
        out->items.size(), PassedOverEntry{PassOver::LineBreak, shown},
        "drovikScan: passed over an entry of " + folder + ": its name holds CR or LF\n"});
    return;
  }
  unsigned char type = d.d_type;
  if (type == DT_UNKNOWN) {
    struct stat st;
    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
  }
  FolderListing::Item item{0, 0, static_cast<uint32_t>(length), type == DT_DIR, type == DT_LNK};
  if (type == DT_LNK) {
    struct stat st;
    item.isFolder = fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  }
  item.name = item.matchName = AddName(out, name, length);
  out->items.push_back(item);
}

bool IsDots(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

bool ListFolder(const char* folder, const FolderListing* parent, const char* name,
                FolderListing* out, ListingBudget* budget) {
  *out = FolderListing{};
  // The folder as joined with a separator, so "" (the root rule "/") lists "/".
  const std::string joined = std::string(folder) + kSeparator;
  // Opened relative to its parent, the path is not looked up again from the root.
  const int fd = parent && name && parent->handle.get() >= 0
                     ? openat(static_cast<int>(parent->handle.get()), name,
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                     : open(joined.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    out->failure = FailureOf(errno);
    return false;
  }
  FolderHandle handle(fd);
  alignas(LinuxDirent64) char buffer[32768];
  bool folders = false;
  for (bool first = true;; first = false) {
    const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    // An error part-way ends the listing with what it gave, as readdir does.
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const LinuxDirent64& d = *reinterpret_cast<const LinuxDirent64*>(buffer + at);
      at += d.d_reclen;
      const size_t before = out->items.size();
      AddRecord(fd, joined, d, out);
      if (out->items.size() > before && out->items.back().isFolder && !IsDots(d.d_name)) {
        folders = true;
      }
    }
    // Most folders come whole in the first piece: the budget hears only of
    // those that take more, which is where holding them costs.
    if (budget && !first && !budget->Grew(out->Bytes())) {
      *out = FolderListing{};
      out->failure = ListFailure::Other;
      return false;
    }
  }
  out->listed = true;
  if (folders) out->handle = std::move(handle);
  return true;
}

void SetThreadStackSize(size_t bytes) {
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) != 0) return;
  const size_t least = static_cast<size_t>(PTHREAD_STACK_MIN);
  pthread_attr_setstacksize(&attributes, bytes < least ? least : bytes);
  pthread_setattr_default_np(&attributes);
  pthread_attr_destroy(&attributes);
}

uint64_t OpenFileLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return limit.rlim_cur;
}

// The main program: there is none on POSIX ------------------------------------

WindowRef FindMainWindow() { return 0; }
std::vector<WindowRef> FindMainWindows() { return {}; }
bool PostCloseRequest(WindowRef, std::string*) { return true; }
bool SetWindowTitle(WindowRef, const char*) { return true; }
std::string WindowTitleUtf8(WindowRef) { return std::string(); }
bool SetWindowTitleUtf8(WindowRef, const std::string&) { return true; }
bool LaunchProgram(const char*, const char*, std::string* why) {
  *why = "there is no main program on this system";
  return false;
}

}  // namespace platform
