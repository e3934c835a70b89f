#include "core/path_set.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace drovik {
namespace {

// Keys the system calls equal but for case land in the same bucket, whether
// they are plain ASCII or hold bytes the system folds itself.
TEST(PathSetTest, CaseEqualKeysHashAlikeOnTheFastAndTheSlowPath) {
  PathSet set = PathSet::Create(9973);
  const struct {
    const char* first;
    const char* second;
  } pairs[] = {
      {"abc", "ABC"},
      {"c:\\Dir\\File.TXT", "C:\\dir\\file.txt"},
      {"", ""},
      {"c:\\dir\\\xB1x.txt", "C:\\DIR\\\xB1X.TXT"},
      {"\x83\x41" "b/a.txt", "\x83\x41" "B/A.TXT"},
  };
  for (const auto& p : pairs) {
    ASSERT_TRUE(platform::EqualNoCase(p.first, p.second)) << p.first;
    EXPECT_EQ(set.HashOf(p.first), set.HashOf(p.second)) << p.first;
    EXPECT_LT(set.HashPath(p.first), set.bucketCount()) << p.first;
    EXPECT_EQ(set.AddIfAbsent(p.first), 1) << p.first;
    EXPECT_EQ(set.AddIfAbsent(p.second), 0) << p.second;
  }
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

// However the set starts, it grows so that it never holds more keys than
// buckets; every key stays in the bucket its hash names, each chain newest
// first, and the answers never change, across many chunks of nodes too.
TEST(PathSetTest, GrowsAndKeepsEveryChainInOrder) {
  const struct {
    uint32_t buckets;
    int keys;
  } cases[] = {{1, 2}, {1, 40}, {3, 5000}, {97, 10000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.buckets) + " buckets, " + std::to_string(c.keys) + " keys");
    PathSet set = PathSet::Create(c.buckets);
    std::vector<std::string> keys;
    for (int i = 0; i < c.keys; ++i) keys.push_back("C:\\dir\\file" + std::to_string(i) + ".txt");
    for (const std::string& k : keys) {
      ASSERT_EQ(set.AddIfAbsent(k.c_str()), 1);
      ASSERT_GE(set.bucketCount(), set.size());
    }
    EXPECT_EQ(set.size(), keys.size());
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
      ASSERT_EQ(set.AddIfAbsent(k.c_str()), 0) << k;
      for (char& ch : k) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      ASSERT_TRUE(set.Contains(k.c_str())) << k;
      ASSERT_EQ(set.AddIfAbsent(k.c_str()), 0) << k;
    }
    EXPECT_EQ(set.size(), keys.size());
  }
}

// Reserving makes room ahead, so that filling the set to that size grows it
// no more, and keeps what the set already holds.
TEST(PathSetTest, ReserveMakesRoomAheadAndKeepsWhatTheSetHolds) {
  PathSet set = PathSet::Create(9973);
  EXPECT_EQ(set.AddIfAbsent("a"), 1);
  set.Reserve(50000);
  const uint32_t reserved = set.bucketCount();
  EXPECT_GE(reserved, 50000u);
  EXPECT_EQ(set.AddIfAbsent("A"), 0);
  std::vector<std::string> keys;
  for (int i = 1; i < 50000; ++i) keys.push_back("k" + std::to_string(i));
  for (const std::string& k : keys) ASSERT_EQ(set.AddIfAbsent(k.c_str()), 1);
  EXPECT_EQ(set.bucketCount(), reserved) << "the set grew after a reservation for its size";
  EXPECT_EQ(set.size(), 50000u);
  // A smaller reservation never shrinks the table.
  set.Reserve(100);
  EXPECT_EQ(set.bucketCount(), reserved);
  EXPECT_TRUE(set.Contains("K49999"));
}

TEST(PathSetTest, KeysAreBorrowedNotCopied) {
  PathSet set = PathSet::Create(7);
  const char* key = "borrowed";
  set.AddIfAbsent(key);
  EXPECT_EQ(set.bucket(set.HashPath(key))->key, key);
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
