#include "scan/read_ahead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "hang_open.h"
#include "scan/rule_text.h"
#include "scan/walkers.h"
#include "test_util.h"

namespace drovik {
namespace {

using Lines = std::vector<std::string>;

// Every call a walk makes on its observer, in order.
class RecordingObserver : public ScanObserver {
 public:
  void Found(const char* path) override { calls.push_back(std::string("F ") + path); }
  void Pump() override { calls.push_back("P"); }

  Lines calls;
};

// What a whole scan gives: the found paths, the observer's calls, the trace
// and each rule's account.
struct Outcome {
  Lines found;
  Lines calls;
  std::string trace;
  Lines accounts;
};

Lines AccountLines(const RuleAccount& a) {
  Lines lines = {"matches " + std::to_string(a.Matches), "listed " + std::to_string(a.FoldersListed),
                 "skips " + std::to_string(a.Skips)};
  for (const PathSample* sample : {&a.TooLong, &a.NotFound, &a.AccessDenied, &a.OtherFailure,
                                   &a.OutsideCodePage, &a.LineBreak}) {
    lines.push_back("count " + std::to_string(sample->Count));
    for (const std::string& p : sample->First()) lines.push_back(p);
  }
  return lines;
}

struct TreeCase {
  const char* name;
  // Makes the tree; returns the rules.
  std::function<Lines(testutil::TempFolder&)> make;
};

Outcome ScanWith(const TreeCase& tree, int32_t threads) {
  testutil::TempFolder tmp;
  RecordingObserver observer;
  const Lines rules = tree.make(tmp);
  RunState state;
  state.Settings.ProgressShow = 2;
  state.Settings.ProgressUpdatePer = 8;
  state.Settings.ScanThreads = threads;
  state.RuleLines = testutil::ListOf(rules);
  state.FoundPaths = StringList::Create(2);
  state.RuleFile.assign(rules.size(), RuleLine{});
  for (uint32_t i = 0; i < rules.size(); ++i) state.RuleLineOrigin.push_back(i);
  OpenRuleAccounts(state);
  testutil::TraceCapture trace;
  RunScans(state, &observer);
  Outcome out;
  out.trace = trace.Take();
  // Paths are compared below the temporary folder, which differs per run.
  auto relative = [&](std::string s) {
    for (size_t at; (at = s.find(tmp.path())) != std::string::npos;) s.replace(at, tmp.path().size(), "ROOT");
    return s;
  };
  for (const std::string& p : testutil::Items(state.FoundPaths)) out.found.push_back(relative(p));
  for (const std::string& c : observer.calls) out.calls.push_back(relative(c));
  out.trace = relative(out.trace);
  for (size_t i = 0; i < state.Account.Rules.size(); ++i) {
    const RuleAccount* a = state.Account.Rules.Find(i);
    if (!a) {
      out.accounts.push_back("no record");
      continue;
    }
    for (const std::string& l : AccountLines(*a)) out.accounts.push_back(relative(l));
  }
  return out;
}

void Files(testutil::TempFolder& tmp, const std::string& folder, int count) {
  for (int i = 0; i < count; ++i) tmp.WriteFile(folder + "/f" + std::to_string(i) + ".txt", "");
}

const TreeCase kTrees[] = {
    {"DeepChain",
     [](testutil::TempFolder& tmp) {
       std::string folder = "c";
       for (int i = 0; i < 60; ++i, folder += "/c") Files(tmp, folder, 2);
       return Lines{(tmp / "c") + ",*.txt,\\"};
     }},
    {"WideFolders",
     [](testutil::TempFolder& tmp) {
       Files(tmp, "w", 500);
       for (int i = 0; i < 300; ++i) Files(tmp, "w/d" + std::to_string(i), 3);
       return Lines{(tmp / "w") + ",*1.txt,*"};
     }},
    {"LinksInAWebAndACycle",
     [](testutil::TempFolder& tmp) {
       for (int i = 0; i < 8; ++i) Files(tmp, "web/d" + std::to_string(i), 2);
       for (int i = 0; i < 8; ++i) {
         for (int j : {(i + 1) % 8, (i + 3) % 8}) {
           const std::string link = tmp / ("web/d" + std::to_string(i) + "/to" + std::to_string(j));
           EXPECT_EQ(symlink((tmp / ("web/d" + std::to_string(j))).c_str(), link.c_str()), 0);
         }
       }
       EXPECT_EQ(symlink((tmp / "web").c_str(), (tmp / "web/d0/back").c_str()), 0);
       return Lines{(tmp / "web") + ",*.txt,\\", (tmp / "web/d3") + ",*"};
     }},
    {"LinksToFoldersWalkedWhereTheyLie",
     [](testutil::TempFolder& tmp) {
       // Each install's `current` link, and a link on to the next install,
       // met before or after the folder they lead to; the links up inside
       // make the walk look up its ancestors.
       for (int i = 0; i < 6; ++i) {
         const std::string app = "v/app" + std::to_string(i);
         const std::string version = "2." + std::to_string(i);
         Files(tmp, app + "/" + version + "/bin", 2);
         EXPECT_EQ(symlink("..", (tmp / (app + "/" + version + "/bin/up")).c_str()), 0);
         EXPECT_EQ(symlink(version.c_str(), (tmp / (app + "/current")).c_str()), 0);
         const std::string next = "../../app" + std::to_string((i + 1) % 6) + "/current";
         EXPECT_EQ(symlink(next.c_str(), (tmp / (app + "/" + version + "/next")).c_str()), 0);
       }
       return Lines{(tmp / "v") + ",*"};
     }},
    {"SkipRulesAndLongPaths",
     [](testutil::TempFolder& tmp) {
       for (const char* f : {"s/a", "s/Old", "s/b/Old", "s/b/keep"}) Files(tmp, f, 3);
       // A folder whose path fits and whose search does not, among others.
       const std::string wide = "s/" + std::string(250, 'n');
       const size_t fits = 517 - (tmp / wide).size();
       tmp.MakeFolder(wide + "/" + std::string(fits, 'm'));
       for (int i = 0; i < 6; ++i) Files(tmp, wide + "/a" + std::to_string(i), i + 1);
       return Lines{"-" + (tmp / "s/old"), "-" + (tmp / "s/b/old"), (tmp / "s") + ",*.txt,\\",
                    "*" + (tmp / "s/b") + ",*"};
     }},
    {"UnreadableVanishingAndLineBreaks",
     [](testutil::TempFolder& tmp) {
       for (const char* f : {"u/a", "u/closed/in", "u/p/c/g", "u/p/c/h", "u/q"}) Files(tmp, f, 2);
       tmp.WriteFile("u/q/line\nbreak.txt", "");
       tmp.MakeFolder("u/q/line\rfolder");
       EXPECT_EQ(chmod((tmp / "u/closed").c_str(), 0), 0);
       // A link to a folder that has gone. (A folder that goes while the walk
       // runs is seen as it was when read, which read-ahead makes earlier:
       // the reader's own test removes folders while they wait their turn.)
       tmp.MakeFolder("u/went");
       EXPECT_EQ(symlink((tmp / "u/went").c_str(), (tmp / "u/p/c/to-went").c_str()), 0);
       EXPECT_EQ(rmdir((tmp / "u/went").c_str()), 0);
       return Lines{(tmp / "u") + ",*.txt,\\", (tmp / "u/gone") + ",*"};
     }},
};

class ThreadCountTest : public testing::TestWithParam<TreeCase> {};

// However many threads list folders, the walk finds, reports, traces and
// counts the same things in the same order as with one.
TEST_P(ThreadCountTest, SameBytesCallsTraceAndCounts) {
  const Outcome one = ScanWith(GetParam(), 1);
  ASSERT_FALSE(one.found.empty());
  // Warm, where the walk mostly reads alone, and with every folder opening a
  // millisecond slower, where the threads read ahead of it.
  for (int32_t threads : {2, 8, 64, 0}) {
    for (const std::chrono::microseconds slower : {std::chrono::microseconds(0), std::chrono::microseconds(1000)}) {
      testutil::SlowOpens(slower);
      const Outcome many = ScanWith(GetParam(), threads);
      testutil::SlowOpens(std::chrono::microseconds(0));
      const std::string label = std::to_string(threads) + " threads, opens " +
                                std::to_string(slower.count()) + " us slower";
      EXPECT_EQ(many.found, one.found) << label;
      EXPECT_EQ(many.calls, one.calls) << label;
      EXPECT_EQ(many.trace, one.trace) << label;
      EXPECT_EQ(many.accounts, one.accounts) << label;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, ThreadCountTest, testing::ValuesIn(kTrees),
                         [](const testing::TestParamInfo<TreeCase>& info) { return info.param.name; });

// The read-ahead hands over exactly what reading each folder then would give:
// folders removed after their parent was listed read as gone, a descent the
// walk does not take is dropped, and tight limits only slow it down.
TEST(ReadAheadTest, GivesWhatADirectReadGivesAtTheTimeOfTheRead) {
  testutil::TempFolder tmp;
  const std::string root = tmp / "p";
  for (const ReadAheadLimits limits :
       {ReadAheadLimits{1, 1, 1}, ReadAheadLimits{7, 3, 1 << 20}, ReadAheadLimits{63, 128, 8 << 20},
        ReadAheadLimits{7, 3, 1 << 20, std::chrono::microseconds(1)}}) {
    for (int i = 0; i < 12; ++i) {
      tmp.MakeFolder("p/d" + std::to_string(i));
      if (i != 0 && i != 5) Files(tmp, "p/d" + std::to_string(i), i);
      tmp.MakeFolder("p/d" + std::to_string(i) + "/inner" + std::to_string(i));
    }
    // Every folder is entered. The root's marking runs before any worker
    // sees its folders: two of them go away then, while they wait their turn.
    const MarkDescents mark = [&](Listing& listing) {
      for (uint32_t i = 0; i < listing.list.items.size(); ++i) {
        const platform::FolderEntry e = listing.list.Entry(i);
        if (e.isFolder && std::string(e.name) != "." && std::string(e.name) != "..") {
          listing.descents.push_back(i);
        }
      }
      if (listing.folder != root) return;
      for (const char* gone : {"p/d0", "p/d5"}) {
        const std::string inner = tmp / (std::string(gone) + "/inner" + (gone[3] == '0' ? "0" : "5"));
        EXPECT_EQ(rmdir(inner.c_str()), 0);
        EXPECT_EQ(rmdir((tmp / gone).c_str()), 0);
      }
    };
    ReadAhead ahead(limits);
    DirectReader direct;
    ahead.BeginWalk(&mark);
    direct.BeginWalk(&mark);
    const std::shared_ptr<const Listing> parent = ahead.Take(root.c_str(), nullptr, 0);
    ASSERT_TRUE(parent->list.listed);
    ASSERT_EQ(parent->descents.size(), 12u);
    for (uint32_t d = 0; d < parent->descents.size(); ++d) {
      if (d % 4 == 2) continue;  // not needed after all, as a link already walked
      const std::string folder = root + "/" + parent->list.Entry(parent->descents[d]).name;
      const std::shared_ptr<const Listing> got = ahead.Take(folder.c_str(), parent.get(), d);
      const std::shared_ptr<const Listing> want = direct.Take(folder.c_str(), parent.get(), d);
      EXPECT_EQ(got->folder, folder);
      EXPECT_EQ(got->list.listed, want->list.listed) << folder;
      EXPECT_EQ(got->list.failure, want->list.failure) << folder;
      EXPECT_EQ(got->descents, want->descents) << folder;
      ASSERT_EQ(got->list.items.size(), want->list.items.size()) << folder;
      for (size_t i = 0; i < got->list.items.size(); ++i) {
        EXPECT_STREQ(got->list.Entry(i).name, want->list.Entry(i).name);
      }
      // One level further down, read ahead too.
      for (uint32_t inner = 0; inner < got->descents.size(); ++inner) {
        const std::string below = folder + "/" + got->list.Entry(got->descents[inner]).name;
        EXPECT_TRUE(ahead.Take(below.c_str(), got.get(), inner)->list.listed) << below;
        EXPECT_TRUE(direct.Take(below.c_str(), want.get(), inner)->list.listed) << below;
      }
      ahead.Done(*got);
    }
    ahead.Done(*parent);
    ahead.EndWalk();
    direct.EndWalk();
  }
}


// A folder whose open hangs (a dead share), in p/{a, hung, z}; every folder
// is entered.
struct HungTree {
  testutil::TempFolder tmp;
  std::string root = tmp / "p";
  MarkDescents mark = [](Listing& listing) {
    for (uint32_t i = 0; i < listing.list.items.size(); ++i) {
      const platform::FolderEntry e = listing.list.Entry(i);
      if (e.isFolder && std::string(e.name) != "." && std::string(e.name) != "..") {
        listing.descents.push_back(i);
      }
    }
  };
  HungTree() {
    for (const char* f : {"p/a", "p/hung", "p/z"}) Files(tmp, f, 3);
    testutil::HangOpensOf("hung");
  }
  ~HungTree() { testutil::ReleaseHungOpens(); }
  uint32_t DescentOf(const Listing& parent, const std::string& name) const {
    for (uint32_t d = 0; d < parent.descents.size(); ++d) {
      if (parent.list.Entry(parent.descents[d]).name == name) return d;
    }
    ADD_FAILURE() << "no descent " << name;
    return 0;
  }
  std::string Below(const std::string& name) const { return root + "/" + name; }
};

// The walk goes past a folder a worker is stuck reading: its walk ends, and
// the reader goes, without waiting for that read.
TEST(ReadAheadTest, AReadTheWalkNeverTakesIsNotWaitedFor) {
  HungTree tree;
  {
    ReadAhead ahead(ReadAheadLimits{3, 128, 8 << 20});
    ahead.BeginWalk(&tree.mark);
    const std::shared_ptr<const Listing> parent = ahead.Take(tree.root.c_str(), nullptr, 0);
    ASSERT_EQ(parent->descents.size(), 3u);
    ASSERT_TRUE(testutil::WaitFor(10000, [] { return testutil::HungOpens() == 1; }))
        << "no worker began the folder";
    for (const char* name : {"a", "z"}) {
      const std::shared_ptr<const Listing> got =
          ahead.Take(tree.Below(name).c_str(), parent.get(), tree.DescentOf(*parent, name));
      EXPECT_TRUE(got->list.listed) << name;
      ahead.Done(*got);
    }
    ahead.Done(*parent);
    ahead.EndWalk();
    EXPECT_EQ(testutil::HungOpens(), 1) << "the walk's end waited for the read";
  }
  // The reader is gone, and its worker still waits in the open.
  EXPECT_EQ(testutil::HungOpens(), 1);
  testutil::ReleaseHungOpens();
  EXPECT_TRUE(testutil::WaitFor(10000, [] { return testutil::HungOpens() == 0; }));
}

class CountingWait : public ScanObserver {
 public:
  void Found(const char*) override { ADD_FAILURE() << "a reader reports no match"; }
  void Pump() override { ADD_FAILURE() << "a reader pumps only while it waits"; }
  void Waiting() override {
    if (++waits == 5) testutil::ReleaseHungOpens();
  }
  int waits = 0;
};

// The walk needs the folder a worker is stuck reading: it waits for it, as
// one thread would, but its view stays served meanwhile.
TEST(ReadAheadTest, WhileTheWalkWaitsForAFolderItsViewIsServed) {
  HungTree tree;
  CountingWait view;
  ReadAhead ahead(ReadAheadLimits{3, 128, 8 << 20});
  DirectReader direct;
  ahead.BeginWalk(&tree.mark, &view);
  direct.BeginWalk(&tree.mark);
  const std::shared_ptr<const Listing> parent = ahead.Take(tree.root.c_str(), nullptr, 0);
  ASSERT_TRUE(testutil::WaitFor(10000, [] { return testutil::HungOpens() == 1; }));
  const uint32_t hung = tree.DescentOf(*parent, "hung");
  const std::shared_ptr<const Listing> got = ahead.Take(tree.Below("hung").c_str(), parent.get(), hung);
  EXPECT_GE(view.waits, 5);
  const std::shared_ptr<const Listing> want = direct.Take(tree.Below("hung").c_str(), parent.get(), hung);
  EXPECT_TRUE(got->list.listed);
  EXPECT_EQ(got->list.items.size(), want->list.items.size());
  ahead.Done(*got);
  ahead.Done(*parent);
  ahead.EndWalk();
  direct.EndWalk();
}

}  // namespace
}  // namespace drovik
