#include "scan/read_ahead.h"

#include <algorithm>
#include <string>
#include <utility>

namespace drovik {

bool ReadAhead::Earlier::operator()(const Batch* a, const Batch* b) const {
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

ReadAhead::ReadAhead(const ReadAheadLimits& limits) : limits_(limits) {}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool ReadAhead::CanStart() const {
  return !open_.empty() && held_ < limits_.folders && bytes_ < limits_.bytes;
}

ReadAhead::Batch* ReadAhead::Find(const Listing* listing) {
  auto it = batches_.find(listing);
  return it == batches_.end() ? nullptr : it->second.get();
}

void ReadAhead::SetNext(Batch& batch, uint32_t next) {
  open_.erase(&batch);
  batch.next = next;
  if (batch.next < batch.listing->descents.size()) open_.insert(&batch);
}

void ReadAhead::AddBatch(const std::shared_ptr<const Listing>& listing,
                         std::vector<uint32_t> position) {
  if (listing->descents.empty()) return;
  auto batch = std::make_unique<Batch>();
  batch->listing = listing;
  batch->position = std::move(position);
  open_.insert(batch.get());
  batches_[listing.get()] = std::move(batch);
  Wake();
}

// One more worker, when fewer are awake than wanted and there is work.
void ReadAhead::Wake() {
  if (sleeping_ > 0 && threads_.size() - sleeping_ < wanted_ && CanStart()) work_.notify_one();
}

// A listing no one will take, with everything read ahead below it.
void ReadAhead::Forget(Batch& batch, std::map<uint32_t, Slot>::iterator slot) {
  if (slot->second.ready) {
    bytes_ -= slot->second.bytes;
    --held_;
    RemoveBatch(slot->second.listing.get());
  }
  // One still being read is dropped by its worker, which finds its slot gone.
  batch.slots.erase(slot);
}

void ReadAhead::RemoveBatch(const Listing* listing) {
  auto it = batches_.find(listing);
  if (it == batches_.end()) return;
  Batch& batch = *it->second;
  open_.erase(&batch);
  while (!batch.slots.empty()) Forget(batch, batch.slots.begin());
  batches_.erase(it);
}

// Workers stopped by the limits start again once the walk has taken half of
// what they read, not at every folder it takes.
void ReadAhead::WakeForRoom() {
  if (held_ <= limits_.folders / 2 && bytes_ <= limits_.bytes / 2) Wake();
}

void ReadAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Stopped by the limits with work left: the walk is behind, fewer will do.
    if (!open_.empty() && !CanStart() && wanted_ > 1) --wanted_;
    ++sleeping_;
    work_.wait(lock, [this] { return stop_ || CanStart(); });
    --sleeping_;
    if (stop_) return;
    Batch* batch = *open_.begin();
    const uint32_t descent = batch->next;
    SetNext(*batch, descent + 1);
    batch->slots[descent];
    ++held_;
    ++reading_;
    Wake();
    const std::shared_ptr<const Listing> parent = batch->listing;
    std::vector<uint32_t> position = batch->position;
    position.push_back(descent);
    const MarkDescents* mark = mark_;
    lock.unlock();

    const std::string folder =
        parent->folder + platform::kSeparator + parent->list.Entry(parent->descents[descent]).name;
    std::shared_ptr<Listing> listing = ReadListing(folder.c_str(), parent.get(), descent);
    if (listing->list.listed) (*mark)(*listing);
    const size_t bytes = listing->list.Bytes();

    lock.lock();
    --reading_;
    batch = Find(parent.get());
    auto slot = batch ? batch->slots.find(descent) : std::map<uint32_t, Slot>::iterator{};
    if (!batch || slot == batch->slots.end()) {
      --held_;
      if (reading_ == 0) idle_.notify_all();
      lock.unlock();
      listing.reset();  // closes its folder outside the lock
      lock.lock();
      continue;
    }
    slot->second.ready = true;
    slot->second.bytes = bytes;
    slot->second.listing = listing;
    bytes_ += bytes;
    AddBatch(listing, std::move(position));
    if (awaited_ == &slot->second) ready_.notify_one();
    if (reading_ == 0) idle_.notify_all();
  }
}

void ReadAhead::BeginWalk(const MarkDescents* mark) {
  std::lock_guard<std::mutex> lock(mutex_);
  mark_ = mark;
  wanted_ = 1;
  // Started with the first walk: a run without root rules starts none.
  while (threads_.size() < limits_.workers) threads_.emplace_back([this] { Work(); });
}

std::shared_ptr<const Listing> ReadAhead::Take(const char* folder, const Listing* parent,
                                               uint32_t descent) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::vector<uint32_t> position;
  if (Batch* batch = parent ? Find(parent) : nullptr) {
    position = batch->position;
    position.push_back(descent);
    // The walk is past everything before this descent: what was read of it
    // is not needed (a link already walked), and no worker starts it now.
    if (batch->next <= descent) SetNext(*batch, descent + 1);
    while (!batch->slots.empty() && batch->slots.begin()->first < descent) {
      Forget(*batch, batch->slots.begin());
    }
    auto slot = batch->slots.find(descent);
    // The walk is about to wait, or to read a folder itself: more readers.
    if ((slot == batch->slots.end() || !slot->second.ready) && wanted_ < limits_.workers) {
      ++wanted_;
      Wake();
    }
    if (slot != batch->slots.end()) {
      awaited_ = &slot->second;
      ready_.wait(lock, [&] { return slot->second.ready; });
      awaited_ = nullptr;
      std::shared_ptr<const Listing> listing = std::move(slot->second.listing);
      bytes_ -= slot->second.bytes;
      --held_;
      batch->slots.erase(slot);
      WakeForRoom();
      if (listing->folder == folder) return listing;
      RemoveBatch(listing.get());
    }
  }
  // Not read ahead: read now, as one thread would.
  lock.unlock();
  std::shared_ptr<Listing> listing = ReadListing(folder, parent, descent);
  if (listing->list.listed && mark_) (*mark_)(*listing);
  lock.lock();
  AddBatch(listing, std::move(position));
  return listing;
}

void ReadAhead::Done(const Listing& listing) {
  std::lock_guard<std::mutex> lock(mutex_);
  RemoveBatch(&listing);
  WakeForRoom();
}

void ReadAhead::EndWalk() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!batches_.empty()) RemoveBatch(batches_.begin()->first);
  // The walk's marking lives no longer than the walk.
  idle_.wait(lock, [this] { return reading_ == 0; });
  mark_ = nullptr;
}

std::unique_ptr<FolderReader> MakeFolderReader(uint32_t threads) {
  if (threads <= 1) return std::make_unique<DirectReader>();
  // Held listings keep their folders open for the folders inside them, so the
  // limit in folders also bounds the open handles.
  return std::make_unique<ReadAhead>(ReadAheadLimits{threads - 1, 128, 8u << 20});
}

}  // namespace drovik
