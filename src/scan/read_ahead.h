// Folder listings read ahead of a walk by worker threads and handed to the
// walk in its own order: the walk asks for each folder as it would read it
// itself and gets the very listing it would have read. Workers read the
// folders the walk will want soonest (the earliest in its pre-order), and go
// on into what they read, so that a wait on one folder (a network share)
// overlaps the waits on the next ones.
#ifndef DROVIKSCAN_SCAN_READ_AHEAD_H_
#define DROVIKSCAN_SCAN_READ_AHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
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

  void BeginWalk(const MarkDescents* mark) override;
  std::shared_ptr<const Listing> Take(const char* folder, const Listing* parent,
                                      uint32_t descent) override;
  void Done(const Listing& listing) override;
  void EndWalk() override;

 private:
  struct Slot {
    bool ready = false;
    size_t bytes = 0;
    std::shared_ptr<const Listing> listing;
  };
  // A listing read, whose descents are read ahead in order.
  struct Batch {
    std::shared_ptr<const Listing> listing;
    std::vector<uint32_t> position;  // descent indexes from the walk's root
    uint32_t next = 0;               // the first descent no one has started
    std::map<uint32_t, Slot> slots;
  };
  // Earliest in the walk's pre-order first: the folder at position + next.
  struct Earlier {
    bool operator()(const Batch* a, const Batch* b) const;
  };

  void Work();
  bool CanStart() const;
  Batch* Find(const Listing* listing);
  void AddBatch(const std::shared_ptr<const Listing>& listing, std::vector<uint32_t> position);
  void RemoveBatch(const Listing* listing);
  void Forget(Batch& batch, std::map<uint32_t, Slot>::iterator slot);
  void SetNext(Batch& batch, uint32_t next);
  void WakeForRoom();
  void Wake();

  const ReadAheadLimits limits_;
  std::mutex mutex_;
  std::condition_variable work_;   // workers: a folder to read, and room for it
  std::condition_variable ready_;  // the walk: the listing it waits for
  std::condition_variable idle_;   // EndWalk: no worker reading
  const MarkDescents* mark_ = nullptr;
  std::unordered_map<const Listing*, std::unique_ptr<Batch>> batches_;
  std::set<Batch*, Earlier> open_;  // batches with descents no one started
  const Slot* awaited_ = nullptr;
  size_t held_ = 0;
  size_t bytes_ = 0;
  unsigned reading_ = 0;
  unsigned sleeping_ = 0;
  // Workers wanted awake: one more each time the walk waits for a folder
  // (a slow disk or share), one fewer each time a worker finds the limit
  // reached (the walk is the slow part), so a fast disk keeps few awake.
  unsigned wanted_ = 1;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The reader for ScanThreads threads that list folders, the walk's own
// included: 1 reads each folder when the walk gets to it.
std::unique_ptr<FolderReader> MakeFolderReader(uint32_t threads);

}  // namespace drovik

#endif  // DROVIKSCAN_SCAN_READ_AHEAD_H_
