#include "core/path_set.h"

#include "platform/platform.h"

namespace drovik {

namespace {
constexpr size_t kNodesPerChunk = 4096;
constexpr uint32_t kDefaultHashSize = 9973;
constexpr uint32_t kMaxHashSize = 1u << 24;
// Beyond this the table stops doubling; chains then grow, the answers stay right.
constexpr uint32_t kMaxGrownBuckets = 1u << 26;

inline uint32_t Step(uint32_t h, char c) {
  return h * 137u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
}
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

uint32_t PathSet::HashOf(const char* key) const {
  // ASCII letters fold the same way in every code page, so the common path
  // needs no copy; any other byte leaves the folding to the system.
  uint32_t h = 0;
  const char* p = key;
  for (; *p; ++p) {
    char c = *p;
    if (static_cast<unsigned char>(c) >= 0x80) break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    h = Step(h, c);
  }
  if (!*p) return h;
  upper_.assign(key);
  platform::UppercaseInPlace(&upper_[0]);
  h = 0;
  for (const char* q = upper_.c_str(); *q; ++q) h = Step(h, *q);
  return h;
}

const PathSetNode* PathSet::Find(uint32_t hash, const char* key) const {
  for (const PathSetNode* node = buckets_[hash % bucketCount()]; node; node = node->next) {
    if (node->hash == hash && platform::EqualNoCase(node->key, key)) return node;
  }
  return nullptr;
}

bool PathSet::Contains(const char* key) const { return Find(HashOf(key), key) != nullptr; }

PathSetNode* PathSet::NewNode() {
  if (chunks_.empty() || usedInChunk_ == kNodesPerChunk) {
    chunks_.emplace_back(new PathSetNode[kNodesPerChunk]());
    usedInChunk_ = 0;
  }
  return &chunks_.back()[usedInChunk_++];
}

void PathSet::Grow() {
  const uint32_t old = bucketCount();
  std::vector<PathSetNode*> grown(static_cast<size_t>(old) * 2, nullptr);
  // Doubling sends bucket b to b or b + old: walking each chain from its head
  // and appending keeps every chain newest first.
  for (uint32_t b = 0; b < old; ++b) {
    PathSetNode** tails[2] = {&grown[b], &grown[b + old]};
    for (PathSetNode* node = buckets_[b]; node;) {
      PathSetNode* next = node->next;
      PathSetNode**& tail = tails[node->hash % (old * 2) == b ? 0 : 1];
      node->next = nullptr;
      *tail = node;
      tail = &node->next;
      node = next;
    }
  }
  buckets_.swap(grown);
}

void PathSet::Reserve(uint32_t n) {
  uint32_t target = bucketCount();
  while (target < n && target <= kMaxGrownBuckets / 2) target *= 2;
  if (target == bucketCount()) return;
  if (size_ == 0) {
    buckets_.assign(target, nullptr);
    return;
  }
  while (bucketCount() < target) Grow();
}

int PathSet::AddIfAbsent(const char* key) {
  const uint32_t hash = HashOf(key);
  if (Find(hash, key)) return 0;
  if (size_ >= bucketCount() && bucketCount() <= kMaxGrownBuckets / 2) Grow();
  PathSetNode* node = NewNode();
  PathSetNode*& head = buckets_[hash % bucketCount()];
  node->key = key;
  node->hash = hash;
  node->next = head;
  head = node;
  ++size_;
  return 1;
}

}  // namespace drovik
