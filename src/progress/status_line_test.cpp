#include "progress/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drovik {
namespace {

std::string Format(int32_t count, int32_t max, const std::string& path, int columns,
                   unsigned phase = 0) {
  char out[StatusLineBytes(1024)];
  const size_t n = FormatStatusLine(StatusView{count, max, path.c_str(), phase}, columns, out,
                                    sizeof out);
  EXPECT_EQ(n, std::string(out).size());
  return std::string(out, n);
}

struct LineCase {
  int32_t count;
  int32_t max;
  unsigned phase;
  const char* path;
  int columns;
  const char* expected;
};

TEST(StatusLineTest, LaysOutBarCountAndPath) {
  const std::string longAscii = "/home/user/projects/very/deep/folder/name/report-final.txt";
  const std::string longJapanese =
      "/home/ユーザー/写真/二〇二四年/旅行の記録/京都の寺.jpg";  // 54 columns
  const LineCase cases[] = {
      // The bar follows the count up to ProgressMax.
      {5, 20, 0, "/tmp/a.txt", 99, "[#####...............] 5 /tmp/a.txt"},
      {1, 1000, 0, "/tmp/a.txt", 99, "[....................] 1 /tmp/a.txt"},
      {20, 20, 0, "/tmp/a.txt", 99, "[####################] 20 /tmp/a.txt"},
      // Past it, a marker that moves back and forth, never a full bar.
      {21, 20, 0, "/tmp/a.txt", 99, "[<=>.................] 21 /tmp/a.txt"},
      {21, 20, 1, "/tmp/a.txt", 99, "[.<=>................] 21 /tmp/a.txt"},
      {21, 20, 17, "/tmp/a.txt", 99, "[.................<=>] 21 /tmp/a.txt"},
      {21, 20, 18, "/tmp/a.txt", 99, "[................<=>.] 21 /tmp/a.txt"},
      {21, 20, 34, "/tmp/a.txt", 99, "[<=>.................] 21 /tmp/a.txt"},
      {1, 0, 0, "/tmp/a.txt", 99, "[<=>.................] 1 /tmp/a.txt"},
      // A narrow terminal gets a shorter bar, and the path's middle gives way.
      {12, 100, 0, longAscii.c_str(), 39, "[.......] 12 /home/.../report-final.txt"},
      {3, 100, 0, longJapanese.c_str(), 39, "[.......] 3 /home/...記録/京都の寺.jpg"},
      {3, 100, 0, longJapanese.c_str(), 99,
       "[....................] 3 /home/ユーザー/写真/二〇二四年/旅行の記録/京都の寺.jpg"},
      // A file name too long to go with the start keeps its end.
      {7, 100, 0, "/tmp/x/a-very-long-file-name-that-will-not-fit-here.txt", 39,
       "[.......] 7 ...at-will-not-fit-here.txt"},
      // Bytes that are not UTF-8 and control characters are drawn as '?'.
      {1, 100, 0, "/tmp/a\xff\x1b[2Jb\n\xc2\x85.txt", 99,
       "[....................] 1 /tmp/a??[2Jb??.txt"},
      {1, 100, 0, "/tmp/\xc0\xaf\xed\xa0\x80\xe6\x97", 99, "[....................] 1 /tmp/???????"},
      // Too narrow for the bar, then for the path, then for the count.
      {7, 100, 0, "/tmp/a.txt", 12, "7 /tmp/a.txt"},
      {7, 100, 0, "/tmp/a.txt", 2, "7"},
      {100, 1000, 0, "/tmp/a.txt", 2, ""},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(Format(c.count, c.max, c.path, c.columns, c.phase), c.expected)
        << c.path << " at " << c.columns;
  }
}

// True when text is well-formed UTF-8 (checked apart from the code under test).
bool WellFormed(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

TEST(StatusLineTest, EveryWidthFitsAndKeepsTheFileNameWhole) {
  struct PathCase {
    std::string path;
    std::string name;
  };
  const std::vector<PathCase> paths = {
      {"/srv/a-rather-long-folder-name/another-long-folder-name/and-one-more/notes.txt",
       "notes.txt"},
      {"/srv/深い階層のフォルダ名です/もうひとつ深いフォルダ/会議の議事録.txt", "会議の議事録.txt"},
      {"/srv/ｶﾀｶﾅ半角のフォルダ/Ｆｕｌｌ幅のフォルダ/🎵音楽🎵/曲.mp3", "曲.mp3"},
  };
  for (const PathCase& p : paths) {
    for (int columns = 0; columns <= 120; ++columns) {
      const std::string line = Format(4321, 1000, p.path, columns, 5);
      EXPECT_LE(DisplayColumns(line.c_str()), columns) << line;
      EXPECT_TRUE(WellFormed(line)) << line;
      EXPECT_EQ(line.find('?'), std::string::npos) << line;
      // The bar and the count take at most 37 columns; the name 16 at most.
      if (columns >= 37 + 16) {
        EXPECT_EQ(line.substr(line.size() - p.name.size()), p.name) << line;
        EXPECT_NE(line.find(" 4321 /srv/"), std::string::npos) << line;
      }
    }
  }
}

TEST(StatusLineTest, CountsDisplayColumns) {
  const struct {
    const char* text;
    int columns;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"日本語", 6},
      {"かな カナ", 9},
      {"ｶﾅ", 2},          // halfwidth katakana
      {"ＡＢ", 4},        // fullwidth Latin
      {"é ü", 3},
      {"→①※", 6},        // ambiguous symbols counted wide
      {"🎵", 2},
      {"\xff\xfe", 2},    // not UTF-8: '?' each
      {"\xe6\x97", 2},    // a sequence cut short
      {"a\tb", 3},        // a control character: '?'
      {"\xf0\xa0\x80\x8b", 2},  // CJK extension B
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayColumns(c.text), c.columns) << c.text;
}

TEST(StatusLineTest, RedrawsAtMostOncePerPeriodAndDrawsTheLastState) {
  RedrawClock clock(50);
  EXPECT_TRUE(clock.Change(1000));   // the first match at once
  EXPECT_FALSE(clock.Change(1010));  // held back
  EXPECT_FALSE(clock.Change(1049));
  EXPECT_FALSE(clock.Due(1049));
  EXPECT_TRUE(clock.Due(1050));      // drawn between matches
  EXPECT_FALSE(clock.Due(1200));     // nothing new to draw
  EXPECT_TRUE(clock.Change(1200));
  EXPECT_FALSE(clock.Final());       // the last state is on screen already
  EXPECT_FALSE(clock.Change(1210));
  EXPECT_TRUE(clock.Final());        // the last state is drawn on closing
  EXPECT_FALSE(clock.Final());

  // However fast matches come, one draw per period.
  RedrawClock fast(50);
  int draws = 0;
  for (int64_t ms = 0; ms < 1000; ++ms) {
    for (int i = 0; i < 100; ++i) draws += fast.Change(ms) ? 1 : 0;
  }
  EXPECT_EQ(draws, 20);
  EXPECT_TRUE(fast.Final());
}

}  // namespace
}  // namespace drovik
