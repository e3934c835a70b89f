// The previous index merged into the found paths, and the new index written.
#ifndef DROVIKSCAN_INDEX_INDEX_H_
#define DROVIKSCAN_INDEX_INDEX_H_

#include "core/path_set.h"
#include "core/string_list.h"

namespace drovik {

struct RunState;

// False, with a trace line, when the previous index is there but cannot be
// read whole: it must then be kept as it is.
bool MergePreviousIndex(RunState& state);
// Removes from `folder` the temporary indexes that killed runs left behind:
// files named exactly as WriteIndex names its own, whose process has ended.
// A file of a running process (another run's, or one whose id the system has
// given to a new process since) is kept.
void RemoveLeftoverIndexFiles(const char* folder);
// Replaces the index with foundPaths, each path once (first occurrence wins,
// ignoring case) and none that an exclusion pattern matches. The old index
// stays whole unless the new one was written completely. False, with a
// trace line saying why, when the index was not replaced.
bool WriteIndex(const StringList& foundPaths, const char* indexPath,
                const StringList& excludePatterns, PathSet& written);

}  // namespace drovik

#endif  // DROVIKSCAN_INDEX_INDEX_H_
