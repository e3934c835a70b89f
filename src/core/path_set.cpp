#include "core/path_set.h"

#include "platform/platform.h"

namespace drovik {

namespace {
constexpr size_t kNodesPerChunk = 4096;
constexpr uint32_t kDefaultHashSize = 9973;
constexpr uint32_t kMaxHashSize = 1u << 24;
}  // namespace

uint32_t EffectiveHashSize(uint32_t hashSize) {
  if (hashSize == 0) return kDefaultHashSize;
  return hashSize > kMaxHashSize ? kMaxHashSize : hashSize;
}

PathSet PathSet::Create(uint32_t bucketCount) {
  PathSet set;
  set.buckets_.assign(bucketCount ? bucketCount : 1, nullptr);
  return set;
}

uint32_t PathSet::HashPath(const char* key) const {
  upper_.assign(key);
  platform::UppercaseInPlace(&upper_[0]);
  uint32_t h = 0;
  for (const char* p = upper_.c_str(); *p; ++p) {
    h = h * 137u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  }
  return h % bucketCount();
}

bool PathSet::ContainsIn(uint32_t bucket, const char* key) const {
  for (const PathSetNode* node = buckets_[bucket]; node; node = node->next) {
    if (platform::EqualNoCase(node->key, key)) return true;
  }
  return false;
}

bool PathSet::Contains(const char* key) const { return ContainsIn(HashPath(key), key); }

PathSetNode* PathSet::NewNode() {
  if (chunks_.empty() || usedInChunk_ == kNodesPerChunk) {
    chunks_.emplace_back(new PathSetNode[kNodesPerChunk]());
    usedInChunk_ = 0;
  }
  return &chunks_.back()[usedInChunk_++];
}

int PathSet::AddIfAbsent(const char* key) {
  const uint32_t bucket = HashPath(key);
  if (ContainsIn(bucket, key)) return 0;
  PathSetNode* node = NewNode();
  node->key = key;
  node->next = buckets_[bucket];
  buckets_[bucket] = node;
  return 1;
}

}  // namespace drovik
