/*
 * Checks StringList's appending, inserting, removing, borrowing and adoption of text, then
 * SplitInto, SplitLines and ReadWholeFile. Most lists start from Create(2), so even a few items
 * force the growth paths. The splitter tests copy their input into a std::string first, because
 * the splitters write NULs into the text they cut. The ReadWholeFile tests work on files under
 * gtest's temporary folder.
 */
#include "core/string_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace drovik {
namespace {

// Copies exactly count() items, never the null slots beyond, into strings that EXPECT_EQ can
// compare and print.
std::vector<std::string> Items(const StringList& list) {
  std::vector<std::string> items;
  for (uint32_t i = 0; i < list.count(); ++i) items.emplace_back(list[i]);
  return items;
}

// Whatever room a list starts with, appends keep every item in order.
TEST(StringListTest, AppendsKeepEveryItemInOrderFromAnyStartingSize) {
  // 0 and 1 are raised to 2 and must grow many times. 1000 never grows for 100 items, and
  // Reserve(5000) has to carry all the items across the realloc.
  for (uint32_t initial : {0u, 1u, 2u, 1000u}) {
    StringList list = StringList::Create(initial);
    EXPECT_EQ(list.count(), 0u) << initial;
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i) {
      expected.push_back("item" + std::to_string(i));
      EXPECT_EQ(list.Append(expected.back().c_str()), static_cast<uint32_t>(i + 1)) << initial;
    }
    EXPECT_EQ(Items(list), expected) << initial;
    list.Reserve(5000);
    EXPECT_EQ(Items(list), expected) << initial;
  }
}

TEST(StringListTest, AppendCopiesTheText) {
  StringList list = StringList::Create(2);
  // A writable array, so that changing it after the append shows that the list holds its own copy.
  char text[] = "abc";
  list.Append(text);
  text[0] = 'z';
  EXPECT_STREQ(list[0], "abc");
  EXPECT_NE(list[0], text);
}

TEST(StringListTest, InsertAtAppendsBeyondTheEndAndReportsWhere) {
  const std::vector<std::string> abc = {"a", "b", "c"};
  struct Case {
    std::vector<std::string> before;
    uint32_t index;
    int result;
    std::vector<std::string> items;
  } cases[] = {
      {abc, 7, 1, {"a", "b", "c", "n"}},
      {abc, 3, 1, {"a", "b", "c", "n"}},
      {abc, 0, 0, {"n", "a", "b", "c"}},
      {abc, 1, 0, {"a", "n", "b", "c"}},
      {abc, 0xFFFFFFFFu, 1, {"a", "b", "c", "n"}},
      // A list filled to the room it started with.
      {{"a", "b"}, 0, 0, {"n", "a", "b"}},
      {{}, 0, 1, {"n"}},
  };
  // Each case builds a fresh list. The {"a", "b"} case starts full, so InsertAt must grow before
  // it shifts. With 0xFFFFFFFF, a 32-bit index + 1 would wrap to 0 and seem in range.
  for (const Case& c : cases) {
    StringList list = StringList::Create(2);
    for (const std::string& item : c.before) list.Append(item.c_str());
    EXPECT_EQ(list.InsertAt("n", c.index), c.result) << c.index;
    EXPECT_EQ(Items(list), c.items) << c.index;
  }
}

TEST(StringListTest, RemoveAtKeepsTheOrderOfTheRest) {
  StringList list = StringList::Create(2);
  for (const char* s : {"a", "b", "c"}) list.Append(s);
  // Removing the last item moves no pointers, and the returned count drops to 2.
  EXPECT_EQ(list.RemoveAt(2), 2u);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(list.RemoveAt(0), 1u);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"b"}));
  // What comes after a removal takes the freed place.
  EXPECT_EQ(list.Append("d"), 2u);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"b", "d"}));
}

TEST(StringListTest, BorrowedItemsAreTheTextItselfCopiesLiveInTheList) {
  StringList list = StringList::Create(2);
  char text[] = "borrowed";
  list.AppendBorrowed(text);
  list.Append(text);
  // Compares pointers, not text: the borrowed item is the caller's array itself.
  EXPECT_EQ(list[0], text);
  EXPECT_NE(list[1], text);
  text[0] = 'B';
  EXPECT_STREQ(list[0], "Borrowed");
  EXPECT_STREQ(list[1], "borrowed");
}

// Copies fill blocks of the list's own; many and long items stay intact.
TEST(StringListTest, ManyCopiesOfEveryLengthStayIntact) {
  StringList list = StringList::Create(2);
  std::vector<std::string> texts;
  // Lengths 0 to 699 over 20000 items add up to several megabytes, which passes through the
  // doubling blocks and many 1 MiB blocks.
  for (int i = 0; i < 20000; ++i) texts.push_back(std::string(static_cast<size_t>(i % 700), 'a' + i % 26));
  // 3 << 20 is 3 MiB, three times the largest block, so this copy needs a block sized to it alone.
  texts.push_back(std::string(3u << 20, 'z'));  // longer than any block
  for (const std::string& t : texts) list.Append(t.c_str());
  EXPECT_EQ(Items(list), texts);
}

TEST(StringListTest, RemoveWhereKeepsTheOrderOfTheRest) {
  StringList list = StringList::Create(2);
  for (const char* s : {";a", "b", "", ";c", "d", "e", ";"}) list.Append(s);
  // A lambda without captures converts to the plain function pointer that RemoveWhere takes.
  list.RemoveWhere([](const char* item) { return item[0] == ';' || item[0] == '\0'; });
  EXPECT_EQ(Items(list), (std::vector<std::string>{"b", "d", "e"}));
  // A result of 4 shows the count really dropped to 3 and the next append fills the first freed
  // slot.
  EXPECT_EQ(list.Append("f"), 4u);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"b", "d", "e", "f"}));
}

// A list that takes over another's text keeps the items borrowed from it valid.
TEST(StringListTest, AdoptedTextOutlivesTheListItCameFrom) {
  StringList merged = StringList::Create(2);
  {
    StringList found = StringList::Create(2);
    found.Append("kept after its list is gone");
    merged.AppendBorrowed(found[0]);
    // When found goes out of scope it frees only its pointer array; the block holding the text now
    // belongs to merged.
    merged.AdoptTextOf(found);
  }
  EXPECT_STREQ(merged[0], "kept after its list is gone");
}

TEST(SplitIntoTest, KeepsOnlyNonEmptyPiecesInOrder) {
  struct Case {
    const char* text;
    const char* delimiter;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a\r\n\r\nb\r\n", "\r\n", {"a", "b"}},
      {"\r\nc", "\r\n", {"c"}},
      {"", "\r\n", {}},
      {"a,,b,", ",", {"a", "b"}},
      {"x\ny", "\r\n", {"x\ny"}},
      {"a\rb\r\n", "\r\n", {"a\rb"}},
      {",,,", ",", {}},
  };
  for (const Case& c : cases) {
    // A writable copy, since SplitInto writes NULs into it. std::string keeps a NUL at size(),
    // which meets the terminator precondition, and an empty text splits into nothing.
    std::string buffer(c.text);
    StringList list = StringList::Create(2);
    SplitInto(list, &buffer[0], c.delimiter);
    EXPECT_EQ(Items(list), c.pieces) << c.text;
  }
  StringList list = StringList::Create(2);
  // A null text must append nothing rather than be read.
  SplitInto(list, nullptr, "\r\n");
  EXPECT_EQ(list.count(), 0u);
}

TEST(SplitIntoTest, ByLengthDropsNulBytesAndLosesNothingAfterThem) {
  struct Case {
    std::string text;
    const char* delimiter;
    std::vector<std::string> pieces;
  } cases[] = {
      {std::string("/a\r\n\0/b\r\n", 9), "\r\n", {"/a", "/b"}},
      {std::string("\0\0\0", 3), "\r\n", {}},
      {std::string("a\0b\r\nc\0", 7), "\r\n", {"ab", "c"}},
      // Dropped first, so a NUL between CR and LF leaves a line break.
      {std::string("a\r\0\nb", 6), "\r\n", {"a", "b"}},
      {std::string("x,\0,y", 5), ",", {"x", "y"}},
      {std::string("\r\n\r", 3), "\r\n", {"\r"}},
      {std::string("tail\r", 5), "\r\n", {"tail\r"}},
  };
  for (const Case& c : cases) {
    std::string buffer = c.text;
    StringList list = StringList::Create(2);
    // The explicit length lets the NULs inside the text reach SplitInto; the strlen form would
    // stop at the first one.
    SplitInto(list, &buffer[0], buffer.size(), c.delimiter);
    EXPECT_EQ(Items(list), c.pieces) << c.text;
  }
}

// Lines as an editor or a Unix tool saves them: LF ends a line, and the
// CRs right before it go with it; nothing else does.
TEST(SplitLinesTest, EndsLinesAtLfWithTheCrsBeforeIt) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r\r\nb\r\r\r\n", {"a", "b"}},
      {"a\r\n\n\r\r\nb\n\n", {"a", "b"}},
      {"a\rb\r\n", {"a\rb"}},
      {"x\n\ry\n", {"x", "\ry"}},
      {"tail\r", {"tail\r"}},
      {"\r\r\n\n", {}},
      {"", {}},
      {std::string("a\r\0\nb", 5), {"a", "b"}},
      {std::string("a\0b\nc\0", 7), {"ab", "c"}},
      {std::string("\0\0\n/d\n", 6), {"/d"}},
  };
  // The row number names the failing case, since texts full of CRs and NULs print poorly.
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(row++));
    std::string buffer = c.text;
    StringList list = StringList::Create(2);
    SplitLines(list, &buffer[0], buffer.size());
    EXPECT_EQ(Items(list), c.lines);
  }
  StringList list = StringList::Create(2);
  SplitLines(list, nullptr, 0);
  EXPECT_EQ(list.count(), 0u);
}

TEST(ReadWholeFileTest, EmptyAndMissingFilesAreNoText) {
  const std::string empty = testing::TempDir() + "rwf_empty.txt";
  std::ofstream(empty, std::ios::binary).close();
  // Preset to 1 to show that an empty file resets the length to 0.
  size_t length = 1;
  EXPECT_EQ(ReadWholeFile(empty.c_str(), &length), nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(ReadWholeFile((testing::TempDir() + "rwf_missing.txt").c_str()), nullptr);
}

// Only a file that is not there is no text without a word; one that is there
// and cannot be read says so, with the system's reason.
TEST(ReadWholeFileTest, TellsAMissingFileFromOneThatCannotBeRead) {
  const std::string folder = testing::TempDir() + "rwf_folder";
  std::filesystem::create_directories(folder);
  const std::string readable = testing::TempDir() + "rwf_readable.txt";
  std::ofstream(readable, std::ios::binary) << "abc";
  struct Case {
    std::string path;
    bool text;
    bool failed;
  } cases[] = {
      {readable, true, false},
      {testing::TempDir() + "rwf_missing.txt", false, false},
      {testing::TempDir() + "rwf_no_folder/x.txt", false, false},
      {folder, false, true},
  };
  for (const Case& c : cases) {
    ReadFailure failure;
    // Preset to the opposite of the expected result, so the check proves ReadWholeFile wrote the
    // field.
    failure.failed = !c.failed;
    TextBuffer text = ReadWholeFile(c.path.c_str(), nullptr, &failure);
    EXPECT_EQ(text != nullptr, c.text) << c.path;
    EXPECT_EQ(failure.failed, c.failed) << c.path;
    EXPECT_EQ(failure.reason.empty(), !c.failed) << c.path;
  }
}

TEST(ReadWholeFileTest, ReadsEveryByteAndTerminates) {
  const std::string path = testing::TempDir() + "rwf_five.txt";
  {
    std::ofstream out(path, std::ios::binary);
    // An explicit length writes the NUL in the middle as a byte of the file.
    out.write("ab\0cd", 5);
  }
  size_t length = 0;
  TextBuffer text = ReadWholeFile(path.c_str(), &length);
  ASSERT_NE(text, nullptr);
  // Six bytes are compared, so the zero byte past the five read from the file is checked as well.
  EXPECT_EQ(std::memcmp(text.get(), "ab\0cd\0", 6), 0);
  // The length, not the first NUL, says where the text ends.
  EXPECT_EQ(length, 5u);
  // The length pointer is optional, and the text is returned without it.
  EXPECT_NE(ReadWholeFile(path.c_str()), nullptr);
}

}  // namespace
}  // namespace drovik
