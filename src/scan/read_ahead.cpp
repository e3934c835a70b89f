#include "scan/read_ahead.h"

#include <string>
#include <utility>

namespace drovik {

ReadAhead::ReadAhead(const ReadAheadLimits& limits) : limits_(limits) {}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool ReadAhead::HasJob() const {
  for (const auto& batch : stack_) {
    if (batch->next < batch->listing->descents.size()) return true;
  }
  return false;
}

ReadAhead::Batch* ReadAhead::Find(const Listing* listing) {
  for (size_t i = stack_.size(); i-- > 0;) {
    if (stack_[i]->listing.get() == listing) return stack_[i].get();
  }
  return nullptr;
}

// Drops a listing no one will take; one still being read is dropped by its
// worker, which finds its slot gone.
void ReadAhead::Forget(Batch& batch, std::map<uint32_t, Slot>::iterator slot) {
  if (slot->second.ready) {
    bytes_ -= slot->second.bytes;
    --held_;
  }
  batch.slots.erase(slot);
}

void ReadAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] {
      return stop_ || (held_ < limits_.folders && bytes_ < limits_.bytes && HasJob());
    });
    if (stop_) return;
    // The deepest folder first: its descents come next in the walk.
    Batch* batch = nullptr;
    for (size_t i = stack_.size(); i-- > 0 && !batch;) {
      if (stack_[i]->next < stack_[i]->listing->descents.size()) batch = stack_[i].get();
    }
    const uint32_t descent = batch->next++;
    batch->slots[descent];
    ++held_;
    const std::shared_ptr<const Listing> parent = batch->listing;
    const std::string folder =
        parent->folder + platform::kSeparator + parent->list.Entry(parent->descents[descent]).name;
    lock.unlock();
    std::shared_ptr<Listing> listing = ReadListing(folder.c_str(), parent.get(), descent);
    const size_t bytes = listing->list.Bytes();
    lock.lock();
    batch = Find(parent.get());
    auto slot = batch ? batch->slots.find(descent) : std::map<uint32_t, Slot>::iterator{};
    if (!batch || slot == batch->slots.end()) {
      --held_;
      lock.unlock();
      listing.reset();  // closes its folder outside the lock
      lock.lock();
      continue;
    }
    slot->second.ready = true;
    slot->second.bytes = bytes;
    slot->second.listing = std::move(listing);
    bytes_ += bytes;
    ready_.notify_all();
  }
}

std::shared_ptr<Listing> ReadAhead::Take(const char* folder, const Listing* parent,
                                         uint32_t descent) {
  if (parent) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (Batch* batch = Find(parent)) {
      // The walk is past everything before this descent: what was read of it
      // is not needed (a link already walked), and no worker starts it now.
      if (batch->next <= descent) batch->next = descent + 1;
      while (!batch->slots.empty() && batch->slots.begin()->first < descent) {
        Forget(*batch, batch->slots.begin());
      }
      auto slot = batch->slots.find(descent);
      if (slot != batch->slots.end()) {
        ready_.wait(lock, [&] { return slot->second.ready; });
        std::shared_ptr<Listing> listing = std::move(slot->second.listing);
        Forget(*batch, slot);
        lock.unlock();
        work_.notify_all();
        if (listing->folder == folder) return listing;
      }
    }
  }
  // Not read ahead: read now, as one thread would.
  return ReadListing(folder, parent, descent);
}

void ReadAhead::Ahead(const std::shared_ptr<const Listing>& listing) {
  if (listing->descents.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto batch = std::make_unique<Batch>();
    batch->listing = listing;
    stack_.push_back(std::move(batch));
    // Workers start with the first folder that has something to read ahead.
    while (threads_.size() < limits_.workers) threads_.emplace_back([this] { Work(); });
  }
  work_.notify_all();
}

void ReadAhead::Done(const Listing& listing) {
  if (listing.descents.empty()) return;
  std::vector<std::shared_ptr<Listing>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = stack_.size(); i-- > 0;) {
      if (stack_[i]->listing.get() != &listing) continue;
      Batch& batch = *stack_[i];
      for (auto& slot : batch.slots) {
        if (!slot.second.ready) continue;
        bytes_ -= slot.second.bytes;
        --held_;
        dropped.push_back(std::move(slot.second.listing));
      }
      stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  work_.notify_all();
}

std::unique_ptr<FolderReader> MakeFolderReader(uint32_t threads) {
  if (threads <= 1) return std::make_unique<DirectReader>();
  // Held listings keep their folders open for the folders inside them, so the
  // limit in folders also bounds the open handles.
  return std::make_unique<ReadAhead>(ReadAheadLimits{threads - 1, 128, 8u << 20});
}

}  // namespace drovik
