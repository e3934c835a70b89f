/*
 * Stores the lines of the rules compactly and finds a line's unset %NAME% tokens. Entries sit in
 * chunks of kChunk that never move. Each entry points to its text, which is either borrowed
 * through AddBorrowed or copied into owned_ by push_back. Only lines flagged as changed look up
 * expanded_.
 */
#include "core/rule_line.h"

#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace drovik {

std::vector<std::string> UnsetVariables(const char* written) {
  std::vector<std::string> names;
  // Pairs never share a '%', since the next search starts after the closing one: in %A%x%B% the
  // pairs are %A% and %B%.
  for (const char* open = std::strchr(written, '%'); open;) {
    const char* close = std::strchr(open + 1, '%');
    if (!close) break;
    const std::string token(open, close + 1);
    const std::string name(open + 1, close);
    std::string expanded;
    // A name counts as unset only when expanding the token on its own gives back the token
    // unchanged.
    if (!name.empty() && name.find('/') == std::string::npos && !platform::FindLastSeparator(name.c_str()) &&
        platform::ExpandVariables(token.c_str(), &expanded) && expanded == token) {
      names.push_back(token);
    }
    open = std::strchr(close + 1, '%');
  }
  return names;
}

RuleFileLines::RuleFileLines(RuleFileLines&& other) noexcept
    : text_(std::move(other.text_)),
      chunks_(std::move(other.chunks_)),
      size_(std::exchange(other.size_, 0)),
      expanded_(std::move(other.expanded_)),
      owned_(std::move(other.owned_)) {}

RuleFileLines& RuleFileLines::operator=(RuleFileLines&& other) noexcept {
  text_ = std::move(other.text_);
  chunks_ = std::move(other.chunks_);
  // The moved-from list's size_ drops to 0, so it reports empty and never indexes chunks it no
  // longer holds.
  size_ = std::exchange(other.size_, 0);
  expanded_ = std::move(other.expanded_);
  owned_ = std::move(other.owned_);
  return *this;
}

RuleFileLines& RuleFileLines::operator=(std::initializer_list<RuleLine> lines) {
  clear();
  for (const RuleLine& line : lines) push_back(line);
  return *this;
}

void RuleFileLines::clear() {
  chunks_.clear();
  size_ = 0;
  expanded_.clear();
  owned_ = StringList::Create(2);
  text_.reset();
}

void RuleFileLines::push_back(const RuleLine& line) {
  const uint32_t written = owned_.Append(line.Written.c_str(), line.Written.size());
  AddBorrowed(line.Number, owned_[written - 1], line.Fate);
  if (line.Expanded == line.Written) return;
  const uint32_t expanded = owned_.Append(line.Expanded.c_str(), line.Expanded.size());
  // AddBorrowed has already raised size_, so the new line is at size_ - 1; only an expansion that
  // differs is copied and mapped.
  At(size_ - 1).expanded = true;
  expanded_[size_ - 1] = owned_[expanded - 1];
}

void RuleFileLines::assign(size_t n, const RuleLine& line) {
  clear();
  for (size_t i = 0; i < n; ++i) push_back(line);
}

const RuleLine RuleFileLines::operator[](size_t i) const {
  RuleLine line;
  line.Number = Number(i);
  line.Written = Written(i);
  line.Expanded = Expanded(i);
  line.Fate = Fate(i);
  return line;
}

void RuleFileLines::AddBorrowed(uint32_t number, const char* text, RuleLineFate fate) {
  // A chunk is added whenever size_ is a multiple of kChunk, including 0: at size_ 4096 the line
  // opens chunks_[1] and lands in its slot 0.
  if ((size_ & (kChunk - 1)) == 0) chunks_.emplace_back(new Entry[kChunk]);
  At(size_++) = Entry{text, number, static_cast<uint8_t>(fate), false};
}

}  // namespace drovik
