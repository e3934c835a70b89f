// The scan-rule language: line kinds, classification and rule fields.
#ifndef DROVIKSCAN_SCAN_RULES_H_
#define DROVIKSCAN_SCAN_RULES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/string_list.h"

namespace drovik {

class PathLookup;

struct ClassifiedRules {
  StringList SkipFolders = StringList::Create(2);
  StringList FolderRules = StringList::Create(2);
  StringList LiteralPaths = StringList::Create(2);
  StringList RootRules = StringList::Create(2);
  // For each item of the lists above, the index of its line in ruleLines.
  std::vector<uint32_t> SkipFolderLine, FolderRuleLine, LiteralLine, RootRuleLine;
};

// Removes comment (';') and empty lines in place.
void DropCommentLines(StringList& ruleLines);
// Every list borrows the text of ruleLines but a skip folder that lost its
// trailing separator or comes from a '*' line: parse copies of the folder
// and root rules, not the rules themselves. lookup, when given, tells which
// folders of '*' lines exist.
ClassifiedRules ClassifyRules(const StringList& ruleLines, PathLookup* lookup = nullptr);
// The patterns borrow the text of ruleLines; lines, when given, gets the
// index of each pattern's line.
void GatherExcludePatterns(const StringList& ruleLines, StringList& excludePatterns,
                           std::vector<uint32_t>* lines = nullptr);
bool IsRootRule(const char* line);

// Splits ruleText in place on ",", trims and traces every field, and strips
// one trailing separator from the folder field (field 0).
StringList ParseRuleFields(char* ruleText, uint32_t initialCapacity);
// Whether ruleText, parted as ParseRuleFields parts it, holds a field after
// the folder that is not blank: without one the rule can match nothing.
bool RuleHasPattern(const char* ruleText);
void TrimField(char* field);
// Removes one trailing separator character; returns the length before the change.
size_t StripTrailingBackslash(char* field);

}  // namespace drovik

#endif  // DROVIKSCAN_SCAN_RULES_H_
