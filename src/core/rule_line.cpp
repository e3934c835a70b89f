#include "core/rule_line.h"

namespace drovik {

RuleFileLines& RuleFileLines::operator=(std::initializer_list<RuleLine> lines) {
  clear();
  for (const RuleLine& line : lines) push_back(line);
  return *this;
}

void RuleFileLines::clear() {
  lines_.clear();
  expanded_.clear();
  owned_ = StringList::Create(2);
  text_.reset();
}

void RuleFileLines::push_back(const RuleLine& line) {
  const uint32_t written = owned_.Append(line.Written.c_str(), line.Written.size());
  AddBorrowed(line.Number, owned_[written - 1], line.Fate);
  if (line.Expanded == line.Written) return;
  const uint32_t expanded = owned_.Append(line.Expanded.c_str(), line.Expanded.size());
  lines_.back().expanded = true;
  expanded_[lines_.size() - 1] = owned_[expanded - 1];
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
  lines_.push_back(Entry{text, number, static_cast<uint8_t>(fate), false});
}

}  // namespace drovik
