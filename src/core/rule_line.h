// A line of the rules as the run takes it: from the rule file (in any of the
// encodings editors write) or the command line, before classification.
#ifndef DROVIKSCAN_CORE_RULE_LINE_H_
#define DROVIKSCAN_CORE_RULE_LINE_H_

#include <cstdint>
#include <string>

namespace drovik {

enum class RuleEncoding { Ansi, Utf8, Utf8WithMark, Utf16Le, Utf16Be };

enum class RuleLineFate {
  Rule,           // classified and used
  Comment,        // starts with ';'
  Empty,
  NotInCodePage,  // holds a character the narrow code page cannot hold: passed over whole
  TooLong,        // its expansion passes the path limit: passed over whole
  LineBreak,      // holds CR or LF once expanded: passed over whole
};

struct RuleLine {
  uint32_t Number = 0;   // 1-based, as an editor counts lines; 0 for the command line
  std::string Written;   // as written, in the narrow code page ('?' where it cannot be)
  std::string Expanded;  // after %NAME% expansion; equal to Written when nothing changed
  RuleLineFate Fate = RuleLineFate::Rule;
};

// text with every CR and LF shown as '?', as the trace and the report show a
// rule's text: a line break would start a line of their own.
inline std::string OnOneLine(std::string text) {
  for (char& c : text) c = c == '\r' || c == '\n' ? '?' : c;
  return text;
}

}  // namespace drovik

#endif  // DROVIKSCAN_CORE_RULE_LINE_H_
