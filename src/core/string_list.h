// Ordered, growable list of owned NUL-terminated byte strings: every
// collection of text in drovikScan is one.
#ifndef DROVIKSCAN_CORE_STRING_LIST_H_
#define DROVIKSCAN_CORE_STRING_LIST_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace drovik {

// Zero-filled heap block; released with std::free.
void* ZeroAlloc(size_t bytes);

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// A zero-terminated text block owned by whoever obtained it.
using TextBuffer = std::unique_ptr<char, FreeDeleter>;

class StringList {
 public:
  // Capacity below 2 is raised to 2.
  static StringList Create(uint32_t initialCapacity);

  StringList(StringList&& other) noexcept;
  StringList& operator=(StringList&& other) noexcept;
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;
  ~StringList();

  // Copies text in; returns the new count.
  uint32_t Append(const char* text);
  // Same, for a text of known length that need not be terminated.
  uint32_t Append(const char* text, size_t length);
  // Index beyond the end appends. Returns 1 when the copy went to the end,
  // 0 when it went in front of existing items.
  int InsertAt(const char* text, uint32_t index);
  // Returns the new count.
  uint32_t RemoveAt(uint32_t index);
  void Grow();

  uint32_t count() const { return count_; }
  uint32_t capacity() const { return capacity_; }
  const char* operator[](uint32_t i) const { return items_[i]; }
  char* item(uint32_t i) { return items_[i]; }
  // Slot i up to capacity, null past count.
  const char* slot(uint32_t i) const { return items_[i]; }

 private:
  StringList(char** items, uint32_t capacity) : items_(items), count_(0), capacity_(capacity) {}
  void Release();

  char** items_;
  uint32_t count_;
  uint32_t capacity_;
};

// Appends the non-empty pieces of text between occurrences of delimiter.
// Writes NULs into text. A null text appends nothing.
void SplitInto(StringList& list, char* text, const char* delimiter);

// The whole file in a zero-filled block one byte longer than the file; null
// for a missing, unreadable, empty or too large file.
TextBuffer ReadWholeFile(const char* path);

}  // namespace drovik

#endif  // DROVIKSCAN_CORE_STRING_LIST_H_
