/*
 * Backs StringList with two kinds of storage: an array of item pointers that realloc grows and
 * zero-fills past the count, and malloc'd text blocks in blocks_ that hold every copied string
 * back to back, while borrowed items point at text the list does not own. SplitInto and SplitLines
 * first squeeze out NUL bytes. They then cut the text in place by writing a NUL at each delimiter
 * or line end, and append each piece as a borrowed item. ReadWholeFile supplies such text: a
 * zero-filled block one byte longer than the file, so the splitters' terminating-NUL precondition
 * holds. It reports a file that is there but unreadable through ReadFailure instead of passing it
 * off as empty.
 */
#include "core/string_list.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/platform.h"

namespace drovik {

void* ZeroAlloc(size_t bytes) {
  // calloc(0) may return null even with memory to spare; asking for at least one byte means a null
  // result can only mean out of memory.
  void* p = std::calloc(bytes ? bytes : 1, 1);
  // Out of memory leaves nothing sensible to do for a batch tool.
  if (!p) std::abort();
  return p;
}

StringList StringList::Create(uint32_t initialCapacity) {
  // A floor of 2 keeps Grow's doubling from staying at 0. From capacity 0, Append would write past
  // the array. Example: Create(0) and Create(1) both give capacity 2.
  uint32_t capacity = initialCapacity < 2 ? 2 : initialCapacity;
  return StringList(static_cast<char**>(ZeroAlloc(sizeof(char*) * capacity)), capacity);
}

namespace {
// Small lists stay small; a list that keeps growing gets blocks that grow too.
constexpr size_t kFirstBlock = 4 * 1024;
constexpr size_t kLargestBlock = 1024 * 1024;
}  // namespace

// The moved-from list is left with a null array and no blocks, so its destructor frees nothing.
// Moving the unique_ptrs keeps every block's address, so the taken items stay valid.
StringList::StringList(StringList&& other) noexcept
    : items_(other.items_),
      count_(other.count_),
      capacity_(other.capacity_),
      blocks_(std::move(other.blocks_)),
      free_(other.free_),
      freeBytes_(other.freeBytes_) {
  other.items_ = nullptr;
  other.count_ = 0;
  other.capacity_ = 0;
  other.blocks_.clear();
  other.free_ = nullptr;
  other.freeBytes_ = 0;
}

// Release frees this list's own array and text blocks before it takes over other's.
StringList& StringList::operator=(StringList&& other) noexcept {
  if (this != &other) {
    Release();
    items_ = other.items_;
    count_ = other.count_;
    capacity_ = other.capacity_;
    blocks_ = std::move(other.blocks_);
    free_ = other.free_;
    freeBytes_ = other.freeBytes_;
    other.items_ = nullptr;
    other.count_ = 0;
    other.capacity_ = 0;
    other.blocks_.clear();
    other.free_ = nullptr;
    other.freeBytes_ = 0;
  }
  return *this;
}

StringList::~StringList() { Release(); }

// Clearing blocks_ frees all copied text through FreeDeleter; borrowed text is never touched.
// count_ and capacity_ are left as they are, and both callers either overwrite them or end the
// list.
void StringList::Release() {
  std::free(items_);
  items_ = nullptr;
  blocks_.clear();
  free_ = nullptr;
  freeBytes_ = 0;
}

void StringList::Grow() { Reserve(capacity_ * 2); }

void StringList::Reserve(uint32_t n) {
  if (n <= capacity_) return;
  // realloc keeps the existing pointers; the new slots are zeroed so that slot(i) reads null for
  // every i from count up to capacity.
  char** grown = static_cast<char**>(std::realloc(items_, sizeof(char*) * n));
  if (!grown) std::abort();
  std::memset(grown + capacity_, 0, sizeof(char*) * (n - capacity_));
  items_ = grown;
  capacity_ = n;
}

char* StringList::CopyIn(const char* text, size_t length) {
  if (length + 1 > freeBytes_) {
    // The used part plus the unused rest is the size of the block being filled, so each new block
    // doubles the last: 4096, 8192, and so on up to the 1 MiB cap. A text longer than the cap gets
    // a block of exactly length + 1. The old block's leftover bytes are abandoned.
    size_t size = blocks_.empty() ? kFirstBlock : 2 * (free_ - blocks_.back().get() + freeBytes_);
    if (size > kLargestBlock) size = kLargestBlock;
    if (size < length + 1) size = length + 1;
    char* block = static_cast<char*>(std::malloc(size));
    if (!block) std::abort();
    blocks_.emplace_back(block);
    free_ = block;
    freeBytes_ = size;
  }
  // The terminator is written here, so the source of Append(text, length) need not be
  // NUL-terminated.
  char* copy = free_;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  free_ += length + 1;
  freeBytes_ -= length + 1;
  return copy;
}

uint32_t StringList::Append(const char* text) { return Append(text, std::strlen(text)); }

uint32_t StringList::Append(const char* text, size_t length) {
  if (count_ == capacity_) Grow();
  items_[count_++] = CopyIn(text, length);
  return count_;
}

// Only the pointer is stored; nothing is copied into a block, so the text's lifetime is the
// caller's to keep.
uint32_t StringList::AppendBorrowed(const char* text) {
  if (count_ == capacity_) Grow();
  items_[count_++] = const_cast<char*>(text);
  return count_;
}

int StringList::InsertAt(const char* text, uint32_t index) {
  // Growing before the index check means the shift below always has one free slot, even when the
  // list was full.
  if (count_ == capacity_) Grow();
  // Compared as 64-bit so that index + 1 cannot wrap.
  if (static_cast<uint64_t>(index) + 1 > count_) {
    items_[count_++] = CopyIn(text, std::strlen(text));
    return 1;
  }
  // The count_ - index pointers from index on move one slot right. Example: count 3, index 1 moves
  // two pointers, and slot 1 takes the copy.
  std::memmove(items_ + index + 1, items_ + index, sizeof(char*) * (count_ - index));
  items_[index] = CopyIn(text, std::strlen(text));
  ++count_;
  return 0;
}

uint32_t StringList::RemoveAt(uint32_t index) {
  // An index at or past the end changes nothing and still reports the count.
  if (index >= count_) return count_;
  std::memmove(items_ + index, items_ + index + 1, sizeof(char*) * (count_ - index - 1));
  --count_;
  // The vacated last slot is nulled so slot() stays null past the count. The removed text stays in
  // its block until the list is released.
  items_[count_] = nullptr;
  return count_;
}

// Compacts in one pass, moving each kept pointer down to the next free place, so the survivors
// keep their order.
void StringList::RemoveWhere(bool (*test)(const char* item)) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    if (!test(items_[i])) items_[kept++] = items_[i];
  }
  for (uint32_t i = kept; i < count_; ++i) items_[i] = nullptr;
  count_ = kept;
}

void StringList::AdoptTextOf(StringList& other) {
  // Only the blocks move, and the pointers into them stay unchanged. other's items still read the
  // same text, and other's next copy opens a fresh 4096-byte block.
  for (TextBuffer& block : other.blocks_) blocks_.push_back(std::move(block));
  other.blocks_.clear();
  other.free_ = nullptr;
  other.freeBytes_ = 0;
}

namespace {

// Drops the NUL bytes of text in place; returns the length left.
size_t DropNuls(char* text, size_t length) {
  // Without any NUL nothing moves. Otherwise bytes are copied down from the first NUL and a new
  // terminator is written. Example: "a\0b", length 3, becomes "ab", length 2.
  char* nul = static_cast<char*>(std::memchr(text, '\0', length));
  if (!nul) return length;
  char* out = nul;
  for (const char* in = nul; in < text + length; ++in) {
    if (*in != '\0') *out++ = *in;
  }
  *out = '\0';
  return static_cast<size_t>(out - text);
}

// The first occurrence of delimiter in [from, end), or null.
char* FindDelimiter(char* from, const char* end, const char* delimiter, size_t delimiterLength) {
  while (static_cast<size_t>(end - from) >= delimiterLength) {
    // memchr finds each candidate first byte and memcmp checks the rest. The search resumes one
    // byte past a failed candidate, so a match that overlaps it is still found.
    char* first = static_cast<char*>(std::memchr(from, delimiter[0], static_cast<size_t>(end - from)));
    if (!first || static_cast<size_t>(end - first) < delimiterLength) return nullptr;
    if (std::memcmp(first, delimiter, delimiterLength) == 0) return first;
    from = first + 1;
  }
  return nullptr;
}

}  // namespace

void SplitInto(StringList& list, char* text, size_t length, const char* delimiter) {
  if (!text) return;
  // NULs are dropped before any search, so a NUL cannot cut a piece short or split a delimiter.
  // Example: "a\r\0\nb" becomes "a\r\nb" and splits into "a" and "b". end always has a NUL at it,
  // from DropNuls or the precondition.
  const char* end = text + DropNuls(text, length);
  const size_t delimiterLength = std::strlen(delimiter);
  char* position = text;
  while (position < end) {
    // With an empty delimiter, the whole rest becomes one piece.
    char* found = delimiterLength ? FindDelimiter(position, end, delimiter, delimiterLength) : nullptr;
    if (!found) {
      list.AppendBorrowed(position);
      return;
    }
    *found = '\0';
    // Adjacent delimiters, or one at the very start, give empty pieces, and those are skipped.
    if (found != position) list.AppendBorrowed(position);
    position = found + delimiterLength;
  }
}

void SplitInto(StringList& list, char* text, const char* delimiter) {
  // strlen stops at the first NUL, so this form never sees bytes after it.
  if (text) SplitInto(list, text, std::strlen(text), delimiter);
}

void SplitLines(StringList& list, char* text, size_t length) {
  if (!text) return;
  char* const end = text + DropNuls(text, length);
  char* position = text;
  while (position < end) {
    char* const lf = static_cast<char*>(std::memchr(position, '\n', static_cast<size_t>(end - position)));
    if (!lf) {
      list.AppendBorrowed(position);
      return;
    }
    char* stop = lf;
    while (stop > position && stop[-1] == '\r') --stop;
    *stop = '\0';
    if (stop != position) list.AppendBorrowed(position);
    position = lf + 1;
  }
}

namespace {

// Returns null so that each failure path in ReadWholeFile can hand its result straight back.
TextBuffer Unread(ReadFailure* failure, std::string reason, bool locked = false) {
  if (failure) {
    failure->failed = true;
    failure->reason = std::move(reason);
    failure->locked = locked;
  }
  return nullptr;
}

}  // namespace

TextBuffer ReadWholeFile(const char* path, size_t* length, ReadFailure* failure) {
  if (length) *length = 0;
  // Both outputs are reset first, so a missing or empty file reports length 0 and no failure.
  if (failure) *failure = ReadFailure();
  platform::InputFile file(path);
  if (!file.IsOpen()) return file.Missing() ? nullptr : Unread(failure, file.FailureText(), file.Locked());
  const uint64_t size = file.Size();
  if (size == 0) return nullptr;
  // The block holds size + 1 bytes in memory.
  if (size >= std::numeric_limits<size_t>::max() / 2) return Unread(failure, "the file is too large");
  // The extra byte is zero from calloc, so the text is terminated even when fewer bytes arrive.
  char* block = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
  if (!block) return Unread(failure, "not enough memory for the file");
  TextBuffer text(block);
  size_t done = 0;
  // Read may return fewer bytes than asked for, so the loop keeps going until the size is reached
  // or Read returns 0.
  while (done < size) {
    size_t got = file.Read(block + done, static_cast<size_t>(size) - done);
    if (got == 0) break;
    done += got;
  }
  // A file that shrank while it was read ends early; an error is no end.
  if (file.Failed()) return Unread(failure, file.FailureText(), file.Locked());
  // done, not size, is reported, so a file that shrank gives only the bytes actually read.
  if (length) *length = done;
  return text;
}

}  // namespace drovik
