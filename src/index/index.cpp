#include "index/index.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/run_state.h"
#include "platform/platform.h"

namespace drovik {

namespace {

constexpr size_t kWriteBuffer = 64 * 1024;
// The temporary index is "<prefix>.<pid>.<n>.tmp" in the index folder.
constexpr char kTemporaryPrefix[] = "drovikScan-index";
constexpr char kReportTemporaryPrefix[] = "drovikScan-report";
constexpr char kBackupSuffix[] = ".bak";
// A second name the old index takes on its way to the backup.
constexpr char kBackupTemporaryPrefix[] = "drovikScan-previous";

// Writes through a buffer: the same bytes as one write per piece, far fewer calls.
class BufferedWriter {
 public:
  explicit BufferedWriter(platform::OutputFile& file) : file_(file) { buffer_.reserve(kWriteBuffer); }
  void Put(const char* data, size_t n) {
    if (buffer_.size() + n > kWriteBuffer) Flush();
    if (n > kWriteBuffer) {
      ok_ = file_.Write(data, n) && ok_;
      return;
    }
    buffer_.append(data, n);
  }
  bool Finish() {
    Flush();
    return ok_;
  }

 private:
  void Flush() {
    if (!buffer_.empty()) ok_ = file_.Write(buffer_.data(), buffer_.size()) && ok_;
    buffer_.clear();
  }
  platform::OutputFile& file_;
  std::string buffer_;
  bool ok_ = true;
};

// The first pattern that matches path, or -1.
int64_t ExcludedBy(const char* path, const StringList& excludePatterns) {
  for (uint32_t i = 0; i < excludePatterns.count(); ++i) {
    if (platform::MatchSpec(path, excludePatterns[i])) return i;
  }
  return -1;
}

// Reads the decimal number at *p up to the byte `end`: 1 to 10 digits, no
// leading zero, at most 2^32 - 1.
bool ReadNumber(const char** p, char end, unsigned long* value) {
  const char* s = *p;
  if (*s < '1' || *s > '9') return false;
  unsigned long long n = 0;
  int digits = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    if (++digits > 10) return false;
    n = n * 10 + static_cast<unsigned>(*s - '0');
  }
  if (*s != end || n > 0xFFFFFFFFull) return false;
  *value = static_cast<unsigned long>(n);
  *p = s + 1;
  return true;
}

// The length of the temporary prefix name starts with, or 0: the index's
// and the run report's, which are replaced the same way, and the old index's.
size_t TemporaryPrefixOf(const char* name) {
  for (const char* prefix : {kTemporaryPrefix, kReportTemporaryPrefix, kBackupTemporaryPrefix}) {
    const size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) == 0 && name[length] == '.') return length;
  }
  return 0;
}

// The process id in a name of exactly a temporary index's or report's pattern.
bool TemporaryIndexOwner(const char* name, unsigned long* pid) {
  const size_t prefix = TemporaryPrefixOf(name);
  if (prefix == 0) return false;
  const char* p = name + prefix + 1;
  unsigned long n = 0;
  if (!ReadNumber(&p, '.', pid)) return false;
  // The sequence number starts at 0.
  if (*p == '0' && p[1] == '.') {
    p += 2;
  } else if (!ReadNumber(&p, '.', &n)) {
    return false;
  }
  return std::strcmp(p, "tmp") == 0;
}

// Says which index was kept and why; always false.
bool NotWritten(const char* indexPath, const char* why) {
  const std::string line =
      std::string("drovikScan: the index ") + indexPath + " was not written, the old one is kept: " + why + "\n";
  platform::Trace(line.c_str());
  return false;
}

}  // namespace

void RemoveLeftoverIndexFiles(const char* folder) {
  std::vector<std::string> ended;
  {
    platform::FolderSearch search;
    if (!search.Start(folder)) return;
    platform::FolderEntry entry;
    unsigned long pid = 0;
    while (search.Next(&entry)) {
      if (entry.isFolder || entry.isLink || !TemporaryIndexOwner(entry.name, &pid)) continue;
      if (!platform::ProcessIsRunning(pid)) ended.push_back(entry.name);
    }
  }
  // Joined as TemporaryNameIn joins: a last byte 0x5C may end a double-byte character.
  std::string path = std::string(folder) + platform::kSeparator;
  const size_t base = path.size();
  for (const std::string& name : ended) {
    path.replace(base, std::string::npos, name);
    platform::RemoveFile(path.c_str());
  }
}

bool MergePreviousIndex(RunState& state, std::vector<bool>* head, PathSet* previousLines) {
  const char* indexPath = state.Settings.PathFilePath.c_str();
  // Kept for the whole run: the merged list borrows its lines.
  size_t length = 0;
  ReadFailure failure;
  state.PreviousIndexText = ReadWholeFile(indexPath, &length, &failure);
  if (failure.failed) {
    state.Account.IndexFailure = IndexFailure::PreviousUnreadable;
    state.Account.IndexFailureDetail = failure.reason;
    return NotWritten(indexPath, ("it cannot be read: " + failure.reason).c_str());
  }
  StringList oldLines = StringList::Create(2);
  // Line ends as the rule file takes them: an index saved by an editor set
  // to LF must not read as one line, which would drop the whole head.
  SplitLines(oldLines, state.PreviousIndexText.get(), length);
  if (previousLines) {
    previousLines->Reserve(oldLines.count());
    for (uint32_t i = 0; i < oldLines.count(); ++i) previousLines->AddIfAbsent(oldLines[i]);
  }
  if (!platform::PathExists(indexPath)) return true;

  // The order of inserting each kept line i at place i, built in one pass.
  StringList& found = state.FoundPaths;
  StringList merged = StringList::Create(2);
  merged.Reserve(oldLines.count() + found.count());
  uint32_t next = 0;  // the first find not yet placed
  if (state.FullRun) {
    const uint32_t keep = state.Settings.PriorityStockCount;
    for (uint32_t i = 0; i < keep && i < oldLines.count(); ++i) {
      if (!platform::PathExists(oldLines[i])) {
        ++state.Account.PreviousGone;
        continue;
      }
      // A passed-over line lets the next find move up into its place.
      while (merged.count() < i && next < found.count()) merged.AppendBorrowed(found[next++]);
      // Told apart by place, not text: a find may equal a head line.
      if (head) {
        head->resize(merged.count(), false);
        head->push_back(true);
      }
      merged.AppendBorrowed(oldLines[i]);
    }
  } else {
    for (uint32_t i = 0; i < oldLines.count(); ++i) merged.AppendBorrowed(oldLines[i]);
    if (head) head->assign(oldLines.count(), true);
  }
  while (next < found.count()) merged.AppendBorrowed(found[next++]);
  merged.AdoptTextOf(found);
  found = std::move(merged);
  return true;
}

namespace {

bool Fail(IndexCounts* counts, IndexFailure why, const char* indexPath, const char* text,
          const std::string& detail) {
  if (counts) {
    counts->Failure = why;
    counts->FailureDetail = detail;
  }
  return NotWritten(indexPath, text);
}

}  // namespace

bool WriteIndex(const StringList& foundPaths, const char* indexPath,
                const StringList& excludePatterns, PathSet& written, IndexCounts* counts) {
  IndexCounts ignored;
  IndexCounts& count = counts ? *counts : ignored;
  count.ExcludedBy.assign(excludePatterns.count(), 0);
  // Which gave a path first, a head line or a find, is kept for the side
  // with fewer paths: a full run's head is short, an addition run's finds
  // few. Then the paths counted as found again, and the head lines an
  // exclusion kept out.
  const std::vector<bool>* head = count.Head;
  const size_t headLines = head ? static_cast<size_t>(std::count(head->begin(), head->end(), true)) : 0;
  const bool headSide = headLines <= foundPaths.count() - headLines;
  PathSet firstBySide, again, headExcluded;
  if (head) {
    firstBySide = PathSet::Create(64);
    again = PathSet::Create(64);
    headExcluded = PathSet::Create(8);
  }
  // The new index goes to a temporary file beside the old one and replaces
  // it only when complete, so a failure or a kill never leaves it half-written.
  // Through a link to its target, so that the link stays a link.
  const std::string target = platform::LinkTarget(indexPath);
  const std::string folder = platform::FolderOfFile(target.c_str());
  RemoveLeftoverIndexFiles(folder.c_str());
  const std::string temporary = platform::TemporaryNameIn(folder.c_str(), kTemporaryPrefix);
  platform::OutputFile file(temporary.c_str());
  if (!file.IsOpen()) {
    // Told apart from a folder that refuses files: the user makes the folder.
    if (counts && platform::NothingAt(folder.c_str())) counts->MissingFolder = folder;
    return Fail(counts, IndexFailure::CannotCreate, indexPath, "no file can be created in its folder",
                file.FailureText());
  }
  // Before any path goes in: an index only its owner may read stays so.
  platform::TakePermissionsOf(target.c_str(), temporary.c_str());

  written.Reserve(foundPaths.count());
  BufferedWriter out(file);
  for (uint32_t i = 0; i < foundPaths.count(); ++i) {
    const char* path = foundPaths[i];
    const bool fromHead = head && i < head->size() && (*head)[i];
    if (!written.AddIfAbsent(path)) {
      // The other side gave it first: the previous index and this run's
      // rules agree on it, once. A find repeating a head line written
      // finds that line: the rules still find it.
      if (head && (firstBySide.Contains(path) == headSide) != fromHead && again.AddIfAbsent(path)) {
        ++count.FoundAgain;
        if (!fromHead && !headExcluded.Contains(path)) ++count.KeptFound;
      } else if (fromHead) {
        ++count.PreviousRepeats;
      } else {
        ++count.Duplicates;
      }
      continue;
    }
    if (head && fromHead == headSide) firstBySide.AddIfAbsent(path);
    const int64_t pattern = ExcludedBy(path, excludePatterns);
    if (pattern >= 0) {
      ++count.Excluded;
      ++count.ExcludedBy[static_cast<size_t>(pattern)];
      if (fromHead) headExcluded.AddIfAbsent(path);
      continue;
    }
    out.Put(path, std::strlen(path));
    out.Put("\r\n", 2);
    ++count.Written;
    if (fromHead) ++count.Kept;
    if (count.PreviousLines && !count.PreviousLines->Contains(path)) ++count.New;
  }
  const bool complete = out.Finish();
  const bool closed = file.Close();
  // The old index stays beside the new one, one generation back: a run with
  // wrong rules is undone by renaming a file.
  const std::string backup = target + kBackupSuffix;
  const std::string spare = platform::TemporaryNameIn(folder.c_str(), kBackupTemporaryPrefix);
  const bool hadOld = platform::FileExists(target.c_str());
  bool backedUp = false;
  std::string why;
  if (complete && closed &&
      platform::ReplaceFileKeepingOld(temporary.c_str(), target.c_str(), backup.c_str(),
                                      spare.c_str(), &backedUp, &why)) {
    if (hadOld && !backedUp) {
      const std::string trace = "drovikScan: the previous index was not kept as " + backup + "\n";
      platform::Trace(trace.c_str());
    }
    return true;
  }
  platform::RemoveFile(temporary.c_str());
  if (!complete || !closed) {
    return Fail(counts, IndexFailure::WriteFailed, indexPath, "writing the new index failed",
                file.FailureText());
  }
  return Fail(counts, IndexFailure::CannotReplace, indexPath, "it cannot be replaced (is it a folder?)", why);
}

}  // namespace drovik
