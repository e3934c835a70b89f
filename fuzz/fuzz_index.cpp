// Previous-index bytes and a list of found paths through the merge and the
// index writer, as a run does it. The input, read with FuzzedDataProvider:
// from its end a flags byte (bit 0: a full run; bit 1: what changed is
// told and checked), the priority stock count,
// the hash size, the number of found paths and of exclusion patterns; from
// its front those paths and patterns (each ended by a backslash and one
// other byte; "\\" stands for a backslash), then the previous index as it
// is, to the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/path_set.h"
#include "core/run_state.h"
#include "core/string_list.h"
#include "index/index.h"
#include "platform/platform.h"
#include "test_util.h"

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

// The folder the index lives in, for the whole process.
const testutil::TempFolder& Folder() {
  static testutil::TempFolder folder;
  return folder;
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool IsExcluded(const std::string& path, const std::vector<std::string>& patterns) {
  for (const std::string& p : patterns) {
    if (platform::MatchSpec(path.c_str(), p.c_str())) return true;
  }
  return false;
}

// The lines of the previous index as the reader takes them: the text with
// every NUL byte dropped where it stands, cut at every LF together with the
// CRs right before it, empty lines dropped. Any other CR is part of a line.
std::vector<std::string> OldLines(const std::string& bytes) {
  std::string text = bytes;
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t lf = text.find('\n', start);
    size_t stop = lf == std::string::npos ? text.size() : lf;
    while (lf != std::string::npos && stop > start && text[stop - 1] == '\r') --stop;
    if (stop > start) lines.push_back(text.substr(start, stop - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  const uint32_t stock = in.ConsumeIntegral<uint8_t>();
  const uint32_t hashSize = in.ConsumeIntegralInRange<uint32_t>(1, 64);
  const size_t foundCount = in.ConsumeIntegralInRange<size_t>(0, 32);
  const size_t patternCount = in.ConsumeIntegralInRange<size_t>(0, 4);

  // Found paths as a walker hands them over: no empty name, and never a CR
  // or an LF (the walkers pass over such names).
  std::vector<std::string> found;
  for (size_t i = 0; i < foundCount; ++i) {
    std::string path = in.ConsumeRandomLengthString(600);
    path = path.substr(0, path.find('\0'));
    if (path.empty() || path.find_first_of("\r\n") != std::string::npos) continue;
    found.push_back(path);
  }
  std::vector<std::string> patterns;
  for (size_t i = 0; i < patternCount; ++i) {
    std::string pattern = in.ConsumeRandomLengthString(64);
    patterns.push_back(pattern.substr(0, pattern.find('\0')));
  }
  const std::string previous = in.ConsumeRemainingBytesAsString();

  const std::string index = Folder() / "path";
  Folder().WriteFile("path", previous);

  // Bit 1: the writer is told the previous index and its head, as a run
  // tells it, and what it says changed is checked below.
  const bool told = (flags & 2) != 0;
  std::string written;
  drovik::IndexChange change;
  {
    drovik::RunState state;
    state.Settings.PathFilePath = index;
    state.Settings.PriorityStockCount = stock;
    state.FullRun = (flags & 1) != 0;
    for (const std::string& p : found) state.FoundPaths.Append(p.c_str());
    for (const std::string& p : patterns) state.ExcludePatterns.Append(p.c_str());
    state.PathSet = drovik::PathSet::Create(hashSize);
    std::vector<bool> head;
    drovik::PreviousIndex previousIndex;
    drovik::MergePreviousIndex(state, told ? &head : nullptr, told ? &previousIndex : nullptr);
    drovik::IndexCounts counts;
    if (told) {
      counts.Head = &head;
      counts.Previous = &previousIndex;
    }
    Require(drovik::WriteIndex(state.FoundPaths, index.c_str(), state.ExcludePatterns, state.PathSet, &counts),
            "an index in a writable folder is written");
    written = Folder().ReadFile("path");
    change = counts.Change;
  }

  // Nothing but the index and the one it replaced is left in its folder.
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(Folder().path())) {
    const std::string name = e.path().filename().string();
    if (name != "path" && name != "path.bak") ++entries;
  }
  Require(entries == 0, "no temporary file is left beside the index");
  Require(Folder().ReadFile("path.bak") == previous, "the replaced index is kept whole as path.bak");

  // Every line ends with CR LF, and none holds an LF: an old line ends at
  // one. A CR inside a line can only be an old line's own byte: found paths
  // never hold one.
  const std::vector<std::string> oldLines = OldLines(previous);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < written.size()) {
    const size_t end = written.find("\r\n", start);
    Require(end != std::string::npos, "the index ends with CR LF");
    const std::string line = written.substr(start, end - start);
    Require(!line.empty(), "no empty line in the index");
    Require(line.find('\n') == std::string::npos, "no LF inside a line");
    Require(line.find('\r') == std::string::npos ||
                std::find(oldLines.begin(), oldLines.end(), line) != oldLines.end(),
            "a CR inside a line is an old line's own");
    lines.push_back(line);
    start = end + 2;
  }

  std::set<std::string> seen;
  for (const std::string& line : lines) {
    Require(seen.insert(Upper(line)).second, "each path once, case ignored");
    Require(!IsExcluded(line, patterns), "no excluded path");
    Require(std::find(found.begin(), found.end(), line) != found.end() ||
                std::find(oldLines.begin(), oldLines.end(), line) != oldLines.end(),
            "every path was found or was a line of the previous index");
  }
  for (const std::string& path : found) {
    Require(IsExcluded(path, patterns) || seen.count(Upper(path)), "every found path is written");
  }
  // An addition run keeps every line of the previous index.
  if ((flags & 1) == 0) {
    for (const std::string& line : oldLines) {
      Require(IsExcluded(line, patterns) || seen.count(Upper(line)),
              "an addition run keeps every old line");
    }
  }
  if (!told) return 0;

  // What changed, each path once, case ignored: the paths of the previous
  // index not written, at their first line and in its order, and why; the
  // paths written that it did not hold, in the index's order.
  const bool fullRun = (flags & 1) != 0;
  const std::vector<std::string> old = OldLines(previous);
  std::set<std::string> oldPaths, given;
  for (const std::string& p : found) given.insert(Upper(p));
  for (size_t i = 0; i < old.size(); ++i) {
    if (!fullRun || (i < stock && platform::PathExists(old[i].c_str()))) given.insert(Upper(old[i]));
  }
  std::vector<drovik::LeftPath> left;
  for (size_t i = 0; i < old.size(); ++i) {
    if (!oldPaths.insert(Upper(old[i])).second || seen.count(Upper(old[i]))) continue;
    drovik::LeftWhy why = drovik::LeftWhy::NotFound;
    if (given.count(Upper(old[i]))) {
      why = drovik::LeftWhy::Excluded;
    } else if (fullRun && i < stock) {
      why = drovik::LeftWhy::Gone;
    }
    left.push_back(drovik::LeftPath{old[i], why, 0});
  }
  Require(change.Counted, "a written index is compared");
  Require(change.PreviousPaths == oldPaths.size(), "the previous index's paths, each once");
  Require(change.Left == left.size(), "every old path not written has left");
  Require(change.FirstLeft.size() == std::min<size_t>(left.size(), drovik::IndexChange::kListed),
          "the first of those that left are listed");
  uint64_t by[3] = {0, 0, 0};
  for (const drovik::LeftPath& l : left) ++by[static_cast<size_t>(l.Why)];
  for (size_t k = 0; k < 3; ++k) Require(change.LeftBy[k] == by[k], "those that left, by why");
  for (size_t i = 0; i < change.FirstLeft.size(); ++i) {
    Require(change.FirstLeft[i].Path == left[i].Path, "those that left, at their first line, in order");
    Require(change.FirstLeft[i].Why == left[i].Why, "each with why");
    if (left[i].Why == drovik::LeftWhy::Excluded) {
      Require(change.FirstLeft[i].Exclusion < patterns.size() &&
                  platform::MatchSpec(left[i].Path.c_str(), patterns[change.FirstLeft[i].Exclusion].c_str()),
              "an exclusion that matches names why");
    }
  }
  std::vector<std::string> fresh;
  for (const std::string& line : lines) {
    if (!oldPaths.count(Upper(line))) fresh.push_back(line);
  }
  Require(change.New == fresh.size(), "every written path the previous index lacks is new");
  Require(change.FirstNew.size() == std::min<size_t>(fresh.size(), drovik::IndexChange::kListed),
          "the first new ones are listed");
  for (size_t i = 0; i < change.FirstNew.size(); ++i) {
    Require(change.FirstNew[i] == fresh[i], "the new ones in the index's order");
  }
  return 0;
}
