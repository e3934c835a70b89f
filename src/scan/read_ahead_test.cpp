#include "scan/read_ahead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "scan/walkers.h"
#include "test_util.h"

namespace drovik {
namespace {

using Lines = std::vector<std::string>;

// Every call a walk makes on its observer, in order; a Found may change the
// tree, as another program would while the walk runs.
class RecordingObserver : public ScanObserver {
 public:
  void Found(const char* path) override {
    calls.push_back(std::string("F ") + path);
    auto action = onFound.find(path);
    if (action != onFound.end()) action->second();
  }
  void Pump() override { calls.push_back("P"); }

  Lines calls;
  std::map<std::string, std::function<void()>> onFound;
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
    for (const std::string& p : sample->First) lines.push_back(p);
  }
  return lines;
}

struct TreeCase {
  const char* name;
  // Makes the tree under root; returns the rules, and may set what the
  // observer does at a match.
  std::function<Lines(testutil::TempFolder&, RecordingObserver&)> make;
};

Outcome ScanWith(const TreeCase& tree, int32_t threads) {
  testutil::TempFolder tmp;
  RecordingObserver observer;
  const Lines rules = tree.make(tmp, observer);
  RunState state;
  state.Settings.ProgressShow = 2;
  state.Settings.ProgressUpdatePer = 8;
  state.Settings.ScanThreads = threads;
  state.RuleLines = testutil::ListOf(rules);
  state.FoundPaths = StringList::Create(2);
  state.RuleFile.assign(rules.size(), RuleLine{});
  for (uint32_t i = 0; i < rules.size(); ++i) state.RuleLineOrigin.push_back(i);
  state.Account.Rules.assign(rules.size(), RuleAccount{});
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
  for (const RuleAccount& a : state.Account.Rules) {
    for (const std::string& l : AccountLines(a)) out.accounts.push_back(relative(l));
  }
  return out;
}

void Files(testutil::TempFolder& tmp, const std::string& folder, int count) {
  for (int i = 0; i < count; ++i) tmp.WriteFile(folder + "/f" + std::to_string(i) + ".txt", "");
}

const TreeCase kTrees[] = {
    {"DeepChain",
     [](testutil::TempFolder& tmp, RecordingObserver&) {
       std::string folder = "c";
       for (int i = 0; i < 60; ++i, folder += "/c") Files(tmp, folder, 2);
       return Lines{(tmp / "c") + ",*.txt,\\"};
     }},
    {"WideFolders",
     [](testutil::TempFolder& tmp, RecordingObserver&) {
       Files(tmp, "w", 500);
       for (int i = 0; i < 300; ++i) Files(tmp, "w/d" + std::to_string(i), 3);
       return Lines{(tmp / "w") + ",*1.txt,*"};
     }},
    {"LinksInAWebAndACycle",
     [](testutil::TempFolder& tmp, RecordingObserver&) {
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
    {"SkipRulesAndLongPaths",
     [](testutil::TempFolder& tmp, RecordingObserver&) {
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
     [](testutil::TempFolder& tmp, RecordingObserver& observer) {
       for (const char* f : {"u/a", "u/closed/in", "u/p/c/g", "u/p/c/h", "u/q"}) Files(tmp, f, 2);
       tmp.WriteFile("u/q/line\nbreak.txt", "");
       tmp.MakeFolder("u/q/line\rfolder");
       EXPECT_EQ(chmod((tmp / "u/closed").c_str(), 0), 0);
       // A folder goes away while the walk runs, before the walk lists it.
       const std::string g = tmp / "u/p/c/g";
       observer.onFound[tmp / "u/p"] = [g] {
         for (const char* f : {"/f0.txt", "/f1.txt"}) unlink((g + f).c_str());
         rmdir(g.c_str());
       };
       return Lines{(tmp / "u") + ",*.txt,\\", (tmp / "u/gone") + ",*"};
     }},
};

class ThreadCountTest : public testing::TestWithParam<TreeCase> {};

// However many threads list folders, the walk finds, reports, traces and
// counts the same things in the same order as with one.
TEST_P(ThreadCountTest, SameBytesCallsTraceAndCounts) {
  const Outcome one = ScanWith(GetParam(), 1);
  ASSERT_FALSE(one.found.empty());
  for (int32_t threads : {2, 8, 64, 0}) {
    const Outcome many = ScanWith(GetParam(), threads);
    EXPECT_EQ(many.found, one.found) << threads << " threads";
    EXPECT_EQ(many.calls, one.calls) << threads << " threads";
    EXPECT_EQ(many.trace, one.trace) << threads << " threads";
    EXPECT_EQ(many.accounts, one.accounts) << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, ThreadCountTest, testing::ValuesIn(kTrees),
                         [](const testing::TestParamInfo<TreeCase>& info) { return info.param.name; });

// The read-ahead hands over exactly what reading each folder then would give:
// folders removed after their parent was listed read as gone, a descent the
// walk does not take is dropped, and tight limits only slow it down.
TEST(ReadAheadTest, GivesWhatADirectReadGivesAtTheTimeOfTheRead) {
  testutil::TempFolder tmp;
  for (int i = 0; i < 12; ++i) {
    tmp.MakeFolder("p/d" + std::to_string(i));
    if (i != 0 && i != 5) Files(tmp, "p/d" + std::to_string(i), i);
  }
  for (const ReadAheadLimits limits : {ReadAheadLimits{1, 1, 1}, ReadAheadLimits{7, 3, 1 << 20},
                                       ReadAheadLimits{63, 128, 8 << 20}}) {
    ReadAhead ahead(limits);
    DirectReader direct;
    const std::string root = tmp / "p";
    std::shared_ptr<Listing> parent = ahead.Take(root.c_str(), nullptr, 0);
    ASSERT_TRUE(parent->list.listed);
    for (uint32_t i = 0; i < parent->list.items.size(); ++i) {
      const std::string name = parent->list.Entry(i).name;
      if (name != "." && name != "..") parent->descents.push_back(i);
    }
    ASSERT_EQ(parent->descents.size(), 12u);
    // Gone between the parent's listing and theirs.
    for (const char* gone : {"p/d0", "p/d5"}) ASSERT_EQ(rmdir((tmp / gone).c_str()), 0);
    ahead.Ahead(parent);
    for (uint32_t d = 0; d < parent->descents.size(); ++d) {
      if (d % 4 == 2) continue;  // not needed after all, as a link already walked
      const std::string folder = root + "/" + parent->list.Entry(parent->descents[d]).name;
      const std::shared_ptr<Listing> got = ahead.Take(folder.c_str(), parent.get(), d);
      const std::shared_ptr<Listing> want = direct.Take(folder.c_str(), parent.get(), d);
      EXPECT_EQ(got->folder, folder);
      EXPECT_EQ(got->list.listed, want->list.listed) << folder;
      EXPECT_EQ(got->list.failure, want->list.failure) << folder;
      ASSERT_EQ(got->list.items.size(), want->list.items.size()) << folder;
      for (size_t i = 0; i < got->list.items.size(); ++i) {
        EXPECT_STREQ(got->list.Entry(i).name, want->list.Entry(i).name);
      }
    }
    ahead.Done(*parent);
    tmp.MakeFolder("p/d0");
    tmp.MakeFolder("p/d5");
  }
}

}  // namespace
}  // namespace drovik
