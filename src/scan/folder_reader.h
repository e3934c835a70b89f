// Where a root walk gets its folders' listings: read when asked (one thread)
// or read ahead by workers (read_ahead.h). The walk is the same either way.
#ifndef DROVIKSCAN_SCAN_FOLDER_READER_H_
#define DROVIKSCAN_SCAN_FOLDER_READER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scan/scan_observer.h"

namespace drovik {

// One folder of a walk, read whole, and the folders inside it that the walk
// will enter, in the order it enters them.
struct Listing {
  std::string folder;  // the path as the walk joins it
  platform::FolderListing list;
  std::vector<uint32_t> descents;  // indexes into list.items
};

// Fills listing.descents; called on any thread, so it may only read.
using MarkDescents = std::function<void(Listing& listing)>;

class FolderReader {
 public:
  virtual ~FolderReader() = default;
  // A root walk begins; mark stays valid until EndWalk. observer, when
  // given, hears while the walk waits for a folder read on another thread.
  virtual void BeginWalk(const MarkDescents* mark, ScanObserver* observer = nullptr) = 0;
  // The listing of folder, its descents marked: the walk's root (parent
  // null), or the descent-th of parent's descents. Never null;
  // list.listed tells whether it could be read. The walk takes the descents
  // of a listing in order (it may leave some out), then calls Done with it.
  virtual std::shared_ptr<const Listing> Take(const char* folder, const Listing* parent,
                                              uint32_t descent) = 0;
  virtual void Done(const Listing& listing) = 0;
  // Nothing read for this walk is used after it returns, and mark is no
  // longer called; a read still under way (a folder that hangs) is not
  // waited for.
  virtual void EndWalk() = 0;
};

// Reads each folder when the walk asks for it.
class DirectReader : public FolderReader {
 public:
  void BeginWalk(const MarkDescents* mark, ScanObserver* = nullptr) override { mark_ = mark; }
  std::shared_ptr<const Listing> Take(const char* folder, const Listing* parent,
                                      uint32_t descent) override;
  void Done(const Listing&) override {}
  void EndWalk() override { mark_ = nullptr; }

 private:
  const MarkDescents* mark_ = nullptr;
};

// Reads one folder now, the descent-th of parent's descents (or a root).
std::shared_ptr<Listing> ReadListing(const char* folder, const Listing* parent, uint32_t descent,
                                     platform::ListingBudget* budget = nullptr);

}  // namespace drovik

#endif  // DROVIKSCAN_SCAN_FOLDER_READER_H_
