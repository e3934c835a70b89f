// The seam's file and folder operations, run on both platforms: natively
// against our POSIX layer, under Wine against the real Win32 calls.
#include "platform/platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SeamTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = platform::TemporaryNameIn(Strip(testing::TempDir()).c_str(), "seam");
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  static std::string Strip(std::string folder) {
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
  }
  std::string At(const std::string& name) const { return root_ + platform::kSeparator + name; }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(At(name), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(At(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string root_;
};

TEST_F(SeamTest, FilesRoundTripAndReplaceInOneStep) {
  {
    platform::OutputFile out(At("new").c_str());
    ASSERT_TRUE(out.IsOpen());
    EXPECT_TRUE(out.Write("abc\r\n", 5));
    EXPECT_TRUE(out.Close());
  }
  {
    platform::InputFile in(At("new").c_str());
    ASSERT_TRUE(in.IsOpen());
    EXPECT_EQ(in.Size(), 5u);
    char buffer[8] = {};
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(buffer, 5), "abc\r\n");
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 0u);
  }
  // Both files closed: Windows renames no file that is open without delete sharing.

  Put("target", "old contents");
  EXPECT_TRUE(platform::ReplaceFileWith(At("new").c_str(), At("target").c_str()));
  EXPECT_EQ(Get("target"), "abc\r\n");
  EXPECT_FALSE(platform::PathExists(At("new").c_str()));
  EXPECT_TRUE(platform::RemoveFile(At("target").c_str()));
  EXPECT_FALSE(platform::PathExists(At("target").c_str()));
}

// The backup holds what the file held, an older backup giving way, and the
// file is then replaced; a backup that cannot be made leaves the backup as
// it was and never stands in the replace's way; a target that is no file
// changes nothing.
TEST_F(SeamTest, TheBackupIsMadeBeforeTheReplaceAndNeverStopsIt) {
  struct Case {
    const char* name;
    bool target;      // a file "target" before
    bool oldBackup;   // a file "target.bak" before
    bool folder;      // "target" is a folder
    bool backupFolder;  // "target.bak" is a folder
    bool kept;
    bool replaced;
  };
  const Case cases[] = {
      {"first write", false, false, false, false, false, true},
      {"second write", true, false, false, false, true, true},
      {"an older backup gives way", true, true, false, false, true, true},
      {"no target but a backup", false, true, false, false, false, true},
      {"a folder in the way", false, true, true, false, false, false},
      {"a folder where the backup goes", true, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(At("target"));
    fs::remove_all(At("target.bak"));
    Put("new", "new contents");
    if (c.target) Put("target", "old contents");
    if (c.folder) fs::create_directory(At("target"));
    if (c.oldBackup) Put("target.bak", "older contents");
    if (c.backupFolder) fs::create_directories(At("target.bak") + platform::kSeparator + "inside");
    const std::string spare = platform::TemporaryNameIn(root_.c_str(), "spare");
    std::string why;
    EXPECT_EQ(platform::KeepBackupOf(At("target").c_str(), At("target.bak").c_str(), spare.c_str(), &why),
              c.kept);
    EXPECT_EQ(why.empty(), c.kept) << why;
    EXPECT_FALSE(platform::PathExists(spare.c_str()));
    EXPECT_EQ(platform::ReplaceFileWith(At("new").c_str(), At("target").c_str(), &why), c.replaced);
    if (c.replaced) {
      EXPECT_EQ(Get("target"), "new contents");
      EXPECT_FALSE(platform::PathExists(At("new").c_str()));
    } else {
      EXPECT_EQ(Get("new"), "new contents");
      EXPECT_TRUE(fs::is_directory(At("target")));
      EXPECT_FALSE(why.empty());
    }
    if (c.backupFolder) {
      EXPECT_TRUE(fs::is_directory(At("target.bak") + platform::kSeparator + "inside"));
      continue;
    }
    const char* backup = c.kept ? "old contents" : c.oldBackup ? "older contents" : nullptr;
    if (backup) {
      EXPECT_EQ(Get("target.bak"), backup);
    } else {
      EXPECT_FALSE(platform::PathExists(At("target.bak").c_str()));
    }
  }
}

// A run killed between the backup and the replace leaves the backup as
// another name of the file: the next backup of it is that same file, and no
// spare name stays behind.
TEST_F(SeamTest, ABackupThatIsTheFileAlreadyIsKept) {
  Put("target", "old contents");
  const std::string spare = platform::TemporaryNameIn(root_.c_str(), "spare");
  std::string why;
  ASSERT_TRUE(platform::KeepBackupOf(At("target").c_str(), At("target.bak").c_str(), spare.c_str(), &why));
  const std::string again = platform::TemporaryNameIn(root_.c_str(), "spare");
  EXPECT_TRUE(platform::KeepBackupOf(At("target").c_str(), At("target.bak").c_str(), again.c_str(), &why))
      << why;
  EXPECT_EQ(Get("target.bak"), "old contents");
  EXPECT_EQ(Get("target"), "old contents");
  EXPECT_FALSE(platform::PathExists(again.c_str()));
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);
}

// What a box shows: a relative path from the current folder, the "." parts
// taken out; a whole path as it is.
TEST_F(SeamTest, FullPathIsTakenFromTheCurrentFolder) {
  const std::string current = Strip(fs::current_path().string());
  const char s = platform::kSeparator;
  const struct {
    std::string path;
    std::string full;
  } cases[] = {
      {"data", current + s + "data"},
      {std::string(".") + s + "data" + s + "path", current + s + "data" + s + "path"},
      {std::string("data") + s + "." + s + "path", current + s + "data" + s + "path"},
      {".", current},
      {At("x"), At("x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::FullPath(c.path.c_str()), c.full);
  }
}

// A failure comes with the system's reason.
TEST_F(SeamTest, FailuresToWriteSayWhy) {
  platform::OutputFile out(At("missing/file").c_str());
  EXPECT_FALSE(out.IsOpen());
  EXPECT_FALSE(out.FailureText().empty());
  fs::create_directory(At("folder"));
  fs::create_directory(At("folder/inside"));
  Put("new", "x");
  std::string why;
  EXPECT_FALSE(platform::ReplaceFileWith(At("new").c_str(), At("folder").c_str(), &why));
  EXPECT_FALSE(why.empty());
  why.clear();
  const std::string spare = platform::TemporaryNameIn(root_.c_str(), "spare");
  EXPECT_FALSE(platform::KeepBackupOf(At("missing").c_str(), At("missing.bak").c_str(), spare.c_str(), &why));
  EXPECT_FALSE(why.empty());
}

// A file a program holds open as it writes stays, whatever else; what no
// one holds goes.
TEST_F(SeamTest, AFileIsRemovedOnlyWhenNobodyHoldsIt) {
  Put("left", "a killed run's");
  EXPECT_TRUE(platform::RemoveFileNobodyHolds(At("left").c_str()));
  EXPECT_FALSE(platform::PathExists(At("left").c_str()));
  EXPECT_FALSE(platform::RemoveFileNobodyHolds(At("left").c_str()));
  fs::create_directories(At("folder"));
  EXPECT_FALSE(platform::RemoveFileNobodyHolds(At("folder").c_str()));
  EXPECT_TRUE(fs::is_directory(At("folder")));
  {
    platform::OutputFile out(At("written").c_str());
    ASSERT_TRUE(out.IsOpen());
    EXPECT_TRUE(out.Write("half", 4));
    EXPECT_FALSE(platform::RemoveFileNobodyHolds(At("written").c_str()));
    EXPECT_TRUE(platform::PathExists(At("written").c_str()));
    EXPECT_TRUE(out.Write(" and the rest", 13));
    EXPECT_TRUE(out.Close());
  }
  EXPECT_EQ(Get("written"), "half and the rest");
  EXPECT_TRUE(platform::RemoveFileNobodyHolds(At("written").c_str()));
#ifndef _WIN32
  // Held by another process, which the sweep of another run meets.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const std::string held = At("held");
  const pid_t writer = fork();
  if (writer == 0) {
    platform::OutputFile out(held.c_str());
    const char byte = out.IsOpen() ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  ASSERT_GT(writer, 0);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  EXPECT_FALSE(platform::RemoveFileNobodyHolds(held.c_str()));
  EXPECT_TRUE(platform::PathExists(held.c_str()));
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(platform::RemoveFileNobodyHolds(held.c_str()));
  EXPECT_FALSE(platform::PathExists(held.c_str()));
#endif
}

// One run per installation: the folder held here is held for every other
// thread and process, however the folder is spelled; another folder is free.
TEST_F(SeamTest, AnInstallationIsHeldOnceHoweverItsFolderIsSpelled) {
  const std::string folder = At("Program Folder");
  fs::create_directories(folder);
  fs::create_directories(At("another"));
  std::string why;
  ASSERT_EQ(platform::HoldInstallation(folder.c_str(), &why), platform::RunLock::Taken) << why;
  const std::string s(1, platform::kSeparator);
  std::vector<std::string> spellings = {folder, folder + s + ".", At("another") + s + ".." + s + "Program Folder"};
#ifdef _WIN32
  spellings.push_back(At("PROGRAM FOLDER"));
  char shortName[MAX_PATH] = {};
  ASSERT_GT(GetShortPathNameA(folder.c_str(), shortName, MAX_PATH), 0u);
  EXPECT_NE(std::string(shortName), folder);
  spellings.push_back(shortName);
#endif
  std::vector<platform::RunLock> seen;
  platform::RunLock other = platform::RunLock::Unavailable;
  // Another thread: a thread that holds an installation may take it again.
  std::thread([&] {
    for (const std::string& spelling : spellings) {
      std::string ignored;
      seen.push_back(platform::HoldInstallation(spelling.c_str(), &ignored));
    }
    other = platform::HoldInstallation(At("another").c_str(), &why);
  }).join();
  for (size_t i = 0; i < spellings.size(); ++i) {
    EXPECT_EQ(seen[i], platform::RunLock::HeldByAnother) << spellings[i];
  }
  EXPECT_EQ(other, platform::RunLock::Taken) << why;
#ifndef _WIN32
  // Natively the lock is the folder's own: one that is not there has none.
  why.clear();
  EXPECT_EQ(platform::HoldInstallation(At("missing").c_str(), &why), platform::RunLock::Unavailable);
  EXPECT_FALSE(why.empty());
#endif
}

TEST_F(SeamTest, OpeningWhatIsNotThereFails) {
  EXPECT_FALSE(platform::InputFile(At("missing").c_str()).IsOpen());
  EXPECT_FALSE(platform::OutputFile(At("missing/file").c_str()).IsOpen());
  EXPECT_FALSE(platform::PathExists(At("missing").c_str()));
  EXPECT_FALSE(platform::PathExists(""));
}

// "Nothing at" is the system finding nothing there, so nothing below it
// either; what is there is not, and an empty path tells nothing.
TEST_F(SeamTest, NothingAtWhatTheSystemDoesNotFind) {
  Put("file", "x");
  fs::create_directories(At("folder"));
  const std::string s(1, platform::kSeparator);
  const struct {
    std::string name;
    bool nothing;
  } cases[] = {
      {"file", false},
      {"folder", false},
      {"missing", true},
      {"folder" + s + "missing", true},
      {"missing" + s + "below", true},
      {"missing" + s + "below" + s + "deeper", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::NothingAt(At(c.name).c_str()), c.nothing) << c.name;
    EXPECT_NE(platform::PathExists(At(c.name).c_str()), c.nothing) << c.name;
  }
  EXPECT_FALSE(platform::NothingAt(""));
}

TEST_F(SeamTest, TemporaryNamesAreFreshAndInTheFolder) {
  const std::string a = platform::TemporaryNameIn(root_.c_str(), "idx");
  Put(a.substr(root_.size() + 1), "taken");
  const std::string b = platform::TemporaryNameIn(root_.c_str(), "idx");
  EXPECT_NE(a, b);
  EXPECT_EQ(b.rfind(root_ + platform::kSeparator, 0), 0u);
  EXPECT_FALSE(platform::PathExists(b.c_str()));
}

// A folder takes a new file when one can be made there; the check leaves
// none behind.
TEST_F(SeamTest, AFolderTakesANewFileOnlyWhereOneCanBeMade) {
  Put("file", "x");
  const struct {
    const char* name;  // under the test's folder; "" for the folder itself
    bool takes;
  } cases[] = {{"", true}, {"missing", false}, {"missing/deeper", false}, {"file", false}};
  for (const auto& c : cases) {
    const std::string folder = *c.name ? At(c.name) : root_;
    std::string why;
    EXPECT_EQ(platform::FolderTakesNewFile(folder.c_str(), &why), c.takes) << c.name;
    EXPECT_EQ(why.empty(), c.takes) << c.name << ": " << why;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST(ProcessTest, OwnProcessRunsAndAnIdNeverGivenDoesNot) {
#ifdef _WIN32
  EXPECT_TRUE(platform::ProcessIsRunning(GetCurrentProcessId()));
  // Ids are multiples of 4 far below this one.
  EXPECT_FALSE(platform::ProcessIsRunning(0xFFFFFFF0ul));
#else
  EXPECT_TRUE(platform::ProcessIsRunning(static_cast<unsigned long>(getpid())));
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(platform::ProcessIsRunning(static_cast<unsigned long>(child)));
  // Ids kill() reads as process groups are never asked about.
  EXPECT_TRUE(platform::ProcessIsRunning(0xFFFFFFFFul));
#endif
  EXPECT_TRUE(platform::ProcessIsRunning(0)) << "0 is no process of ours to judge";
}

// Over a pause the coarse clock moves as the steady clock does, give or
// take one of its steps: it counts milliseconds, and the pause is no
// shorter on it than it was.
TEST(ProcessTest, CoarseClockCountsMillisecondsAsTheSteadyClockDoes) {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  constexpr int64_t kStep = 20;  // coarser than the clock's step on either platform
  const Clock::time_point outerStart = Clock::now();
  const uint32_t start = platform::CoarseMilliseconds();
  const Clock::time_point innerStart = Clock::now();
  platform::SleepMilliseconds(100);
  const Clock::time_point innerEnd = Clock::now();
  const uint32_t end = platform::CoarseMilliseconds();
  const Clock::time_point outerEnd = Clock::now();

  const int64_t elapsed = static_cast<uint32_t>(end - start);
  EXPECT_GE(elapsed, ms(innerEnd - innerStart) - kStep);
  EXPECT_LE(elapsed, ms(outerEnd - outerStart) + kStep);
}

TEST_F(SeamTest, FolderSearchDeliversEveryEntryWithItsKind) {
  Put("a.txt", "");
  Put("B.EXE", "");
  fs::create_directories(At("sub"));
  platform::FolderSearch search;
  ASSERT_TRUE(search.Start(root_.c_str()));
  std::vector<std::string> files, folders;
  platform::FolderEntry entry;
  while (search.Next(&entry)) {
    (entry.isFolder ? folders : files).push_back(entry.name);
    EXPECT_FALSE(entry.isLink) << entry.name;
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(files, (std::vector<std::string>{"B.EXE", "a.txt"}));
  EXPECT_EQ(folders, (std::vector<std::string>{".", "..", "sub"}));

  platform::FolderSearch missing;
  EXPECT_FALSE(missing.Start(At("nowhere").c_str()));
  EXPECT_FALSE(missing.Next(&entry));
}

TEST_F(SeamTest, FolderIdentityTellsFoldersApart) {
  fs::create_directories(At("one"));
  fs::create_directories(At("two"));
  platform::FolderId one{}, again{}, two{};
  ASSERT_TRUE(platform::IdentifyFolder(At("one").c_str(), &one));
  const std::string other = At("two") + platform::kSeparator + ".." + platform::kSeparator + "one";
  ASSERT_TRUE(platform::IdentifyFolder(other.c_str(), &again));
  ASSERT_TRUE(platform::IdentifyFolder(At("two").c_str(), &two));
  EXPECT_TRUE(one == again);
  EXPECT_FALSE(one == two);
  EXPECT_FALSE(platform::IdentifyFolder(At("missing").c_str(), &two));
}

// A box with a time limit that nobody answers closes by itself once the
// limit has passed, and says so; a second box is not pressed early by what
// is left of the first. The POSIX box is its text on stderr: it never waits.
TEST(BoxTest, ABoxNobodyAnswersClosesByItselfOnceItsTimeIsUp) {
  using Clock = std::chrono::steady_clock;
  for (unsigned limit : {300u, 1500u}) {
    const Clock::time_point start = Clock::now();
    const bool closedByItself = platform::ShowMessage("drovikScan test box " + std::to_string(limit), limit);
    const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
#ifdef _WIN32
    EXPECT_TRUE(closedByItself) << limit;
    // A timer may come a clock step early, never a good part of its time.
    EXPECT_GE(shown, static_cast<int64_t>(limit) * 9 / 10) << limit;
#else
    EXPECT_FALSE(closedByItself) << limit;
    EXPECT_LT(shown, 300) << limit;
#endif
  }
#ifdef _WIN32
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(platform::ShowLastError(300));
#else
  EXPECT_FALSE(platform::ShowLastError(300));
#endif
}

#ifdef _WIN32
// A title read and put back comes back whole, characters the narrow code
// page lacks included.
TEST(WindowTitleTest, ATitlePutBackIsTheOneRead) {
  HWND window = CreateWindowExW(0, L"STATIC", L"drovik - \u7D22\u5F15 \u00E9\u2603", WS_OVERLAPPED, 0, 0, 100,
                                100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const platform::WindowRef ref = reinterpret_cast<platform::WindowRef>(window);
  const std::string title = platform::WindowTitleUtf8(ref);
  EXPECT_EQ(title, "drovik - \xE7\xB4\xA2\xE5\xBC\x95 \xC3\xA9\xE2\x98\x83");
  EXPECT_TRUE(platform::SetWindowTitle(ref, "8 C:\\Docs\\a.txt"));
  EXPECT_EQ(platform::WindowTitleUtf8(ref), "8 C:\\Docs\\a.txt");
  EXPECT_TRUE(platform::SetWindowTitleUtf8(ref, title));
  EXPECT_EQ(platform::WindowTitleUtf8(ref), title);
  DestroyWindow(window);
  // A window that is gone has no title, and takes one without failing.
  EXPECT_EQ(platform::WindowTitleUtf8(ref), "");
  EXPECT_TRUE(platform::SetWindowTitleUtf8(ref, title));
}
#endif

TEST(SeamTextTest, CaseFoldingOfAsciiLetters) {
  EXPECT_TRUE(platform::EqualNoCase("C:\\a.txt", "c:\\A.TXT"));
  EXPECT_FALSE(platform::EqualNoCase("C:\\a.txt", "C:\\a.txt "));
  EXPECT_FALSE(platform::EqualNoCase("abc", "abd"));
  EXPECT_TRUE(platform::EqualNoCase("", ""));
  char text[] = "abc\\Def-9.txt";
  platform::UppercaseInPlace(text);
  EXPECT_STREQ(text, "ABC\\DEF-9.TXT");
}

}  // namespace
