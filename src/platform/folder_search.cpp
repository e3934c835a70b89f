// The entry-at-a-time search, over a folder read whole.
#include "platform/platform.h"

namespace platform {

bool FolderSearch::Start(const char* folder) {
  return ListFolder(folder, nullptr, nullptr, &listing_);
}

bool FolderSearch::Next(FolderEntry* entry) {
  // What was passed over before this entry is said now, in listing order.
  while (nextPassed_ < listing_.passed.size() && listing_.passed[nextPassed_].before <= next_) {
    Trace(listing_.passed[nextPassed_++].trace.c_str());
  }
  if (next_ >= listing_.items.size()) return false;
  *entry = listing_.Entry(next_++);
  return true;
}

}  // namespace platform
