// The previous index merged into the found paths, and the new index written.
#ifndef DROVIKSCAN_INDEX_INDEX_H_
#define DROVIKSCAN_INDEX_INDEX_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/path_set.h"
#include "core/run_account.h"
#include "core/string_list.h"

namespace drovik {

struct RunState;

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
  // In: every line of the previous index, or null. Out: how many written
  // paths it does not hold.
  const PathSet* PreviousLines = nullptr;
  uint64_t New = 0;
  IndexFailure Failure = IndexFailure::None;
  std::string FailureDetail;  // the system's reason, where there is one
  // The index's folder when the system says it does not exist.
  std::string MissingFolder;
};

// False, with a trace line, when the previous index is there but cannot be
// read whole: it must then be kept as it is. Its lines end in LF, CR LF or
// CRs before an LF. On a full run state.Account tells how many head lines
// were passed over because nothing is at their path. head,
// when given, gets a flag per merged path up to the last head line, set for
// the head's lines (for IndexCounts::Head): on an addition run every old
// line. previousLines gets every line of the previous index.
bool MergePreviousIndex(RunState& state, std::vector<bool>* head = nullptr, PathSet* previousLines = nullptr);
// Removes from `folder` the temporary indexes and reports that killed runs
// left behind: files named exactly as WriteIndex and WriteReport name their
// own, whose process has ended.
// A file of a running process (another run's, or one whose id the system has
// given to a new process since) is kept.
void RemoveLeftoverIndexFiles(const char* folder);
// Replaces the index with foundPaths, each path once (first occurrence wins,
// ignoring case) and none that an exclusion pattern matches. The old index
// stays whole unless the new one was written completely. False, with a
// trace line saying why, when the index was not replaced.
bool WriteIndex(const StringList& foundPaths, const char* indexPath,
                const StringList& excludePatterns, PathSet& written, IndexCounts* counts = nullptr);

}  // namespace drovik

#endif  // DROVIKSCAN_INDEX_INDEX_H_
