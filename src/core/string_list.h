// Ordered, growable list of NUL-terminated byte strings: every collection of
// text in drovikScan is one. The list keeps the text it copies in large
// blocks of its own, so a million paths cost a handful of allocations; an item
// may also borrow text that outlives the list (a line of a file held in memory).
#ifndef DROVIKSCAN_CORE_STRING_LIST_H_
#define DROVIKSCAN_CORE_STRING_LIST_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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
  // Takes the text itself, not a copy: it must outlive the list and is not
  // written through item().
  uint32_t AppendBorrowed(const char* text);
  // Index beyond the end appends. Returns 1 when the copy went to the end,
  // 0 when it went in front of existing items.
  int InsertAt(const char* text, uint32_t index);
  // Returns the new count.
  uint32_t RemoveAt(uint32_t index);
  // Removes every item the test holds for, keeping the order of the rest.
  void RemoveWhere(bool (*test)(const char* item));
  // Makes room for at least n items without further growth.
  void Reserve(uint32_t n);
  // This list keeps other's copied text alive too, so that items borrowed
  // from other stay valid after other is gone.
  void AdoptTextOf(StringList& other);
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
  char* CopyIn(const char* text, size_t length);

  char** items_;
  uint32_t count_;
  uint32_t capacity_;
  // Copied text: large blocks, filled front to back, freed with the list.
  std::vector<TextBuffer> blocks_;
  char* free_ = nullptr;
  size_t freeBytes_ = 0;
};

// Appends the non-empty pieces of the length bytes of text between
// occurrences of delimiter. A NUL byte is dropped from its piece, so it never
// hides the rest of the text. Writes into text (text[length] must be a NUL),
// and the pieces are borrowed from it: text must outlive the list. A null
// text appends nothing.
void SplitInto(StringList& list, char* text, size_t length, const char* delimiter);
// The same for a text that ends at its first NUL.
void SplitInto(StringList& list, char* text, const char* delimiter);
// Appends the non-empty lines of the length bytes of text as editors end
// them: at each LF, the CRs right before it belonging to the line end (CR
// LF, LF alone, CR CR LF). A CR anywhere else is part of its line. NULs,
// writing and borrowing as for SplitInto.
void SplitLines(StringList& list, char* text, size_t length);

// Why a file that is there gave no text, or only part of it.
struct ReadFailure {
  bool failed = false;  // the file is there but could not be read whole
  std::string reason;   // the system's text, in the narrow code page
  bool locked = false;  // another program holds it (platform::InputFile::Locked)
};

// The whole file in a zero-filled block one byte longer than the file, and
// its length in bytes (NULs included) when length is given; null (length 0)
// for a missing or empty file. A file that is there and cannot be read whole
// is null too, and says so in failure (when given): taken for a short one,
// its rest would be lost by the next write.
TextBuffer ReadWholeFile(const char* path, size_t* length = nullptr,
                         ReadFailure* failure = nullptr);

}  // namespace drovik

#endif  // DROVIKSCAN_CORE_STRING_LIST_H_
