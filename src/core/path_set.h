// Case-insensitive chained hash set of borrowed path strings, used to write
// each path of the index at most once.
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
};

class PathSet {
 public:
  // Bucket counts are taken as given; callers bound them (see EffectiveHashSize).
  static PathSet Create(uint32_t bucketCount);
  PathSet() = default;

  uint32_t HashPath(const char* key) const;
  bool Contains(const char* key) const;
  // 1 when key was added, 0 when an equal key was already there.
  int AddIfAbsent(const char* key);

  uint32_t bucketCount() const { return static_cast<uint32_t>(buckets_.size()); }
  const PathSetNode* bucket(uint32_t i) const { return buckets_[i]; }

 private:
  bool ContainsIn(uint32_t bucket, const char* key) const;
  PathSetNode* NewNode();

  std::vector<PathSetNode*> buckets_;
  // Nodes live in chunks so that a large index costs few allocations.
  std::vector<std::unique_ptr<PathSetNode[]>> chunks_;
  size_t usedInChunk_ = 0;
  // Reused for the uppercase copy of each key.
  mutable std::string upper_;
};

// The bucket count a HashSize setting stands for: 0 means the default, and
// very large (or negative) values are capped so the table stays allocatable.
uint32_t EffectiveHashSize(uint32_t hashSize);

}  // namespace drovik

#endif  // DROVIKSCAN_CORE_PATH_SET_H_
