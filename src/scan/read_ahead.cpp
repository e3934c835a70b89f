#include "scan/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace drovik {

namespace {

constexpr size_t kMaxFolders = 128;
constexpr size_t kMaxBytes = 8u << 20;
// Descriptors the rest of the run may want beside the listings read ahead:
// the standard streams, the walk's own path, the files it writes.
constexpr uint64_t kOtherFiles = 32;
// While the walk waits for a folder read on another thread, its view looks
// at its input this often (it paces itself finer than that).
constexpr std::chrono::milliseconds kWaitSlice(10);
// A worker lists folders (a buffer of 32 kB) and marks them: far less than
// the usual 8 MB stack, which sixty-three workers would take from a small
// address space before the walk could allocate anything. Not below 1 MB:
// ThreadSanitizer's runtime refuses to start a thread with less.
constexpr size_t kWorkerStack = 1u << 20;
// Longer than a warm folder of a few dozen entries takes to list (about
// 10 us), shorter than a read that goes to the disk (cold: 50 us and more).
constexpr std::chrono::microseconds kSlowRead(40);

}  // namespace

struct ReadAhead::State {
  struct Slot {
    bool ready = false;  // read, or given back to the walk: no worker on it
    size_t bytes = 0;    // its share of State::bytes, while it is being read too
    std::shared_ptr<const Listing> listing;  // null when given back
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

  explicit State(const ReadAheadLimits& l) : limits(l), folderCap(l.folders) {}

  bool CanStart() const { return !open.empty() && held < folderCap && bytes < limits.bytes; }
  Batch* Find(const Listing* listing);
  // The slot a worker reads into, while it is still wanted.
  Slot* InFlight(const Listing* parent, uint32_t descent, uint64_t ofWalk);
  void SetNext(Batch& batch, uint32_t next);
  void AddBatch(const std::shared_ptr<const Listing>& listing, std::vector<uint32_t> position);
  void RemoveBatch(const Listing* listing);
  void Forget(Batch& batch, std::map<uint32_t, Slot>::iterator slot);
  void ReleaseHeld();
  void Freed();
  void Wake();
  bool Adaptive() const { return limits.slowRead.count() > 0; }
  unsigned FewestWanted() const { return Adaptive() ? 0 : 1; }
  // The walk spent long on a folder: one more reader, if there is one.
  void MoreReaders();
  void Run(size_t worker);

  class Budget;

  const ReadAheadLimits limits;
  std::mutex mutex;
  std::condition_variable work;    // workers: a folder to read, and room for it
  std::condition_variable ready;   // the walk: the listing it waits for
  std::condition_variable room;    // a read held back until what is held shrinks
  const MarkDescents* mark = nullptr;
  ScanObserver* observer = nullptr;
  // Counts the walks: a read begun for one that has ended is dropped. Read
  // without the lock too, by a worker about to mark what it read.
  std::atomic<uint64_t> walk{0};
  // Workers marking a listing, outside the lock: the walk's marking must
  // outlive them, so EndWalk waits for none to be left.
  std::atomic<unsigned> marking{0};
  std::unordered_map<const Listing*, std::unique_ptr<Batch>> batches;
  std::set<Batch*, Earlier> open;  // batches with descents no one started
  const Slot* awaited = nullptr;
  // Lowered for good when the system runs short of files or memory.
  size_t folderCap;
  size_t held = 0;   // slots, and reads whose slot has gone that still run
  size_t bytes = 0;  // of the slots, being read or read
  unsigned sleeping = 0;
  // Workers wanted awake: one more each time the walk waits for a folder
  // (a slow disk or share), one fewer each time a worker finds the limit
  // reached (the walk is the slow part), so a fast disk keeps few awake.
  unsigned wanted = 1;
  unsigned slowReads = 0;  // the walk's own reads in a row that took long
  bool refused = false;  // the system refused a thread: no more are asked for
  bool stop = false;
  std::vector<bool> busy;  // per worker: in a read, which may hang
  std::vector<std::thread> threads;
};

// What a worker's read may hold in memory: over the limit, only the folder
// the walk waits for reads on; the others wait until there is room.
class ReadAhead::State::Budget final : public platform::ListingBudget {
 public:
  Budget(State& state, const Listing* parent, uint32_t descent, uint64_t walk)
      : state_(state), parent_(parent), descent_(descent), walk_(walk) {}

  bool Grew(size_t total) override {
    std::unique_lock<std::mutex> lock(state_.mutex);
    Slot* slot = state_.InFlight(parent_, descent_, walk_);
    if (!slot || state_.stop) return false;
    state_.bytes = state_.bytes - slot->bytes + total;
    slot->bytes = total;
    state_.room.wait(lock, [&] {
      slot = state_.InFlight(parent_, descent_, walk_);
      return !slot || state_.stop || state_.bytes <= state_.limits.bytes || state_.awaited == slot;
    });
    return slot && !state_.stop;
  }

 private:
  State& state_;
  const Listing* parent_;
  uint32_t descent_;
  uint64_t walk_;
};

bool ReadAhead::State::Earlier::operator()(const Batch* a, const Batch* b) const {
  const size_t n = std::min(a->position.size(), b->position.size());
  for (size_t i = 0; i < n; ++i) {
    if (a->position[i] != b->position[i]) return a->position[i] < b->position[i];
  }
  // One position holds the other: compare the next folder of the shorter
  // with the descent the longer went through at that depth.
  if (a->position.size() == b->position.size()) return a->next < b->next;
  if (a->position.size() < b->position.size()) return a->next <= b->position[n];
  return a->position[n] < b->next;
}

ReadAhead::State::Batch* ReadAhead::State::Find(const Listing* listing) {
  auto it = batches.find(listing);
  return it == batches.end() ? nullptr : it->second.get();
}

ReadAhead::State::Slot* ReadAhead::State::InFlight(const Listing* parent, uint32_t descent,
                                                   uint64_t ofWalk) {
  if (ofWalk != walk) return nullptr;
  Batch* batch = Find(parent);
  if (!batch) return nullptr;
  auto it = batch->slots.find(descent);
  return it == batch->slots.end() || it->second.ready ? nullptr : &it->second;
}

void ReadAhead::State::SetNext(Batch& batch, uint32_t next) {
  open.erase(&batch);
  batch.next = next;
  if (batch.next < batch.listing->descents.size()) open.insert(&batch);
}

void ReadAhead::State::AddBatch(const std::shared_ptr<const Listing>& listing,
                                std::vector<uint32_t> position) {
  if (listing->descents.empty()) return;
  auto batch = std::make_unique<Batch>();
  batch->listing = listing;
  batch->position = std::move(position);
  open.insert(batch.get());
  batches[listing.get()] = std::move(batch);
  Wake();
}

void ReadAhead::State::MoreReaders() {
  if (wanted < limits.workers) ++wanted;
  Wake();
}

// One more worker, when fewer are awake than wanted and there is work.
void ReadAhead::State::Wake() {
  if (sleeping > 0 && threads.size() - sleeping < wanted && CanStart()) work.notify_one();
}

// A slot no one will take, with everything read ahead below it. A worker
// still reading into it finds it gone and drops what it read.
void ReadAhead::State::Forget(Batch& batch, std::map<uint32_t, Slot>::iterator slot) {
  bytes -= slot->second.bytes;
  if (slot->second.ready) {
    --held;
    if (slot->second.listing) RemoveBatch(slot->second.listing.get());
  }
  batch.slots.erase(slot);
}

void ReadAhead::State::RemoveBatch(const Listing* listing) {
  auto it = batches.find(listing);
  if (it == batches.end()) return;
  Batch& batch = *it->second;
  open.erase(&batch);
  while (!batch.slots.empty()) Forget(batch, batch.slots.begin());
  batches.erase(it);
}

// Short of files or memory: what was read ahead and not yet taken goes (the
// walk reads it again itself), and no more is read ahead than is being read.
void ReadAhead::State::ReleaseHeld() {
  for (auto& entry : batches) {
    Batch& batch = *entry.second;
    for (auto it = batch.slots.begin(); it != batch.slots.end();) {
      auto here = it++;
      if (here->second.ready) Forget(batch, here);
    }
  }
  folderCap = std::min(folderCap, held);
  Freed();
}

// After what is held shrank: reads held back for room go on, and workers
// stopped by the limits start again once the walk has taken half of it.
void ReadAhead::State::Freed() {
  if (bytes <= limits.bytes) room.notify_all();
  if (held <= folderCap / 2 && bytes <= limits.bytes / 2) Wake();
}

void ReadAhead::State::Run(size_t worker) {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    // Stopped by the limits with work left: the walk is behind, fewer will do.
    if (!open.empty() && !CanStart() && wanted > FewestWanted()) --wanted;
    ++sleeping;
    work.wait(lock, [this] { return stop || CanStart(); });
    --sleeping;
    if (stop) return;
    Batch* batch = *open.begin();
    const uint32_t descent = batch->next;
    SetNext(*batch, descent + 1);
    const std::shared_ptr<const Listing> parent = batch->listing;
    const platform::FolderEntry entry = parent->list.Entry(parent->descents[descent]);
    // Beneath a link may lie a loop, or a folder the rules keep the walk out
    // of: it is read once the walk has decided to follow it.
    if (entry.isLink) continue;
    batch->slots[descent];
    ++held;
    busy[worker] = true;
    Wake();
    std::vector<uint32_t> position = batch->position;
    position.push_back(descent);
    const uint64_t ofWalk = walk;
    const MarkDescents* marks = mark;
    lock.unlock();

    Budget budget(*this, parent.get(), descent, ofWalk);
    const std::string folder = parent->folder + platform::kSeparator + entry.name;
    std::shared_ptr<Listing> listing = ReadListing(folder.c_str(), parent.get(), descent, &budget);
    // The skip test is the walk's own work, done here before the lock is
    // taken again; a walk that has ended meanwhile marks nothing more.
    if (listing->list.listed) {
      ++marking;
      if (walk == ofWalk) (*marks)(*listing);
      --marking;
    }

    lock.lock();
    busy[worker] = false;
    Slot* slot = InFlight(parent.get(), descent, ofWalk);
    if (slot && listing->list.failure == platform::ListFailure::Resource) {
      // The walk reads it itself, as one thread would, and from now on no
      // more is read ahead than is held now.
      bytes -= slot->bytes;
      slot->bytes = 0;
      slot->ready = true;
      folderCap = std::min(folderCap, held - 1);
      if (awaited == slot) ready.notify_one();
      slot = nullptr;
      lock.unlock();
      listing.reset();
      lock.lock();
      continue;
    }
    if (!slot) {
      --held;
      Freed();
      lock.unlock();
      listing.reset();  // closes its folder outside the lock
      lock.lock();
      continue;
    }
    const size_t total = listing->list.Bytes();
    bytes = bytes - slot->bytes + total;
    slot->bytes = total;
    slot->ready = true;
    slot->listing = listing;
    AddBatch(listing, std::move(position));
    if (awaited == slot) ready.notify_one();
  }
}

ReadAhead::ReadAhead(const ReadAheadLimits& limits) : state_(std::make_shared<State>(limits)) {}

ReadAhead::~ReadAhead() {
  State& s = *state_;
  std::vector<bool> busy;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stop = true;
    busy = s.busy;
  }
  s.work.notify_all();
  s.room.notify_all();
  for (size_t i = 0; i < s.threads.size(); ++i) {
    if (busy[i]) {
      s.threads[i].detach();
    } else {
      s.threads[i].join();
    }
  }
}

unsigned ReadAhead::Workers() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return static_cast<unsigned>(state_->threads.size());
}

void ReadAhead::BeginWalk(const MarkDescents* mark, ScanObserver* observer) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  s.mark = mark;
  s.observer = observer;
  s.wanted = s.FewestWanted();
  s.slowReads = 0;
  // Started with the first walk: a run without root rules starts none.
  while (s.threads.size() < s.limits.workers && !s.refused) {
    const size_t worker = s.threads.size();
    s.busy.push_back(false);
    try {
      s.threads.emplace_back([state = state_, worker] { state->Run(worker); });
    } catch (const std::system_error&) {
      // Fewer threads, not a failed run: none at all is the one-thread walk.
      s.busy.pop_back();
      s.refused = true;
      platform::Trace(("drovikScan: the system refused a thread to read folders; the walk goes on with " +
                       std::to_string(s.threads.size() + 1) + " of " +
                       std::to_string(s.limits.workers + 1) + "\n")
                          .c_str());
    }
  }
}

std::shared_ptr<const Listing> ReadAhead::Take(const char* folder, const Listing* parent,
                                               uint32_t descent) {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  std::vector<uint32_t> position;
  if (State::Batch* batch = parent ? s.Find(parent) : nullptr) {
    position = batch->position;
    position.push_back(descent);
    // The walk is past everything before this descent: what was read of it
    // is not needed (a link already walked), and no worker starts it now.
    if (batch->next <= descent) s.SetNext(*batch, descent + 1);
    while (!batch->slots.empty() && batch->slots.begin()->first < descent) {
      s.Forget(*batch, batch->slots.begin());
    }
    auto slot = batch->slots.find(descent);
    // The walk is about to wait, or to read a folder itself: more readers.
    if ((slot == batch->slots.end() || !slot->second.ready) && !s.Adaptive()) s.MoreReaders();
    if (slot != batch->slots.end()) {
      const auto began = std::chrono::steady_clock::now();
      const bool waits = !slot->second.ready;
      s.awaited = &slot->second;
      // A read held back for room goes on once the walk waits for it.
      s.room.notify_all();
      // Only the walk removes slots, so this one stays while it serves its view.
      while (!slot->second.ready) {
        if (s.ready.wait_for(lock, kWaitSlice) == std::cv_status::timeout && !slot->second.ready &&
            s.observer) {
          lock.unlock();
          s.observer->Waiting();
          lock.lock();
        }
      }
      s.awaited = nullptr;
      if (waits && s.Adaptive() && std::chrono::steady_clock::now() - began >= s.limits.slowRead) {
        s.MoreReaders();
      }
      std::shared_ptr<const Listing> listing = std::move(slot->second.listing);
      s.bytes -= slot->second.bytes;
      --s.held;
      batch->slots.erase(slot);
      s.Freed();
      if (listing && listing->folder == folder) return listing;
      if (listing) s.RemoveBatch(listing.get());
    }
  }
  // Not read ahead (or given back): read now, as one thread would.
  lock.unlock();
  const auto began = std::chrono::steady_clock::now();
  std::shared_ptr<Listing> listing = ReadListing(folder, parent, descent);
  const bool slow = s.Adaptive() && std::chrono::steady_clock::now() - began >= s.limits.slowRead;
  if (listing->list.failure == platform::ListFailure::Resource) {
    lock.lock();
    s.ReleaseHeld();
    lock.unlock();
    listing = ReadListing(folder, parent, descent);
  }
  if (listing->list.listed && s.mark) (*s.mark)(*listing);
  lock.lock();
  // No worker wanted: nothing is kept for them, which costs the walk nothing.
  if (!s.Adaptive() || s.wanted > 0 || slow) s.AddBatch(listing, std::move(position));
  // Two slow reads in a row: one alone may be the walk losing the CPU.
  s.slowReads = slow ? s.slowReads + 1 : 0;
  if (s.slowReads >= 2) s.MoreReaders();
  return listing;
}

void ReadAhead::Done(const Listing& listing) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  s.RemoveBatch(&listing);
  s.Freed();
}

void ReadAhead::EndWalk() {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  while (!s.batches.empty()) s.RemoveBatch(s.batches.begin()->first);
  // Reads still under way are abandoned: their walk has ended.
  ++s.walk;
  s.room.notify_all();
  s.Freed();
  // The walk's marking lives no longer than the walk: a worker that began
  // marking before the count above went up is waited for (briefly: marking
  // never waits on the system).
  lock.unlock();
  while (s.marking != 0) std::this_thread::yield();
  lock.lock();
  s.mark = nullptr;
  s.observer = nullptr;
}

size_t FoldersReadAheadFor(uint64_t openFiles) {
  // Each listing read ahead keeps its folder open while it has folders in
  // it: half of what the rest of the run leaves goes to them.
  if (openFiles <= kOtherFiles) return 0;
  return static_cast<size_t>(std::min<uint64_t>(kMaxFolders, (openFiles - kOtherFiles) / 2));
}

std::unique_ptr<FolderReader> MakeFolderReader(uint32_t threads) {
  const size_t folders = FoldersReadAheadFor(platform::OpenFileLimit());
  if (threads <= 1 || folders == 0) return std::make_unique<DirectReader>();
  platform::SetThreadStackSize(kWorkerStack);
  return std::make_unique<ReadAhead>(ReadAheadLimits{threads - 1, folders, kMaxBytes, kSlowRead});
}

}  // namespace drovik
