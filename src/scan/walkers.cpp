#include "scan/walkers.h"

#include <cstring>
#include <vector>

#include "app/run_state.h"
#include "progress/progress.h"
#include "scan/rules.h"

namespace drovik {

namespace {

constexpr size_t kPathBuffer = kMaxPathBytes + 1;

inline bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// folder + separator + name into buffer; false when it does not fit.
bool JoinInto(char (&buffer)[kPathBuffer], const char* folder, size_t folderLength,
              const char* name) {
  const size_t nameLength = std::strlen(name);
  if (folderLength + 1 + nameLength > kMaxPathBytes) return false;
  std::memcpy(buffer, folder, folderLength);
  buffer[folderLength] = platform::kSeparator;
  std::memcpy(buffer + folderLength + 1, name, nameLength + 1);
  return true;
}

// The search itself needs room for the folder and "\*.*".
inline bool SearchFits(size_t folderLength) { return folderLength + 4 <= kMaxPathBytes; }

bool IsSkipped(const char* path, const StringList& skipFolders) {
  for (uint32_t i = 0; i < skipFolders.count(); ++i) {
    if (platform::EqualNoCase(path, skipFolders[i])) return true;
  }
  return false;
}

// One folder on the current descent; its identity is looked up only when a
// link makes the question arise, so plain folders cost nothing extra.
struct Level {
  const char* path;
  platform::FolderId id;
  bool idKnown;
};

struct TreeWalk {
  char* const* patterns;
  uint32_t patternCount;
  const StringList& skipFolders;
  StringList& foundPaths;
  RunState* progress;
  std::vector<Level> descent;
};

// True when the folder behind a link is one of the folders being walked.
bool LeadsBackIntoDescent(TreeWalk& walk, const char* linkPath) {
  platform::FolderId target;
  if (!platform::IdentifyFolder(linkPath, &target)) return true;
  for (Level& level : walk.descent) {
    if (!level.idKnown) level.idKnown = platform::IdentifyFolder(level.path, &level.id);
    if (level.idKnown && level.id == target) return true;
  }
  return false;
}

void WalkFolder(TreeWalk& walk, const char* folder);

void TakeTreeEntry(TreeWalk& walk, const platform::FolderEntry& entry, const char* folder,
                   size_t folderLength) {
  char path[kPathBuffer];
  // A path that does not fit is passed over whole: never truncated.
  if (!JoinInto(path, folder, folderLength, entry.name)) return;
  for (uint32_t i = 0; i < walk.patternCount; ++i) {
    if (!MatchEntry(entry, walk.patterns[i])) continue;
    if (walk.progress) ReportFound(*walk.progress, path);
    walk.foundPaths.Append(path);
  }
  if (!entry.isFolder || IsSkipped(path, walk.skipFolders)) return;
  if (entry.isLink && LeadsBackIntoDescent(walk, path)) return;
  WalkFolder(walk, path);
}

void WalkFolder(TreeWalk& walk, const char* folder) {
  const size_t folderLength = std::strlen(folder);
  if (!SearchFits(folderLength)) return;
  platform::FolderSearch search;
  if (!search.Start(folder)) return;
  walk.descent.push_back(Level{folder, {}, false});
  platform::FolderEntry entry;
  while (search.Next(&entry)) {
    if (walk.progress) PumpOneMessage(*walk.progress);
    if (IsDotOrDotDot(entry.name)) continue;
    TakeTreeEntry(walk, entry, folder, folderLength);
  }
  walk.descent.pop_back();
}

}  // namespace

bool MatchEntry(const platform::FolderEntry& entry, const char* pattern) {
  if (pattern[0] == '\\' && pattern[1] == '\0') return entry.isFolder;
  return platform::MatchSpec(entry.matchName, pattern);
}

void ScanFolder(char* folderRule, StringList& foundPaths, RunState* progress) {
  StringList fields = ParseRuleFields(folderRule, 1);
  if (fields.count() == 0) return;
  const char* folder = fields[0];
  const size_t folderLength = std::strlen(folder);
  if (!SearchFits(folderLength)) return;
  platform::FolderSearch search;
  if (!search.Start(folder)) return;
  platform::FolderEntry entry;
  char path[kPathBuffer];
  while (search.Next(&entry)) {
    if (IsDotOrDotDot(entry.name)) continue;
    for (uint32_t i = 1; i < fields.count(); ++i) {
      if (!MatchEntry(entry, fields[i])) continue;
      if (JoinInto(path, folder, folderLength, entry.name)) {
        if (progress) ReportFound(*progress, path);
        foundPaths.Append(path);
      }
      break;
    }
  }
}

void ScanTree(const char* folder, char* const* patterns, uint32_t patternCount,
              const StringList& skipFolders, StringList& foundPaths, RunState* progress) {
  if (patternCount == 0) return;
  TreeWalk walk{patterns, patternCount, skipFolders, foundPaths, progress, {}};
  WalkFolder(walk, folder);
}

void RunScans(RunState& state) {
  ClassifiedRules rules = ClassifyRules(state.RuleLines);
  RunState* progress = state.Settings.ProgressShow != kProgressNone ? &state : nullptr;

  for (uint32_t i = 0; i < rules.LiteralPaths.count(); ++i) {
    state.FoundPaths.Append(rules.LiteralPaths[i]);
  }
  for (uint32_t i = 0; i < rules.FolderRules.count(); ++i) {
    ScanFolder(rules.FolderRules.item(i), state.FoundPaths, progress);
  }
  for (uint32_t i = 0; i < rules.RootRules.count(); ++i) {
    StringList fields = ParseRuleFields(rules.RootRules.item(i), 2);
    if (fields.count() == 0) continue;
    std::vector<char*> patterns;
    for (uint32_t f = 1; f < fields.count(); ++f) patterns.push_back(fields.item(f));
    ScanTree(fields[0], patterns.data(), static_cast<uint32_t>(patterns.size()),
             rules.SkipFolders, state.FoundPaths, progress);
  }
}

}  // namespace drovik

