// Folder listings read ahead of a walk by worker threads and handed to the
// walk in its own order: the walk asks for each folder as it would read it
// itself and gets the very listing it would have read. Workers read the
// folders the walk will want soonest (the earliest in its pre-order), and go
// on into what they read, so that a wait on one folder (a network share)
// overlaps the waits on the next ones.
//
// When the machine pushes back, the walk gets slower, never shorter: a
// folder a worker cannot read for want of open files or memory is read by
// the walk itself, as with one thread; a worker that cannot be started
// leaves the others to it; what is held in memory, being read included,
// stays within the limits. A link is read only once the walk has decided to
// follow it, and a read no one will take is abandoned, not waited for.
#ifndef DROVIKSCAN_SCAN_READ_AHEAD_H_
#define DROVIKSCAN_SCAN_READ_AHEAD_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "scan/folder_reader.h"

namespace drovik {

struct ReadAheadLimits {
  unsigned workers;
  size_t folders;  // listings read and not yet taken, or being read
  size_t bytes;    // of those listings, the ones being read included
  // 0: a worker reads ahead from the start. Otherwise workers wake only once
  // the walk has spent this long on one folder (reading it, or waiting for
  // it), and sleep again when they are far ahead: on a warm disk, where a
  // read takes microseconds, they would cost CPU and save nothing.
  std::chrono::microseconds slowRead{0};
};

class ReadAhead : public FolderReader {
 public:
  explicit ReadAhead(const ReadAheadLimits& limits);
  // Idle workers are joined; one still blocked in a read (a dead share) is
  // left to end by itself, since nothing it holds is used again.
  ~ReadAhead() override;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  void BeginWalk(const MarkDescents* mark, ScanObserver* observer = nullptr) override;
  std::shared_ptr<const Listing> Take(const char* folder, const Listing* parent,
                                      uint32_t descent) override;
  void Done(const Listing& listing) override;
  void EndWalk() override;

  // The workers that started (fewer than asked when the system refused some).
  unsigned Workers() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// How many folders may be read ahead with openFiles descriptors allowed:
// what the held listings keep open, with a margin for the rest of the run.
size_t FoldersReadAheadFor(uint64_t openFiles);

// The reader for ScanThreads threads that list folders, the walk's own
// included: 1, or a descriptor limit too low to read ahead, reads each
// folder when the walk gets to it.
std::unique_ptr<FolderReader> MakeFolderReader(uint32_t threads);

}  // namespace drovik

#endif  // DROVIKSCAN_SCAN_READ_AHEAD_H_
