// The seam's file and folder operations, run on both platforms: natively
// against our POSIX layer, under Wine against the real Win32 calls.
#include "platform/platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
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

// The replaced file stays as the backup; an older backup gives way; a
// target that is no file changes nothing.
TEST_F(SeamTest, ReplacingKeepsTheOldFileAsTheBackup) {
  struct Case {
    const char* name;
    bool target;      // a file "target" before
    bool oldBackup;   // a file "target.bak" before
    bool folder;      // "target" is a folder
    bool replaced;
    bool kept;
  };
  const Case cases[] = {
      {"first write", false, false, false, true, false},
      {"second write", true, false, false, true, true},
      {"an older backup gives way", true, true, false, true, true},
      {"no target but a backup", false, true, false, true, false},
      {"a folder in the way", false, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(At("target"));
    fs::remove(At("target.bak"));
    Put("new", "new contents");
    if (c.target) Put("target", "old contents");
    if (c.folder) fs::create_directory(At("target"));
    if (c.oldBackup) Put("target.bak", "older contents");
    const std::string spare = platform::TemporaryNameIn(root_.c_str(), "spare");
    bool kept = !c.kept;
    EXPECT_EQ(platform::ReplaceFileKeepingOld(At("new").c_str(), At("target").c_str(),
                                              At("target.bak").c_str(), spare.c_str(), &kept),
              c.replaced);
    EXPECT_EQ(kept, c.kept);
    if (c.replaced) {
      EXPECT_EQ(Get("target"), "new contents");
      EXPECT_FALSE(platform::PathExists(At("new").c_str()));
    } else {
      EXPECT_EQ(Get("new"), "new contents");
      EXPECT_TRUE(fs::is_directory(At("target")));
    }
    const char* backup = c.kept ? "old contents" : c.oldBackup ? "older contents" : nullptr;
    if (backup) {
      EXPECT_EQ(Get("target.bak"), backup);
    } else {
      EXPECT_FALSE(platform::PathExists(At("target.bak").c_str()));
    }
    EXPECT_FALSE(platform::PathExists(spare.c_str()));
  }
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
  const std::string spare = platform::TemporaryNameIn(root_.c_str(), "spare");
  bool kept = true;
  std::string why;
  EXPECT_FALSE(platform::ReplaceFileKeepingOld(At("new").c_str(), At("folder").c_str(),
                                               At("folder.bak").c_str(), spare.c_str(), &kept, &why));
  EXPECT_FALSE(why.empty());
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
