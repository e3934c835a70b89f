#include "scan/rules.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "scan/path_lookup.h"

namespace drovik {

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Appends every line that starts with prefix, without the prefix, to list.
// The list borrows the lines' text: nothing writes to these entries.
void TakeLinesStartingWith(const StringList& ruleLines, char prefix, StringList& list,
                           std::vector<uint32_t>* lines) {
  for (uint32_t i = 0; i < ruleLines.count(); ++i) {
    if (ruleLines[i][0] != prefix) continue;
    list.AppendBorrowed(ruleLines[i] + 1);
    if (lines) lines->push_back(i);
  }
}

// A skip folder is compared with folder paths as the walker writes them,
// which never end in a separator: one written with its trailing separator
// loses it, as a rule's folder field does. A root ("\\", "C:\\") keeps it.
// Borrowed where nothing goes: a file of a million skip lines is not copied.
// folder ends at length.
void AppendSkipFolder(const char* folder, size_t length, bool borrowable, StringList& skipFolders) {
  if (length > 1 && platform::EndsWithSeparator(folder) && folder[length - 2] != ':') {
    skipFolders.Append(folder, length - 1);
  } else if (borrowable) {
    skipFolders.AppendBorrowed(folder);
  } else {
    skipFolders.Append(folder, length);
  }
}

bool IsCommentOrEmpty(const char* line) { return line[0] == ';' || line[0] == '\0'; }

}  // namespace

void DropCommentLines(StringList& ruleLines) { ruleLines.RemoveWhere(IsCommentOrEmpty); }

bool IsRootRule(const char* line) {
  return line[0] == '\\' || line[0] == '.' || line[0] == platform::kSeparator ||
         (line[0] != '\0' && line[1] == ':');
}

ClassifiedRules ClassifyRules(const StringList& ruleLines, PathLookup* lookup) {
  ClassifiedRules rules;
  for (uint32_t i = 0; i < ruleLines.count(); ++i) {
    if (ruleLines[i][0] != '-') continue;
    AppendSkipFolder(ruleLines[i] + 1, std::strlen(ruleLines[i] + 1), true, rules.SkipFolders);
    rules.SkipFolderLine.push_back(i);
  }

  for (uint32_t i = 0; i < ruleLines.count(); ++i) {
    const char* line = ruleLines[i];
    if (line[0] != '*') continue;
    const char* rest = line + 1;
    rules.FolderRules.AppendBorrowed(rest);
    rules.FolderRuleLine.push_back(i);
    // The folder as written before the first comma, verbatim; a folder that
    // does not fit a path never exists.
    const size_t folderLength = std::strcspn(rest, ",");
    if (folderLength == 0 || folderLength > 519) continue;
    const std::string folder(rest, folderLength);
    if (!(lookup ? lookup->Exists(folder.c_str()) : platform::PathExists(folder.c_str()))) continue;
    AppendSkipFolder(folder.c_str(), folder.size(), false, rules.SkipFolders);
    rules.SkipFolderLine.push_back(i);
  }

  TakeLinesStartingWith(ruleLines, '+', rules.LiteralPaths, &rules.LiteralLine);

  for (uint32_t i = 0; i < ruleLines.count(); ++i) {
    if (!IsRootRule(ruleLines[i])) continue;
    rules.RootRules.AppendBorrowed(ruleLines[i]);
    rules.RootRuleLine.push_back(i);
  }
  return rules;
}

void GatherExcludePatterns(const StringList& ruleLines, StringList& excludePatterns,
                           std::vector<uint32_t>* lines) {
  TakeLinesStartingWith(ruleLines, '!', excludePatterns, lines);
}

void TrimField(char* field) {
  if (!*field) return;
  char* start = field;
  while (IsBlank(*start)) ++start;
  size_t length = std::strlen(start);
  std::memmove(field, start, length + 1);
  while (length > 0 && IsBlank(field[length - 1])) field[--length] = '\0';
  std::string line(field, length);
  line += '\n';
  platform::Trace(line.c_str());
}

size_t StripTrailingBackslash(char* field) {
  const size_t length = std::strlen(field);
  // Only a separator of its own goes, never the second byte of a character.
  if (platform::EndsWithSeparator(field)) field[length - 1] = '\0';
  return length;
}

StringList ParseRuleFields(char* ruleText, uint32_t initialCapacity) {
  StringList fields = StringList::Create(initialCapacity);
  SplitInto(fields, ruleText, ",");
  for (uint32_t i = 0; i < fields.count(); ++i) TrimField(fields.item(i));
  if (fields.count() > 0) StripTrailingBackslash(fields.item(0));
  return fields;
}

bool RuleHasPattern(const char* ruleText) {
  bool folder = false;  // the first field that is not empty is the folder
  for (const char* p = ruleText;;) {
    const char* comma = std::strchr(p, ',');
    const char* end = comma ? comma : p + std::strlen(p);
    if (end != p) {
      if (folder && std::find_if_not(p, end, IsBlank) != end) return true;
      folder = true;
    }
    if (!comma) return false;
    p = comma + 1;
  }
}

}  // namespace drovik
