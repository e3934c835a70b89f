// Folder listings read ahead of a walk by worker threads, handed to the walk
// in its own order: the walk asks for each folder as it would read it itself,
// and gets the very listing it would have read.
#ifndef DROVIKSCAN_SCAN_READ_AHEAD_H_
#define DROVIKSCAN_SCAN_READ_AHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "scan/folder_reader.h"

namespace drovik {

struct ReadAheadLimits {
  unsigned workers;
  size_t folders;  // listings read and not yet taken, or being read
  size_t bytes;    // of listings read and not yet taken
};

class ReadAhead : public FolderReader {
 public:
  explicit ReadAhead(const ReadAheadLimits& limits);
  // Waits for the workers: none of them outlives the reader.
  ~ReadAhead() override;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  std::shared_ptr<Listing> Take(const char* folder, const Listing* parent,
                                uint32_t descent) override;
  void Ahead(const std::shared_ptr<const Listing>& listing) override;
  void Done(const Listing& listing) override;

 private:
  struct Slot {
    bool ready = false;
    size_t bytes = 0;
    std::shared_ptr<Listing> listing;
  };
  // One listing on the walk's descent, whose descents the workers read in order.
  struct Batch {
    std::shared_ptr<const Listing> listing;
    uint32_t next = 0;  // the first descent no one has started
    std::map<uint32_t, Slot> slots;
  };

  void Work();
  bool HasJob() const;
  Batch* Find(const Listing* listing);
  void Forget(Batch& batch, std::map<uint32_t, Slot>::iterator slot);

  const ReadAheadLimits limits_;
  std::mutex mutex_;
  std::condition_variable work_;   // workers: a job, or room for one
  std::condition_variable ready_;  // the walk: a listing it waits for
  // Mirrors the walk's descent: the deepest folder, whose descents are needed
  // soonest, is last.
  std::vector<std::unique_ptr<Batch>> stack_;
  size_t held_ = 0;
  size_t bytes_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The reader for ScanThreads threads that list folders, the walk's own
// included: 1 reads each folder when the walk gets to it.
std::unique_ptr<FolderReader> MakeFolderReader(uint32_t threads);

}  // namespace drovik

#endif  // DROVIKSCAN_SCAN_READ_AHEAD_H_
