// The previous index merged into the found paths, and the new index written.
#ifndef DROVIKSCAN_INDEX_INDEX_H_
#define DROVIKSCAN_INDEX_INDEX_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/line_set.h"
#include "core/path_set.h"
#include "core/run_account.h"
#include "core/string_list.h"

namespace drovik {

struct RunState;

// The previous index as the merge read it: what the run changed is told
// against it.
struct PreviousIndex {
  // An addition run: every line is merged in front, in order, each a head
  // line, so that the writer tells every change from them as they come.
  bool InFront = false;
  // A full run: every line, in order, borrowed from
  // RunState::PreviousIndexText; the line of each head line merged, in the
  // merged order; and the head lines passed over because nothing is at
  // their path, in order.
  const char* Text = nullptr;
  size_t Length = 0;
  std::vector<const char*> Lines;
  std::vector<uint32_t> HeadLines;
  std::vector<const char*> Gone;
  // The lines the writer wrote as they are: a head line, or a find that is
  // the line after the last one taken, as a run over the index it wrote
  // meets them. Such a line needs no look-up.
  std::vector<bool> Taken;
  size_t Next = 0;
  // The lines as a set, each path once at its first line, with each line's
  // slot in it; made only when a find is no such line, or some line was not
  // taken. The writer marks there the paths it finds in it.
  LineSet Set;
  std::vector<uint32_t> Slots;
  bool Built = false;
};

// What a write did, for the run report.
struct IndexCounts {
  uint64_t Duplicates = 0;
  uint64_t Excluded = 0;
  uint64_t Written = 0;
  std::vector<uint64_t> ExcludedBy;  // per exclusion pattern
  // In: for the first paths, whether each is a line of the previous index's
  // head, or null. Out: how many head lines were written (a repeat or an
  // excluded one is not), and how many of those a path of this run's own
  // equals.
  const std::vector<bool>* Head = nullptr;
  uint64_t Kept = 0;
  uint64_t KeptFound = 0;
  // With Head: the paths that a head line and a path of this run's own both
  // gave, each counted once, whichever came first; they are not counted
  // among the Duplicates.
  uint64_t FoundAgain = 0;
  // With Head: head lines that repeat an earlier head line (in any case),
  // the old index's own repeats; not counted among the Duplicates either.
  uint64_t PreviousRepeats = 0;
  // In: the previous index as the merge read it, or null. Out: what the new
  // index changed against it, once the index is written.
  PreviousIndex* Previous = nullptr;
  IndexChange Change;
  IndexFailure Failure = IndexFailure::None;
  std::string FailureDetail;  // the system's reason, where there is one
  // The index's folder when the system says it does not exist.
  std::string MissingFolder;
  // The index this write replaced is kept as the backup; else, when there
  // was one, the system's reason why not.
  bool BackupKept = false;
  std::string BackupFailure;
};

// False, with a trace line, when the previous index is there but cannot be
// read whole: it must then be kept as it is. Its lines end in LF, CR LF or
// CRs before an LF. On a full run state.Account tells how many head lines
// were passed over because nothing is at their path. head,
// when given, gets a flag per merged path up to the last head line, set for
// the head's lines (for IndexCounts::Head): on an addition run every old
// line. previous, when given, gets the previous index's lines and the head
// lines passed over.
bool MergePreviousIndex(RunState& state, std::vector<bool>* head = nullptr, PreviousIndex* previous = nullptr);
// Removes from `folder` the temporary files that killed runs left behind:
// files named exactly as WriteIndex and WriteReport name their own, that
// no running program holds. A live run's file is kept whatever process id
// its name carries (the system gives ids out again).
void RemoveLeftoverIndexFiles(const char* folder);
// Where the index replaced by a write is kept: beside the file written,
// under its name plus ".bak".
std::string IndexBackupPath(const char* indexPath);
// Replaces the index with foundPaths, each path once (first occurrence wins,
// ignoring case) and none that an exclusion pattern matches. The old index
// stays whole unless the new one was written completely, and is kept as the
// backup (the index's name and ".bak") before the new one takes its place;
// a backup that cannot be made never keeps the new index out. False, with
// a trace line saying why, when the index was not replaced.
bool WriteIndex(const StringList& foundPaths, const char* indexPath,
                const StringList& excludePatterns, PathSet& written, IndexCounts* counts = nullptr);

}  // namespace drovik

#endif  // DROVIKSCAN_INDEX_INDEX_H_
