#include "core/line_set.h"

#include "platform/platform.h"

namespace drovik {

namespace {

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// At most two thirds full: probes stay short.
size_t CapacityFor(size_t lines) { return lines + lines / 2 + 1; }

}  // namespace

uint64_t LineSet::HashOf(const char* key, std::string* scratch) {
  // ASCII letters fold the same way in every code page, so the common path
  // needs no copy; any other byte leaves the folding to the system.
  uint64_t h = kFnvOffset;
  const char* p = key;
  for (; *p; ++p) {
    char c = *p;
    if (static_cast<unsigned char>(c) >= 0x80) break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
  }
  if (!*p) return h;
  scratch->assign(key);
  platform::UppercaseInPlace(&(*scratch)[0]);
  h = kFnvOffset;
  for (const char* q = scratch->c_str(); *q; ++q) h = (h ^ static_cast<unsigned char>(*q)) * kFnvPrime;
  return h;
}

void LineSet::Open(const char* text, size_t length, size_t lines) {
  text_ = text;
  size_ = 0;
  // The offsets take what the text needs, the hash the rest.
  offsetBits_ = 32;
  while (offsetBits_ < 62 && (static_cast<uint64_t>(length) + 1) >> offsetBits_ != 0) ++offsetBits_;
  slots_.assign(CapacityFor(lines), 0);
  marks_.assign(slots_.size() / 64 + 1, 0);
}

size_t LineSet::Slot(uint64_t hash) const {
  // The low half of the hash picks the slot, the high half is kept in it.
  return static_cast<size_t>((hash & 0xFFFFFFFFull) * slots_.size() >> 32);
}

size_t LineSet::Probe(uint64_t hash, const char* key) const {
  const uint64_t tagMask = ~OffsetMask();
  const uint64_t tag = hash & tagMask;
  for (size_t i = Slot(hash);; i = i + 1 == slots_.size() ? 0 : i + 1) {
    const uint64_t slot = slots_[i];
    if (slot == 0) return i;
    if ((slot & tagMask) != tag) continue;
    const char* line = LineAt(slot);
    if (line == key || platform::EqualNoCase(line, key)) return i;
  }
}

bool LineSet::AddIfAbsent(const char* line, uint32_t* slot) {
  if (slots_.empty()) Open(text_, 0, 0);
  if (CapacityFor(size_ + 1) > slots_.size()) {
    // More lines than Open was told: rehashed from the text.
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(CapacityFor(2 * size_ + 1), 0);
    marks_.assign(slots_.size() / 64 + 1, 0);
    for (uint64_t kept : old) {
      if (kept != 0) slots_[Probe(HashOf(LineAt(kept), &upper_), LineAt(kept))] = kept;
    }
  }
  const uint64_t hash = HashOf(line, &upper_);
  const size_t i = Probe(hash, line);
  if (slot) *slot = static_cast<uint32_t>(i);
  if (slots_[i] != 0) return false;
  slots_[i] = (hash & ~OffsetMask()) | (static_cast<uint64_t>(line - text_) + 1);
  ++size_;
  return true;
}

const char* LineSet::Find(const char* key, uint32_t* slot) const {
  if (size_ == 0) return nullptr;
  const size_t i = Probe(HashOf(key, &upper_), key);
  if (slots_[i] == 0) return nullptr;
  if (slot) *slot = static_cast<uint32_t>(i);
  return LineAt(slots_[i]);
}

std::vector<const char*> LineSet::Unmarked() const {
  std::vector<const char*> lines;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i] != 0 && (marks_[i >> 6] >> (i & 63) & 1) == 0) lines.push_back(LineAt(slots_[i]));
  }
  return lines;
}

}  // namespace drovik
