#include "index/index.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "platform/platform.h"
#include "test_util.h"

namespace drovik {
namespace {

using testutil::Items;
using testutil::ListOf;
using Lines = std::vector<std::string>;

std::string Joined(const Lines& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

class MergeTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"A", "B", "C", "D"}) tmp.WriteFile(name, "");
    a = tmp / "A";
    b = tmp / "B";
    c = tmp / "C";
    d = tmp / "D";
    index = tmp / "data/path";
    state.Settings.PathFilePath = index;
  }

  Lines Merge(const std::string& previous, bool fullRun, uint32_t stock, const Lines& found) {
    tmp.WriteFile("data/path", previous);
    state.FullRun = fullRun;
    state.Settings.PriorityStockCount = stock;
    state.FoundPaths = ListOf(found);
    MergePreviousIndex(state);
    return Items(state.FoundPaths);
  }

  testutil::TempFolder tmp;
  std::string a, b, c, d, index;
  RunState state;
};

// A full run keeps the head of the previous index that still exists; an
// addition run keeps every old line in front. A line ends in LF, and the
// CRs right before it go with it, as an editor set to either saves it.
TEST_F(MergeTest, KeepsTheExistingHeadOfAFullRunAndEveryLineOfAnAdditionRun) {
  const std::string gone = tmp / "gone";
  const std::string lfOnly = a + "\n" + b + "\n";
  const std::string kMissing = "(no file)";
  struct Case {
    std::string previous;
    bool fullRun;
    uint32_t stock;
    Lines found;
    Lines expected;
  } cases[] = {
      {Joined({a, b, c, d}), true, 3, {"x", "y"}, {a, b, c, "x", "y"}},
      // A passed-over line lets the next find move up into its place.
      {Joined({a, gone, c}), true, 3, {"x", "y"}, {a, "x", c, "y"}},
      {Joined({a, gone, c}), true, 1000, {"x", "y"}, {a, "x", c, "y"}},
      {Joined({a, b, c, d}), true, 0, {"x", "y"}, {"x", "y"}},
      // A negative count read from the file compares as a huge unsigned one.
      {Joined({a, gone, b, c, d}), true, static_cast<uint32_t>(-1), {"x", "y"},
       {a, "x", b, c, d, "y"}},
      {Joined({a, gone}), false, 0, {"x"}, {a, gone, "x"}},
      {Joined({a, b, c}), false, 1, {"x", "y"}, {a, b, c, "x", "y"}},
      {"", true, 1000, {"x"}, {"x"}},
      {"", false, 1000, {"x"}, {"x"}},
      {kMissing, true, 1000, {"x"}, {"x"}},
      {kMissing, false, 1000, {"x"}, {"x"}},
      {lfOnly, true, 1000, {"x"}, {a, b, "x"}},
      {lfOnly, false, 1000, {"x"}, {a, b, "x"}},
      {a + "\n" + gone + "\n" + c, true, 1000, {"x", "y"}, {a, "x", c, "y"}},
      {a + "\r\r\n" + gone + "\n" + c + "\r\n" + d + "\r\r\r\n", true, 3, {"x"}, {a, "x", c}},
      {a + "\r\r\n" + b + "\n\n" + c + "\r\n", false, 0, {}, {a, b, c}},
      // A CR that ends no line is the line's own: no file has that name.
      {a + "\r" + b + "\r\n" + c + "\r", true, 1000, {"x"}, {"x"}},
      // Blank lines vanish when read.
      {"\r\n" + a + "\r\n\r\n" + b + "\r\n", true, 1000, {}, {a, b}},
  };
  int row = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE("row " + std::to_string(row++) + ", stock " + std::to_string(k.stock) +
                 (k.fullRun ? ", full run" : ", addition run"));
    if (k.previous == kMissing) {
      std::filesystem::remove(index);
      state.FullRun = k.fullRun;
      state.Settings.PriorityStockCount = k.stock;
      state.FoundPaths = ListOf(k.found);
      MergePreviousIndex(state);
      EXPECT_EQ(Items(state.FoundPaths), k.expected);
    } else {
      EXPECT_EQ(Merge(k.previous, k.fullRun, k.stock, k.found), k.expected);
    }
  }
}

// The merge is built in one pass; it must give exactly what inserting each
// kept line i at place i one after the other gives, for any mix of kept and
// passed-over lines, stock counts and numbers of finds.
TEST_F(MergeTest, OnePassMergeEqualsInsertingEachKeptLineAtItsNumber) {
  std::mt19937 random(20261213);
  const Lines existing = {a, b, c, d};
  for (int round = 0; round < 300; ++round) {
    Lines previous;
    const int oldCount = static_cast<int>(random() % 9);
    for (int i = 0; i < oldCount; ++i) {
      previous.push_back(random() % 3 ? existing[random() % 4] : tmp / ("gone" + std::to_string(i)));
    }
    Lines found;
    const int foundCount = static_cast<int>(random() % 6);
    for (int i = 0; i < foundCount; ++i) found.push_back("f" + std::to_string(i));
    const uint32_t stock = random() % 4 ? static_cast<uint32_t>(random() % 10) : 0xFFFFFFFFu;
    const bool fullRun = random() % 2;

    StringList expected = ListOf(found);
    for (uint32_t i = 0; i < previous.size(); ++i) {
      if (fullRun && (i >= stock || !std::filesystem::exists(previous[i]))) continue;
      expected.InsertAt(previous[i].c_str(), i);
    }
    EXPECT_EQ(Merge(Joined(previous), fullRun, stock, found), Items(expected))
        << "round " << round << ", stock " << stock << ", full run " << fullRun;
  }
}

// What the report says of a full run's head: the head lines written (not a
// repeat in any case, not one an exclusion keeps out, not one a find came
// before), and of those the ones this run's own paths do not equal. A path
// that a head line and a find both give is found again, once, whichever
// came first, and no duplicate; a head line whose file is gone is counted.
// A head line that repeats an earlier one is the old index's own repeat,
// never a duplicate: those are what the rules gave twice. An addition run's
// head is every old line, counted the same way.
TEST_F(MergeTest, TheHeadCountsAsWrittenAndIsFoundOnlyByThisRunsOwnPaths) {
  for (const char* name : {"k2", "K2", "skip.tmp"}) tmp.WriteFile(name, "");
  const std::string k2 = tmp / "k2", bigK2 = tmp / "K2", skipped = tmp / "skip.tmp", gone = tmp / "gone";
  auto upper = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  };
  struct Case {
    Lines previous;
    Lines found;
    Lines excludes;
    uint64_t kept;
    uint64_t notFound;
    uint64_t again;
    uint64_t duplicates;
    uint64_t repeats;
    uint64_t gone;
    bool addition = false;
  } cases[] = {
      {{a, a}, {a}, {}, 1, 0, 1, 0, 1, 0},
      {{a, a}, {}, {}, 1, 1, 0, 0, 1, 0},
      {{skipped, a, bigK2, k2}, {}, {"*skip*"}, 2, 2, 0, 0, 1, 0},
      {{a, b, c, a}, {upper(b), "x"}, {}, 3, 2, 1, 0, 1, 0},
      // A find of an excluded head line finds nothing that was written.
      {{skipped, a}, {skipped, a}, {"*skip*"}, 1, 0, 2, 0, 0, 0},
      // The find moves up into the place of the line passed over, ahead of c.
      {{a, gone, c}, {upper(c)}, {}, 1, 1, 1, 0, 0, 1},
      // The same, c twice: the second c repeats the head, though a find came first.
      {{a, gone, c, c}, {upper(c)}, {}, 1, 1, 1, 0, 1, 1},
      {{skipped}, {}, {"*.tmp"}, 0, 0, 0, 0, 0, 0},
      // The rules find a head line twice: found again once, then a duplicate.
      {{a, b}, {b, upper(b), "x", "x"}, {}, 2, 1, 1, 2, 0, 0},
      // Every old line is the head, the gone one too; finds are few, so the
      // finds are the side remembered.
      {{a, gone, b, c}, {upper(c), "x", "x"}, {}, 4, 3, 1, 1, 0, 0, true},
      // An addition run counts its head as a full run does: a line twice, in
      // another case too, and one an exclusion keeps out are not kept.
      {{a, a, upper(a), skipped, b}, {}, {"*.tmp"}, 2, 2, 0, 0, 2, 0, true},
      {{a, a, b}, {upper(a), b, b}, {}, 2, 0, 2, 1, 1, 0, true},
  };
  int row = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE("row " + std::to_string(row++));
    tmp.WriteFile("data/path", Joined(k.previous));
    RunState run;
    run.Settings.PathFilePath = index;
    run.Settings.PriorityStockCount = 1000;
    run.FullRun = !k.addition;
    run.FoundPaths = ListOf(k.found);
    std::vector<bool> head;
    ASSERT_TRUE(MergePreviousIndex(run, &head));
    StringList patterns = ListOf(k.excludes);
    PathSet written = PathSet::Create(7);
    IndexCounts counts;
    counts.Head = &head;
    ASSERT_TRUE(WriteIndex(run.FoundPaths, (tmp / "data/written").c_str(), patterns, written, &counts));
    EXPECT_EQ(counts.Kept, k.kept);
    EXPECT_EQ(counts.Kept - counts.KeptFound, k.notFound);
    EXPECT_EQ(counts.FoundAgain, k.again);
    EXPECT_EQ(counts.Duplicates, k.duplicates);
    EXPECT_EQ(counts.PreviousRepeats, k.repeats);
    EXPECT_EQ(run.Account.PreviousGone, k.gone);
  }
}

// What the new index changed against the previous one, each path once and
// ignoring case: the paths that left it in the previous index's order, with
// why (a head line whose file is gone, an exclusion by its first pattern
// that matches, or no rule found it), and the paths new in it in its own
// order; the first 100 of each listed, all counted.
TEST_F(MergeTest, TheChangeListsWhatLeftWithWhyAndWhatIsNew) {
  for (const char* name : {"skip.tmp", "k"}) tmp.WriteFile(name, "");
  const std::string skipped = tmp / "skip.tmp", k = tmp / "k", gone = tmp / "gone";
  auto upper = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  };
  Lines many, manyFound;
  for (int i = 0; i < 105; ++i) many.push_back(tmp / ("old" + std::to_string(i)));
  for (int i = 0; i < 103; ++i) manyFound.push_back("/new/" + std::to_string(i));
  const LeftWhy G = LeftWhy::Gone, E = LeftWhy::Excluded, N = LeftWhy::NotFound;
  struct Left {
    std::string path;
    LeftWhy why;
    uint32_t pattern;
  };
  struct Case {
    const char* name;
    Lines previous;
    bool fullRun;
    uint32_t stock;
    Lines found;
    Lines excludes;
    std::vector<Left> left;  // the first listed
    uint64_t leftCount;
    Lines fresh;  // the first new paths listed
    uint64_t newCount;
    uint64_t paths;  // of the previous index, each once
  } cases[] = {
      {"a gone head line, a line past the head, a find", {a, gone, c, d}, true, 3, {"x", upper(c)}, {},
       {{gone, G, 0}, {d, N, 0}}, 2, {"x"}, 1, 4},
      // Its first pattern that matches names the exclusion.
      {"an excluded head line", {skipped, a}, true, 9, {}, {"*.none", "*skip*", "*.tmp"}, {{skipped, E, 1}}, 1, {}, 0, 2},
      // Once, at its first line and in its case; the order is the old index's.
      {"a repeat in another case", {upper(k), b, k, a}, true, 0, {b}, {}, {{upper(k), N, 0}, {a, N, 0}}, 2, {}, 0, 3},
      {"the first of a path that left", {d, upper(d), a}, true, 0, {a}, {}, {{d, N, 0}}, 1, {}, 0, 2},
      // An addition run keeps every old line, gone or not, but the excluded.
      {"an addition run", {a, gone, skipped, upper(a)}, false, 0, {"x", upper(skipped)}, {"*.tmp"},
       {{skipped, E, 0}}, 1, {"x"}, 1, 3},
      // Once, at its first line; a find that an old line repeats is no new path.
      {"an addition run, a path excluded twice", {upper(skipped), skipped, a}, false, 0, {upper(a), "y"}, {"*.TMP"},
       {{upper(skipped), E, 0}}, 1, {"y"}, 1, 2},
      // A rule that still names a gone head line keeps it.
      {"a gone line a rule names", {gone, a}, true, 9, {upper(gone)}, {}, {}, 0, {}, 0, 2},
      {"the first 100 listed", many, true, 0, {}, {},
       {{many[0], N, 0}, {many[1], N, 0}, {many[99], N, 0}}, 105, {}, 0, 105},
      {"no previous index", {}, true, 9, manyFound, {}, {}, 0, {"/new/0", "/new/1", "/new/99"}, 103, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tmp.WriteFile("data/path", Joined(c.previous));
    RunState run;
    run.Settings.PathFilePath = index;
    run.Settings.PriorityStockCount = c.stock;
    run.FullRun = c.fullRun;
    run.FoundPaths = ListOf(c.found);
    std::vector<bool> head;
    PreviousIndex previous;
    ASSERT_TRUE(MergePreviousIndex(run, &head, &previous));
    StringList patterns = ListOf(c.excludes);
    PathSet written = PathSet::Create(7);
    IndexCounts counts;
    counts.Head = &head;
    counts.Previous = &previous;
    ASSERT_TRUE(WriteIndex(run.FoundPaths, (tmp / "data/written").c_str(), patterns, written, &counts));
    const IndexChange& change = counts.Change;
    EXPECT_TRUE(change.Counted);
    EXPECT_EQ(change.Left, c.leftCount);
    EXPECT_EQ(change.FirstLeft.size(), std::min<uint64_t>(c.leftCount, 100));
    EXPECT_EQ(change.LeftBy[0] + change.LeftBy[1] + change.LeftBy[2], c.leftCount);
    // The rows list the first ones, or the first two and the hundredth.
    for (size_t i = 0; i < c.left.size(); ++i) {
      const size_t at = c.left.size() == 3 && c.leftCount > 100 && i == 2 ? 99 : i;
      ASSERT_LT(at, change.FirstLeft.size());
      EXPECT_EQ(change.FirstLeft[at].Path, c.left[i].path) << at;
      EXPECT_EQ(change.FirstLeft[at].Why, c.left[i].why) << at;
      if (c.left[i].why == E) {
        EXPECT_EQ(change.FirstLeft[at].Exclusion, c.left[i].pattern) << at;
      }
    }
    EXPECT_EQ(change.New, c.newCount);
    EXPECT_EQ(change.FirstNew.size(), std::min<uint64_t>(c.newCount, 100));
    for (size_t i = 0; i < c.fresh.size(); ++i) {
      const size_t at = c.fresh.size() == 3 && c.newCount > 100 && i == 2 ? 99 : i;
      ASSERT_LT(at, change.FirstNew.size());
      EXPECT_EQ(change.FirstNew[at], c.fresh[i]) << at;
    }
    EXPECT_EQ(change.PreviousPaths, c.paths);
  }
}

// The old index is kept as the backup only when there was one; an index
// not written changes nothing and is not compared.
TEST_F(MergeTest, TheBackupIsKeptOnlyOfAnOldIndexAndNothingIsComparedUnwritten) {
  const struct {
    bool old;
    std::string target;
    bool written;
    bool kept;
  } cases[] = {
      {true, tmp / "data/written", true, true},
      {false, tmp / "data/fresh", true, false},
      {true, tmp / "missing/path", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    if (c.old) {
      tmp.WriteFile("data/path", Joined({a, b}));
      tmp.WriteFile("data/written", "old\r\n");
    } else {
      std::filesystem::remove(index);
    }
    RunState run;
    run.Settings.PathFilePath = index;
    run.Settings.PriorityStockCount = 0;
    std::vector<bool> head;
    PreviousIndex previous;
    ASSERT_TRUE(MergePreviousIndex(run, &head, &previous));
    StringList none = StringList::Create(2);
    PathSet written = PathSet::Create(7);
    IndexCounts counts;
    counts.Head = &head;
    counts.Previous = &previous;
    EXPECT_EQ(WriteIndex(run.FoundPaths, c.target.c_str(), none, written, &counts), c.written);
    EXPECT_EQ(counts.BackupKept, c.kept);
    EXPECT_EQ(counts.Change.Counted, c.written);
    EXPECT_EQ(counts.Change.Left, c.written && c.old ? 2u : 0u);
  }
}

// A NUL byte is dropped where it stands and hides nothing after it.
TEST_F(MergeTest, NulBytesInThePreviousIndexLoseNoLine) {
  const std::string probe("\x2f\x61\x0d\x0a\x00\x2f\x62\x0d\x0a", 9);
  EXPECT_EQ(Merge(probe, false, 0, {"/x"}), (Lines{"/a", "/b", "/x"}));
  EXPECT_EQ(Merge(a + std::string("\r\n\0\0", 4) + b + "\r\n", true, 1000, {"x"}), (Lines{a, b, "x"}));
  const std::string split = a.substr(0, 3) + std::string(1, '\0') + a.substr(3);
  EXPECT_EQ(Merge(split + "\r\n" + c + std::string(1, '\0'), false, 0, {}), (Lines{a, c}));
  // A line of NULs alone is an empty line, which vanishes like any other.
  EXPECT_EQ(Merge(std::string("\0\0\r\n", 4) + d + "\r\n", false, 0, {}), (Lines{d}));
}

class WriteIndexTest : public testing::Test {
 protected:
  std::string Write(const Lines& found, const Lines& excludes) {
    StringList paths = ListOf(found);
    StringList patterns = ListOf(excludes);
    PathSet set = PathSet::Create(9973);
    EXPECT_TRUE(WriteIndex(paths, index.c_str(), patterns, set));
    return tmp.ReadFile("path");
  }

  // Nothing but the index, and the old one beside it once one was replaced,
  // is left in its folder.
  void ExpectNoStrayFiles(bool backup = false) {
    Lines names;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, backup ? (Lines{"path", "path.bak"}) : Lines{"path"});
  }

  testutil::TempFolder tmp;
  std::string index = tmp / "path";
};

TEST_F(WriteIndexTest, EachPathOnceInTheCaseOfItsFirstOccurrence) {
  EXPECT_EQ(Write({"/App.exe", "/x", "/app.EXE", "/y", "/x"}, {}), "/App.exe\r\n/x\r\n/y\r\n");
  ExpectNoStrayFiles();
}

TEST_F(WriteIndexTest, ExclusionTestsTheWholePathAfterTheDuplicateTest) {
  EXPECT_EQ(Write({"/d/x.tmp", "/d/Temp/a.txt", "/d/keep.txt", "/D/X.TMP", "/d/temp/b"},
                  {"*.tmp", "*/Temp/*"}),
            "/d/keep.txt\r\n");
  // The first occurrence claims the path even when it is excluded.
  EXPECT_EQ(Write({"/a.tmp", "/A.TMP"}, {"*.tmp"}), "");
}

TEST_F(WriteIndexTest, EmptyLiteralIsOneEmptyLineAndNothingIsAnEmptyFile) {
  EXPECT_EQ(Write({"", "/a", ""}, {}), "\r\n/a\r\n");
  EXPECT_EQ(Write({}, {}), "");
  EXPECT_TRUE(tmp.Exists("path"));
  ExpectNoStrayFiles(true);
}

TEST_F(WriteIndexTest, ReplacesTheOldIndex) {
  const std::string old = "old\r\nlines\r\nthat are longer than the new ones\r\n";
  tmp.WriteFile("path", old);
  EXPECT_EQ(Write({"/n"}, {}), "/n\r\n");
  // One generation back, and no further.
  EXPECT_EQ(tmp.ReadFile("path.bak"), old);
  EXPECT_EQ(Write({"/m"}, {}), "/m\r\n");
  EXPECT_EQ(tmp.ReadFile("path.bak"), "/n\r\n");
  ExpectNoStrayFiles(true);
}

// The index is replaced as its owner keeps it: an index only its owner may
// read stays so, and one reached through a link stays behind that link.
TEST_F(WriteIndexTest, ReplacingKeepsTheModeAndTheLink) {
  tmp.WriteFile("path", "old\r\n");
  ASSERT_EQ(chmod(index.c_str(), 0600), 0);
  EXPECT_EQ(Write({"/n"}, {}), "/n\r\n");
  struct stat st;
  ASSERT_EQ(stat(index.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  tmp.MakeFolder("real");
  tmp.WriteFile("real/index", "old\r\n");
  ASSERT_EQ(chmod((tmp / "real/index").c_str(), 0640), 0);
  const std::string link = tmp / "linked";
  ASSERT_EQ(symlink((tmp / "real/index").c_str(), link.c_str()), 0);
  StringList paths = ListOf({"/via/link"});
  StringList none = StringList::Create(2);
  PathSet set = PathSet::Create(7);
  EXPECT_TRUE(WriteIndex(paths, link.c_str(), none, set));
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  EXPECT_EQ(tmp.ReadFile("real/index"), "/via/link\r\n");
  ASSERT_EQ(stat((tmp / "real/index").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  Lines names;
  for (const auto& e : std::filesystem::directory_iterator(tmp / "real")) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Lines{"index", "index.bak"})) << "a temporary file stayed beside the target";
}

// Pieces of every size go through the write buffer intact: many small ones,
// and old lines an addition run keeps whole, one past the buffer's size too.
TEST_F(WriteIndexTest, PiecesOfEverySizeGoThroughTheBufferIntact) {
  Lines many;
  for (int i = 0; i < 20000; ++i) {
    many.push_back("/folder/" + std::string(static_cast<size_t>(i % 300), 'n') + std::to_string(i));
  }
  const std::string huge = "/" + std::string(200 * 1024, 'h');
  const std::string exact = "/" + std::string(64 * 1024 - 3, 'e');  // with CR LF: the buffer's size
  const std::vector<Lines> cases = {
      many,
      {"/a", huge, "/b"},
      {huge},
      {"/a", exact, "/b", exact + "2"},
      {std::string(40000, 'p'), std::string(40000, 'q'), std::string(40000, 'r')},
  };
  for (const Lines& found : cases) {
    SCOPED_TRACE(std::to_string(found.size()) + " pieces, the first of " +
                 std::to_string(found[0].size()) + " bytes");
    std::string expected;
    for (const std::string& line : found) expected += line + "\r\n";
    EXPECT_EQ(Write(found, {}), expected);
  }
  ExpectNoStrayFiles(true);
}

// An index that cannot be written leaves everything as it was and says why.
TEST_F(WriteIndexTest, AnIndexThatCannotBeWrittenChangesNothingAndSaysWhy) {
  tmp.WriteFile("path/inside", "kept");
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {tmp / "missing/path", "no file can be created in its folder"},
      {index, "it cannot be replaced (is it a folder?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    StringList paths = ListOf({"/a"});
    StringList none = StringList::Create(2);
    PathSet set = PathSet::Create(7);
    testutil::TraceCapture trace;
    EXPECT_FALSE(WriteIndex(paths, c.path.c_str(), none, set));
    EXPECT_FALSE(tmp.Exists("missing"));
    EXPECT_EQ(tmp.ReadFile("path/inside"), "kept");
    ExpectNoStrayFiles();
    EXPECT_EQ(trace.Take(), "drovikScan: the index " + c.path +
                                " was not written, the old one is kept: " + c.why + "\n");
  }
}

TEST_F(WriteIndexTest, FailedWriteLeavesTheOldIndexIntact) {
  const std::string old = "/old/one\r\n/old/two\r\n";
  tmp.WriteFile("path", old);
  Lines found;
  for (int i = 0; i < 5000; ++i) found.push_back("/new/path/number/" + std::to_string(i));

  // The file size limit makes the write fail half-way, as a full disk would.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  StringList paths = ListOf(found);
  StringList none = StringList::Create(2);
  PathSet set = PathSet::Create(9973);
  testutil::TraceCapture trace;
  const bool written = WriteIndex(paths, index.c_str(), none, set);
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(written);
  EXPECT_NE(trace.Take().find("was not written, the old one is kept: writing the new index failed"),
            std::string::npos);
  signal(SIGXFSZ, previous);

  EXPECT_EQ(tmp.ReadFile("path"), old);
  ExpectNoStrayFiles();
}

// Leftovers of killed runs ---------------------------------------------------

// A process id that belonged to a process that has ended and been reaped.
pid_t EndedProcessId() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

class LeftoverTest : public testing::Test {
 protected:
  void SetUp() override {
    sleeper_ = fork();
    if (sleeper_ == 0) {
      pause();
      _exit(0);
    }
    ASSERT_GT(sleeper_, 0);
    ended_ = std::to_string(EndedProcessId());
  }
  void TearDown() override {
    for (pid_t pid : {sleeper_, writer_}) {
      if (pid <= 0) continue;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Another process holds name open as a run writes its files, until the
  // end of the test. False when it could not.
  bool HeldByAnotherProcess(const std::string& name) {
    int ready[2];
    if (pipe(ready) != 0) return false;
    const std::string path = tmp / name;
    writer_ = fork();
    if (writer_ == 0) {
      platform::OutputFile out(path.c_str());
      const char byte = out.IsOpen() && out.Write("another run's", 13) ? 'y' : 'n';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    char byte = 'n';
    const bool held = writer_ > 0 && read(ready[0], &byte, 1) == 1 && byte == 'y';
    close(ready[0]);
    close(ready[1]);
    return held;
  }
  Lines Names() const {
    Lines names;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testutil::TempFolder tmp;
  pid_t sleeper_ = -1;
  pid_t writer_ = -1;
  std::string ended_;
};

// A file of our names goes when no running program holds it, whatever
// process id its name carries: the system gives ids out again, so a live
// process of that id may be any program, and a run's own file may carry
// the id of a process long gone.
TEST_F(LeftoverTest, OnlyFilesOfOurPatternThatNobodyHoldsGo) {
  const std::string self = std::to_string(getpid());
  const std::string sleeper = std::to_string(sleeper_);
  const std::string p = "drovikScan-index.";
  const Lines removed = {
      p + ended_ + ".0.tmp",
      p + ended_ + ".17.tmp",
      p + self + ".0.tmp",      // this very process's id, held by no one
      p + sleeper + ".3.tmp",   // another live process's id, held by no one
      "drovikScan-report." + sleeper + ".0.tmp",
      "drovikScan-previous." + ended_ + ".1.tmp",
  };
  // Held as a run holds what it writes: by another process, and by this one.
  const std::string another = p + ended_ + ".5.tmp";
  ASSERT_TRUE(HeldByAnotherProcess(another));
  const std::string own = "drovikScan-report." + ended_ + ".6.tmp";
  platform::OutputFile ownFile((tmp / own).c_str());
  ASSERT_TRUE(ownFile.IsOpen());
  const Lines kept = {
      "path",
      p + ended_ + ".0.tmp.bak",
      p + ended_ + ".tmp",
      p + ended_ + ".00.tmp",
      p + ended_ + ".01.tmp",
      p + "0" + ended_ + ".0.tmp",
      p + ".0.tmp",
      p + "0.0.tmp",            // no process has id 0: no name a run gives
      p + "4294967296.0.tmp",   // more than any process id
      p + "99999999999.0.tmp",
      p + ended_ + ".x.tmp",
      p + ended_ + ".0.TMP",
      "drovikscan-index." + ended_ + ".0.tmp",
      "x" + p + ended_ + ".0.tmp",
      "drovikScan-settings." + ended_ + ".0.tmp",
  };
  for (const std::string& name : removed) tmp.WriteFile(name, "half an index");
  for (const std::string& name : kept) tmp.WriteFile(name, "keep");
  // Not files: never touched, whatever their names.
  const std::string folderName = p + ended_ + ".1.tmp";
  const std::string linkName = p + ended_ + ".2.tmp";
  tmp.MakeFolder(folderName);
  std::filesystem::create_symlink(tmp / "path", tmp / linkName);

  RemoveLeftoverIndexFiles(tmp.path().c_str());

  Lines expected = kept;
  expected.push_back(folderName);
  expected.push_back(linkName);
  expected.push_back(another);
  expected.push_back(own);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
  for (const std::string& name : kept) EXPECT_EQ(tmp.ReadFile(name), "keep") << name;
  EXPECT_EQ(tmp.ReadFile(another), "another run's");
}

TEST_F(LeftoverTest, WriteIndexClearsLeftoversBeforeWritingItsOwn) {
  tmp.WriteFile("path", "/old\r\n");
  tmp.WriteFile("drovikScan-index." + ended_ + ".0.tmp", "/half");
  // A name whose process id is in use again, by a process that is no run.
  tmp.WriteFile("drovikScan-index." + std::to_string(sleeper_) + ".0.tmp", "/half");
  const std::string live = "drovikScan-index." + ended_ + ".1.tmp";
  ASSERT_TRUE(HeldByAnotherProcess(live));
  StringList paths = ListOf({"/new"});
  StringList none = StringList::Create(2);
  PathSet set = PathSet::Create(7);
  WriteIndex(paths, (tmp / "path").c_str(), none, set);
  EXPECT_EQ(tmp.ReadFile("path"), "/new\r\n");
  EXPECT_EQ(Names(), (Lines{live, "path", "path.bak"}));
  EXPECT_EQ(tmp.ReadFile(live), "another run's");
}

// A folder that can be entered and written but not listed (as nobody, when
// the tests run as root): its leftovers stay, since none can be named, and
// the index is written all the same.
TEST_F(LeftoverTest, UnlistableFolderIsLeftAloneAndStillGetsTheIndex) {
  const std::string leftover = "drovikScan-index." + ended_ + ".0.tmp";
  tmp.WriteFile(leftover, "/half");
  tmp.WriteFile("path", "/old\r\n");
  RemoveLeftoverIndexFiles((tmp / "missing").c_str());
  const bool written = testutil::InChildAsNobody(tmp.path(), [&] {
    if (chmod(tmp.path().c_str(), 0300) != 0) return false;
    RemoveLeftoverIndexFiles(tmp.path().c_str());
    // Still there: the sweep never saw it.
    if (access((tmp / leftover).c_str(), F_OK) != 0) return false;
    StringList paths = ListOf({"/new"});
    StringList none = StringList::Create(2);
    PathSet set = PathSet::Create(7);
    return WriteIndex(paths, (tmp / "path").c_str(), none, set);
  });
  chmod(tmp.path().c_str(), 0700);
  EXPECT_TRUE(written) << "the leftover went, or the index was not written";
  EXPECT_EQ(tmp.ReadFile("path"), "/new\r\n");
  EXPECT_EQ(Names(), (Lines{leftover, "path", "path.bak"}));
}

}  // namespace
}  // namespace drovik
