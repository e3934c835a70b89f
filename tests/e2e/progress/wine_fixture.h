// The fixture of the Wine suites here: the Wine backend with a fresh program
// folder, the helper programs, and no stand-in left running afterwards.
#ifndef DROVIKSCAN_TESTS_E2E_PROGRESS_WINE_FIXTURE_H_
#define DROVIKSCAN_TESTS_E2E_PROGRESS_WINE_FIXTURE_H_

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "progress_support.h"

namespace progress {

inline bool SameTextNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The value of "key=" in a stand-in log line such as "start pid=3 show=1 cwd=…";
// cwd and hex take the rest of the line.
inline std::string Field(const std::string& line, const std::string& key) {
  const std::string tag = " " + key + "=";
  size_t at = line.find(tag);
  if (at == std::string::npos) return "";
  at += tag.size();
  if (key == "cwd" || key == "hex") return line.substr(at);
  return line.substr(at, line.find(' ', at) - at);
}

// Index or settings text split on CR LF.
inline std::vector<std::string> CrLfSplit(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

class WineMainProgramTest : public ::testing::Test, protected e2e::BackendHolder {
 protected:
  void SetUp() override {
    Prepare("Wine", FolderName());
    if (HasFatalFailure() || IsSkipped()) return;
    tools_ = std::make_unique<WineTools>(backend());
    const std::string why = tools_->Unavailable();
    if (!why.empty()) GTEST_FAIL() << why;
    // Every window of the class counts: none may be left from another test.
    tools_->CloseStandins(folder());
  }
  void TearDown() override {
    if (tools_) tools_->CloseStandins(folder());
  }

  // The program folder's own name.
  virtual std::string FolderName() const { return "app"; }
  const WineTools& tools() const { return *tools_; }
  StandinLog Log() const { return tools_->ReadStandinLog(folder()); }

 private:
  std::unique_ptr<WineTools> tools_;
};

}  // namespace progress

#endif  // DROVIKSCAN_TESTS_E2E_PROGRESS_WINE_FIXTURE_H_
