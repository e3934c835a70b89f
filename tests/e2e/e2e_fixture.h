// Test fixtures shared by the end-to-end suites: a backend per parameter and
// a fresh program folder per test.
#ifndef DROVIKSCAN_TESTS_E2E_E2E_FIXTURE_H_
#define DROVIKSCAN_TESTS_E2E_E2E_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

// Settings that keep every run quiet (no progress dialog, no title updates).
inline const char kQuietSettings[] = "[GENERAL]\r\nProgressShow=0\r\n";
// A rule file whose one rule matches nothing: a full run that finds nothing
// (a file with no rule at all stops the run as a missing one does).
inline const char kRulesFindingNothing[] = "!*.matches-no-file\r\n";

// The suites' second run, with one thread listing folders: a row that only
// waits (for a box, for a launcher) and reads no folder learns nothing new
// there.
inline bool OneThreadRerun() { return std::getenv("DROVIKSCAN_E2E_SCAN_THREADS") != nullptr; }

inline bool WineTestsSkipped() {
  const char* v = std::getenv("DROVIKSCAN_SKIP_WINE");
  return v && std::string(v) == "1";
}

// Replaces "{T}" by the fixture tree's path as the program writes it, "{P}"
// by the program folder's, and "{S}" by the program's separator, so that one
// rule or index text serves both builds.
inline std::string Expand(const ProgramFolder& folder, const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "{T}") == 0) {
      out += folder.RulePath("tree");
      i += 2;
    } else if (text.compare(i, 3, "{P}") == 0) {
      out += folder.RulePath("");
      i += 2;
    } else if (text.compare(i, 3, "{S}") == 0) {
      out += folder.backend().Separator();
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Makes the backend from a name and a program folder; a backend that cannot
// run fails the test, unless it is Wine and DROVIKSCAN_SKIP_WINE=1.
class BackendHolder {
 protected:
  void Prepare(const std::string& name, const std::string& folderName = "app") {
    backend_ = MakeBackend(name);
    const std::string why = backend_->Unavailable();
    if (!why.empty()) {
      if (name == "Wine" && WineTestsSkipped()) GTEST_SKIP() << why;
      GTEST_FAIL() << backend_->Name() << " backend cannot run: " << why;
    }
    folder_ = std::make_unique<ProgramFolder>(*backend_, folderName);
  }

  const Backend& backend() const { return *backend_; }
  const ProgramFolder& folder() const { return *folder_; }
  std::string X(const std::string& text) const { return Expand(*folder_, text); }
  std::vector<std::string> XLines(const std::vector<std::string>& texts) const {
    std::vector<std::string> out;
    for (const std::string& t : texts) out.push_back(X(t));
    return out;
  }
  // Rule lines (with placeholders) as a ScanRule.ini.
  void WriteRules(const std::vector<std::string>& lines) const {
    folder_->Write("ScanRule.ini", CrLfLines(XLines(lines)));
  }
  RunResult RunProgram(const RunOptions& options = RunOptions()) const {
    return backend_->Run(*folder_, options);
  }

 private:
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<ProgramFolder> folder_;
};

// The usual end: exit 0, in time, no message box.
#define EXPECT_NORMAL_END(result)                                   \
  do {                                                              \
    EXPECT_FALSE((result).timedOut) << (result).diagnostics;        \
    EXPECT_EQ((result).exitCode, 0) << (result).diagnostics;        \
    EXPECT_FALSE((result).boxShown) << (result).diagnostics;        \
  } while (0)

// Index bytes compared as lines first, for a readable failure, then exactly.
#define EXPECT_INDEX(folder, expectedLines)                                          \
  do {                                                                               \
    EXPECT_TRUE((folder).Exists("data/path")) << "no index written";              \
    const std::string actualIndex_ = (folder).Read("data/path");                     \
    EXPECT_EQ(actualIndex_, ::e2e::CrLfLines(expectedLines))                         \
        << "index bytes: " << ::e2e::HexBytes(actualIndex_);                         \
  } while (0)

class BackendTest : public ::testing::TestWithParam<std::string>, protected BackendHolder {
 protected:
  void SetUp() override { Prepare(GetParam()); }
};

inline std::string BackendName(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}

}  // namespace e2e

#endif  // DROVIKSCAN_TESTS_E2E_E2E_FIXTURE_H_
