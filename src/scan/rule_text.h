// Rule lines as users' editors write them: the rule file in the ANSI code
// page, in UTF-8 with or without its mark, or in UTF-16 with its mark; lines
// ending in LF after any number of CRs; %NAME% expanded before a line is
// classified, and a line holding CR or LF once expanded, or a '+' path
// longer than a path can be, passed over.
#ifndef DROVIKSCAN_SCAN_RULE_TEXT_H_
#define DROVIKSCAN_SCAN_RULE_TEXT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "core/rule_line.h"
#include "core/run_state.h"

namespace drovik {

// Detects the encoding, splits the lines, converts them, expands every
// non-comment line and traces what changed or was passed over. Every line
// of the file becomes one line of *lines, numbered as an editor counts
// (empty and comment lines too), its text in the narrow code page. text
// (length bytes and a NUL, as ReadWholeFile gives it) goes to *lines, whose
// lines are cut out of it where they lie.
RuleEncoding ReadRuleFile(TextBuffer text, size_t length, RuleFileLines* lines);
// The same for bytes that stay the caller's: *lines reads a copy.
RuleEncoding ReadRuleLines(const char* bytes, size_t length, RuleFileLines* lines);
// The one rule of an addition run (number 0), unquoted and expanded.
RuleLine CommandLineRule(const std::string& arguments);
// "ANSI", "UTF-8", "UTF-8 (BOM)", "UTF-16 LE", "UTF-16 BE".
const char* RuleEncodingName(RuleEncoding encoding);

// False when the lines hold nothing but blank lines and comments: a file
// emptied by accident, which must not cut the index down to its head.
bool HoldsARuleLine(const RuleFileLines& lines);

// Fills state.RuleLines, which the classification and the walkers read,
// with the expanded text of every line of state.RuleFile that is a rule, in
// order, and state.RuleLineOrigin with where each came from. RuleLines
// borrows that text: RuleFile must not change while RuleLines is read.
void TakeRuleLines(RunState& state);
// Opens state.Account.Rules: one entry per line of state.RuleFile, each
// line of state.RuleLines with its kind.
void OpenRuleAccounts(RunState& state);

}  // namespace drovik

#endif  // DROVIKSCAN_SCAN_RULE_TEXT_H_
