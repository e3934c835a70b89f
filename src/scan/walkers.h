// The folder walkers that turn classified rules into index candidates.
#ifndef DROVIKSCAN_SCAN_WALKERS_H_
#define DROVIKSCAN_SCAN_WALKERS_H_

#include <cstdint>

#include "core/run_state.h"
#include "core/string_list.h"
#include "platform/platform.h"
#include "scan/folder_reader.h"
#include "scan/path_lookup.h"
#include "scan/scan_observer.h"

namespace drovik {

// Longest path a candidate, a folder or a search may have, in bytes.
constexpr size_t kMaxPathBytes = 519;

// The whole scan phase over state.RuleLines into state.FoundPaths. observer
// is null when progress is off: then nothing is reported and nothing pumped.
void RunScans(RunState& state, ScanObserver* observer);
// One folder rule, one level. account, when given, counts what it did;
// lookup, when given, tells of a folder below one that is gone without a
// listing.
void ScanFolder(char* folderRule, StringList& foundPaths, ScanObserver* observer,
                RuleAccount* account = nullptr, PathLookup* lookup = nullptr);
// Who counts the walks that skip each skip folder: the rule that made it,
// by its line in accounts, at the folder's index in the skip folders.
struct SkipOwners {
  RuleAccounts* accounts;
  const uint32_t* lines;
};

// One root rule, every level below folder. skipOwners, when given, counts
// the skips of each skip folder for its rule. reader,
// when given, reads the folders (ahead, with threads); otherwise each is
// read when the walk gets to it.
void ScanTree(const char* folder, char* const* patterns, uint32_t patternCount,
              const StringList& skipFolders, StringList& foundPaths, ScanObserver* observer,
              RuleAccount* account = nullptr, const SkipOwners* skipOwners = nullptr,
              FolderReader* reader = nullptr);
bool MatchEntry(const platform::FolderEntry& entry, const char* pattern);

}  // namespace drovik

#endif  // DROVIKSCAN_SCAN_WALKERS_H_
