// Files that are there and cannot be read whole. Taken for short or empty
// ones, they would cost the user data at the next write: an unreadable rule
// file or settings file stops the run before it changes anything; an
// unreadable previous index is kept as it is.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <tuple>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Program text as UTF-8: under Wine's Japanese locale it is code page 932.
std::string Utf8(const Backend& b, const std::string& bytes) {
  return b.Name() == "Wine" ? FromCp932(bytes) : bytes;
}

// "を読み込めませんでした" as each build shows it.
std::string UnreadableText(const Backend& b) {
  return b.Name() == "Wine" ? "\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd"
                            : "\xE3\x82\x92\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x82\x81\xE3\x81\xBE"
                              "\xE3\x81\x9B\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F";
}

enum class How {
  kFolder,            // a folder stands where the file should be
  kNobody,            // mode 0200, the run as nobody (natively)
  kHeldExclusively,   // another process holds it open, sharing nothing (Wine)
  kHeldSharingRead,   // another process writes it, letting others read (Wine)
};

enum class End {
  kStopped,     // exit 3 with a box: nothing changed
  kIndexKept,   // exit 2: the old index kept, the run otherwise as usual
  kNormal,      // read after all: a normal run
};

struct UnreadableCase {
  const char* name;
  const char* file;  // relative to the program folder
  How how;
  bool additionRun;
  End end;
  int nativeError;  // natively, the error whose text the box gives as the reason
  // Wine: nobody answers the box, which then closes by itself (ProgressShow=0).
  bool unanswered = false;
};
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

const char kSettings[] = "[GENERAL]\r\nProgressShow=0\r\nPriorityStockCount=2\r\n";

class UnreadableFileTest
    : public ::testing::TestWithParam<std::tuple<std::string, UnreadableCase>>,
      protected BackendHolder {
 protected:
  void SetUp() override { Prepare(std::get<0>(GetParam())); }

  // Starts the holder helper on the file and waits until it holds it.
  std::string Hold(const std::string& relative, const char* share) {
    holder_ = std::make_unique<FileHolder>(folder(), relative, share);
    return holder_->error();
  }

  std::unique_ptr<FileHolder> holder_;
};

TEST_P(UnreadableFileTest, NothingIsLost) {
  const UnreadableCase& c = std::get<1>(GetParam());
  if (c.unanswered && OneThreadRerun()) {
    GTEST_SKIP() << "it only waits, before any folder is read: the default threads' run covers it";
  }
  folder().MakeTree({"tree/o1.txt", "tree/o2.txt", "tree/o3.txt", "tree/o4.txt", "tree/o5.txt",
                     "tree/o6.txt", "tree/new.txt", "data/"});
  const std::string oldIndex =
      CrLfLines(XLines({"{T}{S}o1.txt", "{T}{S}o2.txt", "{T}{S}o3.txt", "{T}{S}o4.txt",
                        "{T}{S}o5.txt", "{T}{S}o6.txt"}));
  folder().Write("data/path", oldIndex);
  folder().Write("drovikScan.ini", kSettings);
  WriteRules({"; the whole tree", "{T},*.txt"});
  RunOptions options;
  if (c.additionRun) options.arguments = X("{T},new.txt");

  const std::string target = folder().Path(c.file);
  switch (c.how) {
    case How::kFolder:
      fs::remove(target);
      fs::create_directories(target + "/inside");
      break;
    case How::kNobody: {
      const std::string why = RunAsNobody(folder(), options);
      if (!why.empty()) GTEST_SKIP() << why;
      ASSERT_EQ(chmod(target.c_str(), 0200), 0);
      break;
    }
    case How::kHeldExclusively: {
      const std::string why = Hold(c.file, "none");
      ASSERT_TRUE(why.empty()) << why;
      break;
    }
    case How::kHeldSharingRead: {
      const std::string why = Hold(c.file, "read-delete");
      ASSERT_TRUE(why.empty()) << why;
      break;
    }
  }
  const std::string settingsBefore = c.how == How::kFolder && std::string(c.file) == "drovikScan.ini"
                                         ? std::string()
                                         : folder().Read("drovikScan.ini");
  options.expectMessageBox = c.end == End::kStopped;
  if (c.unanswered) options.boxWatchMs = 120000;
  const RunResult r = RunProgram(options);
  if (c.how == How::kNobody) chmod(target.c_str(), 0644);

  EXPECT_FALSE(r.timedOut) << r.diagnostics;
  switch (c.end) {
    case End::kStopped: {
      EXPECT_EQ(r.exitCode, 3) << r.diagnostics;
      ASSERT_TRUE(r.boxShown) << r.diagnostics;
      // The file by its full name, the words, and the system's reason below;
      // then, when another program holds the file, what to do about it.
      const std::string head = backend().ProgramPath(target) + " " + UnreadableText(backend()) + "\n";
      EXPECT_EQ(r.box.text.substr(0, head.size()), head) << HexBytes(r.box.text);
      EXPECT_GT(r.box.text.size(), head.size()) << "no reason given";
      const std::vector<std::string> below = Lines(Utf8(backend(), r.box.text.substr(head.size())));
      EXPECT_FALSE(below[0].empty()) << "no reason given";
      if (backend().Name() == "Native") {
        EXPECT_EQ(below[0], std::strerror(c.nativeError));
      }
      std::vector<std::string> next;
      if (c.how == How::kHeldExclusively) next.push_back("ほかのプログラムを閉じてから、もう一度実行してください");
      EXPECT_EQ(std::vector<std::string>(below.begin() + 1, below.end()), next) << Utf8(backend(), r.box.text);
      // A scheduled run does not wait for ever on a box nobody sees.
      if (c.unanswered) {
        EXPECT_TRUE(r.box.goneByItself) << r.diagnostics;
        EXPECT_GE(r.box.shownMs, 50000) << r.diagnostics;
        EXPECT_TRUE(Contains(r.trace, "nobody answered the box within 60 s; it closed by itself")) << r.diagnostics;
      } else if (backend().Name() == "Wine") {
        EXPECT_TRUE(r.box.answered) << r.diagnostics;
      }
      EXPECT_EQ(folder().Read("data/path"), oldIndex);
      if (!settingsBefore.empty()) {
        EXPECT_EQ(folder().Read("drovikScan.ini"), settingsBefore);
      }
      break;
    }
    case End::kIndexKept:
      EXPECT_EQ(r.exitCode, 2) << r.diagnostics;
      EXPECT_FALSE(r.boxShown) << r.diagnostics;
      EXPECT_EQ(folder().Read("data/path"), oldIndex);
      EXPECT_TRUE(Contains(r.trace, "was not written, the old one is kept: it cannot be read: "))
          << r.trace;
      break;
    case End::kNormal: {
      EXPECT_NORMAL_END(r);
      // The first two old lines, then every find: the rules were read.
      const std::string index = folder().Read("data/path");
      EXPECT_EQ(index.substr(0, oldIndex.find("o3.txt") - X("{T}{S}").size()),
                CrLfLines(XLines({"{T}{S}o1.txt", "{T}{S}o2.txt"})));
      EXPECT_EQ(index.size(), oldIndex.size() + X("{T}{S}new.txt\r\n").size()) << index;
      break;
    }
  }
  // Nothing half-done stays behind.
  for (const auto& e : fs::recursive_directory_iterator(folder().root())) {
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
}

std::vector<UnreadableCase> Cases(bool wine) {
  const std::vector<UnreadableCase> all = {
      {"RuleFileIsAFolder", "ScanRule.ini", How::kFolder, false, End::kStopped, EISDIR},
      {"SettingsFileIsAFolder", "drovikScan.ini", How::kFolder, false, End::kStopped, EISDIR},
      {"MainSettingsFileIsAFolder", "data/drovik.ini", How::kFolder, false, End::kStopped, EISDIR},
      {"RuleFileForbidden", "ScanRule.ini", How::kNobody, false, End::kStopped, EACCES},
      {"SettingsFileForbidden", "drovikScan.ini", How::kNobody, false, End::kStopped, EACCES},
      {"PreviousIndexForbidden", "data/path", How::kNobody, false, End::kIndexKept, 0},
      {"PreviousIndexForbiddenInAnAdditionRun", "data/path", How::kNobody, true, End::kIndexKept, 0},
      {"RuleFileHeldExclusively", "ScanRule.ini", How::kHeldExclusively, false, End::kStopped, 0},
      {"RuleFileHeldExclusivelyNobodyAnswers", "ScanRule.ini", How::kHeldExclusively, false, End::kStopped, 0,
       true},
      {"RuleFileHeldByAWriterThatSharesReading", "ScanRule.ini", How::kHeldSharingRead, false,
       End::kNormal, 0},
  };
  std::vector<UnreadableCase> cases;
  for (const UnreadableCase& c : all) {
    // Permission bits are a POSIX matter; share modes a Windows one.
    const bool held = c.how == How::kHeldExclusively || c.how == How::kHeldSharingRead;
    if (wine ? c.how != How::kNobody : !held) cases.push_back(c);
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<UnreadableFileTest::ParamType>& i) {
  return std::string(std::get<1>(i.param).name) + "_" + std::get<0>(i.param);
}

INSTANTIATE_TEST_SUITE_P(Native, UnreadableFileTest,
                         ::testing::Combine(::testing::Values("Native"), ::testing::ValuesIn(Cases(false))),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Wine, UnreadableFileTest,
                         ::testing::Combine(::testing::Values("Wine"), ::testing::ValuesIn(Cases(true))),
                         CaseName);

}  // namespace
}  // namespace e2e
