// Temp folders and file helpers for the native unit tests.
#ifndef DROVIKSCAN_TESTS_TEST_UTIL_H_
#define DROVIKSCAN_TESTS_TEST_UTIL_H_

#include <functional>
#include <string>
#include <vector>

#include "core/string_list.h"

namespace testutil {

// A fresh folder that is removed with everything in it at the end of the test.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
  void MakeFolder(const std::string& relative) const;
  void WriteFile(const std::string& relative, const std::string& bytes) const;
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::string path_;
};

std::vector<std::string> Items(const drovik::StringList& list);
drovik::StringList ListOf(const std::vector<std::string>& items);

// Collects what the program traces while it lives (stderr with tracing on).
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  std::string Take();

 private:
  int savedFd_;
  std::string file_;
};

// Runs body in a child process. As root, whom permission bits do not bind,
// the child runs as nobody, and folder with everything in it is handed to
// nobody first. True when body returned true.
bool InChildAsNobody(const std::string& folder, const std::function<bool()>& body);

}  // namespace testutil

#endif  // DROVIKSCAN_TESTS_TEST_UTIL_H_
