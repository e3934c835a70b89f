// The previous index merged into the found paths, and the new index written.
#ifndef DROVIKSCAN_INDEX_INDEX_H_
#define DROVIKSCAN_INDEX_INDEX_H_

#include "core/path_set.h"
#include "core/string_list.h"

namespace drovik {

struct RunState;

void MergePreviousIndex(RunState& state);
// Replaces the index with foundPaths, each path once (first occurrence wins,
// ignoring case) and none that an exclusion pattern matches. The old index
// stays whole unless the new one was written completely. False, with a
// trace line saying why, when the index was not replaced.
bool WriteIndex(const StringList& foundPaths, const char* indexPath,
                const StringList& excludePatterns, PathSet& written);

}  // namespace drovik

#endif  // DROVIKSCAN_INDEX_INDEX_H_
