// A line of the rules as the run takes it: from the rule file (in any of the
// encodings editors write) or the command line, before classification.
#ifndef DROVIKSCAN_CORE_RULE_LINE_H_
#define DROVIKSCAN_CORE_RULE_LINE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/string_list.h"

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

// Every line of the rules as read, in order. A line's text is kept once: in
// the rule file's own text, cut into lines where it lies, when it is the
// file's bytes; in blocks of the list's own otherwise. The expanded text is
// kept apart only where a variable changed it. A generated list of a million
// paths costs its text and 16 bytes a line, not two strings each.
class RuleFileLines {
 public:
  RuleFileLines() = default;
  RuleFileLines(RuleFileLines&&) noexcept = default;
  RuleFileLines& operator=(RuleFileLines&&) noexcept = default;
  RuleFileLines(const RuleFileLines&) = delete;
  RuleFileLines& operator=(const RuleFileLines&) = delete;
  RuleFileLines& operator=(std::initializer_list<RuleLine> lines);

  size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  void clear();
  // Gives back room the list grew into but did not fill, when that is much.
  void shrink_to_fit() {
    if (lines_.capacity() - lines_.size() > lines_.size() / 8) lines_.shrink_to_fit();
  }
  // Copies the line's text in.
  void push_back(const RuleLine& line);
  void assign(size_t n, const RuleLine& line);
  // A copy of line i as a record; const, since changing it changes no line.
  const RuleLine operator[](size_t i) const;

  uint32_t Number(size_t i) const { return lines_[i].number; }
  RuleLineFate Fate(size_t i) const { return static_cast<RuleLineFate>(lines_[i].fate); }
  // The texts of line i, NUL-terminated; they live as long as the list.
  const char* Written(size_t i) const { return lines_[i].written; }
  const char* Expanded(size_t i) const { return lines_[i].expanded ? expanded_.at(i) : lines_[i].written; }

  // For the reader: the text that lines may borrow, kept as long as the list.
  void KeepText(TextBuffer text) { text_ = std::move(text); }
  // A line whose text is text itself (NUL-terminated, in the kept text or
  // alive as long as the list) and that no variable changed.
  void AddBorrowed(uint32_t number, const char* text, RuleLineFate fate);

 private:
  struct Entry {
    const char* written;
    uint32_t number;
    uint8_t fate;
    bool expanded;  // its expanded text differs: in expanded_
  };
  TextBuffer text_;
  std::vector<Entry> lines_;
  std::map<size_t, const char*> expanded_;
  StringList owned_ = StringList::Create(2);  // copied texts
};

// text with every CR and LF shown as '?', as the trace and the report show a
// rule's text: a line break would start a line of their own.
inline std::string OnOneLine(std::string text) {
  for (char& c : text) c = c == '\r' || c == '\n' ? '?' : c;
  return text;
}

}  // namespace drovik

#endif  // DROVIKSCAN_CORE_RULE_LINE_H_
