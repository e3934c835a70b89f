/*
 * Reads one folder's listing, opening it relative to its parent's listing when that names the same
 * folder, and lets the one-thread reader mark the descents of each listing it reads.
 */
#include "scan/folder_reader.h"

namespace drovik {

std::shared_ptr<Listing> ReadListing(const char* folder, const Listing* parent, uint32_t descent,
                                     platform::ListingBudget* budget) {
  auto listing = std::make_shared<Listing>();
  listing->folder = folder;
  // Opened relative to the parent only when that is the very folder asked for.
  const char* name = nullptr;
  if (parent && descent < parent->descents.size()) {
    name = parent->list.Entry(parent->descents[descent]).name;
    // When folder is not exactly the parent's path, the separator and this entry's name, the full
    // path is opened instead.
    if (listing->folder != parent->folder + platform::kSeparator + name) name = nullptr;
  }
  platform::ListFolder(folder, name ? &parent->list : nullptr, name, &listing->list, budget);
  return listing;
}

std::shared_ptr<const Listing> DirectReader::Take(const char* folder, const Listing* parent,
                                                  uint32_t descent) {
  std::shared_ptr<Listing> listing = ReadListing(folder, parent, descent);
  if (listing->list.listed && mark_) (*mark_)(*listing);
  return listing;
}

}  // namespace drovik
