#include "index/index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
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
// The old index's second name, or copy, on its way to the backup.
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

// A name of exactly the pattern TemporaryNameIn gives our temporary files.
bool IsTemporaryName(const char* name) {
  const size_t prefix = TemporaryPrefixOf(name);
  if (prefix == 0) return false;
  const char* p = name + prefix + 1;
  unsigned long pid = 0, n = 0;
  if (!ReadNumber(&p, '.', &pid)) return false;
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

std::string IndexBackupPath(const char* indexPath) { return platform::LinkTarget(indexPath) + kBackupSuffix; }

void RemoveLeftoverIndexFiles(const char* folder) {
  std::vector<std::string> ours;
  {
    platform::FolderSearch search;
    if (!search.Start(folder)) return;
    platform::FolderEntry entry;
    while (search.Next(&entry)) {
      if (!entry.isFolder && !entry.isLink && IsTemporaryName(entry.name)) ours.push_back(entry.name);
    }
  }
  // Joined as TemporaryNameIn joins: a last byte 0x5C may end a double-byte character.
  std::string path = std::string(folder) + platform::kSeparator;
  const size_t base = path.size();
  for (const std::string& name : ours) {
    path.replace(base, std::string::npos, name);
    platform::RemoveFileNobodyHolds(path.c_str());
  }
}

bool MergePreviousIndex(RunState& state, std::vector<bool>* head, PreviousIndex* previous) {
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
  if (previous) previous->InFront = !state.FullRun && head;
  if (previous && !previous->InFront) {
    previous->Text = state.PreviousIndexText.get();
    previous->Length = length;
    previous->Lines.reserve(oldLines.count());
    for (uint32_t i = 0; i < oldLines.count(); ++i) previous->Lines.push_back(oldLines[i]);
    previous->Taken.assign(oldLines.count(), false);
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
        if (previous) previous->Gone.push_back(oldLines[i]);
        continue;
      }
      // A passed-over line lets the next find move up into its place.
      while (merged.count() < i && next < found.count()) merged.AppendBorrowed(found[next++]);
      // Told apart by place, not text: a find may equal a head line.
      if (head) {
        head->resize(merged.count(), false);
        head->push_back(true);
        if (previous) previous->HeadLines.push_back(i);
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

void NoteLeft(IndexChange& change, const char* path, LeftWhy why, uint32_t exclusion) {
  ++change.Left;
  ++change.LeftBy[static_cast<size_t>(why)];
  if (change.FirstLeft.size() < IndexChange::kListed) change.FirstLeft.push_back(LeftPath{path, why, exclusion});
}

void NoteNew(IndexChange& change, const char* path) {
  ++change.New;
  if (change.FirstNew.size() < IndexChange::kListed) change.FirstNew.push_back(path);
}

// The previous index as a set, made once: each line's slot, and the
// paths the writer took as lines marked there.
void MakeSet(PreviousIndex& previous) {
  if (previous.Built) return;
  previous.Built = true;
  previous.Set.Open(previous.Text, previous.Length, previous.Lines.size());
  previous.Slots.resize(previous.Lines.size());
  for (size_t i = 0; i < previous.Lines.size(); ++i) previous.Set.AddIfAbsent(previous.Lines[i], &previous.Slots[i]);
}

void Take(PreviousIndex& previous, size_t line) {
  previous.Taken[line] = true;
  previous.Next = line + 1;
}

// A path written, against the previous index: a path it holds is taken (a
// head line, or the line after the last one taken) or marked in its set,
// any other is new. With every old line in front, a first occurrence that
// is no head line is new.
void NoteWritten(PreviousIndex& previous, const char* path, bool fromHead, size_t headAt, IndexChange& change) {
  if (previous.InFront) {
    if (!fromHead) NoteNew(change, path);
    return;
  }
  if (fromHead && headAt < previous.HeadLines.size()) {
    Take(previous, previous.HeadLines[headAt]);
    return;
  }
  if (previous.Next < previous.Lines.size()) {
    const char* next = previous.Lines[previous.Next];
    if (next == path || platform::EqualNoCase(next, path)) {
      Take(previous, previous.Next);
      return;
    }
  }
  MakeSet(previous);
  uint32_t slot = 0;
  const char* line = previous.Set.Find(path, &slot);
  if (!line) {
    NoteNew(change, path);
    return;
  }
  previous.Set.Mark(slot);
  // The line the finds go on from, most likely.
  previous.Next = static_cast<size_t>(
      std::upper_bound(previous.Lines.begin(), previous.Lines.end(), line, std::less<const char*>()) -
      previous.Lines.begin());
}

// Each path of the previous index that the new one does not hold, once, at
// its first line, in the previous index's order, and why: a head line whose
// file is gone, an exclusion, or none of the rules found it. Those the
// writer neither took nor marked; excluded holds the paths an exclusion
// kept out.
void CountLeft(PreviousIndex& previous, const PathSet& excluded, const StringList& excludePatterns,
               IndexChange& change) {
  change.Counted = true;
  // Every line taken, each by a path of its own: nothing left, no set made.
  if (!previous.Built && std::find(previous.Taken.begin(), previous.Taken.end(), false) == previous.Taken.end()) {
    change.PreviousPaths = previous.Lines.size();
    return;
  }
  MakeSet(previous);
  for (size_t i = 0; i < previous.Lines.size(); ++i) {
    if (previous.Taken[i]) previous.Set.Mark(previous.Slots[i]);
  }
  change.PreviousPaths = previous.Set.size();
  std::vector<const char*> left = previous.Set.Unmarked();
  // Lines of one text: their places are its order.
  std::sort(left.begin(), left.end(), std::less<const char*>());
  size_t gone = 0;
  for (const char* line : left) {
    while (gone < previous.Gone.size() && std::less<const char*>()(previous.Gone[gone], line)) ++gone;
    if (excluded.size() > 0 && excluded.Contains(line)) {
      // Tested as the writer tests: its first pattern that matches.
      const bool listed = change.FirstLeft.size() < IndexChange::kListed;
      const int64_t pattern = listed ? ExcludedBy(line, excludePatterns) : 0;
      NoteLeft(change, line, LeftWhy::Excluded, static_cast<uint32_t>(pattern < 0 ? 0 : pattern));
    } else {
      const bool isGone = gone < previous.Gone.size() && previous.Gone[gone] == line;
      NoteLeft(change, line, isGone ? LeftWhy::Gone : LeftWhy::NotFound, 0);
    }
  }
}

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
  // What an exclusion kept out, for the paths of the previous index that left.
  PreviousIndex* previous = count.Previous;
  size_t headSeen = 0;  // head lines met so far
  PathSet excluded = PathSet::Create(previous ? 64 : 1);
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
    const size_t headAt = fromHead ? headSeen++ : 0;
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
    // Every old line in front: the first of each old path is a head line.
    if (previous && previous->InFront && fromHead) ++count.Change.PreviousPaths;
    const int64_t pattern = ExcludedBy(path, excludePatterns);
    if (pattern >= 0) {
      ++count.Excluded;
      ++count.ExcludedBy[static_cast<size_t>(pattern)];
      if (fromHead) headExcluded.AddIfAbsent(path);
      if (previous && previous->InFront) {
        if (fromHead) NoteLeft(count.Change, path, LeftWhy::Excluded, static_cast<uint32_t>(pattern));
      } else if (previous) {
        excluded.AddIfAbsent(path);
      }
      continue;
    }
    out.Put(path, std::strlen(path));
    out.Put("\r\n", 2);
    ++count.Written;
    if (fromHead) ++count.Kept;
    if (previous) NoteWritten(*previous, path, fromHead, headAt, count.Change);
  }
  const bool complete = out.Finish();
  const bool closed = file.Close();
  if (!complete || !closed) {
    platform::RemoveFile(temporary.c_str());
    return Fail(counts, IndexFailure::WriteFailed, indexPath, "writing the new index failed",
                file.FailureText());
  }
  // The old index stays beside the new one, one generation back: a run with
  // wrong rules is undone by renaming a file. Kept before the new index
  // takes its place, so that the index is the old one or the new one at
  // every instant; a backup that cannot be made keeps no index out.
  const bool hadOld = platform::FileExists(target.c_str());
  bool backedUp = false;
  std::string why;
  if (hadOld) {
    const std::string backup = IndexBackupPath(indexPath);
    const std::string spare = platform::TemporaryNameIn(folder.c_str(), kBackupTemporaryPrefix);
    backedUp = platform::KeepBackupOf(target.c_str(), backup.c_str(), spare.c_str(), &why);
    if (!backedUp) {
      const std::string trace = "drovikScan: the previous index was not kept as " + backup + ": " + why + "\n";
      platform::Trace(trace.c_str());
    }
  }
  std::string replaceWhy;
  if (platform::ReplaceFileWith(temporary.c_str(), target.c_str(), &replaceWhy)) {
    count.BackupKept = backedUp;
    if (hadOld && !backedUp) count.BackupFailure = why;
    if (previous && previous->InFront) count.Change.Counted = true;
    if (previous && !previous->InFront) CountLeft(*previous, excluded, excludePatterns, count.Change);
    return true;
  }
  platform::RemoveFile(temporary.c_str());
  return Fail(counts, IndexFailure::CannotReplace, indexPath, "it cannot be replaced (is it a folder?)",
              replaceWhy);
}

}  // namespace drovik
