// Index paths in every form the system takes: the new index is made beside
// the old one, in that very folder, so that it can take its place.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

struct IndexPathCase {
  const char* name;
  const char* setting;  // "{D}" stands for the test's own drive letter
  const char* where;    // "drive": the index in the drive's folder; "root": in /
};
void PrintTo(const IndexPathCase& c, std::ostream* os) { *os << c.name; }

// Under Wine, a drive letter of the test's own on another file system than
// the program folder, so that a file made in the wrong folder cannot be
// renamed into place.
class WineIndexPathTest : public ::testing::TestWithParam<IndexPathCase>, protected BackendHolder {
 protected:
  void SetUp() override {
    Prepare("Wine");
    const char* prefix = std::getenv("WINEPREFIX");
    if (!prefix || !*prefix) GTEST_SKIP() << "no WINEPREFIX to map a drive in";
    drive_ = "/dev/shm/drovikscan-drive-" + std::to_string(getpid());
    fs::create_directories(drive_);
    for (char letter = 'y'; letter > 'm'; --letter) {
      const std::string link = std::string(prefix) + "/dosdevices/" + letter + ":";
      if (fs::exists(fs::symlink_status(link))) continue;
      fs::create_directory_symlink(drive_, link);
      link_ = link;
      letter_ = static_cast<char>(letter - 'a' + 'A');
      break;
    }
    if (link_.empty()) GTEST_SKIP() << "no free drive letter";
  }
  void TearDown() override {
    std::error_code ec;
    if (!link_.empty()) fs::remove(link_, ec);
    fs::remove_all(drive_, ec);
    if (!rootIndex_.empty()) fs::remove(rootIndex_, ec);
  }

  std::string drive_, link_, rootIndex_;
  char letter_ = 0;
};

TEST_P(WineIndexPathTest, TheIndexIsReplacedInItsOwnFolder) {
  const IndexPathCase& c = GetParam();
  std::string setting = c.setting;
  const size_t d = setting.find("{D}");
  if (d != std::string::npos) setting.replace(d, 3, std::string(1, letter_));
  std::string linuxIndex = drive_ + "/idx";
  if (std::string(c.where) == "root") {
    if (access("/", W_OK) != 0) GTEST_SKIP() << "the file system root is not writable here";
    const std::string name = "drovikscan-e2e-" + std::to_string(getpid()) + ".idx";
    setting.replace(setting.find("NAME"), 4, name);
    rootIndex_ = linuxIndex = "/" + name;
  }
  { std::ofstream(linuxIndex, std::ios::binary) << "old\r\n"; }
  folder().MakeTree({"tree/a.txt"});
  folder().Write("drovikScan.ini", std::string(kQuietSettings) + "PathFilePath=" + setting + "\r\n");
  WriteRules({"{T},*.txt"});

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  EXPECT_EQ(ReadFileBytes(linuxIndex), CrLfLines({X("{T}{S}a.txt")})) << setting;
  // Nothing was made anywhere else.
  for (const auto& e : fs::recursive_directory_iterator(folder().root())) {
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
  // The file system root is shared with the other suites running now: a
  // temporary file there may be another run's, which goes within seconds.
  // One of this run's would stay.
  for (const auto& e : fs::directory_iterator(fs::path(linuxIndex).parent_path())) {
    if (e.path().extension() != ".tmp") continue;
    for (int i = 0; i < 300 && rootIndex_.size() > 0 && fs::exists(e.path()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(fs::exists(e.path())) << e.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WineIndexPathTest,
    ::testing::Values(IndexPathCase{"ForwardSlash", "{D}:/idx", "drive"},
                      IndexPathCase{"DriveRelative", "{D}:idx", "drive"},
                      IndexPathCase{"BackslashRoot", "{D}:\\idx", "drive"},
                      IndexPathCase{"RootOfTheCurrentDrive", "\\NAME", "root"}),
    [](const ::testing::TestParamInfo<IndexPathCase>& i) {
      return std::string(i.param.name) + "_Wine";
    });

}  // namespace
}  // namespace e2e
