// A line of the rules as the run takes it: from the rule file (in any of the
// encodings editors write) or the command line, before classification.
#ifndef DROVIKSCAN_CORE_RULE_LINE_H_
#define DROVIKSCAN_CORE_RULE_LINE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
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
  NotUtf8,        // a UTF-8 file's line whose bytes are no UTF-8: passed over whole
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
  // Lines point into blocks of the list's own, which a move takes along.
  RuleFileLines(RuleFileLines&& other) noexcept;
  RuleFileLines& operator=(RuleFileLines&& other) noexcept;
  RuleFileLines(const RuleFileLines&) = delete;
  RuleFileLines& operator=(const RuleFileLines&) = delete;
  RuleFileLines& operator=(std::initializer_list<RuleLine> lines);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();
  // Copies the line's text in.
  void push_back(const RuleLine& line);
  void assign(size_t n, const RuleLine& line);
  // A copy of line i as a record; const, since changing it changes no line.
  const RuleLine operator[](size_t i) const;

  uint32_t Number(size_t i) const { return At(i).number; }
  RuleLineFate Fate(size_t i) const { return static_cast<RuleLineFate>(At(i).fate); }
  // The texts of line i, NUL-terminated; they live as long as the list.
  const char* Written(size_t i) const { return At(i).written; }
  const char* Expanded(size_t i) const { return At(i).expanded ? expanded_.at(i) : At(i).written; }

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
  // Entries live in chunks that never move, so that a growing list copies
  // none and holds no spare half.
  static constexpr size_t kChunkBits = 12;
  static constexpr size_t kChunk = size_t{1} << kChunkBits;
  Entry& At(size_t i) { return chunks_[i >> kChunkBits][i & (kChunk - 1)]; }
  const Entry& At(size_t i) const { return chunks_[i >> kChunkBits][i & (kChunk - 1)]; }

  TextBuffer text_;
  std::vector<std::unique_ptr<Entry[]>> chunks_;
  size_t size_ = 0;
  std::map<size_t, const char*> expanded_;
  StringList owned_ = StringList::Create(2);  // copied texts
};

// The %NAME% of a line as written that the expansion left as written
// because NAME is not set, taken as the expansion takes them: '%' pairs from
// the left. A pair around a separator is a path's percent signs, not a name.
std::vector<std::string> UnsetVariables(const char* written);

// text with every CR and LF shown as '?', as the trace and the report show a
// rule's text: a line break would start a line of their own.
inline std::string OnOneLine(std::string text) {
  for (char& c : text) c = c == '\r' || c == '\n' ? '?' : c;
  return text;
}

}  // namespace drovik

#endif  // DROVIKSCAN_CORE_RULE_LINE_H_
