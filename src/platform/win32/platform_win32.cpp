// The Windows implementation of the seam: the ANSI API, as the product ships.
#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/hard_link.h"
#include "platform/platform.h"
#include "platform/win32/entry_name.h"

namespace platform {

const char kSeparator = '\\';
const char kDefaultIndexPath[] = ".\\data\\path";
const char kDefaultMainCommand[] = ".\\drovik.exe";
const char kRuleFilePath[] = ".\\ScanRule.ini";

namespace {
constexpr DWORD kPathBuffer = 520;
constexpr char kMainWindowClass[] = "drovikMainWindow";
constexpr UINT kQuitRequest = WM_APP + 4;
// How long a title update waits for the main window before giving up on it.
constexpr UINT kTitleTimeoutMs = 300;

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// The system's text for an error code, in the user's language, without the
// line break it ends with.
std::string SystemText(DWORD code) {
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                     FORMAT_MESSAGE_FROM_SYSTEM,
                 nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string out = text ? text : "";
  LocalFree(text);
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' ')) out.pop_back();
  if (out.empty()) out = "error " + std::to_string(code);
  return out;
}
const intptr_t kNoHandle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);

std::wstring Widen(const std::string& text, UINT codePage) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), length, &wide[0], n);
  return wide;
}

std::string Utf8Of(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int length = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &utf8[0], n, nullptr, nullptr);
  return utf8;
}
}  // namespace

// Process -----------------------------------------------------------------

std::string ExecutableFolder() {
  // The wide name: the narrow one turns what the code page cannot hold into
  // '?', a folder that does not exist.
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return std::string();
  path.resize(n);
  const size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return std::string();
  std::wstring folder = path.substr(0, slash);
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';  // a drive root keeps its separator
  std::string narrow;
  if (win32::NarrowExactly(folder.c_str(), GetACP(), &narrow) && narrow.size() < kPathBuffer) {
    return narrow;
  }
  std::wstring shortPath(32768, L'\0');
  const DWORD m = GetShortPathNameW(folder.c_str(), &shortPath[0], static_cast<DWORD>(shortPath.size()));
  if (m == 0 || m >= shortPath.size()) return std::string();
  shortPath.resize(m);
  if (win32::NarrowExactly(shortPath.c_str(), GetACP(), &narrow) && narrow.size() < kPathBuffer) {
    return narrow;
  }
  return std::string();
}

bool MakeCurrentFolder(const char* folder) { return *folder && SetCurrentDirectoryA(folder) != 0; }

namespace {

// Whether name, as a command line starts with it, names this very program:
// the program's path ends in it (or in it with ".exe") at a separator.
bool NamesOwnFile(const std::string& own, const std::string& name) {
  for (const std::string& candidate : {name, name + ".exe"}) {
    if (candidate.empty() || candidate.size() > own.size()) continue;
    const size_t at = own.size() - candidate.size();
    if (lstrcmpiA(own.c_str() + at, candidate.c_str()) != 0) continue;
    if (at == 0 || own[at - 1] == '\\' || candidate[0] == '\\') return true;
  }
  return false;
}

// Where the arguments start when the program was named without quotes: after
// the longest leading part that names the program's own file, so that
// "C:\My Tools\drovikScan.exe" is not taken for "C:\My" and an argument
// "Tools\drovikScan.exe". Null when no such part names it.
const char* AfterOwnName(const char* line) {
  char own[kPathBuffer] = {};
  const DWORD n = GetModuleFileNameA(nullptr, own, kPathBuffer);
  if (n == 0 || n >= kPathBuffer) return nullptr;
  const char* after = nullptr;
  for (size_t i = 0;; ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\0') {
      if (NamesOwnFile(own, std::string(line, i))) after = c ? line + i + 1 : line + i;
    }
    if (c == '\0') break;
  }
  return after;
}

}  // namespace

bool CommandArguments(std::string* args) {
  args->clear();
  LPSTR line = GetCommandLineA();
  if (!line) return false;
  LPSTR rest = PathGetArgsA(line);
  if (!rest) return false;
  if (line[0] != '"') {
    const char* after = AfterOwnName(line);
    if (after) rest = const_cast<LPSTR>(after);
  }
  args->assign(rest);
  return true;
}

namespace {

BOOL CALLBACK PressOkOfBox(HWND window, LPARAM pressed) {
  char name[16];
  const int n = GetClassNameA(window, name, sizeof name);
  HWND ok = GetDlgItem(window, IDOK);
  // The box is this thread's dialog with an OK button; the progress dialog has none.
  if (n <= 0 || lstrcmpA(name, "#32770") != 0 || !ok || !IsWindowVisible(window)) return TRUE;
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
  *reinterpret_cast<bool*>(pressed) = true;
  return FALSE;
}

// Runs inside the box's own loop, which dispatches the thread's timers. The
// timer goes once the box is pressed, which tells the caller who closed it.
VOID CALLBACK CloseUnansweredBox(HWND, UINT, UINT_PTR timer, DWORD) {
  bool pressed = false;
  EnumThreadWindows(GetCurrentThreadId(), PressOkOfBox, reinterpret_cast<LPARAM>(&pressed));
  if (pressed) KillTimer(nullptr, timer);
}

// MessageBoxW, pressed by a thread timer once limitMs have passed; true when
// the timer pressed it.
bool BoxWithLimit(const wchar_t* text, const wchar_t* caption, UINT type, unsigned limitMs) {
  const UINT_PTR timer = limitMs ? SetTimer(nullptr, 0, limitMs, CloseUnansweredBox) : 0;
  MessageBoxW(nullptr, text, caption, type);
  // A timer the callback has killed already cannot be killed again.
  return timer && !KillTimer(nullptr, timer);
}

}  // namespace

// Wide, like ShowMessage: the narrow text would lose what the user's language
// has and the code page lacks.
bool ShowLastError(unsigned timeLimitMs) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                     FORMAT_MESSAGE_FROM_SYSTEM,
                 nullptr, GetLastError(), LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&text), 0,
                 nullptr);
  const bool closedByItself = BoxWithLimit(text ? text : L"", L"Error", MB_ICONINFORMATION, timeLimitMs);
  LocalFree(text);
  return closedByItself;
}

// No caption of our own: the system's "Error", in the user's language.
bool ShowMessage(const std::string& utf8Text, unsigned timeLimitMs) {
  return BoxWithLimit(Widen(utf8Text, CP_UTF8).c_str(), nullptr, MB_OK, timeLimitMs);
}

bool UserLanguageIsJapanese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

void ExitNow(int code) { ExitProcess(static_cast<UINT>(code)); }

namespace {

// The program folder as the system resolves it (whole, long names, in one
// case), hashed: the same for every spelling of one folder.
std::wstring InstallationKey(const char* programFolder) {
  std::wstring folder = Widen(programFolder, CP_ACP);
  std::wstring full(32768, L'\0');
  DWORD n = GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  if (n > 0 && n < full.size()) folder.assign(full.data(), n);
  n = GetLongPathNameW(folder.c_str(), &full[0], static_cast<DWORD>(full.size()));
  if (n > 0 && n < full.size()) folder.assign(full.data(), n);
  std::wstring upper(folder.size() + 1, L'\0');
  const int m = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, folder.c_str(),
                             static_cast<int>(folder.size()), &upper[0], static_cast<int>(upper.size()));
  if (m > 0) folder.assign(upper.data(), static_cast<size_t>(m));
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (wchar_t c : folder) {
    hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211ull;
  }
  wchar_t text[17];
  for (int i = 15; i >= 0; --i, hash >>= 4) text[i] = L"0123456789abcdef"[hash & 15];
  text[16] = L'\0';
  return text;
}

}  // namespace

RunLock HoldInstallation(const char* programFolder, std::string* why) {
  const std::wstring key = L"drovikScan-run-" + InstallationKey(programFolder);
  // Global: one run per installation, whoever runs it; Local where this
  // session may make no global names.
  const std::wstring global = L"Global\\" + key;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, global.c_str());
  DWORD error = mutex ? ERROR_SUCCESS : GetLastError();
  if (!mutex && error == ERROR_ACCESS_DENIED) {
    // Made by another account: it may still be waited on, or it is that
    // account's run, or this session may not make the name at all.
    mutex = OpenMutexW(SYNCHRONIZE, FALSE, global.c_str());
    if (!mutex && GetLastError() == ERROR_ACCESS_DENIED) return RunLock::HeldByAnother;
  }
  if (!mutex) mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + key).c_str());
  if (!mutex) {
    *why = SystemText(GetLastError());
    return RunLock::Unavailable;
  }
  // Never released nor closed: the system abandons it as the process ends,
  // however it ends, and the next run takes it.
  const DWORD got = WaitForSingleObject(mutex, 0);
  if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) return RunLock::Taken;
  error = GetLastError();
  CloseHandle(mutex);
  if (got == WAIT_TIMEOUT) return RunLock::HeldByAnother;
  *why = SystemText(error);
  return RunLock::Unavailable;
}

bool ProcessIsRunning(unsigned long pid) {
  if (pid == 0) return true;  // the idle process: never one of ours
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Only an unknown id says "no such process"; a denied one belongs to someone.
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  // An ended process whose handle someone still holds is no longer running.
  const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

void SleepMilliseconds(unsigned ms) { Sleep(ms); }

// Read from memory the system keeps up to date, with no call into the kernel.
uint32_t CoarseMilliseconds() { return GetTickCount(); }

void Trace(const char* text) { OutputDebugStringA(text); }

// Text ----------------------------------------------------------------------

std::string NarrowToUtf8(const std::string& narrow) { return Utf8Of(Widen(narrow, CP_ACP)); }

bool EqualNoCase(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

void UppercaseInPlace(char* text) { CharUpperA(text); }

bool MatchSpec(const char* name, const char* pattern) {
  return PathMatchSpecA(name, pattern) != FALSE;
}

bool Utf16ToNarrow(const char16_t* text, size_t length, std::string* out) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units are wide characters here");
  const std::wstring wide(reinterpret_cast<const wchar_t*>(text), length);
  if (win32::NarrowExactly(wide.c_str(), GetACP(), out)) return true;
  *out = win32::NarrowLossily(wide.c_str(), GetACP());
  return false;
}

namespace {

// Characters of narrow text, as the system counts them (UTF-16 units).
size_t CharactersIn(const char* text, size_t length) {
  if (length == 0) return 0;
  const int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  return n > 0 ? static_cast<size_t>(n) : length;
}

}  // namespace

bool ExpandVariables(const char* text, std::string* out) {
  *out = text;
  // Any code page spends at most three bytes on a UTF-16 unit. Past its
  // limit the system fails without saying so in its result, or with a
  // wrong one: such a text is never handed to it.
  const size_t length = out->size();
  if (length > 3 * kMaxExpansionUnits || CharactersIn(text, length) > kMaxExpansionUnits) {
    return false;
  }
  // The result counts characters, the buffer bytes: room for three bytes
  // each, asked again once the count is known.
  size_t size = 3 * (length + 64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<char> buffer(size + 1, '\0');
    const DWORD n = ExpandEnvironmentStringsA(text, buffer.data(), static_cast<DWORD>(size));
    if (n == 0) return false;
    const size_t got = strnlen(buffer.data(), size);
    // Complete when the count, in bytes or in characters, is what arrived.
    const size_t characters = CharactersIn(buffer.data(), got);
    if (got < size && (n == got + 1 || n == characters + 1)) {
      if (characters > kMaxExpansionUnits) return false;
      out->assign(buffer.data(), got);
      return true;
    }
    // With room for what it asked, the expansion is past the system's limit.
    if (3 * static_cast<size_t>(n) <= size) return false;
    size = 3 * static_cast<size_t>(n);
  }
  return false;
}

const char* FindLastSeparator(const char* text) {
  const char* last = nullptr;
  for (const char* p = text; *p;) {
    if (*p == kSeparator) last = p;
    // A lead byte takes its trail byte along; one cut off by the end stands alone.
    p += IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(*p)) && p[1] ? 2 : 1;
  }
  return last;
}

bool EndsWithSeparator(const char* text) {
  const char* last = FindLastSeparator(text);
  return last && last[1] == '\0';
}

// Files -----------------------------------------------------------------------

std::string Utf8ToNarrow(const std::string& utf8) {
  if (utf8.empty()) return utf8;
  const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (wideLength <= 0) return std::string();
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], wideLength);
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, &narrow[0], length, nullptr, nullptr);
  return narrow;
}

std::string LocalTimeText(int64_t seconds) {
  // 100 ns ticks from 1601 to 1970.
  const ULONGLONG ticks = static_cast<ULONGLONG>(seconds) * 10000000ULL + 116444736000000000ULL;
  FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  FILETIME local;
  SYSTEMTIME t;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) return std::string();
  char text[32];
  wsprintfA(text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return text;
}

bool PathExists(const char* path) { return PathFileExistsA(path) != FALSE; }

std::string FullPath(const char* path) {
  std::vector<char> full(kPathBuffer);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = GetFullPathNameA(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) return std::string(full.data(), n);
    full.resize(n + 1);  // n counts the NUL when the buffer was short
  }
  return path;
}

bool NothingAt(const char* path) {
  if (!*path) return false;
  // As PathFileExistsA asks: no "insert a disk" box for an empty drive.
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS);
  const DWORD attributes = GetFileAttributesA(path);
  const DWORD error = GetLastError();
  SetErrorMode(mode);
  return attributes == INVALID_FILE_ATTRIBUTES && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
}

bool FileExists(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

InputFile::InputFile(const char* path)
    : handle_(reinterpret_cast<intptr_t>(
          CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {
  if (IsOpen()) return;
  error_ = GetLastError();
  missing_ = error_ == ERROR_FILE_NOT_FOUND || error_ == ERROR_PATH_NOT_FOUND;
  // Whatever the system says, a failure leaves a failure behind.
  if (error_ == 0) error_ = ERROR_GEN_FAILURE;
}

InputFile::~InputFile() {
  if (IsOpen()) CloseHandle(AsHandle(handle_));
}

bool InputFile::IsOpen() const { return handle_ != kNoHandle; }

bool InputFile::Missing() const { return missing_; }

bool InputFile::Failed() const { return error_ != 0 && !missing_; }

std::string InputFile::FailureText() const {
  return error_ ? SystemText(static_cast<DWORD>(error_)) : std::string();
}

bool InputFile::Locked() const {
  return error_ == ERROR_SHARING_VIOLATION || error_ == ERROR_LOCK_VIOLATION;
}

uint64_t InputFile::Size() const {
  LARGE_INTEGER size;
  if (!IsOpen() || !GetFileSizeEx(AsHandle(handle_), &size)) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

size_t InputFile::Read(char* dst, size_t n) {
  if (!IsOpen()) return 0;
  // ReadFile takes 32-bit counts.
  DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), dst, want, &got, nullptr)) {
    error_ = GetLastError();
    if (error_ == 0) error_ = ERROR_READ_FAULT;
    return 0;
  }
  return got;
}

OutputFile::OutputFile(const char* path)
    : handle_(reinterpret_cast<intptr_t>(CreateFileA(path, FILE_WRITE_DATA, FILE_SHARE_WRITE,
                                                     nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                                     nullptr))) {
  if (IsOpen()) return;
  error_ = GetLastError();
  if (error_ == 0) error_ = ERROR_GEN_FAILURE;
}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::IsOpen() const { return handle_ != kNoHandle; }

bool OutputFile::Write(const char* data, size_t n) {
  while (IsOpen() && n > 0) {
    DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD put = 0;
    if (!WriteFile(AsHandle(handle_), data, want, &put, nullptr)) {
      if (!error_) error_ = GetLastError();
      if (!error_) error_ = ERROR_WRITE_FAULT;
      return false;
    }
    // Nothing written, and no error said: a fault all the same.
    if (put == 0) {
      if (!error_) error_ = ERROR_WRITE_FAULT;
      return false;
    }
    data += put;
    n -= put;
  }
  return IsOpen();
}

bool OutputFile::Close() {
  if (!IsOpen()) return false;
  bool ok = FlushFileBuffers(AsHandle(handle_)) != 0;
  if (!ok && !error_) error_ = GetLastError();
  if (!CloseHandle(AsHandle(handle_))) {
    if (!error_) error_ = GetLastError();
    ok = false;
  }
  handle_ = kNoHandle;
  return ok;
}

std::string OutputFile::FailureText() const {
  return error_ ? SystemText(static_cast<DWORD>(error_)) : std::string();
}

std::string FolderOfFile(const char* path) {
  // The system takes '/' for '\\' in file paths; a trail byte 0x5C is no separator.
  const char* last = nullptr;
  for (const char* p = path; *p;) {
    if (*p == '\\' || *p == '/') last = p;
    p += IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(*p)) && p[1] ? 2 : 1;
  }
  if (last) return std::string(path, static_cast<size_t>(last - path));
  // "E:idx" lies in the current folder of drive E, which "E:." names.
  if (path[0] != '\0' && path[1] == ':') return std::string(path, 2) + ".";
  return ".";
}

// Links on Windows are rare and replaced as files; nothing to follow here.
std::string LinkTarget(const char* path) { return path; }

// The replacement inherits the folder's access rights, as a new file does.
void TakePermissionsOf(const char*, const char*) {}

bool ReplaceFileWith(const char* source, const char* target, std::string* why) {
  // Windows replaces no read-only file; Wine would, so it is refused here
  // alike: the user made it read-only to keep it.
  const DWORD attributes = GetFileAttributesA(target);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (why) *why = SystemText(ERROR_ACCESS_DENIED);
    return false;
  }
  if (MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  if (why) *why = SystemText(GetLastError());
  return false;
}

bool MakeHardLink(const char* existing, const char* name) {
  return CreateHardLinkA(name, existing, nullptr) != 0;
}

bool RemoveFile(const char* path) { return DeleteFileA(path) != 0; }

bool RemoveFileNobodyHolds(const char* path) {
  // Shared with no one: the open fails while a writer holds the file, and
  // what it opens goes as it is closed, so nothing comes between.
  HANDLE file = CreateFileA(path, DELETE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

std::string TemporaryNameIn(const char* folder, const char* prefix) {
  for (unsigned n = 0;; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "%s.%lu.%u.tmp", prefix, GetCurrentProcessId(), n);
    std::string path = std::string(folder) + kSeparator + name;
    if (!PathFileExistsA(path.c_str())) return path;
  }
}

bool FolderTakesNewFile(const char* folder, std::string* why) {
  const std::string path = TemporaryNameIn(folder, "drovikScan-check");
  // The system removes it as it is closed, even when the process is ended first.
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_DATA | DELETE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = SystemText(GetLastError());
    return false;
  }
  CloseHandle(file);
  return true;
}

// Folders ----------------------------------------------------------------------

bool IdentifyFolder(const char* path, FolderId* id) {
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return false;
  id->volume = info.dwVolumeSerialNumber;
  id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

FolderHandle::~FolderHandle() = default;

FolderHandle& FolderHandle::operator=(FolderHandle&& o) noexcept {
  handle_ = o.handle_;
  o.handle_ = -1;
  return *this;
}

void FolderHandle::Close() { handle_ = -1; }

namespace {

bool Widen(const std::string& text, std::wstring* wide) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0 && !text.empty()) return false;
  wide->assign(static_cast<size_t>(n), L'\0');
  return text.empty() ||
         MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &(*wide)[0], n) == n;
}

// The last part of the entry's short path; false when the system has none.
bool ShortNameOf(void* context, const wchar_t* longName, wchar_t* shortName, size_t capacity) {
  const std::wstring& folder = *static_cast<const std::wstring*>(context);
  const std::wstring path = folder + L'\\' + longName;
  wchar_t full[kPathBuffer * 2];
  const DWORD n = GetShortPathNameW(path.c_str(), full, sizeof full / sizeof full[0]);
  if (n == 0 || n >= sizeof full / sizeof full[0]) return false;
  const wchar_t* last = wcsrchr(full, L'\\');
  last = last ? last + 1 : full;
  if (wcslen(last) >= capacity) return false;
  wcscpy(shortName, last);
  return true;
}

ListFailure FailureOf(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                 error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY ||
                 error == ERROR_BAD_NETPATH
             ? ListFailure::NotFound
         : error == ERROR_ACCESS_DENIED ? ListFailure::AccessDenied
         : error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY ||
                 error == ERROR_OUTOFMEMORY || error == ERROR_NO_SYSTEM_RESOURCES
             ? ListFailure::Resource
             : ListFailure::Other;
}

struct FindHandle {
  HANDLE handle;
  ~FindHandle() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};

uint32_t AddName(FolderListing* out, const char* name, size_t length) {
  const uint32_t at = static_cast<uint32_t>(out->names.size());
  out->names.insert(out->names.end(), name, name + length + 1);
  return at;
}

// One found entry into *out.
void AddFound(const std::string& folder, std::wstring& wideFolder, const WIN32_FIND_DATAW& data,
              win32::NarrowName& narrow, FolderListing* out) {
  const win32::NameFit fit =
      win32::NarrowEntryName(data.cFileName, GetACP(), ShortNameOf, &wideFolder, &narrow);
  if (fit == win32::NameFit::kNone) {
    // No name in the code page opens it: say so, rather than lose it silently.
    out->passed.push_back(FolderListing::Passed{
        out->items.size(), PassedOverEntry{PassOver::OutsideCodePage, narrow.matchName},
        "drovikScan: passed over " + folder + kSeparator + narrow.matchName +
            ": the name does not fit the ANSI code page and has no short name\n"});
    return;
  }
  const size_t length = std::strcspn(narrow.name, "\r\n");
  if (narrow.name[length] != '\0') {
    // Written out, the name would add a line of its own to the index.
    std::string shown = narrow.name;
    for (char& c : shown) c = c == '\r' || c == '\n' ? '?' : c;
    out->passed.push_back(FolderListing::Passed{
        out->items.size(), PassedOverEntry{PassOver::LineBreak, shown},
        "drovikScan: passed over an entry of " + folder + kSeparator +
            ": its name holds CR or LF\n"});
    return;
  }
  const DWORD attributes = data.dwFileAttributes;
  FolderListing::Item item{0, 0, static_cast<uint32_t>(length),
                           (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
  item.name = AddName(out, narrow.name, length);
  item.matchName = fit == win32::NameFit::kExact ? item.name
                                                 : AddName(out, narrow.matchName,
                                                           std::strlen(narrow.matchName));
  out->items.push_back(item);
}

}  // namespace

bool ListFolder(const char* folder, const FolderListing*, const char*, FolderListing* out,
                ListingBudget* budget) {
  *out = FolderListing{};
  // The ANSI search never listed beyond its path limit; the wide one keeps that limit.
  out->failure = ListFailure::Other;
  if (std::strlen(folder) + 4 >= kPathBuffer) return false;
  const std::string narrowFolder = folder;
  std::wstring wideFolder;
  if (!Widen(narrowFolder, &wideFolder)) return false;
  const std::wstring pattern = wideFolder + L"\\*.*";
  WIN32_FIND_DATAW data;
  // Large fetches cut the round trips; systems that refuse them get the plain search.
  FindHandle find{FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH)};
  if (find.handle == INVALID_HANDLE_VALUE) find.handle = FindFirstFileW(pattern.c_str(), &data);
  if (find.handle == INVALID_HANDLE_VALUE) {
    out->failure = FailureOf(GetLastError());
    return false;
  }
  out->failure = ListFailure::None;
  win32::NarrowName narrow;
  // The budget hears of the growth every so many entries, as a large fetch brings them.
  constexpr size_t kEntriesPerPiece = 256;
  size_t sinceTold = 0;
  do {
    AddFound(narrowFolder, wideFolder, data, narrow, out);
    if (budget && ++sinceTold == kEntriesPerPiece) {
      sinceTold = 0;
      if (!budget->Grew(out->Bytes())) {
        *out = FolderListing{};
        out->failure = ListFailure::Other;
        return false;
      }
    }
  } while (FindNextFileW(find.handle, &data));
  out->listed = true;
  return true;
}

// Handles are not counted out to a process as POSIX counts its descriptors,
// and a listing holds none once read.
uint64_t OpenFileLimit() { return UINT64_MAX; }

// The stack a thread reserves comes from the exe's header; the 32-bit
// address space holds dozens of them.
void SetThreadStackSize(size_t) {}

// Settings files (INI) ----------------------------------------------------------

// The system reads the file at each lookup; what it cannot read it takes for
// missing, so the file is read once here to tell the two apart.
struct SettingsFile::Impl {
  std::string path;
  bool failed = false;
  bool locked = false;
  std::string failure;
};

SettingsFile::SettingsFile(const char* path) : impl_(new Impl) {
  impl_->path = path;
  InputFile in(path);
  char buffer[8192];
  while (in.IsOpen() && in.Read(buffer, sizeof buffer) > 0) {
  }
  impl_->failed = in.Failed();
  impl_->locked = in.Locked();
  impl_->failure = in.FailureText();
}

SettingsFile::~SettingsFile() { delete impl_; }

bool SettingsFile::Failed() const { return impl_->failed; }

std::string SettingsFile::FailureText() const { return impl_->failure; }

bool SettingsFile::Locked() const { return impl_->locked; }

bool SettingsFile::HasKey(const char* section, const char* key) const {
  // A missing key gives the fallback: no value can be both of these.
  return ReadString(section, key, "\x01") != "\x01" || ReadString(section, key, "\x02") != "\x02";
}

int32_t SettingsFile::ReadInt(const char* section, const char* key, int32_t fallback) const {
  return static_cast<int32_t>(GetPrivateProfileIntA(section, key, fallback, impl_->path.c_str()));
}

std::string SettingsFile::ReadString(const char* section, const char* key,
                                     const char* fallback) const {
  char value[kPathBuffer] = {};
  GetPrivateProfileStringA(section, key, fallback, value, kPathBuffer, impl_->path.c_str());
  return value;
}

bool SettingsFile::StoredInQuotes(const char* section, const char* key) const {
  // The section as the file holds it: the reader of one key takes the
  // quotes off, the reader of a section leaves them on.
  std::vector<char> lines(32768);
  GetPrivateProfileSectionA(section, lines.data(), static_cast<DWORD>(lines.size()), impl_->path.c_str());
  const auto trim = [](std::string text) {
    const char* blanks = " \t";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
  };
  const std::string name = trim(key);
  // The first line of that name answers, as it does for the key's reader.
  for (const char* line = lines.data(); *line; line += std::strlen(line) + 1) {
    const char* equals = std::strchr(line, '=');
    if (!EqualNoCase(trim(equals ? std::string(line, equals) : line).c_str(), name.c_str())) continue;
    if (!equals) return false;
    const std::string value = trim(equals + 1);
    return value.size() >= 2 && value.front() == '"' && value.back() == '"';
  }
  return false;
}

int32_t ReadIniInt(const char* file, const char* section, const char* key, int32_t fallback) {
  return static_cast<int32_t>(GetPrivateProfileIntA(section, key, fallback, file));
}

std::string ReadIniString(const char* file, const char* section, const char* key,
                          const char* fallback) {
  char value[kPathBuffer] = {};
  GetPrivateProfileStringA(section, key, fallback, value, kPathBuffer, file);
  return value;
}

bool WriteIniString(const char* file, const char* section, const char* key, const char* value) {
  return WritePrivateProfileStringA(section, key, value, file) != 0;
}

// The main program -------------------------------------------------------------

WindowRef FindMainWindow() {
  return reinterpret_cast<WindowRef>(FindWindowA(kMainWindowClass, nullptr));
}

std::vector<WindowRef> FindMainWindows() {
  std::vector<WindowRef> windows;
  for (HWND w = nullptr; (w = FindWindowExA(nullptr, w, kMainWindowClass, nullptr)) != nullptr;) {
    windows.push_back(reinterpret_cast<WindowRef>(w));
  }
  return windows;
}

bool PostCloseRequest(WindowRef window, std::string* why) {
  HWND w = reinterpret_cast<HWND>(window);
  if (PostMessageA(w, kQuitRequest, 0, 0)) return true;
  const DWORD error = GetLastError();
  if (!IsWindow(w)) return true;
  *why = SystemText(error);
  return false;
}

bool SetWindowTitle(WindowRef window, const char* text) {
  HWND w = reinterpret_cast<HWND>(window);
  DWORD_PTR result = 0;
  // A plain SetWindowTextA would wait for ever on a window that reads no messages.
  if (SendMessageTimeoutA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text),
                          SMTO_NORMAL | SMTO_ABORTIFHUNG, kTitleTimeoutMs, &result)) {
    return true;
  }
  return !IsWindow(w);
}

std::string WindowTitleUtf8(WindowRef window) {
  // Another process's window: the system answers from its own copy of the
  // title and sends the window nothing, so a hung window cannot hold us.
  wchar_t title[1024];
  const int n = GetWindowTextW(reinterpret_cast<HWND>(window), title, sizeof title / sizeof title[0]);
  return n > 0 ? Utf8Of(std::wstring(title, static_cast<size_t>(n))) : std::string();
}

bool SetWindowTitleUtf8(WindowRef window, const std::string& utf8Text) {
  HWND w = reinterpret_cast<HWND>(window);
  const std::wstring text = Widen(utf8Text, CP_UTF8);
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                          SMTO_NORMAL | SMTO_ABORTIFHUNG, kTitleTimeoutMs, &result)) {
    return true;
  }
  return !IsWindow(w);
}

bool LaunchProgram(const char* application, const char* commandLine, std::string* why) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  // The system may write into the command line it is given.
  std::vector<char> line(commandLine, commandLine + std::strlen(commandLine) + 1);
  if (!CreateProcessA(application, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    *why = SystemText(GetLastError());
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace platform
