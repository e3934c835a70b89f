// The lines of a text held in memory as a compact case-insensitive set, for
// asking whether a path was in the previous index. A slot is 8 bytes, the
// table at most two thirds full: part of the line's 64-bit hash and where
// the line starts in the text. A hit is confirmed against the text, so the
// answers are exact. A million lines cost 12 MB, not a PathSet's 32.
#ifndef DROVIKSCAN_CORE_LINE_SET_H_
#define DROVIKSCAN_CORE_LINE_SET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drovik {

class LineSet {
 public:
  // Room for `lines` lines, each a NUL-terminated piece of the `length`
  // bytes at text, which must outlive the set.
  void Open(const char* text, size_t length, size_t lines);
  // Adds line, a piece of the text; false when an equal line is there.
  // slot, when given, gets the slot of the line, or of the equal one.
  bool AddIfAbsent(const char* line, uint32_t* slot = nullptr);
  // The first line added that equals key, ignoring case; null when none does.
  const char* Find(const char* key, uint32_t* slot = nullptr) const;
  bool Contains(const char* key) const { return Find(key) != nullptr; }
  size_t size() const { return size_; }

  // A mark on a line's slot, as given while the set has not grown since
  // (Open was told enough lines): for telling which lines something took.
  void Mark(uint32_t slot) { marks_[slot >> 6] |= uint64_t{1} << (slot & 63); }
  // The first line of every path not marked, in no order.
  std::vector<const char*> Unmarked() const;

  // The full hash: over the key's uppercase bytes, as the system folds them.
  static uint64_t HashOf(const char* key, std::string* scratch);

 private:
  size_t Slot(uint64_t hash) const;
  // The slot holding a line equal to key, or the empty slot where it goes.
  size_t Probe(uint64_t hash, const char* key) const;

  uint64_t OffsetMask() const { return (uint64_t{1} << offsetBits_) - 1; }
  const char* LineAt(uint64_t slot) const { return text_ + (slot & OffsetMask()) - 1; }

  const char* text_ = nullptr;
  // The low offsetBits_ bits of a slot are the line's offset plus one (0 is
  // an empty slot); the bits above, the top of its hash.
  std::vector<uint64_t> slots_;
  // A bit a slot: small enough to stay in the cache while paths are marked.
  std::vector<uint64_t> marks_;
  unsigned offsetBits_ = 32;
  size_t size_ = 0;
  mutable std::string upper_;
};

}  // namespace drovik

#endif  // DROVIKSCAN_CORE_LINE_SET_H_
