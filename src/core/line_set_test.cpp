#include "core/line_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace drovik {
namespace {

// Lines held one after the other, each NUL-terminated, as a split text holds them.
struct Text {
  explicit Text(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
      starts.push_back(bytes.size());
      bytes += l;
      bytes += '\0';
    }
  }
  const char* Line(size_t i) const { return bytes.data() + starts[i]; }
  std::string bytes;
  std::vector<size_t> starts;
};

// Equal but for case, in ASCII and in bytes the system folds itself: the
// first line added answers for every spelling, a repeat is refused, a key
// that is not a piece of the text finds its line, and an unequal one nothing.
TEST(LineSetTest, TheFirstLineAnswersForEveryCaseOfIt) {
  const Text text({"C:\\Dir\\File.txt", "c:\\dir\\file.TXT", "c:\\dir\\\xB1x.txt", "C:\\DIR\\\xB1X.TXT",
                   "\x83\x41" "b/a.txt", "\x83\x41" "B/A.TXT", "", "C:\\Dir\\File.txt "});
  ASSERT_TRUE(platform::EqualNoCase(text.Line(2), text.Line(3)));
  LineSet set;
  set.Open(text.bytes.data(), text.bytes.size(), text.starts.size());
  const bool added[] = {true, false, true, false, true, false, true, true};
  for (size_t i = 0; i < text.starts.size(); ++i) {
    EXPECT_EQ(set.AddIfAbsent(text.Line(i)), added[i]) << i;
  }
  EXPECT_EQ(set.size(), 5u);
  const struct {
    std::string key;
    int line;  // the line found, -1 none
  } cases[] = {
      {"c:\\DIR\\FILE.TXT", 0}, {"C:\\Dir\\File.txt", 0}, {"C:\\DIR\\\xB1x.txt", 2}, {"\x83\x41" "B/a.txt", 4},
      {"", 6}, {"C:\\Dir\\File.txt ", 7}, {"C:\\Dir\\File.tx", -1}, {"C:\\Dir\\File.txt  ", -1},
      {"D:\\Dir\\File.txt", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set.Find(c.key.c_str()), c.line < 0 ? nullptr : text.Line(static_cast<size_t>(c.line))) << c.key;
    EXPECT_EQ(set.Contains(c.key.c_str()), c.line >= 0) << c.key;
  }
  // A line asked about by itself is its own answer, or the first like it.
  EXPECT_EQ(set.Find(text.Line(1)), text.Line(0));
  EXPECT_EQ(set.Find(text.Line(7)), text.Line(7));
}

// Against a plain set of uppercase strings: many lines, repeats in other
// case, a table told fewer lines than it gets (it grows) or none at all;
// every answer is the same.
TEST(LineSetTest, AnswersAsAPlainSetDoesAtAnySize) {
  std::mt19937 random(38);
  for (size_t told : {size_t{0}, size_t{7}, size_t{20000}}) {
    SCOPED_TRACE("told " + std::to_string(told));
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i) {
      std::string line = "/data/f" + std::to_string(random() % 15000) + ".txt";
      if (random() % 3 == 0) {
        for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      lines.push_back(line);
    }
    const Text text(lines);
    LineSet set;
    set.Open(text.bytes.data(), text.bytes.size(), told);
    // Each line in uppercase, and the first line of each.
    std::map<std::string, size_t> plain;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string key = lines[i];
      for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      ASSERT_EQ(set.AddIfAbsent(text.Line(i)), plain.emplace(key, i).second) << lines[i];
    }
    EXPECT_EQ(set.size(), plain.size());
    for (int i = 0; i < 16000; ++i) {
      const std::string key = "/DATA/F" + std::to_string(i) + ".TXT";
      const auto first = plain.find(key);
      EXPECT_EQ(set.Find(key.c_str()), first == plain.end() ? nullptr : text.Line(first->second)) << key;
    }
  }
}

// A mark goes on a path's slot, as AddIfAbsent or Find gives it for any of
// its lines; what is left unmarked is the first line of every other path.
TEST(LineSetTest, UnmarkedAreTheFirstLinesOfThePathsNotMarked) {
  const Text text({"/a", "/B", "/b", "/c", "/A", "/d"});
  LineSet set;
  set.Open(text.bytes.data(), text.bytes.size(), text.starts.size());
  std::vector<uint32_t> slots(text.starts.size());
  for (size_t i = 0; i < text.starts.size(); ++i) set.AddIfAbsent(text.Line(i), &slots[i]);
  EXPECT_EQ(slots[4], slots[0]);
  EXPECT_EQ(slots[2], slots[1]);
  set.Mark(slots[4]);  // /a, by its repeat
  uint32_t slot = 0;
  ASSERT_EQ(set.Find("/D", &slot), text.Line(5));
  set.Mark(slot);
  std::vector<const char*> left = set.Unmarked();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<const char*>{text.Line(1), text.Line(3)}));
  set.Mark(slots[1]);
  set.Mark(slots[3]);
  EXPECT_TRUE(set.Unmarked().empty());
}

TEST(LineSetTest, AnEmptySetHoldsNothing) {
  LineSet set;
  EXPECT_FALSE(set.Contains(""));
  EXPECT_FALSE(set.Contains("/a"));
  set.Open(nullptr, 0, 0);
  EXPECT_FALSE(set.Contains("/a"));
  EXPECT_EQ(set.size(), 0u);
}

}  // namespace
}  // namespace drovik
