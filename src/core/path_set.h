// Case-insensitive chained hash set of borrowed path strings, used to write
// each path of the index at most once. It starts with the HashSize buckets
// and doubles them whenever it holds more paths than buckets, so chains stay
// short at any size.
#ifndef DROVIKSCAN_CORE_PATH_SET_H_
#define DROVIKSCAN_CORE_PATH_SET_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace drovik {

struct PathSetNode {
  const char* key;  // borrowed: must outlive the set
  PathSetNode* next;
  uint32_t hash;    // the key's full hash: most unequal keys never get compared
};

class PathSet {
 public:
  // Bucket counts are taken as given; callers bound them (see EffectiveHashSize).
  static PathSet Create(uint32_t bucketCount);
  PathSet() = default;

  // The full hash: over the key's uppercase bytes, each read as signed.
  uint32_t HashOf(const char* key) const;
  // The bucket the key belongs to at the current size.
  uint32_t HashPath(const char* key) const { return HashOf(key) % bucketCount(); }
  bool Contains(const char* key) const;
  // 1 when key was added, 0 when an equal key was already there.
  int AddIfAbsent(const char* key);
  // Doubles ahead of time for about n keys, so that filling the set from a
  // list of known length rehashes nothing.
  void Reserve(uint32_t n);

  uint32_t bucketCount() const { return static_cast<uint32_t>(buckets_.size()); }
  uint32_t size() const { return size_; }
  const PathSetNode* bucket(uint32_t i) const { return buckets_[i]; }

 private:
  const PathSetNode* Find(uint32_t hash, const char* key) const;
  PathSetNode* NewNode();
  void Grow();

  std::vector<PathSetNode*> buckets_;
  uint32_t size_ = 0;
  // Nodes live in chunks so that a large index costs few allocations.
  std::vector<std::unique_ptr<PathSetNode[]>> chunks_;
  size_t usedInChunk_ = 0;
  // Reused for the uppercase copy of a key that is not plain ASCII.
  mutable std::string upper_;
};

// The bucket count a HashSize setting stands for: 0 means the default, and
// very large (or negative) values are capped so the table stays allocatable.
uint32_t EffectiveHashSize(uint32_t hashSize);

}  // namespace drovik

#endif  // DROVIKSCAN_CORE_PATH_SET_H_
