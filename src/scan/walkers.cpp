#include "scan/walkers.h"

#include <cstring>
#include <string>
#include <vector>

#include "scan/rules.h"

namespace drovik {

namespace {

constexpr size_t kPathBuffer = kMaxPathBytes + 1;

inline bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The search itself needs room for the folder and "\*.*".
inline bool SearchFits(size_t folderLength) { return folderLength + 4 <= kMaxPathBytes; }

// The entry's path after the folder already in path; false when it does not fit.
inline bool JoinAfter(char* path, size_t folderLength, const platform::FolderEntry& entry) {
  if (folderLength + 1 + entry.nameLength > kMaxPathBytes) return false;
  path[folderLength] = platform::kSeparator;
  std::memcpy(path + folderLength + 1, entry.name, entry.nameLength + 1);
  return true;
}

bool IsSkipped(const char* path, const StringList& skipFolders) {
  for (uint32_t i = 0; i < skipFolders.count(); ++i) {
    if (platform::EqualNoCase(path, skipFolders[i])) return true;
  }
  return false;
}

// One folder on the current descent, a prefix of the walk's path; its
// identity is looked up only when a link makes the question arise, so plain
// folders cost nothing extra.
struct Level {
  size_t length;
  platform::FolderId id;
  bool idKnown;
};

// One root walk. Every level writes its entries' names after its own folder
// in the one path buffer, so a walk joins no path it does not need.
struct TreeWalk {
  char* const* patterns;
  uint32_t patternCount;
  const StringList& skipFolders;
  StringList& foundPaths;
  ScanObserver* observer;
  char path[kPathBuffer];
  std::vector<Level> descent;
};

// True when the folder behind the link in walk.path is one being walked.
bool LeadsBackIntoDescent(TreeWalk& walk) {
  platform::FolderId target;
  if (!platform::IdentifyFolder(walk.path, &target)) return true;
  for (Level& level : walk.descent) {
    if (!level.idKnown) {
      const std::string ancestor(walk.path, level.length);
      level.idKnown = platform::IdentifyFolder(ancestor.c_str(), &level.id);
    }
    if (level.idKnown && level.id == target) return true;
  }
  return false;
}

void WalkFolder(TreeWalk& walk, size_t folderLength);

void TakeTreeEntry(TreeWalk& walk, const platform::FolderEntry& entry, size_t folderLength) {
  const size_t length = folderLength + 1 + entry.nameLength;
  // A path that does not fit is passed over whole: never truncated.
  if (length > kMaxPathBytes) return;
  bool joined = false;
  for (uint32_t i = 0; i < walk.patternCount; ++i) {
    if (!MatchEntry(entry, walk.patterns[i])) continue;
    if (!joined) joined = JoinAfter(walk.path, folderLength, entry);
    if (walk.observer) walk.observer->Found(walk.path);
    walk.foundPaths.Append(walk.path, length);
  }
  if (!entry.isFolder) return;
  if (!joined) JoinAfter(walk.path, folderLength, entry);
  if (IsSkipped(walk.path, walk.skipFolders)) return;
  if (entry.isLink && LeadsBackIntoDescent(walk)) return;
  WalkFolder(walk, length);
}

void WalkFolder(TreeWalk& walk, size_t folderLength) {
  if (!SearchFits(folderLength)) return;
  walk.path[folderLength] = '\0';
  platform::FolderSearch search;
  if (!search.Start(walk.path)) return;
  walk.descent.push_back(Level{folderLength, {}, false});
  platform::FolderEntry entry;
  while (search.Next(&entry)) {
    if (walk.observer) walk.observer->Pump();
    if (IsDotOrDotDot(entry.name)) continue;
    TakeTreeEntry(walk, entry, folderLength);
  }
  walk.descent.pop_back();
}

}  // namespace

bool MatchEntry(const platform::FolderEntry& entry, const char* pattern) {
  if (pattern[0] == '\\' && pattern[1] == '\0') return entry.isFolder;
  return platform::MatchSpec(entry.matchName, pattern);
}

void ScanFolder(char* folderRule, StringList& foundPaths, ScanObserver* observer) {
  StringList fields = ParseRuleFields(folderRule, 1);
  if (fields.count() == 0) return;
  const size_t folderLength = std::strlen(fields[0]);
  if (!SearchFits(folderLength)) return;
  char path[kPathBuffer];
  std::memcpy(path, fields[0], folderLength + 1);
  platform::FolderSearch search;
  if (!search.Start(path)) return;
  platform::FolderEntry entry;
  while (search.Next(&entry)) {
    if (IsDotOrDotDot(entry.name)) continue;
    for (uint32_t i = 1; i < fields.count(); ++i) {
      if (!MatchEntry(entry, fields[i])) continue;
      if (JoinAfter(path, folderLength, entry)) {
        if (observer) observer->Found(path);
        foundPaths.Append(path, folderLength + 1 + entry.nameLength);
      }
      break;
    }
  }
}

void ScanTree(const char* folder, char* const* patterns, uint32_t patternCount,
              const StringList& skipFolders, StringList& foundPaths, ScanObserver* observer) {
  if (patternCount == 0) return;
  const size_t folderLength = std::strlen(folder);
  if (!SearchFits(folderLength)) return;
  TreeWalk walk{patterns, patternCount, skipFolders, foundPaths, observer, {}, {}};
  std::memcpy(walk.path, folder, folderLength + 1);
  WalkFolder(walk, folderLength);
}

void RunScans(RunState& state, ScanObserver* observer) {
  ClassifiedRules rules = ClassifyRules(state.RuleLines);
  // Literal paths are the rule text's own bytes, which live for the whole run.
  for (uint32_t i = 0; i < rules.LiteralPaths.count(); ++i) {
    state.FoundPaths.AppendBorrowed(rules.LiteralPaths[i]);
  }
  for (uint32_t i = 0; i < rules.FolderRules.count(); ++i) {
    ScanFolder(rules.FolderRules.item(i), state.FoundPaths, observer);
  }
  for (uint32_t i = 0; i < rules.RootRules.count(); ++i) {
    StringList fields = ParseRuleFields(rules.RootRules.item(i), 2);
    if (fields.count() == 0) continue;
    std::vector<char*> patterns;
    for (uint32_t f = 1; f < fields.count(); ++f) patterns.push_back(fields.item(f));
    ScanTree(fields[0], patterns.data(), static_cast<uint32_t>(patterns.size()),
             rules.SkipFolders, state.FoundPaths, observer);
  }
}

}  // namespace drovik
