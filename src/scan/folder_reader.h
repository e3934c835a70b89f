// Where a root walk gets its folders' listings: read when asked (one thread)
// or read ahead by workers (read_ahead.h). The walk is the same either way.
#ifndef DROVIKSCAN_SCAN_FOLDER_READER_H_
#define DROVIKSCAN_SCAN_FOLDER_READER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace drovik {

// One folder of a walk, read whole, and the folders inside it that the walk
// will enter, in the order it enters them.
struct Listing {
  std::string folder;  // the path as the walk joins it
  platform::FolderListing list;
  std::vector<uint32_t> descents;  // indexes into list.items
};

class FolderReader {
 public:
  virtual ~FolderReader() = default;
  // The listing of folder: a walk's root (parent null), or the descent-th
  // entry of parent's descents. Never null; list.listed tells whether it
  // could be read.
  virtual std::shared_ptr<Listing> Take(const char* folder, const Listing* parent,
                                        uint32_t descent) = 0;
  // The walk will now enter listing's descents in order (some of them may
  // turn out not to be needed), then call Done with it.
  virtual void Ahead(const std::shared_ptr<const Listing>& listing) = 0;
  virtual void Done(const Listing& listing) = 0;
};

// Reads each folder when the walk asks for it.
class DirectReader : public FolderReader {
 public:
  std::shared_ptr<Listing> Take(const char* folder, const Listing* parent,
                                uint32_t descent) override;
  void Ahead(const std::shared_ptr<const Listing>&) override {}
  void Done(const Listing&) override {}
};

// Reads one folder now; the name of the entry is parent's descent-th.
std::shared_ptr<Listing> ReadListing(const char* folder, const Listing* parent, uint32_t descent);

}  // namespace drovik

#endif  // DROVIKSCAN_SCAN_FOLDER_READER_H_
