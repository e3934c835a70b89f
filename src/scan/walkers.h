// The folder walkers that turn classified rules into index candidates.
#ifndef DROVIKSCAN_SCAN_WALKERS_H_
#define DROVIKSCAN_SCAN_WALKERS_H_

#include <cstdint>

#include "core/string_list.h"
#include "platform/platform.h"

namespace drovik {

struct RunState;

// Longest path a candidate, a folder or a search may have, in bytes.
constexpr size_t kMaxPathBytes = 519;

// The whole scan phase over state.RuleLines into state.FoundPaths.
void RunScans(RunState& state);
// One folder rule, one level. progress is null when progress is off.
void ScanFolder(char* folderRule, StringList& foundPaths, RunState* progress);
// One root rule, every level below folder.
void ScanTree(const char* folder, char* const* patterns, uint32_t patternCount,
              const StringList& skipFolders, StringList& foundPaths, RunState* progress);
bool MatchEntry(const platform::FolderEntry& entry, const char* pattern);

}  // namespace drovik

#endif  // DROVIKSCAN_SCAN_WALKERS_H_
