// The one seam between drovikScan and the operating system. Everything that
// touches the OS goes through here; win32/ is the product, posix/ our own layer.
#ifndef DROVIKSCAN_PLATFORM_PLATFORM_H_
#define DROVIKSCAN_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Joins, root rules and the trailing-separator strip use this byte.
extern const char kSeparator;
// Defaults that name files relative to the program folder.
extern const char kDefaultIndexPath[];    // ".\data\path"
extern const char kDefaultMainCommand[];  // ".\drovik.exe"
extern const char kRuleFilePath[];        // ".\ScanRule.ini"

// Process -----------------------------------------------------------------

// The program itself: the platform's entry point runs it and ends the process
// with its result. Defined above the seam, by the run sequence.
int ProgramMain();

// Folder of the running executable, without a trailing separator (a root
// keeps it), in a form the narrow API opens (a short name where the long one
// does not fit the code page). Empty when the platform cannot say.
std::string ExecutableFolder();
bool MakeCurrentFolder(const char* folder);
// The argument text after the program name (the whole name, even when it
// holds a blank and came without quotes). False when the platform gives no
// command line at all.
bool CommandArguments(std::string* args);
// The boxes below wait for OK; with a time limit (not 0) a box nobody
// answers closes by itself after that many milliseconds, as if OK had been
// pressed, and the call returns true. A run that may be unattended (a
// scheduled task, a logged-off session) must not wait for ever on a box no
// one can see.
//
// The system's text for the last error, in a box captioned "Error".
bool ShowLastError(unsigned timeLimitMs = 0);
// A message box with the platform's default caption and one OK button. The
// text is UTF-8, so that it reads right whatever the narrow code page.
bool ShowMessage(const std::string& utf8Text, unsigned timeLimitMs = 0);
// Whether the user reads the program's words in Japanese: the language of
// the user's interface, not the narrow code page.
bool UserLanguageIsJapanese();
[[noreturn]] void ExitNow(int code);
// Whether this run is the only one of its installation.
enum class RunLock { Taken, HeldByAnother, Unavailable };
// Holds the installation whose program folder this is until the process
// ends, however it ends: another run of it meanwhile gets HeldByAnother.
// The folder counts as the system resolves it, so two spellings of one
// folder are one installation. Unavailable, with the system's reason, when
// the system cannot say.
RunLock HoldInstallation(const char* programFolder, std::string* why);
// Whether a process with this id exists now. True as well when the system
// cannot tell (no right to ask, an id it never gives out), so that a caller
// removing what ended processes left behind never touches a live one's.
bool ProcessIsRunning(unsigned long pid);
void SleepMilliseconds(unsigned ms);
// A millisecond clock cheap enough to read at every folder entry: no system
// call, coarse (it moves in steps of a few milliseconds, up to 16 on
// Windows) and wrapping around every 49 days, so only the difference of two
// readings, taken as unsigned, means anything.
uint32_t CoarseMilliseconds();
// Debugger output (stderr on POSIX when DROVIKSCAN_TRACE is set).
void Trace(const char* text);

// Text ----------------------------------------------------------------------

// Text in the narrow code page (a path, the system's reason) as UTF-8.
std::string NarrowToUtf8(const std::string& narrow);

// Case-insensitive equality of two whole strings, as the system compares names.
bool EqualNoCase(const char* a, const char* b);
// Uppercases in place, as the system does for the narrow code page.
void UppercaseInPlace(char* text);
// Wildcard match of a name or path against one pattern specification.
bool MatchSpec(const char* name, const char* pattern);

// The narrow code page's form of length UTF-16 units (no NUL among them).
// False when some character has no exact counterpart there (no best fit: a
// look-alike would name another folder), or is no character at all (a lone
// surrogate); out then holds a readable text with '?' for each of those.
bool Utf16ToNarrow(const char16_t* text, size_t length, std::string* out);
// The longest text, and expansion, that ExpandVariables handles: in UTF-16
// units, without the terminating NUL, as the system counts.
constexpr size_t kMaxExpansionUnits = 32766;
// text with every %NAME% that names a set environment variable replaced by
// its value, as the system expands it (names compare without regard to
// case; natively, where two differ in case alone, the exact spelling wins).
// A name that is not set stays as written, '%' and all, and the scan goes on
// after its closing '%'; a '%' with no closing one stays. False, out holding
// text as written, when text or its expansion passes kMaxExpansionUnits.
bool ExpandVariables(const char* text, std::string* out);

// Path text is walked by characters of the narrow code page from its start:
// in a double-byte code page a character's second byte may have the
// separator's value (in 932, ソ is 83 5C and 表 95 5C), so a byte test would
// cut such a character in two.
//
// True when the last character of text is the separator.
bool EndsWithSeparator(const char* text);
// The last separator character in text; null when there is none.
const char* FindLastSeparator(const char* text);

// UTF-8 text (the program's own fixed texts) in the narrow code page; a
// character the code page lacks becomes '?'.
std::string Utf8ToNarrow(const std::string& utf8);
// A time given in seconds since 1970 as "YYYY-MM-DD hh:mm:ss", local time.
std::string LocalTimeText(int64_t seconds);

// Files -----------------------------------------------------------------------

bool PathExists(const char* path);
// path as the system resolves it against the current folder, which is the
// program folder for the whole run: what a message shows, so that the user
// finds the file from anywhere. Never used to open anything; path itself
// when the system cannot say.
std::string FullPath(const char* path);
// True only when the system says that nothing is at path (not found), so
// that nothing below it can be either; false when something is there or the
// system cannot tell (a folder one may not look into may still hold paths
// that can be reached).
bool NothingAt(const char* path);
// An existing file, not a folder.
bool FileExists(const char* path);

// A file opened for reading; closed by the destructor. Others may hold it
// open for writing or deleting meanwhile: an editor or a sync tool often does.
class InputFile {
 public:
  explicit InputFile(const char* path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  bool IsOpen() const;
  // The open failed because there is no such file (or folder on its way).
  bool Missing() const;
  uint64_t Size() const;
  // Reads up to n bytes; returns how many arrived: 0 at the end and on an
  // error, which Failed tells apart.
  size_t Read(char* dst, size_t n);
  // The file is there but the open or a read failed.
  bool Failed() const;
  // The system's text for that failure, in the narrow code page.
  std::string FailureText() const;
  // The failure is another program's hold on the file (it was opened
  // sharing no reading, or a part of it is locked): closing that program
  // mends it.
  bool Locked() const;

 private:
  intptr_t handle_;
  unsigned long error_ = 0;  // of the failure; 0 while there is none
  bool missing_ = false;
};

// A file created (or truncated) for writing; closed by the destructor.
// While open it is held against RemoveFileNobodyHolds.
class OutputFile {
 public:
  explicit OutputFile(const char* path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  bool IsOpen() const;
  bool Write(const char* data, size_t n);
  // Closes the file; false when anything written may not have reached it.
  bool Close();
  // The system's text for the first failure of the open, a write or the
  // close, in the narrow code page; "" while there is none.
  std::string FailureText() const;

 private:
  intptr_t handle_;
  unsigned long error_ = 0;  // of the first failure; 0 while there is none
};

// The folder that holds the file at path, with no separator at its end, so
// that one separator joins a name to it ("" for the root folder, "." for a
// bare name). Every separator the system accepts counts.
std::string FolderOfFile(const char* path);
// The file that writing to path means: the target of a link, followed, so
// that replacing it keeps the link; path itself otherwise.
std::string LinkTarget(const char* path);
// Gives path the permission bits of model, where the system has such bits:
// a replacement is then no more open than the file it replaces.
void TakePermissionsOf(const char* model, const char* path);
// Replaces `target` by `source` in one step, the old target gone only when
// the new one is in place. False, with the system's reason in *why when why
// is given, when nothing changed.
bool ReplaceFileWith(const char* source, const char* target, std::string* why = nullptr);
// Makes `backup` hold what `file` holds now: another name for the file where
// the file system has them, a copy otherwise, made as `spare` (a free name
// beside backup) and then put in backup's place in one step. False, with
// the system's reason, when none could be made: backup is then as it was.
bool KeepBackupOf(const char* file, const char* backup, const char* spare, std::string* why);
bool RemoveFile(const char* path);
// Removes the file unless a running program holds it open, as a run holds
// every OutputFile it writes: what a killed run left goes, a live run's
// file stays, whatever its name says. False when it stays.
bool RemoveFileNobodyHolds(const char* path);
// A temporary file name in `folder` that no other file has, for `prefix`.
std::string TemporaryNameIn(const char* folder, const char* prefix);
// Whether a new file can be made in folder now: one of a name no other file
// has is created there and removed again. False, with the system's reason,
// when the folder is missing or refuses it.
bool FolderTakesNewFile(const char* folder, std::string* why);

// Folders ----------------------------------------------------------------------

struct FolderEntry {
  const char* name;       // joined into paths; valid until the next call of Next
  const char* matchName;  // tested against patterns: the name as the user knows it
  size_t nameLength;      // of name, in bytes
  bool isFolder;          // lists as a folder (followed through links)
  bool isLink;            // reached through a link, reparse point or junction
};

// Identity of a folder on its volume, for loop detection.
struct FolderId {
  uint64_t volume;
  uint64_t index;
  bool operator==(const FolderId& o) const { return volume == o.volume && index == o.index; }
};
bool IdentifyFolder(const char* path, FolderId* id);

// Why a folder could not be listed. Resource: the process ran short of
// open files or memory, so another try, with less held open, may work.
enum class ListFailure { None, NotFound, AccessDenied, Other, Resource };
// Why an entry was passed over: its name fits no narrow name that opens it,
// it holds a line break (it would add a line of its own to the index), or its
// path is over the limit (the walkers' own test).
enum class PassOver { OutsideCodePage, LineBreak, TooLong };
struct PassedOverEntry {
  PassOver why;
  std::string name;  // as near the real name as the code page can show
};

// A folder held open so that the folders inside it open relative to it,
// where the platform can do that (POSIX); empty elsewhere.
class FolderHandle {
 public:
  FolderHandle() = default;
  explicit FolderHandle(intptr_t handle) : handle_(handle) {}
  ~FolderHandle();
  FolderHandle(FolderHandle&& o) noexcept : handle_(o.handle_) { o.handle_ = -1; }
  FolderHandle& operator=(FolderHandle&& o) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  intptr_t get() const { return handle_; }
  void Close();

 private:
  intptr_t handle_ = -1;
};

// One folder read whole, in listing order, "." and ".." included where the
// platform delivers them; the names in one buffer. Entries passed over are
// kept with their place in the order and the trace line they are owed, so
// that a listing read on another thread is traced when it is used.
struct FolderListing {
  struct Item {
    uint32_t name;       // offsets into names
    uint32_t matchName;
    uint32_t nameLength;
    bool isFolder;
    bool isLink;
  };
  struct Passed {
    size_t before;  // how many items come before it
    PassedOverEntry entry;
    std::string trace;
  };
  bool listed = false;
  ListFailure failure = ListFailure::None;
  std::vector<Item> items;
  std::vector<char> names;
  std::vector<Passed> passed;
  // Open only while some item is a folder a walk may enter.
  FolderHandle handle;

  FolderEntry Entry(size_t i) const {
    const Item& item = items[i];
    return FolderEntry{names.data() + item.name, names.data() + item.matchName, item.nameLength,
                       item.isFolder, item.isLink};
  }
  size_t Bytes() const {
    return items.capacity() * sizeof(Item) + names.capacity() + passed.capacity() * sizeof(Passed);
  }
};

// Told how large a listing being read has grown (its Bytes()) after each
// piece the system delivers but the first (a folder that comes in one piece
// is small), so that readers ahead of a walk can keep what they hold in
// memory bounded. Grew may wait for room; false abandons the read, which no
// one wants any more.
class ListingBudget {
 public:
  virtual bool Grew(size_t bytes) = 0;

 protected:
  ~ListingBudget() = default;
};

// Reads folder (its path as a walk joins it) whole into *out; false, with
// out->failure, when it cannot be listed (or budget abandoned it). parent,
// when given, is the listing of the folder that holds it and name its entry
// there: the platform may open it relative to that. Safe to call from
// several threads at once.
bool ListFolder(const char* folder, const FolderListing* parent, const char* name,
                FolderListing* out, ListingBudget* budget = nullptr);

// How many files the process may hold open at once (the soft limit; huge
// where the system sets none): what a reader ahead of a walk may keep open
// is sized from it.
uint64_t OpenFileLimit();

// Threads started from now on get stacks of this size, where the system
// lets a program choose: a thread that only lists folders needs little, and
// dozens of the default size would take a small address space whole.
void SetThreadStackSize(size_t bytes);

// Lists the entries of one folder, "." and ".." included where the platform
// delivers them; the search is closed by the destructor. An entry whose name
// the narrow code page cannot hold comes under a name that opens it (its short
// name), or not at all.
class FolderSearch {
 public:
  FolderSearch() = default;
  FolderSearch(const FolderSearch&) = delete;
  FolderSearch& operator=(const FolderSearch&) = delete;
  bool Start(const char* folder);
  bool Next(FolderEntry* entry);

 private:
  FolderListing listing_;
  size_t next_ = 0;
  size_t nextPassed_ = 0;
};

// Settings files (INI) ----------------------------------------------------------

// A settings file as read at one moment: every lookup answers from that
// reading as the system's profile functions answer from the file, so that no
// single failed read can give one key its fallback and the next its value.
class SettingsFile {
 public:
  explicit SettingsFile(const char* path);
  ~SettingsFile();
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;
  // The file is there but cannot be read whole; lookups then give fallbacks.
  bool Failed() const;
  std::string FailureText() const;
  bool Locked() const;  // as InputFile::Locked
  bool HasKey(const char* section, const char* key) const;
  int32_t ReadInt(const char* section, const char* key, int32_t fallback) const;
  std::string ReadString(const char* section, const char* key, const char* fallback) const;
  // Whether the value as the file holds it stands in double quotes: the
  // pair ReadString takes off.
  bool StoredInQuotes(const char* section, const char* key) const;

 private:
  struct Impl;
  Impl* impl_;
};

// One lookup on the file as it is now.
int32_t ReadIniInt(const char* file, const char* section, const char* key, int32_t fallback);
std::string ReadIniString(const char* file, const char* section, const char* key,
                          const char* fallback);
// Changes or adds one key, keeping the rest of the file. False, the file as
// it was, when it is there and cannot be read whole or cannot be written.
bool WriteIniString(const char* file, const char* section, const char* key, const char* value);

// The main program -------------------------------------------------------------

using WindowRef = uintptr_t;  // 0: none
WindowRef FindMainWindow();
// Every window of the main program's class, in the system's order.
std::vector<WindowRef> FindMainWindows();
// Posts the close request; false, with the system's reason, when it cannot
// be delivered (a window gone meanwhile is no failure).
bool PostCloseRequest(WindowRef window, std::string* why);
// Sets the title, giving a window that does not answer a fraction of a
// second; false when it did not take the text in that time.
bool SetWindowTitle(WindowRef window, const char* text);
// A main window's title in UTF-8, whole whatever the narrow code page can
// hold, read without waiting on the window; "" when it has none or is gone.
std::string WindowTitleUtf8(WindowRef window);
// Sets the title from UTF-8 text, with the time limit of SetWindowTitle.
bool SetWindowTitleUtf8(WindowRef window, const std::string& utf8Text);
// Starts application (a path that names the file, no search) with the
// whole command line, in the current folder, shown normally, and does not
// wait for it. False, with the system's reason, when it did not start.
bool LaunchProgram(const char* application, const char* commandLine, std::string* why);

}  // namespace platform

#endif  // DROVIKSCAN_PLATFORM_PLATFORM_H_
