#include "core/path_set.h"

#include <gtest/gtest.h>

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
  // One bucket: every key lands in the same chain.
  PathSet set = PathSet::Create(1);
  std::vector<std::string> keys = {"k0", "k1", "k2", "k3"};
  for (const std::string& k : keys) EXPECT_EQ(set.AddIfAbsent(k.c_str()), 1);
  std::vector<std::string> chain;
  for (const PathSetNode* n = set.bucket(0); n; n = n->next) chain.emplace_back(n->key);
  EXPECT_EQ(chain, (std::vector<std::string>{"k3", "k2", "k1", "k0"}));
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
