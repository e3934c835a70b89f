#include "core/string_list.h"

#include <cstring>
#include <limits>
#include <new>

#include "platform/platform.h"

namespace drovik {

void* ZeroAlloc(size_t bytes) {
  void* p = std::calloc(bytes ? bytes : 1, 1);
  // Out of memory leaves nothing sensible to do for a batch tool.
  if (!p) std::abort();
  return p;
}

StringList StringList::Create(uint32_t initialCapacity) {
  uint32_t capacity = initialCapacity < 2 ? 2 : initialCapacity;
  return StringList(static_cast<char**>(ZeroAlloc(sizeof(char*) * capacity)), capacity);
}

StringList::StringList(StringList&& other) noexcept
    : items_(other.items_), count_(other.count_), capacity_(other.capacity_) {
  other.items_ = nullptr;
  other.count_ = 0;
  other.capacity_ = 0;
}

StringList& StringList::operator=(StringList&& other) noexcept {
  if (this != &other) {
    Release();
    items_ = other.items_;
    count_ = other.count_;
    capacity_ = other.capacity_;
    other.items_ = nullptr;
    other.count_ = 0;
    other.capacity_ = 0;
  }
  return *this;
}

StringList::~StringList() { Release(); }

void StringList::Release() {
  if (!items_) return;
  for (uint32_t i = 0; i < count_; ++i) std::free(items_[i]);
  std::free(items_);
  items_ = nullptr;
}

void StringList::Grow() {
  uint32_t newCapacity = capacity_ * 2;
  char** grown = static_cast<char**>(std::realloc(items_, sizeof(char*) * newCapacity));
  if (!grown) std::abort();
  std::memset(grown + capacity_, 0, sizeof(char*) * (newCapacity - capacity_));
  items_ = grown;
  capacity_ = newCapacity;
}

static char* CopyOf(const char* text, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) std::abort();
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

uint32_t StringList::Append(const char* text) { return Append(text, std::strlen(text)); }

uint32_t StringList::Append(const char* text, size_t length) {
  if (count_ == capacity_) Grow();
  items_[count_++] = CopyOf(text, length);
  return count_;
}

int StringList::InsertAt(const char* text, uint32_t index) {
  if (count_ == capacity_) Grow();
  // Compared as 64-bit so that index + 1 cannot wrap.
  if (static_cast<uint64_t>(index) + 1 > count_) {
    items_[count_++] = CopyOf(text, std::strlen(text));
    return 1;
  }
  std::memmove(items_ + index + 1, items_ + index, sizeof(char*) * (count_ - index));
  items_[index] = CopyOf(text, std::strlen(text));
  ++count_;
  return 0;
}

uint32_t StringList::RemoveAt(uint32_t index) {
  if (index >= count_) return count_;
  std::free(items_[index]);
  std::memmove(items_ + index, items_ + index + 1, sizeof(char*) * (count_ - index - 1));
  --count_;
  items_[count_] = nullptr;
  return count_;
}

void SplitInto(StringList& list, char* text, const char* delimiter) {
  if (!text) return;
  const size_t delimiterLength = std::strlen(delimiter);
  char* position = text;
  while (*position) {
    char* found = delimiterLength ? std::strstr(position, delimiter) : nullptr;
    if (!found) {
      list.Append(position);
      return;
    }
    *found = '\0';
    if (found != position) list.Append(position, static_cast<size_t>(found - position));
    position = found + delimiterLength;
  }
}

TextBuffer ReadWholeFile(const char* path) {
  platform::InputFile file(path);
  if (!file.IsOpen()) return nullptr;
  const uint64_t size = file.Size();
  // The block holds size + 1 bytes in memory; a file that cannot is no text.
  if (size == 0 || size >= std::numeric_limits<size_t>::max() / 2) return nullptr;
  char* block = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
  if (!block) return nullptr;
  TextBuffer text(block);
  size_t done = 0;
  while (done < size) {
    size_t got = file.Read(block + done, static_cast<size_t>(size) - done);
    if (got == 0) break;
    done += got;
  }
  return text;
}

}  // namespace drovik
