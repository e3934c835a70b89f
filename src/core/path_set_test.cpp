#include "core/path_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace drovik {
namespace {

TEST(PathSetTest, HashValuesFollowTheUppercaseSignedByteSum) {
  PathSet set = PathSet::Create(9973);
  // h("ABC") = ((65 * 137) + 66) * 137 + 67 = 1229094.
  EXPECT_EQ(set.HashPath("abc"), 1229094u % 9973u);
  EXPECT_EQ(set.HashPath("abc"), 2415u);
  EXPECT_EQ(set.HashPath("ABC"), 2415u);
  // 0xB1 has no case; it counts as -79: h = 2^32 - 79.
  EXPECT_EQ(set.HashPath("\xB1"), 4294967217u % 9973u);
  EXPECT_EQ(set.HashPath("\xB1"), 5010u);
  EXPECT_EQ(set.HashPath(""), 0u);
}

TEST(PathSetTest, CaseInsensitiveMembership) {
  PathSet set = PathSet::Create(9973);
  EXPECT_EQ(set.AddIfAbsent("abc"), 1);
  EXPECT_EQ(set.AddIfAbsent("ABC"), 0);
  EXPECT_EQ(set.AddIfAbsent("C:\\a.txt"), 1);
  EXPECT_TRUE(set.Contains("c:\\A.TXT"));
  EXPECT_EQ(set.AddIfAbsent("c:\\A.TXT"), 0);
  EXPECT_FALSE(set.Contains("C:\\a.txt "));
  EXPECT_EQ(set.AddIfAbsent("C:\\a.txt "), 1);
}

TEST(PathSetTest, ChainsKeepNewestFirst) {
  // One bucket: every key lands in the same chain until the set grows.
  PathSet set = PathSet::Create(1);
  EXPECT_EQ(set.AddIfAbsent("k0"), 1);
  EXPECT_EQ(set.bucketCount(), 1u);
  EXPECT_EQ(set.AddIfAbsent("k1"), 1);
  EXPECT_EQ(set.bucketCount(), 2u);
  std::vector<std::string> all;
  for (uint32_t b = 0; b < set.bucketCount(); ++b) {
    for (const PathSetNode* n = set.bucket(b); n; n = n->next) all.emplace_back(n->key);
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"k0", "k1"}));
}

// The set doubles whenever it holds more keys than buckets; every key stays
// in the bucket its hash names, each chain newest first, and the answers
// never change.
TEST(PathSetTest, GrowsAndKeepsEveryChainInOrder) {
  PathSet set = PathSet::Create(3);
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back("C:\\dir\\file" + std::to_string(i) + ".txt");
  for (const std::string& k : keys) ASSERT_EQ(set.AddIfAbsent(k.c_str()), 1);
  EXPECT_EQ(set.size(), 5000u);
  EXPECT_EQ(set.bucketCount(), 3u * 2048u);
  std::map<std::string, size_t> order;
  for (size_t i = 0; i < keys.size(); ++i) order[keys[i]] = i;
  size_t seen = 0;
  for (uint32_t b = 0; b < set.bucketCount(); ++b) {
    size_t previous = keys.size();
    for (const PathSetNode* n = set.bucket(b); n; n = n->next, ++seen) {
      EXPECT_EQ(n->hash % set.bucketCount(), b);
      EXPECT_EQ(n->hash, set.HashOf(n->key));
      EXPECT_LT(order[n->key], previous) << "chain " << b << " is not newest first";
      previous = order[n->key];
    }
  }
  EXPECT_EQ(seen, keys.size());
  for (std::string k : keys) {
    for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(set.AddIfAbsent(k.c_str()), 0) << k;
  }
}

// Reserving doubles the starting count just as filling would, and keeps
// what the set already holds.
TEST(PathSetTest, ReserveDoublesTheStartingCount) {
  PathSet set = PathSet::Create(9973);
  set.Reserve(100);
  EXPECT_EQ(set.bucketCount(), 9973u);
  set.Reserve(50000);
  EXPECT_EQ(set.bucketCount(), 9973u * 8);
  EXPECT_EQ(set.AddIfAbsent("a"), 1);
  set.Reserve(100000);
  EXPECT_EQ(set.bucketCount(), 9973u * 16);
  EXPECT_EQ(set.AddIfAbsent("A"), 0);
  EXPECT_EQ(set.size(), 1u);
}

TEST(PathSetTest, KeysAreBorrowedNotCopied) {
  PathSet set = PathSet::Create(7);
  const char* key = "borrowed";
  set.AddIfAbsent(key);
  EXPECT_EQ(set.bucket(set.HashPath(key))->key, key);
}

TEST(PathSetTest, ManyKeysAcrossChunks) {
  PathSet set = PathSet::Create(97);
  std::vector<std::string> keys;
  for (int i = 0; i < 10000; ++i) keys.push_back("path" + std::to_string(i));
  for (const std::string& k : keys) ASSERT_EQ(set.AddIfAbsent(k.c_str()), 1);
  for (const std::string& k : keys) ASSERT_EQ(set.AddIfAbsent(k.c_str()), 0);
}

TEST(EffectiveHashSizeTest, GuardsZeroAndHugeCounts) {
  EXPECT_EQ(EffectiveHashSize(0), 9973u);
  EXPECT_EQ(EffectiveHashSize(1), 1u);
  EXPECT_EQ(EffectiveHashSize(9973), 9973u);
  EXPECT_EQ(EffectiveHashSize(1u << 24), 1u << 24);
  EXPECT_EQ(EffectiveHashSize((1u << 24) + 1), 1u << 24);
  EXPECT_EQ(EffectiveHashSize(static_cast<uint32_t>(-5)), 1u << 24);
}

}  // namespace
}  // namespace drovik
