#include "scan/walkers.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scan/path_lookup.h"
#include "scan/read_ahead.h"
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

// The index of the skip folder path is, or -1.
int64_t SkipIndex(const char* path, const StringList& skipFolders) {
  for (uint32_t i = 0; i < skipFolders.count(); ++i) {
    if (platform::EqualNoCase(path, skipFolders[i])) return i;
  }
  return -1;
}

// A folder the walk could not list, counted by the reason.
void NoteUnlisted(RuleAccount* account, const platform::FolderListing& list, const char* folder) {
  if (account) account->Failure(list.failure).Add(folder);
}

void NoteListed(RuleAccount* account, const platform::FolderListing& list, const char* folder) {
  if (!account) return;
  ++account->FoldersListed;
  for (const platform::FolderListing::Passed& p : list.passed) {
    account->Passed(p.entry.why).Add(std::string(folder) + platform::kSeparator + p.entry.name);
  }
}

// Entries passed over are said where the listing met them, before item `at`;
// *next counts what was said.
void TracePassedOver(const platform::FolderListing& list, size_t at, size_t* next) {
  while (*next < list.passed.size() && list.passed[*next].before <= at) {
    platform::Trace(list.passed[(*next)++].trace.c_str());
  }
}

void NoteTooLong(RuleAccount* account, const char* folder, size_t folderLength, const char* name) {
  if (account) account->TooLong.Add(std::string(folder, folderLength) + platform::kSeparator + name);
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
  RuleAccount* account;
  const SkipOwners* skipOwners;
  FolderReader& reader;
  char path[kPathBuffer];
  std::vector<Level> descent;
  // The folders entered through a link: no second link enters one, so
  // however links cross, each real folder is listed a bounded number of
  // times. Ancestors looked up for a link are not noted: a folder walked
  // where it lies is still entered once through a link (`current` to
  // `2.43.0`), whichever the listing gives first.
  std::set<std::pair<uint64_t, uint64_t>> walked;
};

void NoteWalked(TreeWalk& walk, const platform::FolderId& id) {
  walk.walked.emplace(id.volume, id.index);
}

// The root is identified as it is listed, folder plus separator: the root
// rule "/" is the folder "", and "C:" alone would be the current folder of
// drive C, not its root.
bool IdentifyLevel(TreeWalk& walk, size_t length, platform::FolderId* id) {
  std::string folder(walk.path, length);
  if (length == walk.descent.front().length) folder += platform::kSeparator;
  return platform::IdentifyFolder(folder.c_str(), id);
}

// True when the link in walk.path is not followed: its folder cannot be
// identified, holds the link or is above it on the current descent (a loop),
// or was entered through another link in this root walk. Otherwise it is
// noted as entered.
bool AlreadyWalked(TreeWalk& walk, platform::FolderId* target) {
  if (!platform::IdentifyFolder(walk.path, target)) return true;
  if (walk.walked.count({target->volume, target->index})) return true;
  for (Level& level : walk.descent) {
    if (!level.idKnown) level.idKnown = IdentifyLevel(walk, level.length, &level.id);
    if (level.idKnown && level.id == *target) return true;
  }
  NoteWalked(walk, *target);
  return false;
}

// Where the walk goes into a folder found in a listing.
struct Descent {
  const Listing* parent;
  uint32_t index;  // into parent->descents
};

void WalkFolder(TreeWalk& walk, size_t folderLength, const platform::FolderId* linkTarget,
                const Descent& from);

// The folders of a listing the walk will enter, in order: folders, no skip
// folder, their search within the limit. Only links already walked are then
// left out, which the walk finds out as it gets there. Runs on any thread.
void MarkEntered(const StringList& skipFolders, Listing& listing) {
  char path[kPathBuffer];
  const size_t folderLength = listing.folder.size();
  if (folderLength > kMaxPathBytes) return;
  std::memcpy(path, listing.folder.c_str(), folderLength + 1);
  for (size_t i = 0; i < listing.list.items.size(); ++i) {
    const platform::FolderEntry entry = listing.list.Entry(i);
    if (!entry.isFolder || IsDotOrDotDot(entry.name)) continue;
    const size_t length = folderLength + 1 + entry.nameLength;
    if (length > kMaxPathBytes || !SearchFits(length)) continue;
    JoinAfter(path, folderLength, entry);
    if (SkipIndex(path, skipFolders) < 0) listing.descents.push_back(static_cast<uint32_t>(i));
  }
}

void TakeTreeEntry(TreeWalk& walk, const platform::FolderEntry& entry, uint32_t item,
                   size_t folderLength, Descent* next) {
  const size_t length = folderLength + 1 + entry.nameLength;
  // A path that does not fit is passed over whole: never truncated.
  if (length > kMaxPathBytes) {
    NoteTooLong(walk.account, walk.path, folderLength, entry.name);
    return;
  }
  bool joined = false;
  for (uint32_t i = 0; i < walk.patternCount; ++i) {
    if (!MatchEntry(entry, walk.patterns[i])) continue;
    if (!joined) joined = JoinAfter(walk.path, folderLength, entry);
    if (walk.observer) walk.observer->Found(walk.path);
    walk.foundPaths.Append(walk.path, length);
    if (walk.account) ++walk.account->Matches;
  }
  if (!entry.isFolder) return;
  if (!joined) JoinAfter(walk.path, folderLength, entry);
  // The listing's marks already hold the skip test: a folder not marked is
  // a skip folder, or one whose search does not fit (WalkFolder says so).
  const std::vector<uint32_t>& descents = next->parent->descents;
  const bool marked = next->index < descents.size() && descents[next->index] == item;
  if (!marked) {
    const int64_t skip = SkipIndex(walk.path, walk.skipFolders);
    if (skip >= 0) {
      if (walk.skipOwners) walk.skipOwners->accounts->CountSkip(walk.skipOwners->lines[skip]);
      return;
    }
  }
  const Descent from = *next;
  if (marked) ++next->index;
  if (!entry.isLink) {
    WalkFolder(walk, length, nullptr, from);
    return;
  }
  platform::FolderId target;
  if (!AlreadyWalked(walk, &target)) WalkFolder(walk, length, &target, from);
}

void WalkFolder(TreeWalk& walk, size_t folderLength, const platform::FolderId* linkTarget,
                const Descent& from) {
  walk.path[folderLength] = '\0';
  if (!SearchFits(folderLength)) {
    if (walk.account) walk.account->TooLong.Add(walk.path);
    return;
  }
  const std::shared_ptr<const Listing> listing = walk.reader.Take(walk.path, from.parent, from.index);
  const platform::FolderListing& list = listing->list;
  if (!list.listed) {
    NoteUnlisted(walk.account, list, walk.path);
    return;
  }
  walk.descent.push_back(Level{folderLength, linkTarget ? *linkTarget : platform::FolderId{}, linkTarget != nullptr});
  Descent next{listing.get(), 0};
  size_t traced = 0;
  for (size_t i = 0; i < list.items.size(); ++i) {
    TracePassedOver(list, i, &traced);
    if (walk.observer) walk.observer->Pump();
    const platform::FolderEntry entry = list.Entry(i);
    if (IsDotOrDotDot(entry.name)) continue;
    TakeTreeEntry(walk, entry, static_cast<uint32_t>(i), folderLength, &next);
  }
  TracePassedOver(list, list.items.size(), &traced);
  walk.descent.pop_back();
  walk.reader.Done(*listing);
  walk.path[folderLength] = '\0';
  NoteListed(walk.account, list, walk.path);
}

}  // namespace

bool MatchEntry(const platform::FolderEntry& entry, const char* pattern) {
  if (pattern[0] == '\\' && pattern[1] == '\0') return entry.isFolder;
  return platform::MatchSpec(entry.matchName, pattern);
}

void ScanFolder(char* folderRule, StringList& foundPaths, ScanObserver* observer,
                RuleAccount* account, PathLookup* lookup) {
  StringList fields = ParseRuleFields(folderRule, 1);
  if (fields.count() == 0) return;
  const size_t folderLength = std::strlen(fields[0]);
  if (!SearchFits(folderLength)) {
    if (account) account->TooLong.Add(fields[0]);
    return;
  }
  // Below a folder that is gone: not listed, as a listing would say.
  if (lookup && lookup->KnownMissing(fields[0])) {
    if (account) account->NotFound.Add(fields[0]);
    return;
  }
  char path[kPathBuffer];
  std::memcpy(path, fields[0], folderLength + 1);
  const std::shared_ptr<Listing> listing = ReadListing(path, nullptr, 0);
  const platform::FolderListing& list = listing->list;
  if (!list.listed) {
    NoteUnlisted(account, list, path);
    return;
  }
  size_t traced = 0;
  for (size_t e = 0; e < list.items.size(); ++e) {
    TracePassedOver(list, e, &traced);
    // As in a root walk: a large folder must not leave the dialog dead.
    if (observer) observer->Pump();
    const platform::FolderEntry entry = list.Entry(e);
    if (IsDotOrDotDot(entry.name)) continue;
    // A path that does not fit is passed over whole, before its name (in
    // UTF-8 far longer than any path can be) goes to the matcher.
    if (folderLength + 1 + entry.nameLength > kMaxPathBytes) {
      NoteTooLong(account, path, folderLength, entry.name);
      continue;
    }
    for (uint32_t i = 1; i < fields.count(); ++i) {
      if (!MatchEntry(entry, fields[i])) continue;
      JoinAfter(path, folderLength, entry);
      if (observer) observer->Found(path);
      foundPaths.Append(path, folderLength + 1 + entry.nameLength);
      if (account) ++account->Matches;
      break;
    }
  }
  TracePassedOver(list, list.items.size(), &traced);
  path[folderLength] = '\0';
  NoteListed(account, list, path);
}

void ScanTree(const char* folder, char* const* patterns, uint32_t patternCount,
              const StringList& skipFolders, StringList& foundPaths, ScanObserver* observer,
              RuleAccount* account, const SkipOwners* skipOwners, FolderReader* reader) {
  if (patternCount == 0) return;
  const size_t folderLength = std::strlen(folder);
  if (!SearchFits(folderLength)) {
    if (account) account->TooLong.Add(folder);
    return;
  }
  DirectReader direct;
  TreeWalk walk{patterns, patternCount, skipFolders, foundPaths, observer, account, skipOwners,
                reader ? *reader : direct, {}, {}, {}};
  std::memcpy(walk.path, folder, folderLength + 1);
  const MarkDescents mark = [&skipFolders](Listing& listing) { MarkEntered(skipFolders, listing); };
  walk.reader.BeginWalk(&mark, observer);
  WalkFolder(walk, folderLength, nullptr, Descent{nullptr, 0});
  walk.reader.EndWalk();
}

namespace {

// The line of the rule file a line of RuleLines comes from; past the end of
// the accounts when there is none.
uint32_t OriginOf(const RunState& state, uint32_t line) {
  return line < state.RuleLineOrigin.size() ? state.RuleLineOrigin[line] : UINT32_MAX;
}

// The account a walk or '*' line counts in: its record, or for a line that
// goes without one, scratch, which Settle then gives its place.
RuleAccount* AccountFor(RunState& state, uint32_t origin, RuleAccount* scratch) {
  RuleAccounts& accounts = state.Account.Rules;
  if (origin >= accounts.size()) return nullptr;
  if (RuleAccount* record = accounts.Find(origin)) return record;
  scratch->NoPattern = accounts.Trouble(origin) == LineTrouble::NoPattern;
  return scratch;
}

void Settle(RunState& state, uint32_t origin, RuleAccount* account, RuleAccount* scratch) {
  if (account != scratch) return;
  const bool needsLook = scratch->Matches == 0 && !NothingExpected(state.RuleFile.Written(origin));
  state.Account.Rules.Settle(origin, std::move(*scratch), needsLook);
}

}  // namespace

void RunScans(RunState& state, ScanObserver* observer) {
  PathLookup lookup;
  ClassifiedRules rules = ClassifyRules(state.RuleLines, &lookup);
  // Literal paths are the rule text's own bytes, which live for the whole run.
  for (uint32_t i = 0; i < rules.LiteralPaths.count(); ++i) {
    const uint32_t line = rules.LiteralLine[i];
    const bool known = line < state.RuleLineOrigin.size();
    // A variable not set stays as written: that text names no path, as the
    // report says of the line. An unset one always leaves a '%' behind.
    if (known && state.RuleLineOrigin[line] < state.RuleFile.size() && std::strchr(rules.LiteralPaths[i], '%') &&
        !UnsetVariables(state.RuleFile.Written(state.RuleLineOrigin[line])).empty()) {
      continue;
    }
    state.FoundPaths.AppendBorrowed(rules.LiteralPaths[i]);
    if (known) {
      state.Account.Rules.SetLiteralExists(state.RuleLineOrigin[line], lookup.Exists(rules.LiteralPaths[i]));
    }
  }
  std::string rule;  // parsed in place: a copy, the rule text stays for the report
  for (uint32_t i = 0; i < rules.FolderRules.count(); ++i) {
    const uint32_t origin = OriginOf(state, rules.FolderRuleLine[i]);
    RuleAccount scratch;
    RuleAccount* account = AccountFor(state, origin, &scratch);
    rule = rules.FolderRules[i];
    ScanFolder(&rule[0], state.FoundPaths, observer, account, &lookup);
    Settle(state, origin, account, &scratch);
  }
  const std::unique_ptr<FolderReader> reader = MakeFolderReader(EffectiveScanThreads(state.Settings));
  std::vector<uint32_t> skipLines;
  for (uint32_t line : rules.SkipFolderLine) skipLines.push_back(OriginOf(state, line));
  const SkipOwners skipOwners{&state.Account.Rules, skipLines.data()};
  for (uint32_t i = 0; i < rules.RootRules.count(); ++i) {
    const uint32_t origin = OriginOf(state, rules.RootRuleLine[i]);
    RuleAccount scratch;
    RuleAccount* account = AccountFor(state, origin, &scratch);
    rule = rules.RootRules[i];
    StringList fields = ParseRuleFields(&rule[0], 2);
    if (fields.count() > 0) {
      std::vector<char*> patterns;
      for (uint32_t f = 1; f < fields.count(); ++f) patterns.push_back(fields.item(f));
      // A folder below one that is gone is not there either: noted as a walk notes it.
      if (!patterns.empty() && SearchFits(std::strlen(fields[0])) && lookup.KnownMissing(fields[0])) {
        if (account) account->NotFound.Add(fields[0]);
      } else {
        ScanTree(fields[0], patterns.data(), static_cast<uint32_t>(patterns.size()), rules.SkipFolders,
                 state.FoundPaths, observer, account, &skipOwners, reader.get());
      }
    }
    Settle(state, origin, account, &scratch);
  }
  state.Account.Found = state.FoundPaths.count();
}

}  // namespace drovik
